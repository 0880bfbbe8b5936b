/*
 * A Projection holds two perpendicular unit axes, right and up, that turn a program point into
 * drawing-plane coordinates. The fixed views pick coordinate axes, and turned builds the axes from
 * an azimuth and an elevation. ViewTransform scales and shifts the plane into widget pixels with y
 * flipped, and fit and zoomAt keep its scale within [kMinScale, kMaxScale]. PixelMap folds both
 * steps into one affine map per pixel axis, so the drawing loops need a single multiply-add per
 * coordinate.
 */
#include "view_projection.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace sorlet::toolpath {

// right = X and up = Y, so right × up = +Z and the viewer looks down from above.
Projection Projection::top() { return {1, 0, 0, 0, 1, 0}; }

Projection Projection::front(bool lathe)
{
    // Lathe: right = Z, up = X, and right × up = +Y. Mill: right = X, up = Z, and right × up = -Y,
    // so the viewer stands at -Y.
    return lathe ? Projection{0, 0, 1, 1, 0, 0} : Projection{1, 0, 0, 0, 0, 1};
}

// right = Y and up = Z, so right × up = +X.
Projection Projection::side() { return {0, 1, 0, 0, 0, 1}; }

Projection Projection::turned(double azimuthDeg, double elevationDeg)
{
    const double a = azimuthDeg * std::numbers::pi / 180;
    const double e = std::clamp(elevationDeg, -90.0, 90.0) * std::numbers::pi / 180;
    // right lies in XY; the viewer sits at `toward`; up = toward x right.
    const double right[3] = {std::cos(a), std::sin(a), 0};
    // With a = 0 and e = 0, toward is (0,-1,0) and up is (0,0,1), which is the mill front view.
    // With e = 90, toward is (0,0,1) and up is (0,1,0), which is the top view. toward is at right
    // angles to right, so up comes out as a unit vector.
    const double toward[3] = {std::sin(a) * std::cos(e), -std::cos(a) * std::cos(e),
                              std::sin(e)};
    const double up[3] = {toward[1] * right[2] - toward[2] * right[1],
                          toward[2] * right[0] - toward[0] * right[2],
                          toward[0] * right[1] - toward[1] * right[0]};
    return {right[0], right[1], right[2], up[0], up[1], up[2]};
}

Projection Projection::of(ViewKind kind, bool lathe, double azimuthDeg, double elevationDeg)
{
    switch (kind) {
    case ViewKind::Top: return top();
    case ViewKind::Front: return front(lathe);
    case ViewKind::Side: return side();
    // Turned, and any value outside the enum, falls through to the free view.
    case ViewKind::Turned: break;
    }
    return turned(azimuthDeg, elevationDeg);
}

void Projection::towardViewer(double out[3]) const
{
    out[0] = m_right[1] * m_up[2] - m_right[2] * m_up[1];
    out[1] = m_right[2] * m_up[0] - m_right[0] * m_up[2];
    out[2] = m_right[0] * m_up[1] - m_right[1] * m_up[0];
}

// Example with the top view and a box from (0,0,0) to (10,20,5): cu = 5, cv = 10, hu = 5 and hv =
// 10, which gives the rectangle (0, 0, 10, 20).
QRectF Projection::mapBox(const double lo[3], const double hi[3]) const
{
    // A linear map takes the box's centre to the picture's centre; each
    // axis adds its half size times how far it reaches along right or up.
    double cu = 0, cv = 0, hu = 0, hv = 0;
    for (int i = 0; i < 3; ++i) {
        const double c = (lo[i] + hi[i]) / 2, h = (hi[i] - lo[i]) / 2;
        cu += m_right[i] * c;
        cv += m_up[i] * c;
        hu += std::fabs(m_right[i]) * h;
        hv += std::fabs(m_up[i]) * h;
    }
    return {cu - hu, cv - hv, 2 * hu, 2 * hv};
}

void ViewTransform::fit(const QRectF& plane, const QRectF& area, double marginPx)
{
    // At least 1 px is kept even when the margins fill the whole area.
    const double width = std::max(area.width() - 2 * marginPx, 1.0);
    const double height = std::max(area.height() - 2 * marginPx, 1.0);
    // A single point or a straight line still shows some room around it.
    const double spanU = plane.width(), spanV = plane.height();
    const double biggest = std::max(spanU, spanV);
    // The floor is 1/50 of the larger span, or 10 mm for a single point. A 100 mm line along U
    // with no height gets floor 2, so scale = min(width/100, height/2).
    const double floor = biggest > 0 ? biggest / 50 : 10.0;
    scale = std::min(width / std::max(spanU, floor), height / std::max(spanV, floor));
    scale = std::clamp(scale, kMinScale, kMaxScale);
    const QPointF centre = plane.center();
    offsetX = area.center().x() - centre.x() * scale;
    // toPixel negates y, so the offset adds the centre's y. Either way, the plane's centre lands
    // on the area's centre.
    offsetY = area.center().y() + centre.y() * scale;
}

void ViewTransform::zoomAt(QPointF at, double factor)
{
    const double next = std::clamp(scale * factor, kMinScale, kMaxScale);
    // f is taken from the clamped scale, so at kMaxScale a factor of 2 gives f = 1 and nothing
    // moves.
    const double f = next / scale;
    // Both offsets move so that toPlane(at) gives the same plane point before and after the zoom.
    offsetX = at.x() - (at.x() - offsetX) * f;
    offsetY = at.y() - (at.y() - offsetY) * f;
    scale = next;
}

// The up terms are negated because pixel y grows downwards. The result is the same as
// toPixel(projection.map(p)).
PixelMap::PixelMap(const Projection& projection, const ViewTransform& view)
    : ax(projection.right()[0] * view.scale), ay(projection.right()[1] * view.scale),
      az(projection.right()[2] * view.scale), ox(view.offsetX),
      bx(-projection.up()[0] * view.scale), by(-projection.up()[1] * view.scale),
      bz(-projection.up()[2] * view.scale), oy(view.offsetY), m_scale(view.scale)
{
}

QRectF PixelMap::box(const float lo[3], const float hi[3]) const
{
    // The float corners are widened to double before they are added, so the centre and half sizes
    // are not rounded to float.
    const double c[3] = {(double(lo[0]) + hi[0]) / 2, (double(lo[1]) + hi[1]) / 2,
                         (double(lo[2]) + hi[2]) / 2};
    const double h[3] = {(double(hi[0]) - lo[0]) / 2, (double(hi[1]) - lo[1]) / 2,
                         (double(hi[2]) - lo[2]) / 2};
    const double x = ax * c[0] + ay * c[1] + az * c[2] + ox;
    const double y = bx * c[0] + by * c[1] + bz * c[2] + oy;
    const double hx = std::fabs(ax) * h[0] + std::fabs(ay) * h[1] + std::fabs(az) * h[2];
    const double hy = std::fabs(bx) * h[0] + std::fabs(by) * h[1] + std::fabs(bz) * h[2];
    return {x - hx, y - hy, 2 * hx, 2 * hy};
}

} // namespace sorlet::toolpath
