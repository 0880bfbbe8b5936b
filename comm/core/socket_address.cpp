/*
 * Converts between the 16-byte settings socket address and an IPv4 endpoint: the port sits
 * big-endian in bytes 2-3 and the four address bytes are copied from offset 4.
 */
#include "comm/core/socket_address.h"

#include <cstring>

namespace brevix {

std::optional<platform::Ipv4Endpoint> parseSockAddr(const void* settings)
{
    if (!settings)
        return std::nullopt;
    SockAddrBytes b;
    std::memcpy(b.data(), settings, b.size());
    platform::Ipv4Endpoint ep;
    // Example: bytes 0x1F and 0x90 give port 8080.
    ep.port = static_cast<std::uint16_t>((b[2] << 8) | b[3]);
    std::memcpy(ep.address.data(), b.data() + 4, 4);
    return ep;
}

SockAddrBytes makeSockAddr(const std::uint8_t* address, std::uint16_t port)
{
    SockAddrBytes b{};
    b[0] = 2; // AF_INET, little-endian
    b[2] = static_cast<std::uint8_t>(port >> 8);
    b[3] = static_cast<std::uint8_t>(port & 0xFFu);
    std::memcpy(b.data() + 4, address, 4);
    return b;
}

} // namespace brevix
