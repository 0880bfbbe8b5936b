#pragma once

#include "connection.h"
#include "options.h"

#include "platform/event.h"

namespace cli {

enum ExitStatus { kExitOk = 0, kExitFailed = 1, kExitUsage = 2, kExitCancelled = 130 };

// Runs the command of the options: over the link it opens, or for a
// project by the project's protocol. The stop (Ctrl+C) cancels. The exit
// status.
int run(const Options& options, const platform::Event& stop);

// Runs a TFFC command of the options over the connection; the exit status.
int runCommand(const Options& options, Connection& connection, const platform::Event& stop);

// What discover prints of the `n` CNCs found: a line each, or a JSON list.
void printDevices(const Options& options, const TffcDeviceInfo* found, int n);

} // namespace cli
