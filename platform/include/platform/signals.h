#pragma once

#include "platform/event.h"

namespace platform {

// From now on SIGINT, SIGTERM and SIGHUP no longer end the process: the first
// of them sets `stop` (which must live as long as the process); a second
// SIGINT ends the process at once. Call before starting any thread, so that
// every thread leaves these signals to the watcher.
bool watchStopSignals(Event& stop);

} // namespace platform
