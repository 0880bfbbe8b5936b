#include "cnc_dialect.h"

namespace gcode {

Dialect dialectFor(const cncsys::CncSysConfig& definition)
{
    Dialect d;
    d.lathe = definition.lathe;
    d.diameterX = definition.diameterX;
    d.decimalPointless = definition.decimalPointless;
    d.rapidRateMmPerMin = definition.rapidRate;
    return d;
}

} // namespace gcode
