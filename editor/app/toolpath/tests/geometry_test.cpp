// Arcs as points in every plane and direction, the projections of the four
// views, zooming about a pixel, fitting, and the grid's round steps.

#include "arc_points.h"
#include "grid_painter.h"
#include "view_projection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace sorlet::toolpath;
using gcode::Plane;
using gcode::Segment;

namespace {

// The test expects sweeps in radians, signed, so an exact pi is used.
constexpr double kPi = std::numbers::pi;

// Sets only the end, the two in-plane centre values, the kind and the plane; the value-initialised
// Segment leaves every other field zero.
Segment arc(Segment::Kind kind, Plane plane, float ex, float ey, float ez, float c0, float c1)
{
    Segment s{};
    s.end[0] = ex;
    s.end[1] = ey;
    s.end[2] = ez;
    s.center[0] = c0;
    s.center[1] = c1;
    s.kind = kind;
    s.plane = plane;
    return s;
}

} // namespace

TEST(ArcPoints, SweepAndMiddleInEveryPlaneAndDirection)
{
    struct Case {
        const char* name;
        Segment segment;
        double start[3];
        double sweep;     // signed
        double middle[3]; // the point half way
    };
    // About 7.071, each coordinate of a point at 45 degrees on a radius-10 circle, which is where
    // the quarter arcs are half way.
    const double h = 10 * std::sqrt(0.5);
    // Traced for the clockwise three quarters: from (10, 0) to (0, 10) clockwise passes (0, -10)
    // and (-10, 0), so the sweep is -3pi/2 and half way lies at -3pi/4, (-h, -h). An end equal to
    // the start is a full 2pi, and the helix's Z moves linearly, -4 at the end and -2 half way.
    const Case cases[] = {
        {"G17 CCW quarter", arc(Segment::ArcCcw, Plane::XY, 0, 10, 0, 0, 0), {10, 0, 0},
         kPi / 2, {h, h, 0}},
        {"G17 CW three quarters", arc(Segment::ArcCw, Plane::XY, 0, 10, 0, 0, 0), {10, 0, 0},
         -3 * kPi / 2, {-h, -h, 0}},
        {"G17 full circle", arc(Segment::ArcCcw, Plane::XY, 10, 0, 0, 0, 0), {10, 0, 0},
         2 * kPi, {-10, 0, 0}},
        {"G17 helix rises on Z", arc(Segment::ArcCcw, Plane::XY, -10, 0, -4, 0, 0), {10, 0, 0},
         kPi, {0, 10, -2}},
        // G18: (a, b) = (Z, X); counter-clockwise turns from Z towards X.
        {"G18 CCW quarter", arc(Segment::ArcCcw, Plane::ZX, 10, 0, 0, 0, 0), {0, 0, 10},
         kPi / 2, {h, 0, h}},
        {"G18 CW quarter", arc(Segment::ArcCw, Plane::ZX, 0, 0, 10, 0, 0), {10, 0, 0}, -kPi / 2,
         {h, 0, h}},
        // G19: (a, b) = (Y, Z).
        {"G19 CCW half", arc(Segment::ArcCcw, Plane::YZ, 0, -10, 0, 0, 0), {0, 10, 0}, kPi,
         {0, 0, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ArcPoints points(c.segment, c.start);
        EXPECT_NEAR(points.sweep(), c.sweep, 1e-9);
        EXPECT_NEAR(points.radius(), 10, 1e-6);
        double p[3];
        // at(t) takes t from 0 at the start to 1 at the end of the sweep.
        points.at(0, p);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(p[i], c.start[i], 1e-6) << i;
        points.at(0.5, p);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(p[i], c.middle[i], 1e-5) << i;
        // The end must come back exactly equal, not just near, so consecutive segments meet
        // without a gap.
        points.at(1, p);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(p[i], c.segment.end[i]) << i;
    }
}

TEST(ArcPoints, ChordsStayWithinTheToleranceAtEveryZoom)
{
    const double start[3] = {50, 0, 0};
    // A clockwise full circle of radius 50, since its end equals its start.
    const ArcPoints circle(arc(Segment::ArcCw, Plane::XY, 50, 0, 0, 0, 0), start);
    std::size_t before = 0;
    for (const double pixelsPerMm : {0.001, 0.1, 1.0, 10.0, 100.0}) {
        SCOPED_TRACE(pixelsPerMm);
        const std::size_t n = circle.chords(pixelsPerMm, 0.25);
        const double radiusPx = 50 * pixelsPerMm;
        // A chord spanning angle 2pi/n strays r(1 - cos(pi/n)) from the arc. At 1 px/mm the radius
        // is 50 px, and staying within 0.25 px needs pi/n <= about 0.1, so n >= 32.
        const double stray = radiusPx * (1 - std::cos(2 * kPi / double(n) / 2));
        // Once the count reaches the cap, the tolerance is no longer checked, because it may not
        // be met.
        if (n < ArcPoints::kMostChords) {
            EXPECT_LE(stray, 0.25 + 1e-9);
        }
        EXPECT_GE(n, before); // finer as the arc grows on the screen
        before = n;
    }
    // At 0.001 px/mm the radius is 0.05 px, so the whole circle strays less than 0.25 px.
    EXPECT_EQ(circle.chords(0.001, 0.25), 1u); // smaller than the tolerance: one chord
}

TEST(Projection, EachViewLaysTheAxesAndFacesTheViewer)
{
    struct Case {
        const char* name;
        Projection projection;
        double point[3];
        QPointF expected;
        // The cross product right x up. Top: X x Y = +Z. Front: X x Z = -Y. Lathe front: Z x X =
        // +Y. Side: Y x Z = +X.
        double toward[3]; // right x up
    };
    const Case cases[] = {
        {"top", Projection::top(), {1, 2, 3}, {1, 2}, {0, 0, 1}},
        {"front", Projection::front(false), {1, 2, 3}, {1, 3}, {0, -1, 0}},
        {"lathe front: Z right, X up", Projection::front(true), {1, 2, 3}, {3, 1}, {0, 1, 0}},
        {"side", Projection::side(), {1, 2, 3}, {2, 3}, {1, 0, 0}},
        {"turned 0, 0 is the front", Projection::turned(0, 0), {1, 2, 3}, {1, 3}, {0, -1, 0}},
        {"turned 0, 90 is the top", Projection::turned(0, 90), {1, 2, 3}, {1, 2}, {0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QPointF p = c.projection.map(c.point);
        EXPECT_NEAR(p.x(), c.expected.x(), 1e-12);
        EXPECT_NEAR(p.y(), c.expected.y(), 1e-12);
        double toward[3];
        c.projection.towardViewer(toward);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(toward[i], c.toward[i], 1e-12) << i;
    }
    // A turned view keeps right and up square and of unit length.
    const Projection turned = Projection::turned(37, 24);
    // Arbitrary angles are used; right and up must be orthonormal: a zero dot product and unit
    // squared lengths.
    double dot = 0, right = 0, up = 0;
    for (int i = 0; i < 3; ++i) {
        dot += turned.right()[i] * turned.up()[i];
        right += turned.right()[i] * turned.right()[i];
        up += turned.up()[i] * turned.up()[i];
    }
    EXPECT_NEAR(dot, 0, 1e-12);
    EXPECT_NEAR(right, 1, 1e-12);
    EXPECT_NEAR(up, 1, 1e-12);
}

TEST(ViewTransform, ZoomKeepsThePixelUnderTheMouseAndFitCentres)
{
    ViewTransform view;
    // Fits a plane rectangle into a 400 by 300 widget with a 20 px margin on each side.
    view.fit(QRectF(-10, 0, 120, 60), QRectF(0, 0, 400, 300), 20);
    EXPECT_DOUBLE_EQ(view.scale, 3); // (400 - 40) / 120 beats (300 - 40) / 60
    // The middle of (-10, 0, 120, 60) is (50, 30), and it must land at the widget's centre.
    const QPointF centre = view.toPixel({50, 30});
    EXPECT_NEAR(centre.x(), 200, 1e-9);
    EXPECT_NEAR(centre.y(), 150, 1e-9);
    // Pixel y grows downwards, so a larger plane y has to give a smaller pixel y.
    EXPECT_LT(view.toPixel({0, 60}).y(), view.toPixel({0, 0}).y()); // up is up

    const QPointF mouse(310, 47);
    // The plane point under the mouse before zooming must map back to the same pixel afterwards.
    const QPointF under = view.toPlane(mouse);
    view.zoomAt(mouse, 7.5);
    const QPointF after = view.toPixel(under);
    EXPECT_NEAR(after.x(), mouse.x(), 1e-9);
    EXPECT_NEAR(after.y(), mouse.y(), 1e-9);

    // An absurd factor is clamped, and the scale lands exactly on the limit.
    view.zoomAt(mouse, 1e30);
    EXPECT_EQ(view.scale, ViewTransform::kMaxScale);

    // A single point still gets a finite scale and lands in the middle.
    view.fit(QRectF(5, 5, 0, 0), QRectF(0, 0, 100, 100), 10);
    // A zero-sized rectangle must not produce an infinite scale by dividing by its size.
    EXPECT_TRUE(std::isfinite(view.scale));
    EXPECT_NEAR(view.toPixel({5, 5}).x(), 50, 1e-9);
}

TEST(Grid, StepsAreRoundAndAtLeastTheSpacingApart)
{
    struct Case {
        double pixelsPerUnit;
        double step;
        const char* value; // 3 steps
    };
    // Each step is the smallest 1, 2 or 5 times a power of ten that is at least 56 px. For
    // example, at 3 px/unit 56/3 = 18.7 rounds up to 20; at 10, a step of 5 gives only 50 px, so
    // 10; at 0.02, 2800 becomes 5000.
    const Case cases[] = {
        {1, 100, "300"},    {3, 20, "60"},      {10, 10, "30"},     {12, 5, "15"},
        {56, 1, "3"},       {100, 1, "3"},      {150, 0.5, "1.5"},  {400, 0.2, "0.6"},
        {2000, 0.05, "0.15"}, {0.02, 5000, "15000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pixelsPerUnit);
        const double step = gridStep(c.pixelsPerUnit, 56);
        EXPECT_NEAR(step, c.step, c.step * 1e-12);
        // A small slack absorbs rounding when the step is exactly 56 px, as at 56 px/unit.
        EXPECT_GE(step * c.pixelsPerUnit, 56 * (1 - 1e-9));
        // Decimals follow the step: step 100 prints "300", and step 0.05 prints "0.15".
        EXPECT_EQ(gridValue(3 * step, step).toStdString(), c.value);
    }
    // A tiny negative left by rounding prints as zero, with the step's one decimal.
    EXPECT_EQ(gridValue(-1e-17, 0.1).toStdString(), "0.0"); // never "-0.0"
}
