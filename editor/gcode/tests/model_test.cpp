// The G-code model from tables: words, moves and arcs with known geometry,
// units, planes and distance modes, cycles, calls, warnings and figures.

#include "block_words.h"
#include "motion_math.h"
#include "program_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

using namespace gcode;

namespace {

// Expected arc lengths are multiples of it: a half circle of radius 5 runs 5 * kPi.
constexpr double kPi = 3.141592653589793;

// A failed read is recorded as a test failure and yields an empty Program, so the caller's own
// checks fail instead of touching an absent result.
Program read(const std::string& text, const Dialect& d = {})
{
    auto p = readProgram(text, d);
    EXPECT_TRUE(p);
    return p ? std::move(*p) : Program{};
}

// Keeps the warnings' order and repeats, so one comparison checks which warnings came and how many
// of each.
std::vector<Warning::Code> codes(const Program& p)
{
    std::vector<Warning::Code> out;
    for (const Warning& w : p.warnings())
        out.push_back(w.code);
    return out;
}

// A head that sets everything a careful program sets.
const std::string kHead = "G17 G21 G90 G94 F100\n";

} // namespace

TEST(BlockWords, LettersNumbersCommentsAndCodes)
{
    BlockWords w;
    // One block packed with odd forms: a block-delete slash, N10 run into a lower-case g01, points
    // at either end (X.5, Y10.), spaces inside Z - 1, a semicolon inside parentheses that stays in
    // the comment, and a trailing ;X99 whose X must not replace 0.5.
    parseBlock("/N10g01 X.5Y10. Z - 1(DEPTH; NOT A COMMENT END) F100 G54.1 ;X99", w);
    EXPECT_EQ(w.value('N'), 10);
    EXPECT_EQ(w.value('X'), 0.5);
    EXPECT_EQ(w.value('Y'), 10);
    EXPECT_EQ(w.value('Z'), -1);
    EXPECT_EQ(w.value('F'), 100);
    EXPECT_TRUE(w.hadPoint('X'));
    EXPECT_FALSE(w.hadPoint('F'));
    // G numbers are held as ten times their value, so G01 reads as 10 and G54.1 as 541.
    ASSERT_EQ(w.gCount, 2);
    EXPECT_EQ(w.g[0], 10);
    EXPECT_EQ(w.g[1], 541);
    EXPECT_TRUE(w.badWord.empty());
    // The same BlockWords is reused, and each later check looks only at the field that block is
    // meant to set.
    parseBlock("%", w);
    EXPECT_TRUE(w.tapeMark);
    // A letter with no number is kept as the bad word; a # is reported on its own.
    parseBlock("G01 X", w);
    EXPECT_EQ(w.badWord, "X");
    parseBlock("G01 #5", w);
    EXPECT_EQ(w.badWord, "#");
}

TEST(Moves, EndPointsByUnitsPlanesAndDistanceModes)
{
    struct Case {
        const char* name;
        std::string program;
        Dialect dialect;
        double end[3];
    };
    Dialect lathe;
    lathe.lathe = true;
    lathe.diameterX = true;
    Dialect pointless;
    pointless.decimalPointless = true;
    // Ends are in millimetres: inches scale by 25.4 (Y.5 gives 12.7); the lathe halves diameter X,
    // so X20 then U-4 ends at 16 / 2 = 8 while W-10 takes Z from 5 to -5; without decimal points
    // X1000 means 1.000 and Z-500 means -0.5, while Y10. keeps its point.
    const Case cases[] = {
        {"absolute", kHead + "G00 X10 Y20 Z5\n", {}, {10, 20, 5}},
        {"incremental", kHead + "G91 G01 X10\nX10 Y-5\n", {}, {20, -5, 0}},
        {"inches", "G20 G90 G01 X1 Y.5 F10\n", {}, {25.4, 12.7, 0}},
        {"inches then millimetres", "G20 G90 G00 X1\nG21 X1\n", {}, {1, 0, 0}},
        {"lathe diameter and U W", "G21 G90 G00 X20 Z5\nG01 U-4 W-10 F.2\n", lathe, {8, 0, -5}},
        {"no decimal point", kHead + "G01 X1000 Y10. Z-500\n", pointless, {1, 10, -0.5}},
        {"G92 sets the position", kHead + "G92 X0 Y0\nG91 G00 X5\n", {}, {5, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Program p = read(c.program, c.dialect);
        ASSERT_FALSE(p.segments().empty());
        const Segment& s = p.segments().back();
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(s.end[i], c.end[i], 1e-5) << i;
    }
}

TEST(Arcs, ByCentreAndByRadiusInEveryPlane)
{
    struct Case {
        const char* name;
        std::string block; // from the origin
        double centre[2];  // in the plane's (a, b)
        double length;
        double min[3], max[3];
    };
    // In G18 the plane's (a, b) is (Z, X) and in G19 it is (Y, Z), so K5 puts the ZX centre at Z5.
    // A negative R takes the long way, 270 degrees of radius 5 or 7.5 * kPi; the helix length
    // combines its 10 * kPi turn with its 2 mm drop.
    const Case cases[] = {
        {"CW half circle by IJ", "G17 G02 X10 Y0 I5 J0", {5, 0}, 5 * kPi, {0, 0, 0}, {10, 5, 0}},
        {"CCW half circle by R", "G17 G03 X10 Y0 R5", {5, 0}, 5 * kPi, {0, -5, 0}, {10, 0, 0}},
        {"quarter by R", "G17 G03 X5 Y5 R5", {0, 5}, 2.5 * kPi, {0, 0, 0}, {5, 5, 0}},
        {"long way by -R", "G17 G02 X5 Y5 R-5", {0, 5}, 7.5 * kPi, {-5, 0, 0}, {5, 10, 0}},
        {"full circle", "G17 G02 X0 Y0 I5 J0", {5, 0}, 10 * kPi, {0, -5, 0}, {10, 5, 0}},
        {"helix", "G17 G03 X0 Y0 Z-2 I5", {5, 0}, std::hypot(10 * kPi, 2), {0, -5, -2}, {10, 5, 0}},
        {"ZX plane", "G18 G02 X0 Z10 K5", {5, 0}, 5 * kPi, {0, 0, 0}, {5, 0, 10}},
        {"YZ plane", "G19 G03 Y10 Z0 J5", {5, 0}, 5 * kPi, {0, 0, -5}, {0, 10, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Program p = read("G21 G90 F100\n" + c.block + "\n");
        ASSERT_EQ(p.segments().size(), 1u);
        // The streamed text is built only when the check fails, so front() is never called on an
        // empty list.
        EXPECT_TRUE(p.warnings().empty()) << describe(p.warnings().front(), false);
        const Segment& s = p.segments()[0];
        EXPECT_NEAR(s.center[0], c.centre[0], 1e-5);
        EXPECT_NEAR(s.center[1], c.centre[1], 1e-5);
        EXPECT_NEAR(p.figures().feedLengthMm, c.length, 1e-6);
        for (int i = 0; i < 3; ++i) {
            // The tight tolerance expects each arc's outermost point, such as y = 5 on the
            // clockwise half circle, to be met exactly rather than sampled.
            EXPECT_NEAR(p.figures().extents.min[i], c.min[i], 1e-9) << i;
            EXPECT_NEAR(p.figures().extents.max[i], c.max[i], 1e-9) << i;
        }
    }
}

TEST(Warnings, WhatACarefulReaderFlagsWithItsLine)
{
    struct Case {
        const char* name;
        std::string program;
        std::vector<Warning::Code> flagged;
        std::uint32_t line; // of the first
    };
    const Case cases[] = {
        {"end off the circle", kHead + "G02 X10 Y1 I5 J0\n", {Warning::ArcEndOffCircle}, 1},
        {"end on the circle within tolerance", kHead + "G02 X10 Y0.001 I5\n", {}, 0},
        {"radius too small", kHead + "G02 X10 Y0 R4\n", {Warning::ArcRadiusTooSmall}, 1},
        {"unknown word", kHead + "G01 X1 E5\nG01 X2 E6\n", {Warning::UnknownWord}, 1},
        {"unsupported codes", kHead + "G65 P9010\nM19\n",
         {Warning::UnsupportedCode, Warning::UnsupportedCode}, 1},
        {"no units, no distance mode", "G00 X1\nG00 X2\n",
         {Warning::MoveBeforeUnits, Warning::MoveBeforeDistance}, 0},
        {"no feed", "G21 G90\nG01 X1\nG01 X2\n", {Warning::FeedMoveWithoutFeed}, 1},
        {"a call of a program not there", kHead + "M98 P1234\nM30\n", {Warning::SubprogramNotFound},
         1},
        {"a clean program", kHead + "T1 M06\nS1000 M03\nG00 X1 Y1\nG01 Z-1\nM30\n", {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Program p = read(c.program);
        EXPECT_EQ(codes(p), c.flagged);
        if (!c.flagged.empty()) {
            EXPECT_EQ(p.warnings().front().line, c.line);
            EXPECT_FALSE(describe(p.warnings().front(), false).empty());
            EXPECT_FALSE(describe(p.warnings().front(), true).empty());
        }
    }
}

TEST(Cycles, DrillingAtEachPointAndBackToItsLevel)
{
    // From Z50: G99 returns to R, G98 to the initial level.
    for (const bool toR : {true, false}) {
        SCOPED_TRACE(toR ? "G99" : "G98");
        // Program lines: G00 Z50 is 1, the cycle block 2, X20 3, G80 4, G00 X0 5.
        const Program p = read(kHead + "G00 Z50\n" + (toR ? "G99" : "G98") +
                               " G81 X10 Y10 Z-5 R2\nX20\nG80\nG00 X0\n");
        std::vector<std::vector<float>> ends;
        for (const Segment& s : p.segments())
            ends.push_back({s.end[0], s.end[1], s.end[2]});
        // G99 returns each hole to R at Z2, G98 to Z50, the level the cycle began from.
        const float back = toR ? 2.f : 50.f;
        const std::vector<std::vector<float>> expected = {
            {0, 0, 50},                                                       // G00 Z50
            {10, 10, 50}, {10, 10, 2}, {10, 10, -5}, {10, 10, back},          // first hole
            {20, 10, back}, {20, 10, 2}, {20, 10, -5}, {20, 10, back},        // second
            {0, 10, back},                                                    // after G80
        };
        // From R there is no rapid down to R.
        std::vector<std::vector<float>> want = expected;
        // With G99 the second hole already starts at Z2, so its rapid down to R, the seventh
        // expected end, is not made.
        if (toR)
            want.erase(want.begin() + 6);
        EXPECT_EQ(ends, want);
        EXPECT_EQ(p.segments()[3].kind, Segment::Feed);
        EXPECT_EQ(p.segments()[3].line, 2u);
    }
}

TEST(Calls, ASubprogramInTheFileMovesForItsCallingLine)
{
    const Program p = read(kHead + "G91\nM98 P100 L2\nM30\nO100\nG01 X1\nM99\n");
    ASSERT_EQ(p.segments().size(), 2u);
    for (const Segment& s : p.segments()) {
        EXPECT_EQ(s.line, 2u);
        EXPECT_EQ(s.flags, Segment::kFromCall);
    }
    EXPECT_FLOAT_EQ(p.segments()[1].end[0], 2.f);
    EXPECT_TRUE(p.warnings().empty());
    // All seven lines count, including the subprogram after M30.
    EXPECT_EQ(p.figures().lines, 7u);
}

TEST(Figures, LengthsTimeToolsAndTheStateAtAnyLine)
{
    Dialect d;
    d.rapidRateMmPerMin = 10000;
    std::string program = "G17 G21 G90 G94 G54\nT1 M06\nS2000 M03 M08\nG00 X100\nG01 X0 F100\n"
                          "T2 M06\nG43 H2 G41 D12\nG04 P500\nT2 M06\n";
    for (int i = 0; i < 5000; ++i) // past the first checkpoint
        program += "G91 G01 X0.01 F200\n";
    program += "M09 M05\nM30\n";
    const Program p = read(program, d);
    const Figures& f = p.figures();
    EXPECT_EQ(f.rapidMoves, 1u);
    // One F100 move plus 5000 increments; feed length is 100 mm back to X0 plus 5000 × 0.01 = 50
    // mm.
    EXPECT_EQ(f.feedMoves, 5001u);
    EXPECT_NEAR(f.rapidLengthMm, 100, 1e-9);
    EXPECT_NEAR(f.feedLengthMm, 150, 1e-6);
    // 100 mm at rapid, 100 mm at F100, a 0.5 s dwell, 50 mm at F200.
    EXPECT_NEAR(f.seconds, 0.6 + 60 + 0.5 + 15, 1e-6);
    EXPECT_EQ(f.toolChanges, 2);
    EXPECT_EQ(f.units, Units::Mm);
    EXPECT_EQ(f.lines, 5011u);

    // Line -1 asks for the state before any line runs, when not even the units are set.
    const ModalState atStart = p.stateAfter(program, -1);
    EXPECT_EQ(atStart.units, Units::Unset);
    const ModalState s = p.stateAfter(program, 4200);
    EXPECT_EQ(s.workOffset, 54);
    EXPECT_EQ(s.tool, 2);
    EXPECT_EQ(s.spindle, Spindle::Clockwise);
    EXPECT_EQ(s.spindleSpeed, 2000);
    EXPECT_EQ(s.coolant, Coolant::Flood);
    EXPECT_TRUE(s.lengthComp);
    EXPECT_EQ(s.lengthOffset, 2);
    EXPECT_EQ(s.radiusComp, RadiusComp::Left);
    EXPECT_EQ(s.radiusOffset, 12);
    EXPECT_EQ(s.distance, Distance::Incremental);
    EXPECT_EQ(s.motion, Motion::Linear);
    EXPECT_EQ(s.feed, 200);
    EXPECT_NEAR(s.position[0], (4200 - 9 + 1) * 0.01, 1e-6);
    const ModalState end = p.stateAfter(program, 5010);
    EXPECT_EQ(end.coolant, Coolant::Off);
    EXPECT_EQ(end.spindle, Spindle::Stopped);
    EXPECT_TRUE(end.ended);
    // The segments of a line are found from the line.
    const auto [first, last] = p.segmentsOf(4);
    EXPECT_EQ(last - first, 1u);
    EXPECT_EQ(p.segments()[first].line, 4u);
}

TEST(Extents, EncloseEveryPointOfEveryMove)
{
    // A fixed seed keeps the 20 random programs the same on every run.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> coord(-50, 50);
    std::uniform_int_distribution<int> pick(0, 5);
    for (int round = 0; round < 20; ++round) {
        std::string program = "G21 G90 F500\n";
        for (int i = 0; i < 60; ++i) {
            char line[160];
            const double x = coord(rng), y = coord(rng), z = coord(rng);
            switch (pick(rng)) {
            case 0: std::snprintf(line, sizeof line, "G00 X%.3f Y%.3f Z%.3f\n", x, y, z); break;
            case 1: std::snprintf(line, sizeof line, "G01 X%.3f Y%.3f\n", x, y); break;
            // Radii of 75 to 90 exceed half the longest possible chord, about 141.4 / 2 = 70.7
            // within ±50, so every arc reaches its end; negative R takes the long way, bulging far
            // past the end points.
            case 2: std::snprintf(line, sizeof line, "G17 G02 X%.3f Y%.3f R%.3f\n", x, y, 80.0); break;
            case 3: std::snprintf(line, sizeof line, "G17 G03 X%.3f Y%.3f R-%.3f\n", x, y, 90.0); break;
            case 4: std::snprintf(line, sizeof line, "G18 G02 X%.3f Z%.3f R%.3f\n", x, z, 75.0); break;
            default: std::snprintf(line, sizeof line, "G19 G03 Y%.3f Z%.3f R-%.3f\n", y, z, 85.0); break;
            }
            program += line;
        }
        const Program p = read(program);
        const Extents& e = p.figures().extents;
        auto inside = [&](const double q[3]) {
            for (int i = 0; i < 3; ++i) {
                EXPECT_GE(q[i], e.min[i] - 1e-3) << "round " << round << " axis " << i;
                EXPECT_LE(q[i], e.max[i] + 1e-3) << "round " << round << " axis " << i;
            }
        };
        for (std::size_t i = 0; i < p.segments().size(); ++i) {
            const Segment& s = p.segments()[i];
            double from[3], to[3] = {s.end[0], s.end[1], s.end[2]};
            // Segments keep only their end, so the start is fetched to rebuild each arc.
            p.startOf(i, from);
            inside(to);
            if (s.kind != Segment::ArcCw && s.kind != Segment::ArcCcw)
                continue;
            const PlaneAxes ax = axesOf(s.plane);
            const double offset[2] = {s.center[0] - from[ax.a], s.center[1] - from[ax.b]};
            const bool cw = s.kind == Segment::ArcCw;
            const ArcGeometry g = arcByCentre(from, to, ax, offset, cw);
            for (int k = 0; k <= 64; ++k) {
                double q[3];
                pointOnArc(from, to, ax, g, cw, k / 64.0, q);
                inside(q);
            }
        }
    }
}

TEST(Reading, AStopEndsTheReadAndLineEndsOfEveryKindCount)
{
    ReadControl control;
    // A stop already requested makes the read give up and return nothing.
    control.stop = true;
    EXPECT_FALSE(readProgram(kHead + "G00 X1\n", {}, &control));
    // The same lines with LF, CR LF and lone CR endings must number alike.
    for (const std::string& text :
         {kHead + "G00 X1\nG00 X2\n", std::string("G17 G21 G90 F100\r\nG00 X1\r\nG00 X2\r\n"),
          std::string("G17 G21 G90 F100\rG00 X1\rG00 X2\r")}) {
        const Program p = read(text);
        ASSERT_EQ(p.segments().size(), 2u);
        EXPECT_EQ(p.segments()[1].line, 2u);
        EXPECT_EQ(p.figures().lines, 3u);
    }
}
