#pragma once

// How the toolpath view looks at a program: from the top (XY), the front
// (XZ), the side (YZ) or turned freely, always without perspective; and
// where that picture lies in the widget, at how many pixels a millimetre.

#include <QPointF>
#include <QRectF>
#include <QSizeF>

namespace sorlet::toolpath {

enum class ViewKind { Top, Front, Side, Turned };

// A parallel projection: the program's point P lies at (P.right, P.up) on
// the drawing plane. right x up points at the viewer, so that arcs turn on
// the screen as the program's plane says.
class Projection {
public:
    static Projection top();
    // A lathe's front view lays Z to the right and X (the radius) upwards.
    static Projection front(bool lathe);
    static Projection side();
    // Turned from the front by `azimuth` degrees about Z, looking down by
    // `elevation` degrees (90 is the top view).
    static Projection turned(double azimuthDeg, double elevationDeg);
    static Projection of(ViewKind kind, bool lathe, double azimuthDeg, double elevationDeg);

    const double* right() const { return m_right; }
    const double* up() const { return m_up; }
    // right x up: towards the viewer.
    void towardViewer(double out[3]) const;

    template <typename T> QPointF map(const T p[3]) const
    {
        return {m_right[0] * p[0] + m_right[1] * p[1] + m_right[2] * p[2],
                m_up[0] * p[0] + m_up[1] * p[1] + m_up[2] * p[2]};
    }
    // The drawing plane's rectangle around the box [lo, hi].
    QRectF mapBox(const double lo[3], const double hi[3]) const;

    friend bool operator==(const Projection&, const Projection&) = default;

private:
    Projection(double r0, double r1, double r2, double u0, double u1, double u2)
        : m_right{r0, r1, r2}, m_up{u0, u1, u2}
    {
    }
    double m_right[3];
    double m_up[3];
};

// Drawing plane to widget pixels: x right, y down; `scale` pixels a
// millimetre.
struct ViewTransform {
    double scale = 1;
    double offsetX = 0;
    double offsetY = 0;

    static constexpr double kMinScale = 1e-4; // a 10 km program in a small window
    static constexpr double kMaxScale = 1e5;  // 0.01 um a pixel

    QPointF toPixel(QPointF plane) const
    {
        return {plane.x() * scale + offsetX, -plane.y() * scale + offsetY};
    }
    QPointF toPlane(QPointF pixel) const
    {
        return {(pixel.x() - offsetX) / scale, -(pixel.y() - offsetY) / scale};
    }
    // The plane's rectangle in the middle of `area`, as large as fits with
    // `marginPx` around it; a point or a line gets a sensible size.
    void fit(const QRectF& plane, const QRectF& area, double marginPx);
    // Scaled by `factor` (clamped to the scale's range) about the pixel
    // `at`, which keeps showing the same place.
    void zoomAt(QPointF at, double factor);
    void panBy(QPointF pixels)
    {
        offsetX += pixels.x();
        offsetY += pixels.y();
    }

    friend bool operator==(const ViewTransform&, const ViewTransform&) = default;
};

// Program millimetres straight to widget pixels, for the drawing loops.
struct PixelMap {
    double ax, ay, az, ox; // x = ax X + ay Y + az Z + ox
    double bx, by, bz, oy; // y = bx X + by Y + bz Z + oy

    PixelMap(const Projection& projection, const ViewTransform& view);
    template <typename T> QPointF operator()(const T p[3]) const
    {
        return {ax * p[0] + ay * p[1] + az * p[2] + ox, bx * p[0] + by * p[1] + bz * p[2] + oy};
    }
    // The pixel rectangle around the box [lo, hi].
    QRectF box(const float lo[3], const float hi[3]) const;
    double pixelsPerMm() const { return m_scale; }

private:
    double m_scale;
};

} // namespace sorlet::toolpath
