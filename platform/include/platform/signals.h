#pragma once

#include "platform/event.h"
#include "platform/native_handle.h"

namespace platform {

// From now on SIGINT, SIGTERM and SIGHUP no longer end the process: the first
// of them sets `stop` (which must live as long as the process); a second
// SIGINT ends the process at once. Call before starting any thread, so that
// every thread leaves these signals to the watcher. On Windows the console's
// Ctrl+C, Ctrl+Break and close stand for them, and so does the stop event
// that ChildProcess::stop() of the parent signals.
bool watchStopSignals(Event& stop);

// For a program with an event loop that may have threads of its own already:
// from now on SIGTERM, SIGINT and SIGHUP no longer end the process, whichever
// thread they reach; each makes the returned descriptor readable (a socket,
// which an event loop's socket notifier can watch). takeStopSignal() reads one
// back. Calling it again returns the same descriptor; -1 when the system
// refused.
NativeHandle stopSignalDescriptor();
// Takes one signal's mark from the descriptor; false when none was there.
bool takeStopSignal();

} // namespace platform
