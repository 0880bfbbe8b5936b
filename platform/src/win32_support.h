#pragma once

// What the Windows files of this folder share: UTF-8 and UTF-16, the
// system's error numbers as errno values, Winsock's start-up, and waiting on
// one handle together with wake events.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock2.h>
#include <windows.h>

#include "platform/event.h"

#include <span>
#include <string>
#include <string_view>

namespace platform::detail {

// The C interface takes UTF-8; the system calls take UTF-16.
std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

// The errno value (ENOENT, EACCES, ...) nearest to a Win32 or Winsock error.
int errnoFromWin32(DWORD error);
// The system's text for a Win32 error, in UTF-8, without the line end.
std::string win32Message(DWORD error);

// Starts Winsock once for the process; false when it cannot start.
bool startWinsock();

HANDLE toHandle(NativeHandle h);
NativeHandle fromHandle(HANDLE h);

enum class WaitResult { Ready, Woken, TimedOut, Failed };

// Waits until `handle` is signalled, or a wake event is, or timeoutMs passes
// (< 0: no limit). Wake events win over the handle.
WaitResult waitHandle(HANDLE handle, std::span<const Event* const> wakes, int timeoutMs);

// The time left of timeoutMs (< 0: no limit) since `startMs`.
int timeLeft(int timeoutMs, unsigned long long startMs);

} // namespace platform::detail
