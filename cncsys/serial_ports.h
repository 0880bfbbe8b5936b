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

} // namespace cncsys
