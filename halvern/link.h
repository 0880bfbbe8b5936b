#pragma once

// The computer's end of a Halvern line: one request at a time, answered by
// the CNC with the same sequence number; repeated after a damaged answer or
// none in time, and asked again later while the CNC says it is busy.

#include "packet.h"

#include "comm/core/serial_line.h"
#include "platform/event.h"
#include "platform/serial_port.h"

#include <memory>

namespace halvern {

struct Timing {
    int replyTimeoutMs = 1000; // beyond the time the bytes take on the line
    int retries = 5;
    int busyPollMs = 200;
};

// What the link tells while it works (on the thread that runs it).
class LinkObserver {
public:
    virtual ~LinkObserver() = default;
    virtual void onLinkError(int code, int severity) = 0;
    virtual void onCncBusy(bool busy) = 0;
};

class Link {
public:
    bool open(int port, const platform::SerialMode& mode);
    void close();
    bool isOpen() const { return m_port != nullptr; }

    enum class Result { Answer, Cancelled, Dead };
    // Sends the request and waits for its answer. Dead after the retries are
    // used up, or at once when a device server carrying the line closed its
    // connection (reported as error 10, severity 2, either way).
    Result exchange(std::uint8_t type, const std::vector<std::uint8_t>& payload, Packet& answer,
                    const Timing& timing, const platform::Event& cancel, LinkObserver* observer);

private:
    int attemptMs(std::size_t requestBytes, std::uint8_t type, const Timing& timing) const;

    std::unique_ptr<brevix::SerialLine> m_port;
    PacketReader m_reader;
    std::uint8_t m_sequence = 0;
    unsigned m_baud = 9600;
};

} // namespace halvern
