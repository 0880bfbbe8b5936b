#pragma once

// ls, put, get, rm and dnc for CNCs of the serial-modem protocol, through
// Halvern.

#include "options.h"

#include "platform/event.h"

namespace cli {

// Runs the command of the options; the exit status.
int runModemCommand(const Options& options, const platform::Event& stop);

} // namespace cli
