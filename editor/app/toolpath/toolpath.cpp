/*
 * Counts the program's segments whose line comes before a given line, using a binary search over
 * the segment list.
 */
#include "toolpath.h"

#include <algorithm>

namespace sorlet::toolpath {

std::size_t Toolpath::segmentsBefore(std::uint32_t line) const
{
    const std::vector<gcode::Segment>& segments = program.segments();
    const auto at = std::partition_point(segments.begin(), segments.end(),
                                         [line](const gcode::Segment& s) { return s.line < line; });
    return static_cast<std::size_t>(at - segments.begin());
}

} // namespace sorlet::toolpath
