#pragma once

// Why a link did not open, in words that name what was tried: the serial
// device behind a port number, the CNC's address.

#include "options.h"

#include <optional>
#include <string>

namespace cli {

// --serial as a port number: the number when the text is all digits, 0
// when those digits name no port (0, or beyond the largest port number);
// nothing for a device path.
std::optional<int> serialPortNumber(const std::string& serial);

// The device --serial names: /dev/ttyS<n-1> for port n, else the path.
std::string serialDevice(const std::string& serial);

// Why the serial device does not open at `baud`: the system's reason, and
// what helps when it is a missing permission.
std::string whySerialFails(const std::string& device, int baud);

// The CNC's address as the options give it: "10.0.0.5:6000", after the
// host name when one was given ("mill-3 (10.0.0.5:6000)").
std::string addressText(const Options& options);

// Why a TCP connection to the CNC's address does not come about, as a new
// attempt finds it ("Connection refused").
std::string whyTcpFails(const Options& options);

} // namespace cli
