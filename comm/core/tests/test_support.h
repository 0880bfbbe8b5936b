#pragma once

// Helpers shared by the core's tests: frames, envelopes, and waiting for a
// callback without sleeping.

#include "brevix/comm_sock.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace testing_support {

using Bytes = std::vector<std::uint8_t>;

// A frame with a valid header check.
Bytes makeFrame(std::uint8_t srcNode, std::uint8_t srcService, std::uint8_t dstNode,
                std::uint8_t dstService, const Bytes& payload);
Bytes envelopeOf(const Bytes& frame);
// The 16-byte socket address of the device settings.
std::vector<std::uint8_t> sockAddr(std::uint8_t a, std::uint8_t b, std::uint8_t c,
                                   std::uint8_t d, std::uint16_t port);
std::string readTextFile(const std::string& path);

// Frames (or damage reports) that callbacks received, and a wait for them.
class Inbox {
public:
    struct Item {
        Bytes header;
        Bytes payload;
        int length;
    };
    void add(const unsigned char* header, const unsigned char* payload, int length);
    // Waits up to 5 s until `count` items have arrived.
    bool waitFor(std::size_t count);
    std::vector<Item> items();

private:
    std::mutex m_lock;
    std::condition_variable m_arrived;
    std::vector<Item> m_items;
};

// Registers `service` on the instance with callbacks that record into the
// inboxes (either may be null). The service data block points at them.
bool registerInboxService(CommSockInstance* instance, std::uint8_t service, Inbox* packets,
                          Inbox* errors);

} // namespace testing_support
