// Arbitrary bytes as a part program, read as a mill's and a lathe's, then
// asked for the state at a few lines and a restart plan: nothing may crash,
// hang or read outside the bytes, the extents hold every segment's end, and
// a figure that is not a finite number comes only with a warning. The
// budget of expanded moves is small, so that a run stays short.

#include "program_model.h"
#include "restart_plan.h"

#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    gcode::Dialect mill;
    mill.expandedMoveBudget = 20000;
    gcode::Dialect lathe = mill;
    lathe.lathe = true;
    lathe.diameterX = true;
    lathe.decimalPointless = true;
    for (const gcode::Dialect& d : {mill, lathe}) {
        const auto program = gcode::readProgram(text, d);
        if (!program)
            std::abort();
        const gcode::Figures& f = program->figures();
        for (const gcode::Segment& s : program->segments()) {
            for (int i = 0; i < 3; ++i) {
                if (!f.extents.empty && std::isfinite(s.end[i]) &&
                    (s.end[i] < f.extents.min[i] - 1e-3 * (1 + std::abs(f.extents.min[i])) ||
                     s.end[i] > f.extents.max[i] + 1e-3 * (1 + std::abs(f.extents.max[i]))))
                    std::abort();
            }
        }
        const bool finite = std::isfinite(f.rapidLengthMm) && std::isfinite(f.feedLengthMm) &&
                            std::isfinite(f.seconds) && std::isfinite(f.extents.min[0]) &&
                            std::isfinite(f.extents.max[0]) && std::isfinite(f.extents.min[1]) &&
                            std::isfinite(f.extents.max[1]) && std::isfinite(f.extents.min[2]) &&
                            std::isfinite(f.extents.max[2]);
        if (!finite && program->warnings().empty() && f.warningsLeftOut == 0)
            std::abort();
        if (program->segments().size() > f.lines * 8 + d.expandedMoveBudget + 8)
            std::abort();
        const auto lines = static_cast<long>(f.lines);
        for (const long line : {-1L, 0L, lines / 2, lines - 1})
            program->stateAfter(text, line);
        if (lines > 0)
            gcode::planRestart(*program, text, static_cast<std::uint32_t>(lines / 2),
                               gcode::RestartTemplate::defaultFor(d));
    }
    return 0;
}
