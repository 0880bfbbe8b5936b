#include "comm_settings.h"

#include "profile.h"

#include "platform/host.h"
#include "platform/socket.h"

#include <cstdio>

namespace cncsys {
namespace {

constexpr const char* kSection = "CommSet";

std::string unsignedText(std::uint32_t v)
{
    return std::to_string(v);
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
    return std::to_string(baud) + ",n,8,1";
}

void CommSettings::ReadCommSettings(const std::string& iniPath, Flavour flavour,
                                    const CncSysConfigTable* table)
{
    const ProfileDocument doc = ProfileDocument::load(iniPath);
    commDevice = static_cast<std::uint32_t>(doc.integer(kSection, "CommDevice", 0));
    port = static_cast<int>(doc.integer(kSection, "port", 1));
    baud = static_cast<std::uint32_t>(doc.integer(kSection, "baud", 115200));
    // Octets the text does not give keep their defaults; each is cut to 8 bits.
    destIp = {192, 168, 0, 100};
    const std::string ip = doc.string(kSection, "DestIP", "").substr(0, 19);
    int octets[4];
    const int got = std::sscanf(ip.c_str(), "%d.%d.%d.%d", &octets[0], &octets[1], &octets[2],
                                &octets[3]);
    for (int i = 0; i < got; ++i)
        destIp[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(octets[i] & 0xFF);
    localPort = static_cast<std::uint32_t>(doc.integer(kSection, "LocalPort", 6001));
    destPort = static_cast<std::uint32_t>(doc.integer(kSection, "DestPort", 6000));
    if (flavour == Flavour::Sorlet) {
        const long fallback = table && !table->systems().empty() ? table->systems().front().type : 0;
        cncType = static_cast<std::uint32_t>(doc.integer(kSection, "CNCType", fallback));
    }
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
