#pragma once

// Reading a part program with the G-code model as the options ask: the
// dialect of the CNC model --cnc-model names (else a mill's), and a read
// that Ctrl+C ends at once.

#include "options.h"

#include "cnc_sys_config.h"
#include "program_model.h"
#include "platform/event.h"

#include <optional>
#include <string>
#include <string_view>

namespace cli {

// The model --cnc-model names, from the definitions; nothing when none is
// named, or when it cannot be had (then `why` says why).
std::optional<cncsys::CncSysConfig> namedModel(const Options& options, std::string& why);

// The dialect of the options: the named model's, else a mill's, with the
// rapid rate given. Nothing, and why in `why`, when the model cannot be had.
std::optional<gcode::Dialect> dialectOf(const Options& options, std::string& why);

// Reads the program on a thread of its own, so that the stop ends the read
// of a long one at once. Nothing when stopped.
std::optional<gcode::Program> readUnlessStopped(std::string_view text,
                                                const gcode::Dialect& dialect,
                                                const platform::Event& stop);

} // namespace cli
