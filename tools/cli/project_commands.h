#pragma once

// send-project and receive --project: the files of a Lanvoy project moved
// as Lanvoy moves them, by the project's CNC model.

#include "options.h"

#include "cnc_sys_config.h"
#include "platform/event.h"

#include <string>

namespace cli {

// Loads the project with the CNC definitions and runs the command of the
// options; the exit status.
int runProjectCommand(const Options& options, const platform::Event& stop);

// The CNC definitions the options name, else the program's own: those of
// the language in [Language] Lang of the programs' RUZEZ.ini.
std::string definitionsPath(const Options& options);

// The model of the loaded definitions whose name is `name` (case aside);
// else null, and in `why` which models they have.
const cncsys::CncSysConfig* modelNamed(const cncsys::CncSysConfigTable& definitions,
                                       const std::string& name, std::string& why);

} // namespace cli
