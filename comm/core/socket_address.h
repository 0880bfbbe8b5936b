#pragma once

#include "platform/socket.h"

#include <array>
#include <cstdint>
#include <optional>

namespace brevix {

// The 16-byte IPv4 socket address of the device settings: bytes 0-1 family
// (2, little-endian), 2-3 port in network byte order, 4-7 the address bytes
// most significant first, 8-15 zero.
using SockAddrBytes = std::array<std::uint8_t, 16>;

// The endpoint of a settings block; nothing for null. The family is not
// checked: it is always taken as IPv4.
std::optional<platform::Ipv4Endpoint> parseSockAddr(const void* settings);

SockAddrBytes makeSockAddr(const std::uint8_t* address, std::uint16_t port);

} // namespace brevix
