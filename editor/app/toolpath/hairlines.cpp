/*
 * Draws one-pixel opaque lines by writing colours straight into a 32-bit QImage's memory. The
 * constructor captures the pixel pointer, row stride, size and device pixel ratio, so the image's
 * pixels must stay where they are while a Hairlines writes to them. canDrawOn tells whether a
 * format fits. polyline resets the dash phase and hands each pair of points to line, which steps
 * along in fixed point and stores each pixel that falls inside the image.
 */
#include "hairlines.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace sorlet::toolpath {

namespace {

constexpr int kDashOn = 4;
constexpr int kDashPeriod = 7;

} // namespace

// The stride in pixels comes from bytes per line, since rows may be padded.
Hairlines::Hairlines(QImage& image)
    : m_bits(reinterpret_cast<QRgb*>(image.bits())),
      m_stride(image.bytesPerLine() / qsizetype(sizeof(QRgb))), m_width(image.width()),
      m_height(image.height()), m_ratio(image.devicePixelRatio())
{
}

bool Hairlines::canDrawOn(const QImage& image)
{
    return image.format() == QImage::Format_RGB32 ||
           image.format() == QImage::Format_ARGB32_Premultiplied;
}

void Hairlines::polyline(const QPointF* points, int count, QRgb colour, bool dashed)
{
    // The dash phase runs on across the joints of one polyline and restarts with the next.
    m_dash = 0;
    // A lone point plots its single pixel.
    if (count == 1)
        line(points[0], points[0], colour, dashed, true);
    for (int i = 1; i < count; ++i)
        line(points[i - 1], points[i], colour, dashed, i == 1);
}

void Hairlines::line(QPointF a, QPointF b, QRgb colour, bool dashed, bool first)
{
    const double x0 = a.x() * m_ratio, y0 = a.y() * m_ratio;
    const double dx = b.x() * m_ratio - x0, dy = b.y() * m_ratio - y0;
    // One step per device pixel along the longer side, so no step moves more than a pixel on
    // either axis; zero steps plots just the start.
    const int steps = static_cast<int>(std::ceil(std::max(std::fabs(dx), std::fabs(dy))));
    // The pixels whose squares the line's points fall in, stepped in fixed
    // point (16 bits of fraction); the first point of a line after the
    // first is the last of the one before.
    constexpr double kOne = 65536;
    std::int64_t x = std::llround(x0 * kOne), y = std::llround(y0 * kOne);
    const std::int64_t sx = steps ? std::llround(dx / steps * kOne) : 0;
    const std::int64_t sy = steps ? std::llround(dy / steps * kOne) : 0;
    int k = 0;
    if (!first) {
        x += sx;
        y += sy;
        k = 1;
    }
    for (; k <= steps; ++k, x += sx, y += sy) {
        if (dashed) {
            const bool on = m_dash < kDashOn;
            if (++m_dash == kDashPeriod)
                m_dash = 0;
            if (!on)
                continue;
        }
        // A negative coordinate turns into a huge unsigned value, so one comparison against each
        // size rejects both sides of the image.
        const auto px = static_cast<unsigned>(x >> 16), py = static_cast<unsigned>(y >> 16);
        if (px < unsigned(m_width) && py < unsigned(m_height))
            m_bits[qsizetype(py) * m_stride + qsizetype(px)] = colour;
    }
}

} // namespace sorlet::toolpath
