#pragma once

// lanvoy-cli as lanvoyd's client (--service): a command of one machine
// queued as a job and followed to its end, the shop's status, and the
// service's machines.

#include "options.h"

#include "platform/event.h"

namespace cli {

// Runs the command of the options against the service; the exit status:
// a job's own, 130 when it was cancelled, 1 when the service failed or
// refused. The stop (Ctrl+C) asks the service once to cancel the job
// followed, which is then followed to its end.
int runServiceCommand(const Options& options, const platform::Event& stop);

} // namespace cli
