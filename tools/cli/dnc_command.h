#pragma once

#include "connection.h"
#include "options.h"

#include "platform/event.h"

namespace cli {

// Streams the program named in the options to the CNC; the exit status.
int runDnc(const Options& options, Connection& connection, const platform::Event& stop);

} // namespace cli
