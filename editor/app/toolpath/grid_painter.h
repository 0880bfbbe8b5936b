#pragma once

// The grid behind the toolpath: lines at a round step (1, 2 or 5 times a
// power of ten, in the program's units), the axes through the origin, the
// values along the left and bottom edges of a flat view, the axes' names in
// a corner, and the step itself. Texts never cover one another nor the
// places taken before them.

#include "view_projection.h"

#include <QColor>
#include <QRectF>
#include <QString>

#include <vector>

class QPainter;

namespace sorlet::toolpath {

// The least step whose lines lie at least `minPx` apart, in units of
// `pixelsPerUnit`.
double gridStep(double pixelsPerUnit, double minPx);
// A grid value with as many decimals as the step needs.
QString gridValue(double value, double step);

// Rectangles already taken by texts; a text that would overlap one is left
// out.
class TextPlaces {
public:
    void take(const QRectF& r) { m_taken.push_back(r); }
    bool free(const QRectF& r) const;

private:
    std::vector<QRectF> m_taken;
};

struct GridUnits {
    double mm = 1;    // millimetres in one unit (25.4 for inches)
    QString name;     // "mm", "in"
    QString stepText; // the step's caption, "%s" for the step and its unit
};

class GridPainter {
public:
    // The lines go under the path, the texts over it: each draw is called
    // once for each.
    enum class Pass { Lines, Texts };

    GridPainter(QPainter& painter, const QRectF& area, const GridUnits& units, TextPlaces& places)
        : m_painter(painter), m_area(area), m_units(units), m_places(places)
    {
    }

    void setPass(Pass pass) { m_pass = pass; }

    // A flat view (its projection's right and up run along axes).
    void drawFlat(const Projection& projection, const ViewTransform& view);
    // A turned view: the grid on the floor of the program's box (the XY
    // plane below it; the XZ plane behind a lathe's program).
    void drawTurned(const Projection& projection, const ViewTransform& view, const double lo[3],
                    const double hi[3], bool lathe);

    static const QColor kLine;
    static const QColor kAxis;
    static const QColor kText;

private:
    // The step's caption in the top left corner.
    void drawStep(double step);
    // Arrows for the axes, named, in the bottom left corner.
    void drawBadge(const Projection& projection, bool flat);
    // A value with a light patch behind it, unless its place is taken.
    void label(const QRectF& r, const QString& text);

    QPainter& m_painter;
    QRectF m_area;
    GridUnits m_units;
    TextPlaces& m_places;
    Pass m_pass = Pass::Lines;
};

} // namespace sorlet::toolpath
