#pragma once

#include <cstdint>

namespace platform {

// What the system hands out for an open device, socket, event or process:
// a file descriptor here; on Windows a HANDLE or a SOCKET, held as an integer
// of pointer size. -1 is none on both.
#if defined(_WIN32)
using NativeHandle = std::intptr_t;
#else
using NativeHandle = int;
#endif

} // namespace platform
