#pragma once

// The geometry of moves: straight lengths, arcs by centre or by radius in
// any plane, helical rise, and the points where an arc reaches furthest
// along an axis.

#include "program_model.h"

#include <optional>

namespace gcode {

// The axes of a plane, as indices of X Y Z: the arc turns in (a, b) and
// rises along c. G17: X Y / Z, G18: Z X / Y, G19: Y Z / X; in each the
// normal c points towards the viewer, so that counter-clockwise turns
// from a to b.
struct PlaneAxes {
    int a, b, c;
};
PlaneAxes axesOf(Plane plane);

double distance(const double p[3], const double q[3]);

struct ArcGeometry {
    double centre[2] = {0, 0}; // in (a, b)
    double radius = 0;
    double sweep = 0;          // radians, > 0; a full circle 2 pi
    double length = 0;         // along the helix
    double endOffCircle = 0;   // how far the end lies from the start's circle
};

// An arc from `from` to `to` around from + offset (offset in (a, b)).
ArcGeometry arcByCentre(const double from[3], const double to[3], PlaneAxes ax,
                        const double offset[2], bool clockwise);
// An arc of radius |r| (r < 0: the longer way round); nothing when the
// radius cannot reach from one end to the other (beyond `tolerance`), or
// the ends are the same point.
std::optional<ArcGeometry> arcByRadius(const double from[3], const double to[3], PlaneAxes ax,
                                       double r, bool clockwise, double tolerance);
// The point at `t` (0..1) along the arc.
void pointOnArc(const double from[3], const double to[3], PlaneAxes ax, const ArcGeometry& g,
                bool clockwise, double t, double out[3]);
// The arc's points furthest along +a, -a, +b, -b that it passes; their count.
int arcExtremes(const double from[3], const double to[3], PlaneAxes ax, const ArcGeometry& g,
                bool clockwise, double out[4][3]);

} // namespace gcode
