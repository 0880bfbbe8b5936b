/*
 * Answers questions about the running process and host with POSIX and resolver calls; hostAddress
 * resolves the machine's own name through resolveIpv4 and drops its error text.
 */
#include "platform/host.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace platform {

unsigned long userId()
{
    return static_cast<unsigned long>(::getuid());
}

unsigned long processId()
{
    return static_cast<unsigned long>(::getpid());
}

std::string executablePath()
{
    char buf[PATH_MAX];
    // One byte is held back, and only a positive count makes a path; a failure gives an empty
    // string.
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

std::optional<std::array<std::uint8_t, 4>> hostAddress()
{
    char name[256] = {};
    // The last byte stays zero, so a name cut short still ends in a terminator.
    if (::gethostname(name, sizeof name - 1) != 0)
        return std::nullopt;
    std::string error;
    return resolveIpv4(name, error);
}

std::optional<std::array<std::uint8_t, 4>> resolveIpv4(const std::string& name,
                                                        std::string& error)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM; // one answer per address, not one per socket type
    addrinfo* found = nullptr;
    const int code = ::getaddrinfo(name.c_str(), nullptr, &hints, &found);
    if (code != 0 || !found) {
        // EAI_SYSTEM means the cause is in errno; the other codes have their own text.
        error = code == EAI_SYSTEM ? std::strerror(errno) : ::gai_strerror(code);
        if (found)
            ::freeaddrinfo(found);
        return std::nullopt;
    }
    std::array<std::uint8_t, 4> address{};
    // Only the first answer's address is taken.
    std::memcpy(address.data(), &reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr, 4);
    ::freeaddrinfo(found);
    return address;
}

} // namespace platform
