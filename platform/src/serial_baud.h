#pragma once

#include <string>

namespace platform::detail {

// True when the port driver of this system can set the rate.
bool isSettableBaud(unsigned baud);

// The device of port n (from 1) when no mapping names one.
std::string defaultSerialPortPath(int port);

} // namespace platform::detail
