#pragma once

namespace platform::detail {

// True when the port driver of this system can set the rate.
bool isSettableBaud(unsigned baud);

} // namespace platform::detail
