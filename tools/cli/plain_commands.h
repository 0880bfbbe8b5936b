#pragma once

// put, get and dnc for plain-text controls (protocol 2002: an ISO or EIA
// tape over RS-232, paced by XON/XOFF or RTS/CTS), through comm/plain. ls
// and rm say that such a control cannot be asked.

#include "options.h"

#include "cnc_sys_config.h"
#include "platform/event.h"

#include <optional>
#include <string>

namespace plain {
struct Settings;
}

namespace cli {

// Whether the options reach a plain-text control: --plain, or --cnc-model
// naming a model of protocol 2002 in the definitions.
bool plainChosen(const Options& options);

// The line settings of the options: the model's Plain* keys (defaults
// without a model), the baud rate of --baud.
plain::Settings plainSettings(const Options& options, const cncsys::PlainTextKeys& keys);

// Runs the command of the options; the exit status.
int runPlainCommand(const Options& options, const platform::Event& stop);

} // namespace cli
