/*
 * Turns the serial and TCP options into the device or address that was tried, and asks the system
 * again why it does not open. serialPortNumber decides whether --serial is a port number.
 * serialDevice turns that number into a device path, empty for a number that names no port.
 * whySerialFails reads an empty device as such a number.
 */
#include "link_reasons.h"

#include "comm/core/serial_line.h"
#include "platform/error_text.h"
#include "platform/serial_port.h"
#include "platform/socket.h"

#include <cerrno>
#include <charconv>
#include <system_error>

namespace cli {
namespace {

constexpr int kLargestPort = 1024;

} // namespace

std::optional<int> serialPortNumber(const std::string& serial)
{
    if (serial.empty() || serial.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    int port = 0;
    const auto [end, ec] = std::from_chars(serial.data(), serial.data() + serial.size(), port);
    // Digits that overflow int also fail here, so they read as 0 just like a number above 1024:
    // "2000" gives 0, "3" gives 3.
    if (ec != std::errc() || end != serial.data() + serial.size() || port > kLargestPort)
        return 0;
    return port;
}

std::string serialDevice(const std::string& serial)
{
    const auto port = serialPortNumber(serial);
    if (!port)
        return serial;
    // Port 0 maps to an empty device, which whySerialFails reports as no such port.
    return *port > 0 ? platform::serialPortPath(*port) : std::string();
}

std::string whySerialFails(const std::string& device, int baud)
{
    if (device.empty())
        return "no such port: port numbers go from 1 to " + std::to_string(kLargestPort);
    platform::SerialMode mode;
    mode.baud = static_cast<unsigned>(baud);
    // A network serial target is tried through brevix::openSerialLine rather than the local serial
    // port.
    if (brevix::isNetworkTarget(device)) {
        std::string why;
        if (brevix::openSerialLine(device, mode, &why))
            return "it opens now; the device server may have been busy a moment ago";
        return why;
    }
    std::string why = platform::SerialPort::whyNotOpened(device, mode);
    if (why.empty())
        return "it opens now; the line may have been in use a moment ago";
    // The reason is matched by its text, so the dialout hint appears only when the system's words
    // equal those for EACCES.
    if (why == platform::errorText(EACCES))
        why += " (serial devices need membership of the dialout group: sudo usermod -aG "
               "dialout $USER, then log in again)";
    return why;
}

std::string addressText(const Options& o)
{
    const std::string address = std::to_string(o.address[0]) + "." +
                                std::to_string(o.address[1]) + "." +
                                std::to_string(o.address[2]) + "." +
                                std::to_string(o.address[3]) + ":" + std::to_string(o.port);
    return o.host.empty() ? address : o.host + " (" + address + ")";
}

std::string whyTcpFails(const Options& o)
{
    int error = 0;
    // This makes one new connection attempt. If it succeeds, the message says the connection came
    // about only at a second attempt.
    if (platform::TcpStream::connect({o.address, o.port}, &error))
        return "the connection came about only at a second attempt";
    return platform::errorText(error);
}

} // namespace cli
