#pragma once

// Serial lines through Win32: opening, the mode as a DCB, and reads and
// writes with overlapped I/O that wait on wake events as well; shared by the
// serial port and the null-modem side that stands in for a pseudo-terminal.

#include "win32_support.h"

#include "platform/serial_port.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace platform::detail {

// "COM12" as the device name the system opens ("\\.\COM12"); other paths
// as they are.
std::string commDevicePath(const std::string& path);

// The port, opened for exclusive overlapped use; INVALID_HANDLE_VALUE with
// the system's error in `error` when it cannot be.
HANDLE openComm(const std::string& path, DWORD& error);
// Whether the open device is a serial line.
bool isComm(HANDLE port);
// Raw 8-bit (or 5 to 7), without flow control unless the mode asks for
// RTS/CTS, in the mode's rate and framing; reads and writes wait as long as
// they take (the waits here end them).
bool applyCommMode(HANDLE port, const SerialMode& mode);
void purgeComm(HANDLE port);

// SerialPort::outputQueued() and clearToSend(), on an open port.
int commOutputQueued(HANDLE port);
std::optional<bool> commClearToSend(HANDLE port);

// SerialPort::read() and write(), on an open port.
int readComm(HANDLE port, std::uint8_t* buf, std::size_t cap, int gapMs,
             std::span<const Event* const> wakes, int firstByteTimeoutMs);
int writeComm(HANDLE port, const std::uint8_t* data, std::size_t len, int timeoutMs,
              std::span<const Event* const> wakes);

} // namespace platform::detail
