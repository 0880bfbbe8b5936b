/*
 * Lists the serial ports a user can choose and turns port numbers from the settings file into
 * device paths. Port numbers cover three device families of 100 numbers each: ttyS from 1, ttyUSB
 * from 101 and ttyACM from 201. serialPortChoices always lists ports 1 to 4 and adds the adapter
 * devices found in the device folder. readSerialPortMap reads per-number overrides, which
 * withMappedPorts and the map form of serialDevicePath then apply. serialDeviceProblem checks a
 * device file before use and skips network device-server addresses.
 */
#include "serial_ports.h"

#include "profile.h"

#include "platform/file_info.h"
#include "platform/utf8_path.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace cncsys {
namespace {

constexpr int kPortsPerKind = 100;

struct DeviceKind
{
    std::string_view prefix;
    int firstPort;
};

// firstPort is the port number given to device index 0 of its kind.
constexpr DeviceKind kBuiltIn{"ttyS", 1};
constexpr DeviceKind kAdapters[] = {{"ttyUSB", 101}, {"ttyACM", 201}};

// The k of "<prefix><k>" written without leading zeros, or -1.
int deviceIndex(std::string_view name, std::string_view prefix)
{
    if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix)
        return -1;
    const std::string_view digits = name.substr(prefix.size());
    // At most two digits and no leading zero, so "ttyUSB0" gives 0 while "ttyUSB07" and
    // "ttyUSB100" are rejected. This keeps k within 0 to 99 and inside its kind's block of port
    // numbers.
    if (digits.size() > 2 || (digits.size() > 1 && digits[0] == '0'))
        return -1;
    int k = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return -1;
        k = k * 10 + (c - '0');
    }
    return k;
}

std::string joined(const std::string& dir, std::string_view name)
{
    std::string out = dir;
    if (out.empty() || out.back() != '/')
        out += '/';
    out += name;
    return out;
}

} // namespace

std::vector<SerialPortChoice> serialPortChoices(const std::string& devDir)
{
    std::vector<SerialPortChoice> out;
    for (int port = 1; port <= 4; ++port)
        out.push_back({port, serialDevicePath(port, devDir)});

    std::vector<SerialPortChoice> adapters;
    std::error_code ec;
    const std::filesystem::path dir = platform::pathFromUtf8(devDir);
    // An error while opening or stepping through the folder ends the scan without a report. A
    // missing folder therefore leaves only ports 1 to 4.
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = platform::utf8Of(it->path().filename());
        for (const DeviceKind& kind : kAdapters) {
            const int k = deviceIndex(name, kind.prefix);
            if (k >= 0)
                adapters.push_back({kind.firstPort + k, joined(devDir, name)});
        }
    }
    // Directory order is unspecified, so the adapters are sorted. Every adapter port is at least
    // 101, so the built-in ports stay first.
    std::sort(adapters.begin(), adapters.end(),
              [](const SerialPortChoice& a, const SerialPortChoice& b) { return a.port < b.port; });
    out.insert(out.end(), adapters.begin(), adapters.end());
    return out;
}

std::string serialDevicePath(int port, const std::string& devDir)
{
    // Port 103 falls in the ttyUSB block and gives ttyUSB2. Port 0 or 301 matches no block and
    // gives an empty string.
    for (const DeviceKind& kind : {kBuiltIn, kAdapters[0], kAdapters[1]}) {
        if (port >= kind.firstPort && port < kind.firstPort + kPortsPerKind)
            return joined(devDir, std::string(kind.prefix) + std::to_string(port - kind.firstPort));
    }
    return {};
}

} // namespace cncsys

namespace cncsys {

SerialPortMap readSerialPortMap(const std::string& iniPath)
{
    SerialPortMap map;
    const ProfileDocument doc = ProfileDocument::load(iniPath);
    // Only keys "1" to "300" are asked for, so a line such as "301=/dev/ignored" is never read. An
    // empty value counts as no mapping.
    for (int port = 1; port <= 300; ++port) {
        const std::string device = doc.string("SerialPorts", std::to_string(port), "");
        if (!device.empty())
            map[port] = device;
    }
    return map;
}

std::string serialDevicePath(int port, const SerialPortMap& map)
{
    const auto mapped = map.find(port);
    // Unmapped ports use the numbering rule under the default "/dev".
    return mapped != map.end() ? mapped->second : serialDevicePath(port);
}

std::vector<SerialPortChoice> withMappedPorts(std::vector<SerialPortChoice> choices,
                                              const SerialPortMap& map)
{
    // A mapped port replaces the device of a choice with the same number or is appended as a new
    // choice. The sort then restores port order.
    for (const auto& entry : map) {
        const int port = entry.first;
        const auto same = std::find_if(choices.begin(), choices.end(),
                                       [port](const SerialPortChoice& c) { return c.port == port; });
        if (same != choices.end())
            same->device = entry.second;
        else
            choices.push_back({port, entry.second});
    }
    std::sort(choices.begin(), choices.end(),
              [](const SerialPortChoice& a, const SerialPortChoice& b) { return a.port < b.port; });
    return choices;
}

bool isDeviceServer(const std::string& device)
{
    const auto startsWith = [&device](std::string_view scheme) {
        if (device.size() < scheme.size())
            return false;
        for (std::size_t i = 0; i < scheme.size(); ++i) {
            if (std::tolower(static_cast<unsigned char>(device[i])) != scheme[i])
                return false;
        }
        return true;
    };
    return startsWith("tcp://") || startsWith("rfc2217://");
}

SerialDeviceProblem serialDeviceProblem(const std::string& device)
{
    if (isDeviceServer(device))
        return SerialDeviceProblem::None;
    if (device.empty() || !platform::fileInfo(device))
        return SerialDeviceProblem::Missing;
    int error = 0;
    // Only EACCES counts as a permission problem. Any other failure of the check reports None.
    if (!platform::mayReadAndWrite(device, &error) && error == EACCES)
        return SerialDeviceProblem::NoPermission;
    return SerialDeviceProblem::None;
}

} // namespace cncsys
