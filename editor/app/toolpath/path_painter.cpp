/*
 * Turns the program's segments into screen polylines, one set for rapid moves and one for feed
 * moves, then hands them to a QPainter or to Hairlines. draw() walks the segments in order. The
 * index's coarse and fine boxes let it pass over or collapse whole runs, a level's kept points
 * stand in for a run when the zoom allows, and segment() handles each move otherwise. Every move
 * ends in piece(), which clips it against m_clip and opens or breaks polylines. m_prev, m_prevCode
 * and m_prevMm carry the last point from call to call, so moves must arrive in program order.
 */
#include "path_painter.h"

#include "arc_points.h"
#include "hairlines.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace sorlet::toolpath {

namespace {

// Half a pen's width and a little more: a line just outside still shows.
constexpr double kClipMarginPx = 3;
// How far a chord of an arc may stray from it.
constexpr double kArcTolerancePx = 0.25;

// The z part of the cross product: positive when b lies on the positive-angle side of a, zero when
// they are parallel; append() uses its sign to tell on which side of a wedge edge a direction
// falls.
double cross(QPointF a, QPointF b) { return a.x() * b.y() - a.y() * b.x(); }

// Rotates `unit` by the angle whose sine and cosine are given; append() turns a stroke's direction
// both ways to get the two edges of its wedge.
QPointF turned(QPointF unit, double sine, double cosine)
{
    return {unit.x() * cosine - unit.y() * sine, unit.x() * sine + unit.y() * cosine};
}

// QRectF::intersects() wants an area on both sides; a box around a
// straight line has none.
bool overlaps(const QRectF& a, const QRectF& b)
{
    // Touching edges count, so the zero-height box of a horizontal move still meets the picture
    // when it lies across it.
    return a.left() <= b.right() && a.right() >= b.left() && a.top() <= b.bottom() &&
           a.bottom() >= b.top();
}

bool isArc(const gcode::Segment& s)
{
    return s.kind == gcode::Segment::ArcCw || s.kind == gcode::Segment::ArcCcw;
}

} // namespace

// ---- Lines -------------------------------------------------------------------

void PathPainter::Lines::begin(QPointF p)
{
    // end() first closes a run still open, so its point count is recorded before the next run's
    // points follow it in the same array; m_runStart then marks where the new run begins.
    end();
    m_runStart = static_cast<int>(m_points.size());
    m_points.push_back(p);
    m_open = true;
    m_straight = false;
    m_hasPending = false;
}

void PathPainter::Lines::to(QPointF p)
{
    const QPointF last = m_points.back();
    // A point within kDetailPx of the last stored point on both axes is only held, and each later
    // near point replaces it. Example: from (10, 10), the points (10.3, 10.2) and then (10.5,
    // 10.5) are held in turn; (10.7, 10) is 0.7 px away in x, so it is appended and the held point
    // dropped.
    if (std::fabs(p.x() - last.x()) < kDetailPx && std::fabs(p.y() - last.y()) < kDetailPx) {
        m_pending = p;
        m_hasPending = true;
        return;
    }
    m_hasPending = false;
    append(p);
}

void PathPainter::Lines::append(QPointF p)
{
    // Points in the current run; with two or more, the last point ends a stroke that a straight
    // stretch may extend.
    const int count = static_cast<int>(m_points.size()) - m_runStart;
    const QPointF d = p - m_anchor;
    if (count >= 2 && m_straight) {
        // The stretch goes on when every point it passed stays within
        // kStraightPx of the line to p: p lies in the wedge those points
        // allow, and no nearer than the farthest of them.
        const double length = std::sqrt(d.x() * d.x() + d.y() * d.y());
        // The length test stops a point that doubles back behind the farthest point reached; the
        // two cross products keep d between the wedge's edges m_low and m_high.
        if (length >= m_reach - kStraightPx && cross(m_low, d) >= 0 && cross(d, m_high) >= 0) {
            // m_length grows by the step from the replaced point to p, so it measures the path
            // through every point, not the chord drawn.
            const QPointF last = m_points.back() - p;
            m_length += std::sqrt(last.x() * last.x() + last.y() * last.y());
            // The stretch's last point is replaced rather than a point added, so a long straight
            // stretch stays two points.
            m_points.back() = p;
            // Each point allows only directions within asin(kStraightPx / length) of d, and the
            // wedge shrinks to what both allow; at 10 px the sine is 0.035, about two degrees each
            // way. Nearer points cannot narrow it, and for them the sine would exceed 1.
            if (length > kStraightPx) {
                const double sine = kStraightPx / length;
                const double cosine = std::sqrt(1 - sine * sine);
                const QPointF unit = d / length;
                const QPointF low = turned(unit, -sine, cosine);
                const QPointF high = turned(unit, sine, cosine);
                if (cross(m_low, low) > 0)
                    m_low = low;
                if (cross(high, m_high) > 0)
                    m_high = high;
            }
            m_reach = std::max(m_reach, length);
            return;
        }
    }
    // The point does not continue the stretch: it is stored, and the stroke from the previous last
    // point to it starts a new stretch.
    m_anchor = m_points.back();
    m_points.push_back(p);
    const QPointF step = p - m_anchor;
    const double length = std::sqrt(step.x() * step.x() + step.y() * step.y());
    m_length += length;
    // A stroke no longer than kStraightPx gives no usable direction, so it opens no wedge and the
    // next point is stored as it is.
    m_straight = length > kStraightPx;
    if (m_straight) {
        const double sine = kStraightPx / length;
        const double cosine = std::sqrt(1 - sine * sine);
        const QPointF unit = step / length;
        m_low = turned(unit, -sine, cosine);
        m_high = turned(unit, sine, cosine);
        m_reach = length;
    }
}

void PathPainter::Lines::end()
{
    if (!m_open)
        return;
    // A held point is flushed first, so the run ends where its moves end.
    if (m_hasPending)
        append(m_pending);
    m_hasPending = false;
    m_open = false;
    const int count = static_cast<int>(m_points.size()) - m_runStart;
    if (count == 1) {
        // A run within a pixel: a dot.
        m_points.push_back(m_points.back() + QPointF(0.5, 0));
        // The added point half a pixel to the right gives the dot the two points a polyline is
        // drawn from.
        m_lengths.push_back(2);
        return;
    }
    m_lengths.push_back(count);
}

void PathPainter::Lines::clear()
{
    m_points.clear();
    m_lengths.clear();
    m_length = 0;
    m_open = false;
    m_hasPending = false;
}

void PathPainter::Lines::draw(QPainter& painter) const
{
    // A line of one pixel or less is drawn by the raster engine's own
    // stroker, in one go however long; a wider one becomes an outline to
    // fill, which costs far more when the polyline is long and crosses
    // itself: it goes in short pieces.
    const bool hairline = painter.pen().widthF() <= 1;
    // Pieces of kPiece strokes that share their end points: for 130 points, points 0 to 64, 64 to
    // 128 and 128 to 129.
    constexpr int kPiece = 64;
    const QPointF* at = m_points.data();
    for (const int length : m_lengths) {
        if (hairline) {
            painter.drawPolyline(at, length);
        } else {
            for (int from = 0; from < length - 1; from += kPiece)
                painter.drawPolyline(at + from, std::min(kPiece + 1, length - from));
        }
        at += length;
    }
}

void PathPainter::Lines::draw(Hairlines& hairlines, QRgb colour, bool dashed) const
{
    const QPointF* at = m_points.data();
    for (const int length : m_lengths) {
        hairlines.polyline(at, length, colour, dashed);
        at += length;
    }
}

// ---- PathPainter ---------------------------------------------------------------

PathPainter::PathPainter(const gcode::Program& program, const PathIndex& index,
                         const PixelMap& map, const QRectF& picture)
    : m_program(program), m_index(index), m_map(map),
      m_clip(picture.adjusted(-kClipMarginPx, -kClipMarginPx, kClipMarginPx, kClipMarginPx))
{
}

void PathPainter::draw(QPainter& painter, std::size_t first, std::size_t last,
                       const PathPens& pens)
{
    const std::vector<gcode::Segment>& segments = m_program.segments();
    // last is clamped to the program; an empty range draws nothing and leaves pointsDrawn at 0.
    last = std::min(last, segments.size());
    m_pointsDrawn = 0;
    for (Lines& lines : m_lines)
        lines.clear();
    m_open = false;
    if (first >= last)
        return;
    // The start point of segment `first` becomes the previous point, so the first move is drawn
    // from where it begins.
    m_program.startOf(first, m_prevMm);
    m_prev = m_map(m_prevMm);
    m_prevCode = outcode(m_prev);

    const std::vector<PathIndex::Box>& coarse = m_index.coarse();
    const std::vector<PathIndex::Box>& fine = m_index.fine();
    // The boxes are used only when they cover every segment: 130 segments need three fine boxes,
    // and 3 * 64 = 192 >= 130.
    const bool indexed = fine.size() * PathIndex::kFine >= segments.size();
    // The tolerance in mm is kSimplifiedPx over the scale. At 1 px/mm it is 0.25 mm, and of the
    // levels 0.016, 0.064, 0.256 and so on the coarsest within it is 0.064; at 20 px/mm it is
    // 0.0125, finer than any level, so m_level is null and segments are drawn one by one.
    m_level = indexed ? m_index.levelFor(kSimplifiedPx / m_map.pixelsPerMm()) : nullptr;
    std::size_t i = first;
    while (i < last) {
        // A coarse run is tried only at its aligned start and only when the whole run, cut short
        // at the program's end, lies inside [first, last); otherwise the fine runs within it are
        // tried.
        if (indexed && i % PathIndex::kCoarse == 0) {
            const std::size_t count = std::min(PathIndex::kCoarse, segments.size() - i);
            if (i + count <= last && coveredByBox(coarse[i / PathIndex::kCoarse], i, count)) {
                i += count;
                continue;
            }
        }
        if (indexed && i % PathIndex::kFine == 0) {
            const std::size_t count = std::min(PathIndex::kFine, segments.size() - i);
            // A fine run inside the range is passed over whole: skipped or collapsed by its box,
            // or else drawn segment by segment or from the level's kept points.
            if (i + count <= last) {
                if (!coveredByBox(fine[i / PathIndex::kFine], i, count)) {
                    if (!m_level) {
                        for (std::size_t k = i; k < i + count; ++k)
                            segment(k);
                    } else {
                        simplifiedRun(i / PathIndex::kFine, i);
                    }
                }
                i += count;
                continue;
            }
        }
        // Segments before the first aligned run, or in a run cut by `last`, are drawn singly.
        segment(i);
        ++i;
    }
    // Closes the last polyline so its point count is recorded before drawing.
    breakLine();

    m_pointsDrawn = m_lines[Rapid].size() + m_lines[Feed].size();
    // Smooth drawing needs both few points and little length in pixels; either over its limit
    // means hairlines.
    const bool smooth = m_pointsDrawn < kSmoothBelow &&
                        m_lines[Rapid].length() + m_lines[Feed].length() < kSmoothLengthPx;
    QImage* image = painter.device() && painter.device()->devType() == QInternal::Image
                        ? static_cast<QImage*>(painter.device())
                        : nullptr;
    // The Hairlines path needs a picture that is not smooth, a QImage it accepts and an identity
    // world transform, since the points are already in device pixels.
    if (!smooth && image && Hairlines::canDrawOn(*image) &&
        painter.worldTransform().isIdentity()) {
        painter.beginNativePainting();
        Hairlines hairlines(*image);
        m_lines[Rapid].draw(hairlines, pens.rapid.color().rgb(),
                            pens.rapid.style() != Qt::SolidLine);
        m_lines[Feed].draw(hairlines, pens.feed.color().rgb(), pens.feed.style() != Qt::SolidLine);
        painter.endNativePainting();
        return;
    }
    // The painter's hairlines are its fastest lines.
    const auto thin = [smooth](QPen pen) {
        // Without antialiasing, pens up to 2 px wide become width 0, the painter's cosmetic
        // hairline; a smooth picture keeps the pens' widths.
        if (!smooth && pen.widthF() <= 2)
            pen.setWidth(0);
        return pen;
    };
    // save() and restore() leave the caller's pen, brush and hints as they were.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, smooth);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(thin(pens.rapid));
    m_lines[Rapid].draw(painter);
    painter.setPen(thin(pens.feed));
    m_lines[Feed].draw(painter);
    painter.restore();
}

bool PathPainter::coveredByBox(const PathIndex::Box& box, std::size_t i, std::size_t count)
{
    // The run is passed over when its screen rectangle misses the picture, and drawn as one piece
    // to its last end when under kDetailPx both ways, in the feed pen if any segment is a feed.
    // Either way the position moves to the run's last end; otherwise nothing changes and false
    // sends the caller to the segments.
    const QRectF r = m_map.box(box.lo, box.hi);
    const gcode::Segment& last = m_program.segments()[i + count - 1];
    if (!overlaps(r, m_clip)) {
        jumpTo(m_map(last.end));
    } else if (r.width() < kDetailPx && r.height() < kDetailPx) {
        piece(m_map(last.end), box.feeds ? Feed : Rapid);
    } else {
        return false;
    }
    // m_prevMm must follow, since the next arc is worked out from it.
    std::copy(last.end, last.end + 3, m_prevMm);
    return true;
}

void PathPainter::simplifiedRun(std::size_t run, std::size_t i)
{
    // first holds one more entry than there are runs, so first[run + 1] ends this run's kept
    // points.
    const std::uint32_t from = m_level->first[run], to = m_level->first[run + 1];
    for (std::uint32_t k = from; k < to; ++k) {
        const PathIndex::Kept& kept = m_level->kept[k];
        if (kept.kind == gcode::Segment::ArcCw || kept.kind == gcode::Segment::ArcCcw) {
            segment(i + kept.segment); // from the point before it, kept too
            continue;
        }
        // A straight kept point becomes one piece from the point kept before it; the segments
        // between are left out, within the level's tolerance.
        piece(m_map(kept.end), kept.kind == gcode::Segment::Rapid ? Rapid : Feed);
        std::copy(kept.end, kept.end + 3, m_prevMm);
    }
}

void PathPainter::segment(std::size_t i)
{
    const gcode::Segment& s = m_program.segments()[i];
    if (isArc(s)) {
        // The arc is worked out from m_prevMm, its start point, which is why m_prevMm is updated
        // only at the end.
        const ArcPoints arc(s, m_prevMm);
        float lo[3], hi[3];
        arc.bounds(lo, hi);
        // An arc whose bounds miss the picture is a jump to its end, with no chords.
        if (!overlaps(m_map.box(lo, hi), m_clip)) {
            jumpTo(m_map(s.end));
        } else {
            // Chords start at k = 1 because the arc's start is already the previous point; arcs
            // are drawn in the feed pen.
            const std::size_t chords = arc.chords(m_map.pixelsPerMm(), kArcTolerancePx);
            double p[3];
            for (std::size_t k = 1; k <= chords; ++k) {
                arc.at(double(k) / double(chords), p);
                piece(m_map(p), Feed);
            }
        }
    } else {
        piece(m_map(s.end), s.kind == gcode::Segment::Rapid ? Rapid : Feed);
    }
    std::copy(s.end, s.end + 3, m_prevMm);
}

void PathPainter::piece(QPointF to, Kind kind)
{
    const int code = outcode(to);
    // Both ends share an outside side, so the move cannot cross the picture and the line breaks.
    if (m_prevCode & code) {
        breakLine();
    } else {
        QPointF a = m_prev, b = to;
        // Drawn when both ends are inside, or after clipping to the part inside.
        if ((m_prevCode | code) == 0 || clip(a, b)) {
            // A new polyline begins when the previous point was outside, since a then lies on the
            // picture's edge rather than at the last point drawn; also when nothing is open or the
            // pen changes. On a change of pen the new polyline starts at the shared point, so the
            // two pens' lines meet.
            if (m_prevCode || !m_open || kind != m_kind) {
                breakLine();
                m_lines[kind].begin(a);
                m_kind = kind;
                m_open = true;
            }
            m_lines[kind].to(b);
            // An end outside the picture ends the polyline; the next move, from out there, starts
            // a new one.
            if (code)
                breakLine();
        } else {
            breakLine();
        }
    }
    // The unclipped end is kept, so the next move is clipped from its true start.
    m_prev = to;
    m_prevCode = code;
}

void PathPainter::jumpTo(QPointF to)
{
    // Moves on without drawing: the open polyline ends, and the next piece starts a new one.
    breakLine();
    m_prev = to;
    m_prevCode = outcode(to);
}

void PathPainter::breakLine()
{
    if (m_open)
        m_lines[m_kind].end();
    m_open = false;
}

int PathPainter::outcode(QPointF p) const
{
    // Bits 1 left, 2 right, 4 top, 8 bottom, 0 inside; a point on an edge counts as inside.
    int code = 0;
    if (p.x() < m_clip.left())
        code |= 1;
    else if (p.x() > m_clip.right())
        code |= 2;
    if (p.y() < m_clip.top())
        code |= 4;
    else if (p.y() > m_clip.bottom())
        code |= 8;
    return code;
}

bool PathPainter::clip(QPointF& a, QPointF& b) const
{
    // Liang-Barsky: the share of the way from a to b inside each edge.
    const double dx = b.x() - a.x(), dy = b.y() - a.y();
    double t0 = 0, t1 = 1;
    // One p and q for each edge: left, right, top, bottom. A move parallel to an edge (p 0) lies
    // wholly outside it when q < 0. Example: (-10, 50) to (110, 50) with x edges 0 and 100 gives
    // t0 = 10 / 120 and t1 = 110 / 120, so the move becomes (0, 50) to (100, 50).
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {a.x() - m_clip.left(), m_clip.right() - a.x(), a.y() - m_clip.top(),
                         m_clip.bottom() - a.y()};
    for (int k = 0; k < 4; ++k) {
        if (p[k] == 0) {
            if (q[k] < 0)
                return false;
            continue;
        }
        const double t = q[k] / p[k];
        // Edges the move enters through raise t0, edges it leaves through lower t1; t0 > t1 leaves
        // nothing inside.
        if (p[k] < 0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
        if (t0 > t1)
            return false;
    }
    // a is overwritten first, so b is worked out from a copy.
    const QPointF from = a;
    a = QPointF(from.x() + t0 * dx, from.y() + t0 * dy);
    b = QPointF(from.x() + t1 * dx, from.y() + t1 * dy);
    return true;
}

} // namespace sorlet::toolpath
