#pragma once

// send-project and receive --project: the files of a Lanvoy project moved
// as Lanvoy moves them, by the project's CNC model.

#include "options.h"

#include "platform/event.h"

namespace cli {

// Loads the project with the CNC definitions and runs the command of the
// options; the exit status.
int runProjectCommand(const Options& options, const platform::Event& stop);

} // namespace cli
