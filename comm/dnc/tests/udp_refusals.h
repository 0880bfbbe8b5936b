#pragma once

// Whether a datagram that nobody takes is reported back to its sender as
// refused (ICMP port unreachable). Windows does; Wine reports none, and the
// tests that watch a CNC close its UDP port leave those cases out there.
// Asked once a test program.

#include "platform/socket.h"

#include <cstdint>

inline bool refusalsReported()
{
    static const bool reported = [] {
        std::uint16_t closed = 0;
        if (auto gone = platform::UdpSocket::open({{127, 0, 0, 1}, 0}, false))
            closed = gone->localPort();
        auto sock = platform::UdpSocket::open({{127, 0, 0, 1}, 0}, false);
        if (!sock || closed == 0)
            return false;
        sock->countRefusals();
        const std::uint8_t byte = 1;
        sock->sendTo(&byte, 1, {{127, 0, 0, 1}, closed});
        std::uint8_t buf[4];
        platform::Ipv4Endpoint from;
        sock->receiveFrom(buf, sizeof buf, from, {}, 500);
        return sock->refusals() > 0;
    }();
    return reported;
}
