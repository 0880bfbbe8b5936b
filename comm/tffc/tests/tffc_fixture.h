#pragma once

// Test support for TFFC: the computer's side (an instance with TFFC and
// short wait times), a recorder of notifications, and a scripted CNC that
// answers requests by hand.

#include "brevix/tffc.h"
#include "platform/socket.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace tffc_test {

using Bytes = std::vector<std::uint8_t>;

struct Note {
    unsigned message;
    uintptr_t wParam;
    intptr_t lParam;
    bool operator==(const Note&) const = default;
};

// Records every notification; queries are answered from `answers`
// (message -> answer), 0 by default, or by `onQuery` when set.
class Recorder {
public:
    static intptr_t notifyProc(void* self, unsigned m, uintptr_t w, intptr_t l);
    static intptr_t queryProc(void* self, unsigned m, uintptr_t w, intptr_t l);

    std::vector<Note> notes();
    std::vector<Note> notes(unsigned message, std::optional<uintptr_t> wParam = std::nullopt);
    void clear();

    std::map<unsigned, intptr_t> answers;
    std::function<intptr_t(const Note&)> onQuery;

private:
    std::mutex m_lock;
    std::vector<Note> m_notes;
};

// A CNC played by the test: it sees each request and sends what it likes.
class ScriptedCnc {
public:
    // Listens on 127.0.0.1, or on every address with bindAny.
    explicit ScriptedCnc(bool bindAny = false);
    std::uint16_t port() const { return m_socket->localPort(); }
    // The TFFC payload of the next request, or nothing within timeoutMs.
    std::optional<Bytes> request(int timeoutMs = 3000);
    // Sends a TFFC payload back to the requester as node `fromNode`.
    void send(const Bytes& payload, const platform::UdpSocket* via = nullptr);
    // Sends a payload to another service of the requester's node.
    void sendToService(std::uint8_t service, const Bytes& payload);
    // Where the last request came from.
    platform::Ipv4Endpoint peer() const { return m_peer; }
    std::unique_ptr<platform::UdpSocket> m_socket;

private:
    platform::Ipv4Endpoint m_peer;
    std::uint8_t m_peerNode = 254;
    std::uint8_t m_peerService = 12;
};

// A scripted CNC that answers on a thread of its own until it goes: each
// request goes to `answer`, and what it returns, if anything, is sent back.
class CncThread {
public:
    using Answer = std::function<std::optional<Bytes>(const Bytes& request)>;
    explicit CncThread(Answer answer);
    ~CncThread();
    CncThread(const CncThread&) = delete;
    CncThread& operator=(const CncThread&) = delete;
    std::uint16_t port() const { return m_cnc.port(); }

private:
    ScriptedCnc m_cnc;
    Answer m_answer;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// The head of a reply to `request`: its sequence number and class, and its
// command with the reply bit (and the error bit when `error`).
Bytes replyHead(const Bytes& request, bool error = false);
// An error reply to `request` with its code at offset `at`, where the
// request's command keeps it.
Bytes errorReply(const Bytes& request, std::size_t at, std::uint16_t code);
Bytes operator+(Bytes a, const Bytes& b);
Bytes u16(std::uint16_t v);
Bytes u32(std::uint32_t v);

// The computer: an instance with TFFC towards node 100 over loopback UDP.
class PcSide {
public:
    explicit PcSide(std::uint16_t cncPort, const unsigned char* cncAddress = nullptr);
    ~PcSide();
    CommSockInstance* inst = nullptr;
    Recorder recorder;
};

} // namespace tffc_test
