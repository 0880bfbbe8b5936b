#pragma once

// The dialect a CNC definition's part programs are written in.

#include "cnc_sys_config.h"
#include "program_model.h"

namespace gcode {

Dialect dialectFor(const cncsys::CncSysConfig& definition);

} // namespace gcode
