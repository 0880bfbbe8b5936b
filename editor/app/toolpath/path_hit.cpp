/*
 * Finds the segment nearest to a view pixel by walking the segments in order, tracking each one's
 * start and measuring screen distance through the PixelMap. When the PathIndex covers every
 * segment, whole coarse and fine runs whose projected boxes lie beyond the best distance so far
 * are passed over. The search bound shrinks with each better hit, so later runs are pruned harder.
 */
#include "path_hit.h"

#include "arc_points.h"

#include <algorithm>
#include <cmath>

namespace sorlet::toolpath {

namespace {

constexpr double kArcTolerancePx = 0.25;

double distanceToRect(QPointF p, const QRectF& r)
{
    // Zero inside the rectangle; otherwise the distance to its nearest edge or corner.
    const double dx = std::max({r.left() - p.x(), 0.0, p.x() - r.right()});
    const double dy = std::max({r.top() - p.y(), 0.0, p.y() - r.bottom()});
    return std::hypot(dx, dy);
}

double distanceToLine(QPointF p, QPointF a, QPointF b)
{
    const QPointF ab = b - a, ap = p - a;
    const double length2 = ab.x() * ab.x() + ab.y() * ab.y();
    // A zero-length segment measures to a.
    double t = length2 > 0 ? (ap.x() * ab.x() + ap.y() * ab.y()) / length2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    const QPointF nearest = a + t * ab;
    return std::hypot(p.x() - nearest.x(), p.y() - nearest.y());
}

} // namespace

std::optional<PathHit> nearestSegment(const gcode::Program& program, const PathIndex& index,
                                      const PixelMap& map, QPointF at, double radiusPx)
{
    const std::vector<gcode::Segment>& segments = program.segments();
    if (segments.empty())
        return std::nullopt;
    std::optional<PathHit> best;
    double bound = radiusPx;
    double from[3];
    program.startOf(0, from);
    // The boxes are used only when the fine runs cover every segment; otherwise each segment is
    // measured.
    const bool indexed = index.fine().size() * PathIndex::kFine >= segments.size();
    // A run whose box lies farther than the best so far is passed over.
    const auto farBox = [&](const PathIndex::Box& box, std::size_t last) {
        if (distanceToRect(at, map.box(box.lo, box.hi)) <= bound)
            return false;
        // Skipping a run must still move from to that run's last end, where the next segment
        // starts.
        std::copy(segments[last].end, segments[last].end + 3, from);
        return true;
    };
    std::size_t i = 0;
    while (i < segments.size()) {
        // At a coarse run's start its box is tried before the fine box that starts at the same
        // index.
        if (indexed && i % PathIndex::kCoarse == 0) {
            const std::size_t count = std::min(PathIndex::kCoarse, segments.size() - i);
            if (farBox(index.coarse()[i / PathIndex::kCoarse], i + count - 1)) {
                i += count;
                continue;
            }
        }
        if (indexed && i % PathIndex::kFine == 0) {
            const std::size_t count = std::min(PathIndex::kFine, segments.size() - i);
            if (farBox(index.fine()[i / PathIndex::kFine], i + count - 1)) {
                i += count;
                continue;
            }
        }
        const gcode::Segment& s = segments[i];
        double distance = 0;
        if (s.kind == gcode::Segment::ArcCw || s.kind == gcode::Segment::ArcCcw) {
            const ArcPoints arc(s, from);
            // The arc is split into chords that stay within a quarter pixel of it, then measured
            // chord by chord.
            const std::size_t chords = arc.chords(map.pixelsPerMm(), kArcTolerancePx);
            QPointF previous = map(from);
            // Starting above the bound, an arc with no chord near enough stays a miss.
            distance = bound + 1;
            double p[3];
            for (std::size_t k = 1; k <= chords; ++k) {
                arc.at(double(k) / double(chords), p);
                const QPointF next = map(p);
                distance = std::min(distance, distanceToLine(at, previous, next));
                previous = next;
            }
        } else {
            distance = distanceToLine(at, map(from), map(s.end));
        }
        // A strict less-than keeps the earlier segment on a tie; the bound narrows to each hit.
        if (distance <= bound && (!best || distance < best->distancePx)) {
            best = PathHit{i, distance};
            bound = distance;
        }
        std::copy(s.end, s.end + 3, from);
        ++i;
    }
    return best;
}

} // namespace sorlet::toolpath
