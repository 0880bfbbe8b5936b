#pragma once

// The stop event of a process: a named event that ChildProcess::stop() of
// the parent signals and that watchStopSignals() of the child watches, in
// place of the SIGTERM of other systems.

#include "win32_support.h"

#include <string>

namespace platform::detail {

std::wstring stopEventName(DWORD processId);

} // namespace platform::detail
