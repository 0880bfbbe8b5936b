#pragma once

// A program read for the toolpath view: the G-code model and the boxes
// that drawing and hit testing walk. Made on a worker thread, then shared
// read-only with the GUI thread.

#include "path_index.h"

#include "program_model.h"

#include <cstddef>
#include <cstdint>
#include <utility>

namespace sorlet::toolpath {

struct Toolpath {
    explicit Toolpath(gcode::Program p) : program(std::move(p)), index(program) {}

    // The segments of the lines before `line`, when lines only grow along
    // the program (as they do without jumps back): [0, result).
    std::size_t segmentsBefore(std::uint32_t line) const;

    gcode::Program program;
    PathIndex index;
};

} // namespace sorlet::toolpath
