/*
 * Copies a CNC definition's fields one to one into a parsing Dialect, and reads the definition's
 * retract and approach text into a restart template in that dialect.
 */
#include "cnc_dialect.h"

namespace gcode {

Dialect dialectFor(const cncsys::CncSysConfig& definition)
{
    Dialect d;
    d.lathe = definition.lathe;
    d.diameterX = definition.diameterX;
    d.decimalPointless = definition.decimalPointless;
    d.rapidRateMmPerMin = definition.rapidRate;
    d.toolChangeStopsSpindle = definition.toolChangeStopsSpindle;
    return d;
}

RestartTemplate restartTemplateFor(const cncsys::CncSysConfig& definition)
{
    return RestartTemplate::fromText(definition.restartRetract, definition.restartApproach,
                                     dialectFor(definition));
}

} // namespace gcode
