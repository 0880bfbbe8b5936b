#pragma once

// The words for a system error number (an errno value, which the Windows
// side also reports its errors as), for messages such as "cannot connect to
// the CNC at 10.0.0.5:8193 over TCP: Connection refused".

#include <string>

namespace platform {

std::string errorText(int error);

} // namespace platform
