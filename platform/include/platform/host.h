#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// The full path of the running program, or empty when unknown.
std::string executablePath();

// The user the program runs as, as a number (the user id).
unsigned long userId();

// The running program's process id, which no other running program has.
unsigned long processId();

// The first IPv4 address the computer's own host name resolves to.
std::optional<std::array<std::uint8_t, 4>> hostAddress();

// The first IPv4 address `name` resolves to through the system's resolver
// (the hosts file, DNS, ... as the system is set up); nothing, and the
// resolver's reason in `error`, when it does not resolve.
std::optional<std::array<std::uint8_t, 4>> resolveIpv4(const std::string& name,
                                                        std::string& error);

} // namespace platform
