/*
 * Computes arc geometry in the plane chosen by PlaneAxes. arcByCentre and arcByRadius each find a
 * centre and radius, then pass through finish, which measures start and end angles with atan2, the
 * sweep in the turning direction and the helical length. pointOnArc and arcExtremes walk that
 * stored sweep from the start angle. They move the third axis linearly with the fraction of sweep
 * covered.
 */
#include "motion_math.h"

#include <cmath>

namespace gcode {
namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kSamePoint = 1e-9;

// The sweep from angle `start` to angle `end` in the turning direction, in
// (0, 2 pi]; equal angles make a full circle.
double sweepOf(double start, double end, bool clockwise)
{
    double sweep = clockwise ? start - end : end - start;
    // A sweep at or near zero becomes a full turn, so the result is never zero; for example, start
    // 0 and end pi/2 turning clockwise gives -pi/2, lifted to 3pi/2.
    while (sweep <= 1e-12)
        sweep += kTwoPi;
    while (sweep > kTwoPi + 1e-12)
        sweep -= kTwoPi;
    return sweep;
}

void finish(ArcGeometry& g, const double from[3], const double to[3], PlaneAxes ax, bool clockwise)
{
    const double a0 = std::atan2(from[ax.b] - g.centre[1], from[ax.a] - g.centre[0]);
    const double a1 = std::atan2(to[ax.b] - g.centre[1], to[ax.a] - g.centre[0]);
    const double ea = to[ax.a] - from[ax.a], eb = to[ax.b] - from[ax.b];
    // When start and end coincide in the plane, the arc is a full circle whatever the angles say.
    const bool closed = std::sqrt(ea * ea + eb * eb) < kSamePoint;
    g.sweep = closed ? kTwoPi : sweepOf(a0, a1, clockwise);
    // Length is the hypotenuse of the unrolled turn and the rise: radius 10, sweep pi and rise 5
    // give sqrt(31.416^2 + 25), about 31.81.
    const double turn = g.radius * g.sweep;
    const double rise = to[ax.c] - from[ax.c];
    g.length = std::sqrt(turn * turn + rise * rise);
}

} // namespace

PlaneAxes axesOf(Plane plane)
{
    switch (plane) {
    case Plane::XY: return {0, 1, 2};
    case Plane::ZX: return {2, 0, 1};
    case Plane::YZ: return {1, 2, 0};
    }
    return {0, 1, 2};
}

double distance(const double p[3], const double q[3])
{
    const double dx = q[0] - p[0], dy = q[1] - p[1], dz = q[2] - p[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

ArcGeometry arcByCentre(const double from[3], const double to[3], PlaneAxes ax,
                        const double offset[2], bool clockwise)
{
    ArcGeometry g;
    g.centre[0] = from[ax.a] + offset[0];
    g.centre[1] = from[ax.b] + offset[1];
    g.radius = std::hypot(offset[0], offset[1]);
    const double endRadius = std::hypot(to[ax.a] - g.centre[0], to[ax.b] - g.centre[1]);
    // The radius comes from the start point; how far the end misses that circle is kept for the
    // caller rather than corrected.
    g.endOffCircle = std::fabs(endRadius - g.radius);
    finish(g, from, to, ax, clockwise);
    return g;
}

std::optional<ArcGeometry> arcByRadius(const double from[3], const double to[3], PlaneAxes ax,
                                       double r, bool clockwise, double tolerance)
{
    const double da = to[ax.a] - from[ax.a], db = to[ax.b] - from[ax.b];
    const double chord = std::sqrt(da * da + db * db);
    const double radius = std::fabs(r);
    if (chord < kSamePoint || chord > 2 * radius + tolerance)
        return std::nullopt;
    const double half = chord / 2;
    // Within the tolerance the chord may exceed the diameter; h is then zero, the centre sits at
    // the chord's midpoint, and the radius is raised to half the chord.
    const double h = radius > half ? std::sqrt(radius * radius - half * half) : 0.0;
    // The centre lies left of the chord for a short counter-clockwise arc;
    // the other side turning clockwise or going the long way (r < 0).
    const double side = (clockwise ? -1.0 : 1.0) * (r < 0 ? -1.0 : 1.0);
    ArcGeometry g;
    // The centre is the midpoint moved h along the chord's normal (-db, da)/chord. From (0,0) to
    // (10,0) with r = 7.071 counter-clockwise, h is 5 and the centre is (5,5).
    g.centre[0] = from[ax.a] + da / 2 - side * h * db / chord;
    g.centre[1] = from[ax.b] + db / 2 + side * h * da / chord;
    g.radius = std::max(radius, half);
    finish(g, from, to, ax, clockwise);
    return g;
}

void pointOnArc(const double from[3], const double to[3], PlaneAxes ax, const ArcGeometry& g,
                bool clockwise, double t, double out[3])
{
    const double a0 = std::atan2(from[ax.b] - g.centre[1], from[ax.a] - g.centre[0]);
    const double angle = a0 + (clockwise ? -1.0 : 1.0) * g.sweep * t;
    out[ax.a] = g.centre[0] + g.radius * std::cos(angle);
    out[ax.b] = g.centre[1] + g.radius * std::sin(angle);
    out[ax.c] = from[ax.c] + (to[ax.c] - from[ax.c]) * t;
}

int arcExtremes(const double from[3], const double to[3], PlaneAxes ax, const ArcGeometry& g,
                bool clockwise, double out[4][3])
{
    const double a0 = std::atan2(from[ax.b] - g.centre[1], from[ax.a] - g.centre[0]);
    int n = 0;
    // The axis directions at 0, 90, 180 and 270 degrees, where the arc
    // passes them.
    for (int k = 0; k < 4; ++k) {
        const double direction = k * kTwoPi / 4;
        // The angle from the start to this axis direction, in the turning direction, wrapped into
        // [0, 2 pi); directions beyond the sweep are not reached.
        double along = clockwise ? a0 - direction : direction - a0;
        while (along < 0)
            along += kTwoPi;
        while (along >= kTwoPi)
            along -= kTwoPi;
        if (along > g.sweep)
            continue;
        // t places the third axis at the same fraction as the angle, matching pointOnArc.
        const double t = g.sweep > 0 ? along / g.sweep : 0;
        out[n][ax.a] = g.centre[0] + g.radius * std::cos(direction);
        out[n][ax.b] = g.centre[1] + g.radius * std::sin(direction);
        out[n][ax.c] = from[ax.c] + (to[ax.c] - from[ax.c]) * t;
        ++n;
    }
    return n;
}

} // namespace gcode
