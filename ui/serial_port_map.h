#pragma once

// The device behind a serial port number: the [SerialPorts] map of the
// settings file first, then the numbering rule (above the first hundred,
// USB and ACM adapters; see serial_ports.h). Both communication libraries
// are told the device before the port is opened; low numbers without a
// mapping keep the libraries' own rule.

#include <QString>

#include <string>

namespace ui {

// Tells both libraries the device of `port`; returns its path.
std::string mapSerialPort(int port, const std::string& iniPath);

// Why the device of a port could not be opened, for the user: a line that
// names the device and, when the file says so, that it is missing or that
// the user may not open it (the dialout group). Texts 39000 to 39002 of
// both programs' language modules.
QString serialOpenProblem(const std::string& device);

} // namespace ui
