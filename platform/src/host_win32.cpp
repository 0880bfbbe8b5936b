/*
 * Answers the same host and process questions as the POSIX build through Win32. The user ID is a
 * 32-bit hash of the text of the user's SID, the executable path is read into a buffer that grows
 * until it fits, and name lookups start Winsock first and report errors in the system's words.
 */
#include "platform/host.h"

#include "win32_support.h"

#include <sddl.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <cstring>

namespace platform {

unsigned long processId()
{
    return static_cast<unsigned long>(::GetCurrentProcessId());
}

unsigned long userId()
{
    // Windows names a user by a security identifier: its text, hashed
    // (FNV-1a), stands for it.
    unsigned long id = 0;
    HANDLE token = nullptr;
    // Without a token the ID is zero, and it stays zero when the SID cannot be read.
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token))
        return id;
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::string buffer(size, '\0');
    wchar_t* text = nullptr;
    if (size > 0 && ::GetTokenInformation(token, TokenUser, buffer.data(), size, &size) &&
        ::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) {
        // Each character is xored in and the running value is then multiplied by the prime,
        // wrapping modulo 2^32.
        std::uint32_t hash = 2166136261u;
        for (const wchar_t* c = text; *c; ++c) {
            hash ^= static_cast<std::uint32_t>(*c);
            hash *= 16777619u;
        }
        id = hash;
        ::LocalFree(text);
    }
    ::CloseHandle(token);
    return id;
}

std::string executablePath()
{
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0)
            return {};
        // A result as long as the buffer means the path was cut short, so the buffer doubles and
        // the call repeats, e.g. 260 and then 520.
        if (n < buf.size()) {
            buf.resize(n);
            break;
        }
        buf.resize(buf.size() * 2);
    }
    // The rest of the suite separates with "/", which Windows takes as well.
    std::string path = detail::narrow(buf);
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

std::optional<std::array<std::uint8_t, 4>> hostAddress()
{
    if (!detail::startWinsock())
        return std::nullopt;
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return std::nullopt;
    std::string error;
    return resolveIpv4(name, error);
}

std::optional<std::array<std::uint8_t, 4>> resolveIpv4(const std::string& name,
                                                        std::string& error)
{
    if (!detail::startWinsock()) {
        error = "the network (Winsock) did not start";
        return std::nullopt;
    }
    ADDRINFOW hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM; // one answer per address, not one per socket type
    ADDRINFOW* found = nullptr;
    const int code = ::GetAddrInfoW(detail::widen(name).c_str(), nullptr, &hints, &found);
    if (code != 0 || !found) {
        // A lookup that succeeds with no answer is reported as host not found.
        error = detail::win32Message(static_cast<DWORD>(code != 0 ? code : WSAHOST_NOT_FOUND));
        if (found)
            ::FreeAddrInfoW(found);
        return std::nullopt;
    }
    std::array<std::uint8_t, 4> address{};
    // Only the first answer's address is taken, in network byte order.
    std::memcpy(address.data(), &reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr, 4);
    ::FreeAddrInfoW(found);
    return address;
}

} // namespace platform
