/*
 * Builds, once per program, what the view uses to skip or thin segments. It keeps bounding boxes
 * over runs of kFine segments and over groups of those kCoarse segments long. For each of kLevels
 * tolerances it also keeps the segment ends that survive simplifying each fine run. The
 * constructor walks the segments in order, grows a box and hands each finished run to simplify,
 * which ranks the run's points and adds the kept ones to every level. A closing offset per level
 * makes level.first one entry longer than the number of runs. levelFor picks the coarsest level
 * within a tolerance.
 */
#include "path_index.h"

#include "arc_points.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace sorlet::toolpath {

namespace {

using Box = PathIndex::Box;

Box emptyBox()
{
    // An inverted box, so the first include sets both corners.
    constexpr float big = std::numeric_limits<float>::max();
    return {{big, big, big}, {-big, -big, -big}, 0};
}

void include(Box& box, const float lo[3], const float hi[3])
{
    for (int i = 0; i < 3; ++i) {
        box.lo[i] = std::min(box.lo[i], lo[i]);
        box.hi[i] = std::max(box.hi[i], hi[i]);
    }
}

bool isArc(const gcode::Segment& s)
{
    return s.kind == gcode::Segment::ArcCw || s.kind == gcode::Segment::ArcCcw;
}

double distanceToLine(const double p[3], const double a[3], const double b[3])
{
    double ab[3], ap[3];
    double length2 = 0, along = 0;
    for (int i = 0; i < 3; ++i) {
        ab[i] = b[i] - a[i];
        ap[i] = p[i] - a[i];
        length2 += ab[i] * ab[i];
        along += ap[i] * ab[i];
    }
    // The projection is clamped onto the segment; a zero-length one measures to a.
    const double t = length2 > 0 ? std::clamp(along / length2, 0.0, 1.0) : 0.0;
    double d2 = 0;
    for (int i = 0; i < 3; ++i) {
        const double d = ap[i] - t * ab[i];
        d2 += d * d;
    }
    return std::sqrt(d2);
}

// Douglas-Peucker for every tolerance at once: importance[j] is the least
// tolerance at which point j may go (a point split off at a distance d
// under a parent split at e goes at min(d, e)). Forced points never go.
void rankPoints(const double (*points)[3], const bool* forced, int count, double* importance)
{
    struct Span {
        int from, to;
        double parent;
    };
    Span stack[PathIndex::kFine + 2];
    int depth = 0;
    int from = 0;
    // Seeds one span between each pair of neighbouring forced points, with an infinite parent so
    // the first split ranks at its own distance.
    for (int j = 1; j < count; ++j) {
        if (!forced[j])
            continue;
        stack[depth++] = {from, j, std::numeric_limits<double>::infinity()};
        from = j;
    }
    while (depth > 0) {
        const Span span = stack[--depth];
        // A span with no interior point has nothing to split.
        if (span.to - span.from < 2)
            continue;
        int farthest = span.from + 1;
        double distance = -1;
        for (int m = span.from + 1; m < span.to; ++m) {
            const double d = distanceToLine(points[m], points[span.from], points[span.to]);
            if (d > distance) {
                distance = d;
                farthest = m;
            }
        }
        // Example: a split at 3 mm whose child lies 5 mm off ranks the child at 3, so a point
        // never outlives its parent. Forced points are not ranked here; they are kept by their
        // flag.
        const double rank = std::min(distance, span.parent);
        importance[farthest] = rank;
        stack[depth++] = {span.from, farthest, rank};
        stack[depth++] = {farthest, span.to, rank};
    }
}

} // namespace

PathIndex::PathIndex(const gcode::Program& program)
{
    const std::vector<gcode::Segment>& segments = program.segments();
    if (segments.empty())
        return;
    m_fine.reserve((segments.size() + kFine - 1) / kFine);
    double start[3];
    program.startOf(0, start);
    float from[3] = {float(start[0]), float(start[1]), float(start[2])};
    m_levels.resize(kLevels);
    for (int k = 0; k < kLevels; ++k)
        m_levels[std::size_t(k)].tolerance = kFinestMm * std::pow(4.0, k);
    Box box = emptyBox();
    float runStart[3];
    std::copy(from, from + 3, runStart);
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const gcode::Segment& s = segments[i];
        // The box takes the start, the end and, for an arc, its whole circle's box.
        include(box, from, from);
        include(box, s.end, s.end);
        if (s.kind == gcode::Segment::ArcCw || s.kind == gcode::Segment::ArcCcw) {
            const double at[3] = {from[0], from[1], from[2]};
            float lo[3], hi[3];
            ArcPoints(s, at).bounds(lo, hi);
            include(box, lo, hi);
        }
        // Counts every segment that is not a rapid, arcs included.
        if (s.kind != gcode::Segment::Rapid)
            ++box.feeds;
        std::copy(s.end, s.end + 3, from);
        // A run closes every kFine segments and at the last one, so the final run may be shorter.
        if ((i + 1) % kFine == 0 || i + 1 == segments.size()) {
            m_fine.push_back(box);
            box = emptyBox();
            // Rounds i down to the index of the run's first segment.
            const std::size_t first = i - i % kFine;
            simplify(program, first, i + 1 - first, runStart);
            // The next run starts from this run's last end.
            std::copy(from, from + 3, runStart);
        }
    }
    for (Level& level : m_levels)
        level.first.push_back(static_cast<std::uint32_t>(level.kept.size()));
    // Each coarse box merges kCoarse / kFine fine boxes and their feed counts; the last may merge
    // fewer.
    const std::size_t perCoarse = kCoarse / kFine;
    for (std::size_t f = 0; f < m_fine.size(); f += perCoarse) {
        Box big = emptyBox();
        for (std::size_t k = f; k < std::min(f + perCoarse, m_fine.size()); ++k) {
            include(big, m_fine[k].lo, m_fine[k].hi);
            big.feeds += m_fine[k].feeds;
        }
        m_coarse.push_back(big);
    }
}

void PathIndex::simplify(const gcode::Program& program, std::size_t first, std::size_t count,
                         const float start[3])
{
    const std::vector<gcode::Segment>& segments = program.segments();
    const int n = static_cast<int>(count);
    // points[0] is the run's start and points[j] is the end of the run's segment j - 1, so there
    // are n + 1 points.
    double points[kFine + 1][3];
    bool forced[kFine + 1] = {};
    double importance[kFine + 1];
    std::copy(start, start + 3, points[0]);
    // Both ends are kept, so each simplified run joins the next.
    forced[0] = forced[n] = true;
    for (int j = 0; j < n; ++j) {
        const gcode::Segment& s = segments[first + std::size_t(j)];
        std::copy(s.end, s.end + 3, points[j + 1]);
        importance[j + 1] = 0;
        if (isArc(s))
            forced[j] = forced[j + 1] = true; // drawn as itself, from its own start
        if (j + 1 < n && (s.kind == gcode::Segment::Rapid) !=
                             (segments[first + std::size_t(j) + 1].kind == gcode::Segment::Rapid))
            forced[j + 1] = true; // the pen changes here
    }
    rankPoints(points, forced, n + 1, importance);
    for (Level& level : m_levels) {
        level.first.push_back(static_cast<std::uint32_t>(level.kept.size()));
        for (int j = 1; j <= n; ++j) {
            // A point goes once the level's tolerance reaches its importance. Each kept entry
            // records the end, its segment's index within the run, and its kind.
            if (!forced[j] && importance[j] <= level.tolerance)
                continue;
            const gcode::Segment& s = segments[first + std::size_t(j) - 1];
            level.kept.push_back({{s.end[0], s.end[1], s.end[2]},
                                  static_cast<std::uint8_t>(j - 1),
                                  s.kind});
        }
    }
}

const PathIndex::Level* PathIndex::levelFor(double toleranceMm) const
{
    const Level* best = nullptr;
    // Levels ascend, so the last to pass is the coarsest; the result is null when even the finest
    // exceeds toleranceMm.
    for (const Level& level : m_levels)
        if (level.tolerance <= toleranceMm)
            best = &level;
    return best;
}

} // namespace sorlet::toolpath
