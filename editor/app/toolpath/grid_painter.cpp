/*
 * Draws a view's grid in two passes chosen by setPass: lines first, under the path, then texts
 * over it. drawFlat lays lines at a round step across the visible plane and labels them along two
 * edges. drawTurned lays a grid on one face of the program's box through a PixelMap, and its only
 * texts are the step and the axis badge. Every text checks the shared TextPlaces first, so it
 * appears only if its rectangle lies inside the area and overlaps nothing taken earlier.
 */
#include "grid_painter.h"

#include "text_format.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace sorlet::toolpath {

const QColor GridPainter::kLine(226, 229, 236);
const QColor GridPainter::kAxis(150, 156, 170);
const QColor GridPainter::kText(90, 96, 110);

namespace {

// Lines of a flat grid lie at least this far apart; a turned grid's a
// little nearer, as it shrinks on the slant.
constexpr double kFlatSpacingPx = 56;
constexpr double kTurnedSpacingPx = 40;
constexpr int kMostTurnedLines = 200;
constexpr double kBadgeArrowPx = 22;

const QColor kAxisColours[3] = {QColor(200, 40, 40), QColor(30, 140, 40), QColor(40, 70, 210)};
const char kAxisNames[3] = {'X', 'Y', 'Z'};

// The head is two 6 px strokes set 3.5 px to either side, and it is left off shafts shorter than 4
// px.
void arrow(QPainter& p, QPointF from, QPointF to)
{
    p.drawLine(from, to);
    const QPointF d = to - from;
    const double length = std::hypot(d.x(), d.y());
    if (length < 4)
        return;
    const QPointF unit = d / length;
    const QPointF side(-unit.y(), unit.x());
    p.drawLine(to, to - unit * 6 + side * 3.5);
    p.drawLine(to, to - unit * 6 - side * 3.5);
}

} // namespace

double gridStep(double pixelsPerUnit, double minPx)
{
    // Written as a negation so that zero, negative and NaN scales all fall back to a step of 1.
    if (!(pixelsPerUnit > 0))
        return 1;
    // Example: at 2.5 px per mm with minPx 56, least is 22.4 and power is 10; 10 and 20 are too
    // short, so 50 is the step.
    const double least = minPx / pixelsPerUnit;
    const double power = std::pow(10.0, std::floor(std::log10(least)));
    for (const double m : {1.0, 2.0, 5.0})
        if (m * power >= least * (1 - 1e-9))
            return m * power;
    // Reached when least lies above five times the power, e.g. a least of 7 gives 10.
    return 10 * power;
}

QString gridValue(double value, double step)
{
    // Example: step 0.05 gives log10 -1.30, floor -2, so two decimals, while step 50 gives none.
    // The 1e-9 keeps a log10(0.1) that comes out a hair under -1 from adding a decimal.
    const int decimals = std::max(0, static_cast<int>(-std::floor(std::log10(step) + 1e-9)));
    // Tiny values would otherwise print with a minus sign.
    if (std::fabs(value) < step * 1e-6)
        value = 0; // never "-0"
    return QString::number(value, 'f', decimals);
}

bool TextPlaces::free(const QRectF& r) const
{
    // Checks every taken rectangle in turn; with none taken, any rectangle is free.
    return std::none_of(m_taken.begin(), m_taken.end(),
                        [&](const QRectF& taken) { return taken.intersects(r); });
}

void GridPainter::label(const QRectF& r, const QString& text)
{
    // A text that would poke out of the area or touch an earlier one is dropped whole, not moved;
    // only placed texts claim their rectangles.
    if (!m_area.contains(r) || !m_places.free(r))
        return;
    m_places.take(r);
    // The translucent white patch sits under the text and over the lines and the path.
    m_painter.fillRect(r, QColor(255, 255, 255, 210));
    m_painter.setPen(kText);
    m_painter.drawText(r, Qt::AlignCenter, text);
}

void GridPainter::drawStep(double step)
{
    // The caption's format is filled with the step and the unit name, e.g. "5 mm".
    const QString text = ui::formatText(m_units.stepText,
                                        {gridValue(step, step) + u' ' + m_units.name});
    const QFontMetricsF metrics(m_painter.font());
    const QRectF r(m_area.left() + 4, m_area.top() + 4, metrics.horizontalAdvance(text) + 8,
                   metrics.height() + 2);
    label(r, text);
}

void GridPainter::drawBadge(const Projection& projection, bool flat)
{
    const QFontMetricsF metrics(m_painter.font());
    const double h = metrics.height();
    // A flat view's two arrows point right and up from the corner; a
    // turned view's three may point anywhere round their foot.
    const double room = kBadgeArrowPx + h + 4;
    // The flat badge's bottom sits h + 4 above the area's bottom, clear of the row of values
    // there. The turned badge is a square two rooms wide, centred on the arrows' foot.
    const QRectF badge = flat ? QRectF(m_area.left() + 4, m_area.bottom() - h - 8 - room,
                                       room + 8, room + 4)
                              : QRectF(m_area.left() + 4, m_area.bottom() - 2 * room - 4,
                                       2 * room, 2 * room);
    if (!m_area.contains(badge) || !m_places.free(badge))
        return;
    m_places.take(badge);
    const QPointF origin = flat ? QPointF(badge.left() + 6, badge.bottom() - 4) : badge.center();
    m_painter.save();
    m_painter.fillRect(badge, QColor(255, 255, 255, 200));
    m_painter.setRenderHint(QPainter::Antialiasing);
    for (int axis = 0; axis < 3; ++axis) {
        // Each axis's screen direction comes from the projection's right and up; up is negated
        // because screen y grows downward.
        const QPointF d(projection.right()[axis], -projection.up()[axis]);
        const double length = std::hypot(d.x(), d.y());
        if (flat && length < 0.5)
            continue; // the axis looking at the viewer
        const QPointF tip = origin + d * kBadgeArrowPx;
        m_painter.setPen(QPen(kAxisColours[axis], 1.6));
        arrow(m_painter, origin, tip);
        const QString name(QChar::fromLatin1(kAxisNames[axis]));
        const double w = metrics.horizontalAdvance(name);
        // The name sits beyond the tip by half the larger of its width and height, plus 3 px. An
        // arrow too short to show a direction gets its name at a fixed offset from the foot.
        const QPointF at = length > 0.2 ? tip + d / length * (std::max(w, h) / 2 + 3)
                                        : origin + QPointF(8, -8);
        m_painter.drawText(QRectF(at.x() - w / 2 - 1, at.y() - h / 2, w + 2, h),
                           Qt::AlignCenter, name);
    }
    m_painter.restore();
}

void GridPainter::drawFlat(const Projection& projection, const ViewTransform& view)
{
    // The step is chosen in program units, so it stays round in inches too. Example: at 2 px per
    // mm an inch is 50.8 px, least is about 1.10, and the step is 2 in, or 50.8 mm.
    const double stepUnits = gridStep(view.scale * m_units.mm, kFlatSpacingPx);
    const double step = stepUnits * m_units.mm;

    const QPointF lo = view.toPlane(m_area.bottomLeft());
    const QPointF hi = view.toPlane(m_area.topRight());
    // These are the indices of the first and last multiples of step between the plane coordinates
    // under the area's corners.
    const long long firstU = static_cast<long long>(std::ceil(lo.x() / step));
    const long long lastU = static_cast<long long>(std::floor(hi.x() / step));
    const long long firstV = static_cast<long long>(std::ceil(lo.y() / step));
    const long long lastV = static_cast<long long>(std::floor(hi.y() / step));
    // With more than 1000 lines either way, neither lines nor values are drawn; the step and the
    // badge still are.
    const bool lines = lastU - firstU <= 1000 && lastV - firstV <= 1000;
    // Both passes work out the same step and index range, so the values line up with the lines
    // drawn in the other pass.
    if (m_pass == Pass::Texts) {
        // The step, the axes' names, then the values along the bottom for
        // the upright lines and along the left for the level ones.
        drawStep(stepUnits);
        drawBadge(projection, true);
        if (!lines)
            return;
        const QFontMetricsF metrics(m_painter.font());
        const double h = metrics.height();
        m_painter.save();
        for (long long k = firstU; k <= lastU; ++k) {
            const QString text = gridValue(double(k) * stepUnits, stepUnits);
            const double w = metrics.horizontalAdvance(text) + 6;
            const double x = view.toPixel({double(k) * step, 0}).x();
            label(QRectF(x - w / 2, m_area.bottom() - h - 3, w, h + 1), text);
        }
        for (long long k = firstV; k <= lastV; ++k) {
            const QString text = gridValue(double(k) * stepUnits, stepUnits);
            const double w = metrics.horizontalAdvance(text) + 6;
            const double y = view.toPixel({0, double(k) * step}).y();
            label(QRectF(m_area.left() + 2, y - h / 2, w, h + 1), text);
        }
        m_painter.restore();
        return;
    }
    if (!lines)
        return;
    m_painter.save();
    m_painter.setRenderHint(QPainter::Antialiasing, false);
    for (long long k = firstU; k <= lastU; ++k) {
        // Rounded to a whole pixel plus 0.5 with antialiasing off, so each line fills exactly one
        // pixel column.
        const double x = std::round(view.toPixel({double(k) * step, 0}).x()) + 0.5;
        m_painter.setPen(k == 0 ? kAxis : kLine);
        m_painter.drawLine(QPointF(x, m_area.top()), QPointF(x, m_area.bottom()));
    }
    for (long long k = firstV; k <= lastV; ++k) {
        const double y = std::round(view.toPixel({0, double(k) * step}).y()) + 0.5;
        m_painter.setPen(k == 0 ? kAxis : kLine);
        m_painter.drawLine(QPointF(m_area.left(), y), QPointF(m_area.right(), y));
    }

    m_painter.restore();
}

void GridPainter::drawTurned(const Projection& projection, const ViewTransform& view,
                             const double lo[3], const double hi[3], bool lathe)
{
    // a and b span the grid's plane and fixed sits at the box's low side: X and Y at the lowest Z,
    // or Z and X at the lowest Y for a lathe.
    const int a = lathe ? 2 : 0, b = lathe ? 0 : 1, fixed = lathe ? 1 : 2;
    double stepUnits = gridStep(view.scale * m_units.mm, kTurnedSpacingPx);
    double step = stepUnits * m_units.mm;
    const auto lines = [&](int axis) {
        return std::ceil(hi[axis] / step) - std::floor(lo[axis] / step) + 3;
    };
    // gridStep(1.0, 1.5 × step) gives the least 1-2-5 value at or above one and a half steps (1 →
    // 2, 2 → 5, 5 → 10). The loop repeats until neither axis needs more than kMostTurnedLines
    // lines.
    while (std::max(lines(a), lines(b)) > kMostTurnedLines) {
        stepUnits = gridStep(1.0, stepUnits * 1.5); // the next round step up
        step = stepUnits * m_units.mm;
    }
    if (m_pass == Pass::Texts) {
        drawStep(stepUnits);
        drawBadge(projection, false);
        return;
    }
    // The grid reaches one step past the box on each side.
    const double fromA = (std::floor(lo[a] / step) - 1) * step;
    const double toA = (std::ceil(hi[a] / step) + 1) * step;
    const double fromB = (std::floor(lo[b] / step) - 1) * step;
    const double toB = (std::ceil(hi[b] / step) + 1) * step;
    const PixelMap map(projection, view);
    const auto point = [&](double va, double vb) {
        double p[3];
        p[a] = va;
        p[b] = vb;
        p[fixed] = lo[fixed];
        return map(p);
    };
    m_painter.save();
    m_painter.setRenderHint(QPainter::Antialiasing);
    // The half-step slack keeps rounding in the summed va from dropping the last line.
    for (double va = fromA; va <= toA + step / 2; va += step) {
        // The summed value may miss zero slightly, so anything within a thousandth of a step
        // counts as the axis.
        const bool axis = std::fabs(va) < step / 1000;
        m_painter.setPen(QPen(axis ? kAxis : kLine, 1));
        m_painter.drawLine(point(va, fromB), point(va, toB));
    }
    for (double vb = fromB; vb <= toB + step / 2; vb += step) {
        const bool axis = std::fabs(vb) < step / 1000;
        m_painter.setPen(QPen(axis ? kAxis : kLine, 1));
        m_painter.drawLine(point(fromA, vb), point(toA, vb));
    }
    m_painter.restore();
}

} // namespace sorlet::toolpath
