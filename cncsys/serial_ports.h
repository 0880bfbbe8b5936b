#pragma once

// The serial ports a user can choose, and how a port number of the settings
// file (`port` in [CommSet]) names a device on this machine:
//
//   port   1 .. 100  ->  /dev/ttyS<port - 1>    (built-in ports, COM1 = 1)
//   port 101 .. 200  ->  /dev/ttyUSB<port - 101> (USB serial adapters)
//   port 201 .. 300  ->  /dev/ttyACM<port - 201> (USB modem-class devices)
//
// Numbers outside these ranges name no device. The first four built-in
// ports are always offered, because the settings of a program that ran on
// another system name them; adapters are offered when their device exists.

#include <map>
#include <string>
#include <vector>

namespace cncsys {

struct SerialPortChoice
{
    int port = 0;
    std::string device; // full path, e.g. "/dev/ttyUSB0"

    bool operator==(const SerialPortChoice&) const = default;
};

// Ports 1 to 4, then every existing ttyUSB<k> and ttyACM<k> (k up to 99) of
// `devDir`, in ascending port order.
std::vector<SerialPortChoice> serialPortChoices(const std::string& devDir = "/dev");

// The device of a port number under `devDir`; empty when the number names
// no device.
std::string serialDevicePath(int port, const std::string& devDir = "/dev");

// Section [SerialPorts] of the settings file: "<port>=<device>" lines that
// give a port number a device of the user's choosing (a stable name under
// /dev/serial/by-id, a pseudo-terminal), for ports 1 to 300. The device may
// be a device server on the network: "tcp://HOST:PORT" passes bytes through
// raw, "rfc2217://HOST:PORT" sets the server's port from here (the
// communication libraries open both; see comm/core/serial_line.h).
using SerialPortMap = std::map<int, std::string>;
SerialPortMap readSerialPortMap(const std::string& iniPath);

// The device of a port: the map's, else the numbering rule's.
std::string serialDevicePath(int port, const SerialPortMap& map);

// The choices with the mapped ports in place of (or beside) the numbered
// ones, in port order.
std::vector<SerialPortChoice> withMappedPorts(std::vector<SerialPortChoice> choices,
                                              const SerialPortMap& map);

// True when the device is a device server's address (tcp:// or rfc2217://).
bool isDeviceServer(const std::string& device);

// Why a serial device cannot be opened, as far as its file tells; a device
// server's address tells nothing before it is connected to (None).
enum class SerialDeviceProblem { None, Missing, NoPermission };
SerialDeviceProblem serialDeviceProblem(const std::string& device);

} // namespace cncsys
