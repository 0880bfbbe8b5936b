/*
 * Turns a mode text of up to four comma-separated fields (baud, parity, data bits, stop bits) into
 * a SerialMode, accepting only rates that this system's port driver can set. It also keeps a
 * lock-guarded map from port numbers to device paths; when a port has no entry, the system's
 * default device path is used.
 */
#include "platform/serial_port.h"

#include "serial_baud.h"

#include <cctype>
#include <charconv>
#include <map>
#include <mutex>
#include <vector>

namespace platform {
namespace {

std::string_view trim(std::string_view s)
{
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    return s;
}

std::optional<unsigned> parseNumber(std::string_view s)
{
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || end != s.data() + s.size() || s.empty())
        return std::nullopt;
    return value;
}

// The classic mode command reads a two-digit baud as the first digits of a rate.
unsigned expandBaudAbbreviation(unsigned baud)
{
    switch (baud) {
    case 11: return 110;
    case 15: return 150;
    case 30: return 300;
    case 60: return 600;
    case 12: return 1200;
    case 24: return 2400;
    case 48: return 4800;
    case 96: return 9600;
    case 19: return 19200;
    default: return baud;
    }
}

} // namespace

// Only the baud field is required; any field left out keeps the SerialMode default. For example,
// "96,E,7,1" gives 9600, 'e', 7 and 10. An empty text yields a single empty field, which fails to
// parse.
std::optional<SerialMode> parseSerialMode(std::string_view text)
{
    std::vector<std::string_view> fields;
    for (;;) {
        const auto comma = text.find(',');
        fields.push_back(trim(text.substr(0, comma)));
        if (comma == std::string_view::npos)
            break;
        text.remove_prefix(comma + 1);
    }
    if (fields.size() > 4)
        return std::nullopt;

    SerialMode mode;
    const auto baud = parseNumber(fields[0]);
    if (!baud)
        return std::nullopt;
    // The rate is expanded before it is checked, so "96" and "9600" both pass.
    mode.baud = expandBaudAbbreviation(*baud);
    if (!detail::isSettableBaud(mode.baud))
        return std::nullopt;

    if (fields.size() > 1) {
        if (fields[1].size() != 1)
            return std::nullopt;
        const char p = static_cast<char>(std::tolower(static_cast<unsigned char>(fields[1][0])));
        // Parity must be one of n, e, o, m or s; upper case is accepted through tolower.
        if (std::string_view("neoms").find(p) == std::string_view::npos)
            return std::nullopt;
        mode.parity = p;
    }
    if (fields.size() > 2) {
        const auto bits = parseNumber(fields[2]);
        if (!bits || *bits < 5 || *bits > 8)
            return std::nullopt;
        mode.dataBits = static_cast<int>(*bits);
    }
    if (fields.size() > 3) {
        // Stop bits are stored times ten so that 1.5 fits in an integer.
        if (fields[3] == "1")
            mode.stopBitsTimesTen = 10;
        else if (fields[3] == "1.5")
            mode.stopBitsTimesTen = 15;
        else if (fields[3] == "2")
            mode.stopBitsTimesTen = 20;
        else
            return std::nullopt;
    }
    return mode;
}

namespace {
std::mutex g_portMapLock;
// The map lives in a function-local static and is always reached under g_portMapLock.
std::map<int, std::string>& portMap()
{
    static std::map<int, std::string> map;
    return map;
}
} // namespace

std::string serialPortPath(int port)
{
    {
        std::lock_guard lock(g_portMapLock);
        const auto it = portMap().find(port);
        if (it != portMap().end())
            return it->second;
    }
    // The lock is released before the default path is built.
    return detail::defaultSerialPortPath(port);
}

void setSerialPortPath(int port, std::string_view path)
{
    std::lock_guard lock(g_portMapLock);
    // An empty path removes the mapping, so the port goes back to its default device.
    if (path.empty())
        portMap().erase(port);
    else
        portMap()[port] = std::string(path);
}

} // namespace platform
