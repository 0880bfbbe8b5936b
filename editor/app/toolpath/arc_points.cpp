/*
 * Turns an arc segment into geometry in its own plane. axesOf picks which of X, Y and Z the arc
 * turns in and which it rises along, and the constructor measures the start and end radius, the
 * start angle and the signed sweep once. at then blends angle, radius and third coordinate
 * linearly in t. chords picks how many steps keep the chord's sag under a pixel tolerance, and
 * bounds gives a box for the whole circle.
 */
#include "arc_points.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace sorlet::toolpath {

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;

} // namespace

PlaneAxes axesOf(gcode::Plane plane)
{
    switch (plane) {
    case gcode::Plane::XY: return {0, 1, 2};
    case gcode::Plane::ZX: return {2, 0, 1};
    case gcode::Plane::YZ: return {1, 2, 0};
    }
    // Reached only by a plane value outside the three cases, which is treated as XY.
    return {0, 1, 2};
}

ArcPoints::ArcPoints(const gcode::Segment& segment, const double start[3])
    : m_axes(axesOf(segment.plane)),
      m_start{start[0], start[1], start[2]},
      m_end{segment.end[0], segment.end[1], segment.end[2]},
      m_centre{segment.center[0], segment.center[1]}
{
    // The centre holds only the two in-plane coordinates, so start and end are measured from it
    // along a and b alone.
    const double sa = m_start[m_axes.a] - m_centre[0], sb = m_start[m_axes.b] - m_centre[1];
    const double ea = m_end[m_axes.a] - m_centre[0], eb = m_end[m_axes.b] - m_centre[1];
    m_radius = std::hypot(sa, sb);
    // The end may lie on a different radius from the start; at blends between the two.
    m_endRadius = std::hypot(ea, eb);
    m_startAngle = std::atan2(sb, sa);
    const double endAngle = std::atan2(eb, ea);
    const bool clockwise = segment.kind == gcode::Segment::ArcCw;
    // The way round from start to end in the arc's direction, in (0, 2 pi]:
    // an end on the start is a full circle.
    double sweep = clockwise ? m_startAngle - endAngle : endAngle - m_startAngle;
    // Example: counter-clockwise from pi/2 to 0 gives -pi/2, which the next step turns into 3
    // pi/2, three quarters of a turn.
    sweep = std::fmod(sweep, kTwoPi);
    if (sweep < 0)
        sweep += kTwoPi;
    // Only the in-plane coordinates are compared, so a helix that ends straight above its start
    // still makes a whole turn.
    const bool endOnStart = m_start[m_axes.a] == m_end[m_axes.a] &&
                            m_start[m_axes.b] == m_end[m_axes.b];
    if (endOnStart || sweep == 0)
        sweep = kTwoPi;
    // Whole extra turns add on top, e.g. a quarter arc with two turns sweeps pi/2 + 4 pi.
    sweep += kTwoPi * segment.turns;
    m_sweep = clockwise ? -sweep : sweep;
}

void ArcPoints::at(double t, double out[3]) const
{
    if (t >= 1) {
        // Returns the stored end exactly, so the last chord lands on the segment's end with no cos
        // or sin rounding; t below 0 is not clamped.
        std::copy(m_end, m_end + 3, out);
        return;
    }
    const double angle = m_startAngle + m_sweep * t;
    const double r = m_radius + (m_endRadius - m_radius) * t;
    out[m_axes.a] = m_centre[0] + r * std::cos(angle);
    out[m_axes.b] = m_centre[1] + r * std::sin(angle);
    out[m_axes.c] = m_start[m_axes.c] + (m_end[m_axes.c] - m_start[m_axes.c]) * t;
}

std::size_t ArcPoints::chords(double pixelsPerMm, double tolerancePx) const
{
    // The larger radius judges a spiral by its wider end. Example: 10 mm at 20 px/mm is 200 px,
    // and a tolerance of 0.25 gives a step of 2 acos(0.99875), about 0.1 rad, so a half circle
    // needs ceil(31.4) = 32 chords.
    const double r = std::max(m_radius, m_endRadius) * pixelsPerMm;
    // A circle no wider than the tolerance is one chord; this also avoids dividing by a zero
    // radius.
    if (r <= tolerancePx)
        return 1;
    // A chord over the angle w strays r (1 - cos(w / 2)) from its arc.
    const double step = 2 * std::acos(1 - tolerancePx / r);
    const double n = std::ceil(std::fabs(m_sweep) / step);
    return static_cast<std::size_t>(std::clamp(n, 1.0, double(kMostChords)));
}

void ArcPoints::bounds(float lo[3], float hi[3]) const
{
    // Covers the full circle at the larger radius rather than only the swept part, so it is loose
    // but always holds the arc.
    const double r = std::max(m_radius, m_endRadius);
    lo[m_axes.a] = static_cast<float>(m_centre[0] - r);
    hi[m_axes.a] = static_cast<float>(m_centre[0] + r);
    lo[m_axes.b] = static_cast<float>(m_centre[1] - r);
    hi[m_axes.b] = static_cast<float>(m_centre[1] + r);
    lo[m_axes.c] = static_cast<float>(std::min(m_start[m_axes.c], m_end[m_axes.c]));
    hi[m_axes.c] = static_cast<float>(std::max(m_start[m_axes.c], m_end[m_axes.c]));
}

} // namespace sorlet::toolpath
