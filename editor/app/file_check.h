#pragma once

// A look at a file before the editor shows it: whether it holds NUL bytes
// (not a text program) and how many of its lines are longer than a line of
// the editor takes, so that the user is told before they are split. Lines
// end as the editor's text buffer ends them (see line_ends.h there).

#include <cstdint>
#include <string>

namespace sorlet {

struct FileCheck {
    bool readable = false;
    int error = 0;                 // errno when not readable
    bool binary = false;           // NUL bytes in it
    std::int64_t longLines = 0;    // lines of more than `maxLine` bytes (dropped bytes not counted)
    std::int64_t firstLongLine = 0; // 1-based
};

FileCheck checkProgramFile(const std::string& path, int maxLine);

} // namespace sorlet
