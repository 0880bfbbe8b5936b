#pragma once

// Which segment of the program lies under a pixel of the view: the nearest
// one within a few pixels, found without looking at the runs of segments
// whose boxes lie farther away.

#include "path_index.h"
#include "view_projection.h"

#include "program_model.h"

#include <QPointF>

#include <cstddef>
#include <optional>

namespace sorlet::toolpath {

struct PathHit {
    std::size_t segment = 0;
    double distancePx = 0;
};

// The segment nearest to `at` no farther than `radiusPx`; of several as
// near, the first.
std::optional<PathHit> nearestSegment(const gcode::Program& program, const PathIndex& index,
                                      const PixelMap& map, QPointF at, double radiusPx);

} // namespace sorlet::toolpath
