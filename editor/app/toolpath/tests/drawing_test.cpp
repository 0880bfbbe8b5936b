// The path drawn into an image: each kind of move in its pen, arcs along
// their circle, the level of detail at each zoom, the runs simplified for
// it; and hit testing.

#include "path_hit.h"
#include "path_index.h"
#include "path_painter.h"
#include "view_projection.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

using namespace sorlet::toolpath;

namespace {

const QColor kBackground(255, 255, 255);
const QColor kRapidInk(255, 0, 0);
const QColor kFeedInk(0, 0, 255);

gcode::Program read(const std::string& text)
{
    // A failed read fails the test but returns an empty Program so the caller can go on.
    std::optional<gcode::Program> program = gcode::readProgram(text, gcode::Dialect{});
    EXPECT_TRUE(program.has_value());
    return program ? std::move(*program) : gcode::Program{};
}

// The top view at `scale` pixels a millimetre, the program's origin at the
// image's bottom left.
ViewTransform bottomLeft(double scale, int height)
{
    ViewTransform view;
    view.scale = scale;
    view.offsetY = height;
    return view;
}

struct Drawn {
    QImage image;
    std::size_t points = 0;
};

Drawn draw(const gcode::Program& program, const ViewTransform& view, QSize size)
{
    Drawn out{QImage(size, QImage::Format_RGB32), 0};
    out.image.fill(kBackground);
    QPainter p(&out.image);
    // The index is built from the same program, the whole image is the picture, and both pens have
    // width 0.
    const PathIndex index(program);
    PathPainter painter(program, index, PixelMap(Projection::top(), view),
                        QRectF(QPointF(0, 0), QSizeF(size)));
    painter.draw(p, 0, program.segments().size(), {QPen(kRapidInk, 0), QPen(kFeedInk, 0)});
    out.points = painter.pointsDrawn();
    return out;
}

// Ink of the pen near the pixel (x, y), within one pixel each way: its
// colour stands out of the others there, however smoothly the line's edge
// was drawn.
bool inkNear(const QImage& image, int x, int y, const QColor& ink)
{
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            const QColor c = image.pixelColor(x + dx, y + dy);
            const int red = c.red(), green = c.green(), blue = c.blue();
            // A pixel shows the ink when that ink's channel beats the other two by 60 or more, so
            // an edge blended toward white still counts.
            if (ink == kRapidInk && red - std::max(green, blue) >= 60)
                return true;
            if (ink == kFeedInk && blue - std::max(red, green) >= 60)
                return true;
        }
    }
    return false;
}

bool blankNear(const QImage& image, int x, int y)
{
    // Blank means the exact background in every pixel of a 5 by 5 square.
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx)
            if (image.pixelColor(x + dx, y + dy) != kBackground)
                return false;
    return true;
}

std::string lines(int count, const std::function<std::string(int)>& line)
{
    // The header sets millimetres, absolute coordinates, the XY plane and a feed rate, so each
    // line after it can be a bare G01 move.
    std::string out = "G21 G90 G17 F100\n";
    for (int i = 0; i < count; ++i)
        out += line(i) + '\n';
    return out;
}

} // namespace

TEST(Drawing, EachMoveInItsPenAndArcsAlongTheirCircle)
{
    // A rapid to (10, 10), a feed to (90, 10), then clockwise half a circle
    // round (90, 30) through (70, 30) up to (90, 50).
    const gcode::Program program =
        read("G21 G90 G17\nG00 X10 Y10\nG01 X90 Y10 F100\nG02 X90 Y50 I0 J20\n");
    // At 1 px/mm with offsetY 100 a point (X, Y) lands at pixel (X, 100 - Y): (5, 95) lies on the
    // rapid to (10, 10), (50, 90) on the feed, and (70, 70) and (76, 56) are (70, 30) and about
    // (75.9, 44.1) on the circle, the latter at 135 degrees round its centre.
    const Drawn d = draw(program, bottomLeft(1, 100), {100, 100});
    EXPECT_TRUE(inkNear(d.image, 5, 95, kRapidInk));
    EXPECT_TRUE(inkNear(d.image, 50, 90, kFeedInk));
    EXPECT_TRUE(inkNear(d.image, 70, 70, kFeedInk));   // the arc's far side
    EXPECT_TRUE(inkNear(d.image, 76, 56, kFeedInk));   // and half way there
    // (90, 70) is the circle's centre, where a chord from (90, 10) to (90, 50) would pass.
    EXPECT_TRUE(blankNear(d.image, 90, 70));           // not its chord
}

TEST(Drawing, DetailFollowsTheZoom)
{
    struct Case {
        const char* name;
        std::string program;
        double scale;
        std::size_t points;
    };
    // 10,000 steps of 0.01 mm make 100 mm, 500 px at 5 px/mm, one straight stroke of 2 points;
    // moves within 0.02 mm are 0.1 px, one dot of 2 points; the zigzag steps 2.5 px across and 25
    // px up or down, so its 200 ends and the start stay; at 0.001 px/mm the zigzag's 200 by 10 mm
    // is 0.2 by 0.01 px, one box inside a pixel.
    const Case cases[] = {
        {"10,000 steps along one line", lines(10000, [](int i) {
             return "G01 X" + std::to_string((i + 1) / 100.0);
         }),
         5, 2},
        {"10,000 moves inside a pixel: a dot", lines(10000, [](int i) {
             return "G01 X" + std::to_string(i % 2 * 0.01) + " Y" + std::to_string(i % 3 * 0.01);
         }),
         5, 2},
        {"a zigzag keeps every corner", lines(200, [](int i) {
             return "G01 X" + std::to_string(i + 1) + " Y" + std::to_string(i % 2 ? 0 : 10);
         }),
         2.5, 201},
        {"the same zigzag far away: a stroke", lines(200, [](int i) {
             return "G01 X" + std::to_string(i + 1) + " Y" + std::to_string(i % 2 ? 0 : 10);
         }),
         0.001, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const gcode::Program program = read(c.program);
        // The image is 600 px square with offsetY 600, so Y 0 is its bottom row.
        EXPECT_EQ(draw(program, bottomLeft(c.scale, 600), {600, 600}).points, c.points);
    }
}

TEST(Drawing, RunsOutsideThePictureAreLeftOutAndLinesAcrossItClipped)
{
    // A line from far left to far right through the middle, then a
    // thousand moves far off to the right.
    const gcode::Program program = read(lines(1001, [](int i) {
        if (i == 0)
            return std::string("G01 X100000 Y50");
        return "G01 X" + std::to_string(200000 + i) + " Y" + std::to_string(i % 2 * 50);
    }));
    ViewTransform view = bottomLeft(1, 100);
    // With offsetX -49950 a point X lands at pixel X - 49950.
    view.offsetX = -49950; // X 49950 .. 50050 in sight
    const Drawn d = draw(program, view, {100, 100});
    EXPECT_TRUE(inkNear(d.image, 50, 75, kFeedInk)); // (50000, 25) on the line from (0, 0)
    // The line is clipped to the picture and the 1000 later moves, from X 200001 on, lie right of
    // it, so no more than the clipped stroke's 2 points are drawn.
    EXPECT_LE(d.points, 2u);
}

TEST(Simplifying, EveryPointStaysWithinItsLevelsToleranceAndPensAndArcsStay)
{
    // A wave in space, with a rapid and an arc along the way.
    const gcode::Program program = read(lines(1000, [](int i) {
        if (i == 300)
            return std::string("G00 X150 Y0 Z5");
        if (i == 301)
            return std::string("G01 X150.5 Y0 Z0");
        if (i == 600)
            return std::string("G02 X300.5 Y0 I0.25 J0");
        const double x = i * 0.5 + (i > 600 ? 0.5 : 0);
        return "G01 X" + std::to_string(x) + " Y" + std::to_string(3 * std::sin(x / 7)) + " Z" +
               std::to_string(std::cos(x / 3));
    }));
    const std::vector<gcode::Segment>& segments = program.segments();
    const PathIndex index(program);
    // Distance from p to the segment a to b: the projection's share t is clamped to [0, 1], and a
    // segment of zero length measures to a.
    const auto distance = [](const float p[3], const float a[3], const float b[3]) {
        double ab2 = 0, along = 0;
        for (int k = 0; k < 3; ++k) {
            ab2 += double(b[k] - a[k]) * (b[k] - a[k]);
            along += double(p[k] - a[k]) * (b[k] - a[k]);
        }
        const double t = ab2 > 0 ? std::clamp(along / ab2, 0.0, 1.0) : 0;
        double d2 = 0;
        for (int k = 0; k < 3; ++k) {
            const double d = p[k] - (a[k] + t * (b[k] - a[k]));
            d2 += d * d;
        }
        return std::sqrt(d2);
    };
    // One more than any level can keep, so the first level passes the check.
    std::size_t keptBefore = segments.size() + 1;
    // The tolerances 0.016, 0.064 and so on up to 16.384 mm, six of them, all below 100.
    for (double tolerance = PathIndex::kFinestMm; tolerance < 100; tolerance *= 4) {
        SCOPED_TRACE(tolerance);
        const PathIndex::Level* level = index.levelFor(tolerance);
        ASSERT_TRUE(level);
        EXPECT_LE(level->kept.size(), keptBefore); // coarser keeps fewer
        keptBefore = level->kept.size();
        double at[3];
        // The first run's chord begins at the program's start.
        program.startOf(0, at);
        float from[3] = {float(at[0]), float(at[1]), float(at[2])};
        for (std::size_t run = 0; run + 1 < level->first.size(); ++run) {
            const std::size_t base = run * PathIndex::kFine;
            std::size_t next = base;
            // The segments skipped before each kept point must end within the tolerance of the
            // chord from the previous kept point, with 1e-4 for float rounding, share its kind and
            // be straight.
            for (std::uint32_t k = level->first[run]; k < level->first[run + 1]; ++k) {
                const PathIndex::Kept& kept = level->kept[k];
                const std::size_t j = base + kept.segment;
                EXPECT_EQ(kept.kind, segments[j].kind);
                for (; next < j; ++next) {
                    EXPECT_LE(distance(segments[next].end, from, kept.end), tolerance + 1e-4)
                        << next;
                    // Between two points kept, one pen and no arc.
                    EXPECT_EQ(segments[next].kind, segments[j].kind) << next;
                    EXPECT_TRUE(segments[next].kind == gcode::Segment::Rapid ||
                                segments[next].kind == gcode::Segment::Feed)
                        << next;
                }
                // The kept segment itself is passed, and its end starts the next chord.
                ++next;
                std::copy(kept.end, kept.end + 3, from);
            }
            // Each run's last segment is kept, so the walk ends exactly at the run's end, or at
            // the program's end for the last run.
            EXPECT_EQ(next, std::min(base + PathIndex::kFine, segments.size())); // the run's end
        }
    }
}

TEST(HitTest, TheNearestSegmentWithinTheRadius)
{
    const gcode::Program program =
        read("G21 G90 G17\nG00 X10 Y10\nG01 X90 Y10 F100\nG02 X90 Y50 I0 J20\nG01 X10 Y50\n");
    const PathIndex index(program);
    const PixelMap map(Projection::top(), bottomLeft(1, 100));
    struct Case {
        QPointF at;
        std::optional<std::uint32_t> line;
    };
    // Points on the rapid, 2 px below and above the feed, 1 px from the arc's far side and 1 px
    // below the closing feed at Y 50 each hit, their expected lines rising one per move. The
    // circle's centre, (50, 70), 20 px from both feeds and the arc, and (150, 150) off the image
    // find nothing within 6 px.
    const Case cases[] = {
        {{5, 95}, 1},  {{50, 92}, 2},   {{50, 88}, 2},  {{71, 70}, 3},
        {{40, 51}, 4}, {{90, 70}, {}},  {{50, 70}, {}}, {{150, 150}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at.x());
        SCOPED_TRACE(c.at.y());
        const std::optional<PathHit> hit = nearestSegment(program, index, map, c.at, 6);
        ASSERT_EQ(hit.has_value(), c.line.has_value());
        if (hit) {
            EXPECT_EQ(program.segments()[hit->segment].line, *c.line);
        }
    }
}
