#pragma once

// inspect: what a part program commands, read by the G-code model without a
// CNC: its figures and the warnings a careful reader would give.

#include "options.h"

#include "platform/event.h"

namespace cli {

// Reads the program the options name, with the dialect of --cnc-model (else
// a mill's) and --rapid-rate, and prints its figures and warnings: lines of
// text, or one JSON object with --json. Lengths are in the program's units
// (inches after G20, else millimetres). The stop (Ctrl+C) ends the read.
// A read that passes the model's budget of expanded moves stops on the line
// that passed it, says so, and gives the figures up to there.
// The exit status: 0 no warnings, 1 warnings (a stopped read too), 2 the program, the
// definitions or the model cannot be read, 130 cancelled.
int runInspect(const Options& options, const platform::Event& stop);

} // namespace cli
