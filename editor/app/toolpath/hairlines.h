#pragma once

// Hairlines drawn straight into an image's pixels. A dense picture covers
// millions of pixels, many of them several times; here a pixel costs a
// store, where the painter smooths and sets up each line.

#include <QImage>
#include <QPointF>

namespace sorlet::toolpath {

class Hairlines {
public:
    // `image`: 32 bits a pixel (RGB32 or premultiplied ARGB32). Points are
    // in the image's device-independent pixels.
    explicit Hairlines(QImage& image);

    static bool canDrawOn(const QImage& image);

    // Opaque `colour`; dashed 4 pixels on, 3 off.
    void polyline(const QPointF* points, int count, QRgb colour, bool dashed);

private:
    void line(QPointF a, QPointF b, QRgb colour, bool dashed, bool first);

    QRgb* m_bits;
    qsizetype m_stride; // pixels a row
    int m_width;
    int m_height;
    double m_ratio;
    int m_dash = 0;
};

} // namespace sorlet::toolpath
