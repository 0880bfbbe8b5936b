#pragma once

// The dialect a CNC definition's part programs are written in.

#include "cnc_sys_config.h"
#include "program_model.h"
#include "restart_plan.h"

namespace gcode {

Dialect dialectFor(const cncsys::CncSysConfig& definition);
// The definition's restart moves, or its family's.
RestartTemplate restartTemplateFor(const cncsys::CncSysConfig& definition);

} // namespace gcode
