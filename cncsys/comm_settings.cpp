/*
 * Reads and writes the CommSet section of a settings file and chooses a local UDP port and node
 * address. ReadCommSettings loads the profile and reads each number within its range (a value
 * outside it keeps the default and becomes a warning). It parses DestIP octet by octet, and for
 * Sorlet it takes the default CNCType from the first model of the definitions table; it returns
 * the warnings. WriteCommSettings loads the file again so that other keys survive, sets the keys
 * its flavour writes, and saves.
 */
#include "comm_settings.h"

#include "profile.h"

#include "platform/host.h"
#include "platform/socket.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <optional>
#include <string_view>

namespace cncsys {
namespace {

constexpr const char* kSection = "CommSet";

std::string unsignedText(std::uint32_t v)
{
    return std::to_string(v);
}

// The octets of "a.b.c.d" up to the first one missing, as "%d.%d.%d.%d"
// reads them; nothing when an octet is outside 0 to 255.
std::optional<std::vector<std::uint8_t>> octetsOf(std::string_view text)
{
    const auto space = [&](std::size_t i) {
        return i < text.size() && std::isspace(static_cast<unsigned char>(text[i])) != 0;
    };
    const auto digit = [&](std::size_t i) {
        return i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) != 0;
    };
    std::vector<std::uint8_t> octets;
    while (octets.size() < 4) {
        // Each octet is read as "%d" would read it: leading spaces, an optional sign, then digits.
        std::size_t end = 0;
        while (space(end))
            ++end;
        if (end < text.size() && (text[end] == '-' || text[end] == '+'))
            ++end;
        const std::size_t digits = end;
        while (digit(end))
            ++end;
        // An octet without digits ends the list without an error, so "10.0" gives two octets and
        // "" gives none; the caller keeps the default for every octet not given.
        if (end == digits)
            break;
        const std::optional<std::int64_t> n = leadingInteger(text.substr(0, end));
        if (!n || *n < 0 || *n > 255)
            return std::nullopt;
        octets.push_back(static_cast<std::uint8_t>(*n));
        text.remove_prefix(end);
        if (text.empty() || text.front() != '.')
            break;
        text.remove_prefix(1);
    }
    return octets;
}

std::string ipText(const std::array<std::uint8_t, 4>& ip)
{
    char buf[20];
    std::snprintf(buf, sizeof buf, "%d.%d.%d.%d", ip[0], ip[1], ip[2], ip[3]);
    return buf;
}

} // namespace

std::string CommSettings::modeText() const
{
    // Only the baud rate varies; "n,8,1" is fixed.
    return std::to_string(baud) + ",n,8,1";
}

std::vector<FileWarning> CommSettings::ReadCommSettings(const std::string& iniPath, Flavour flavour,
                                                        const CncSysConfigTable* table)
{
    const ProfileDocument doc = ProfileDocument::load(iniPath);
    // A default-built CommSettings gives every fallback value.
    const CommSettings defaults;
    const auto number = [&](const char* key, std::int64_t fallback, std::int64_t low,
                            std::int64_t high) {
        return doc.integer(kSection, key, fallback, low, high);
    };
    constexpr std::int64_t kMostUnsigned = UINT32_MAX;
    commDevice =
        static_cast<std::uint32_t>(number("CommDevice", defaults.commDevice, 0, kMostUnsigned));
    port = static_cast<int>(number("port", defaults.port, 1, 300));
    baud = static_cast<std::uint32_t>(number("baud", defaults.baud, 1, kMostUnsigned));
    // Octets the text does not give keep their defaults.
    destIp = defaults.destIp;
    // Only the first 19 characters of DestIP are parsed.
    const std::string ip = doc.string(kSection, "DestIP", "").substr(0, 19);
    if (const auto octets = octetsOf(ip)) {
        std::copy(octets->begin(), octets->end(), destIp.begin());
    } else {
        doc.warn(kSection, "DestIP",
                 "\"" + ip + "\" has an octet outside 0 to 255; " + ipText(destIp) + " is kept");
    }
    // 65536 is what FindFreeLocalPort gives when no port was free; the
    // programs write it back, so it reads without a warning.
    localPort = static_cast<std::uint32_t>(number("LocalPort", defaults.localPort, 0, 65536));
    destPort = static_cast<std::uint32_t>(number("DestPort", defaults.destPort, 0, 65535));
    if (flavour == Flavour::Sorlet) {
        // Sorlet's default CNCType is the type of the table's first model; it is 0 when there is
        // no table, no model, or a negative type.
        const int first = table && !table->systems().empty() ? table->systems().front().type : 0;
        const std::int64_t fallback = first < 0 ? 0 : first;
        cncType = static_cast<std::uint32_t>(number("CNCType", fallback, 0, INT_MAX));
    }
    return doc.warnings();
}

void CommSettings::WriteCommSettings(const std::string& iniPath, Flavour flavour) const
{
    ProfileDocument doc = ProfileDocument::load(iniPath);
    if (flavour == Flavour::Sorlet) {
        doc.set(kSection, "CNCType", unsignedText(cncType));
        doc.set(kSection, "CommDevice", unsignedText(commDevice));
        doc.set(kSection, "port", std::to_string(port));
        doc.set(kSection, "baud", unsignedText(baud));
        doc.set(kSection, "DestIP", ipText(destIp));
        doc.set(kSection, "DestPort", unsignedText(destPort));
        doc.set(kSection, "LocalPort", unsignedText(localPort));
    } else {
        doc.set(kSection, "CommDevice", unsignedText(commDevice));
        // Only the keys of the chosen device are written, so the other device's keys stay as they
        // were in the file.
        if (commDevice == kDeviceSerial) {
            doc.set(kSection, "port", std::to_string(port));
            doc.set(kSection, "baud", unsignedText(baud));
        } else if (commDevice == kDeviceNetwork) {
            doc.set(kSection, "DestIP", ipText(destIp));
            doc.set(kSection, "DestPort", unsignedText(destPort));
            doc.set(kSection, "LocalPort", unsignedText(localPort));
        }
    }
    doc.save(iniPath);
}

std::uint32_t FindFreeLocalPort(const std::array<std::uint8_t, 4>& destIp)
{
    std::uint32_t start = static_cast<std::uint16_t>(destIp[2] * 256 + destIp[3]);
    if (start < 64535)
        start += 1000;
    for (std::uint32_t port = start; port <= 65535; ++port) {
        if (platform::UdpSocket::open({{0, 0, 0, 0}, static_cast<std::uint16_t>(port)}, false))
            return port;
    }
    // 65536 does not fit in 16 bits, which is how it marks that no port was free.
    return 65536;
}

std::uint8_t LocalNodeAddress(std::uint32_t commDevice)
{
    if (commDevice == kDeviceSerial)
        return 254;
    const auto address = platform::hostAddress();
    const std::uint8_t last = address ? (*address)[3] : 0;
    if (last == 0 || last == 100 || last == 254 || last == 255)
        return 25;
    return last;
}

} // namespace cncsys
