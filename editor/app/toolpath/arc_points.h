#pragma once

// An arc segment of the G-code model as points: its plane's axes, radius
// and sweep from where it starts, and the point at any share of the way,
// so that it can be drawn as a chain of chords fine enough for the zoom.

#include "program_model.h"

#include <cstddef>

namespace sorlet::toolpath {

// The plane's axes as indices of X Y Z: the arc turns from a towards b
// (counter-clockwise) and rises along c, which points at the viewer of the
// plane (G17: X Y / Z, G18: Z X / Y, G19: Y Z / X).
struct PlaneAxes {
    int a, b, c;
};
PlaneAxes axesOf(gcode::Plane plane);

class ArcPoints {
public:
    // The arc `segment` starting at `start` (mm).
    ArcPoints(const gcode::Segment& segment, const double start[3]);

    double radius() const { return m_radius; }
    // Radians, > 0; a full circle (end on start) 2 pi, and each whole
    // extra turn another 2 pi.
    double sweep() const { return m_sweep; }
    // The point at `t` of the way (0 start, 1 end); a spiral when the end
    // lies off the start's circle, a helix when the third axis moves.
    void at(double t, double out[3]) const;
    // Chords whose middles stay within `tolerance` of the arc, when the
    // arc is `pixelsPerMm` large: at least one, at most kMostChords.
    std::size_t chords(double pixelsPerMm, double tolerancePx) const;
    // The box around the whole circle, in mm, its third axis from start to
    // end: the arc lies inside.
    void bounds(float lo[3], float hi[3]) const;

    static constexpr std::size_t kMostChords = 4096;

private:
    PlaneAxes m_axes;
    double m_start[3];
    double m_end[3];
    double m_centre[2];
    double m_radius = 0;
    double m_endRadius = 0;
    double m_startAngle = 0;
    double m_sweep = 0; // signed: negative turns clockwise
};

} // namespace sorlet::toolpath
