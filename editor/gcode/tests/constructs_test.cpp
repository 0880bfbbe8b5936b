// Constructs whose figures are worked by hand from the controls' documented
// behaviour: the end of every move they make, the warnings a program that
// a control would refuse gets on its line, and the work the model does for
// calls and repeats kept within its budget.

#include "program_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace gcode;

namespace {

constexpr double kPi = 3.141592653589793;
const std::string kHead = "G17 G21 G90 G94 F100\n";

using Points = std::vector<std::vector<double>>;

// The segments' ends, each within a micron of its point in `ends`.
void expectEnds(const Program& p, const Points& ends)
{
    ASSERT_EQ(p.segments().size(), ends.size());
    for (std::size_t i = 0; i < ends.size(); ++i)
        for (std::size_t k = 0; k < 3; ++k)
            EXPECT_NEAR(p.segments()[i].end[k], ends[i][k], 1e-3) << "move " << i << " axis " << k;
}

std::vector<Warning::Code> codes(const Program& p)
{
    std::vector<Warning::Code> out;
    for (const Warning& w : p.warnings())
        out.push_back(w.code);
    return out;
}

bool finite(const Figures& f)
{
    bool ok = std::isfinite(f.rapidLengthMm) && std::isfinite(f.feedLengthMm) &&
              std::isfinite(f.seconds);
    for (int i = 0; i < 3; ++i)
        ok = ok && std::isfinite(f.extents.min[i]) && std::isfinite(f.extents.max[i]);
    return ok;
}

} // namespace

// Each program's moves, end by end, in mm of the drawing's frame.
TEST(Constructs, MovesWorkedByHand)
{
    struct Case {
        const char* name;
        std::string program;
        Points ends;
    };
    const Case cases[] = {
        // Centre words alone: a whole circle back to the start; R alone
        // makes no arc at all.
        {"G02 with I only", kHead + "G00 X10\nG02 I10.\nG03 R5.\n", {{10, 0, 0}, {10, 0, 0}}},
        // Q5 from R2 to Z-10, clearance 0.254: pecks to -3, -8, -10.
        {"G83 back to R after each peck", kHead + "G00 Z10\nG98 G83 X0 Y0 Z-10 R2 Q5\nG80\n",
         {{0, 0, 10}, {0, 0, 10}, {0, 0, 2}, {0, 0, -3}, {0, 0, 2}, {0, 0, -2.746}, {0, 0, -8},
          {0, 0, 2}, {0, 0, -7.746}, {0, 0, -10}, {0, 0, 10}}},
        {"G73 backs off by the clearance", kHead + "G00 Z10\nG98 G73 X0 Y0 Z-10 R2 Q5\nG80\n",
         {{0, 0, 10}, {0, 0, 10}, {0, 0, 2}, {0, 0, -3}, {0, 0, -2.746}, {0, 0, -8},
          {0, 0, -7.746}, {0, 0, -10}, {0, 0, 10}}},
        // G91: R from the initial level Z10 (to 2), the depth from R (to
        // -3); naming the cycle again keeps the initial level.
        {"G91 cycle named again",
         kHead + "G00 Z10\nG91 G99 G81 X10 Z-5 R-8\nG81 X10 Z-5 R-8\nG80\n",
         {{0, 0, 10}, {10, 0, 10}, {10, 0, 2}, {10, 0, -3}, {10, 0, 2},
          {20, 0, 2}, {20, 0, -3}, {20, 0, 2}}},
        {"G91 cycle repeated by K", kHead + "G00 Z10\nG91 G99 G81 X10 Z-5 R-8 K3\nG80\n",
         {{0, 0, 10}, {10, 0, 10}, {10, 0, 2}, {10, 0, -3}, {10, 0, 2},
          {20, 0, 2}, {20, 0, -3}, {20, 0, 2}, {30, 0, 2}, {30, 0, -3}, {30, 0, 2}}},
        // G18 drills along Y, G19 along X.
        {"cycle in G18", kHead + "G18 G00 Y10\nG98 G81 X5 Z3 Y-4 R2\nG80\n",
         {{0, 10, 0}, {5, 10, 3}, {5, 2, 3}, {5, -4, 3}, {5, 10, 3}}},
        {"cycle in G19", kHead + "G19 G00 X10\nG98 G81 Y5 Z3 X-4 R2\nG80\n",
         {{10, 0, 0}, {10, 5, 3}, {2, 5, 3}, {-4, 5, 3}, {10, 5, 3}}},
        // G92 X0 at X10 shifts the frame by 10, in G91 as in G90.
        {"G92 in G91", kHead + "G00 X10\nG91 G92 X0\nG90 G00 X5\n", {{10, 0, 0}, {15, 0, 0}}},
        // G28 Z20: through Z20 to the reference point; then on from there.
        {"G28 through its point", kHead + "G00 X10 Y10 Z5\nG28 Z20\nG91 G01 X5\n",
         {{10, 10, 5}, {10, 10, 20}, {10, 10, 0}, {15, 10, 0}}},
        {"G91 G28 Z0 straight up", kHead + "G00 X10 Y10 Z-5\nG91 G28 Z0\nG01 X5\n",
         {{10, 10, -5}, {10, 10, 0}, {15, 10, 0}}},
        {"G30 like G28", kHead + "G00 X10 Z-5\nG30 X10\n", {{10, 0, -5}, {0, 0, -5}}},
        {"M98 L0 calls nothing", kHead + "M98 P100 L0\nG00 X1\nM30\nO100\nG00 X50\nM99\n",
         {{1, 0, 0}}},
        {"spaces inside numbers", kHead + "G01 X 1 0. Y - 2 . 5\n", {{10, -2.5, 0}}},
        // G10 L2 sets G55 to X100 Y50; G52 shifts by X10 until G52 X0.
        {"G10 L2 and G52 move nothing",
         kHead + "G10 L2 P2 X100 Y50\nG55 G00 X0 Y0 Z0\nG52 X10\nG00 X0\nG52 X0\nG00 X0\n"
                 "G91 G10 L2 P2 X5\nG90 G00 X0\n",
         {{100, 50, 0}, {110, 50, 0}, {100, 50, 0}, {105, 50, 0}}},
        {"G53 in machine coordinates", kHead + "G10 L2 P1 X100\nG00 X1\nG91 G53 X5\n",
         {{101, 0, 0}, {5, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto p = readProgram(c.program, Dialect{});
        ASSERT_TRUE(p);
        expectEnds(*p, c.ends);
        EXPECT_TRUE(p->warnings().empty()) << describe(p->warnings().front(), false);
        EXPECT_TRUE(finite(p->figures()));
    }
}

TEST(Constructs, AFullCircleByCentreHasItsLengthAndExtents)
{
    const auto p = readProgram(kHead + "G00 X10\nG02 I10.\n", Dialect{});
    ASSERT_TRUE(p);
    ASSERT_EQ(p->segments().size(), 2u);
    EXPECT_EQ(p->segments()[1].kind, Segment::ArcCw);
    EXPECT_FLOAT_EQ(p->segments()[1].center[0], 20.f);
    EXPECT_NEAR(p->figures().feedLengthMm, 20 * kPi, 1e-9);
    EXPECT_NEAR(p->figures().extents.max[0], 30, 1e-9);
    EXPECT_NEAR(p->figures().extents.min[1], -10, 1e-9);
    EXPECT_NEAR(p->figures().extents.max[1], 10, 1e-9);
}

TEST(Constructs, WhatAControlWouldRefuseIsWarnedOnItsLine)
{
    struct Case {
        const char* name;
        std::string program;
        Warning::Code code;
        std::uint32_t line;
    };
    const Case cases[] = {
        {"unclosed comment", kHead + "G01 X1 (DEPTH\n", Warning::UnclosedComment, 1},
        {"nested comment", kHead + "G00 X0\nG01 X1 (A (B) )\n", Warning::NestedComment, 2},
        {"400 digits", kHead + "G01 X1" + std::string(400, '0') + "\n", Warning::NumberOutOfRange,
         1},
        {"19 decimals", kHead + "G01 X1.0000000000000000001\n", Warning::NumberOutOfRange, 1},
        {"ten digits before the point", kHead + "G01 X1234567890.\n", Warning::NumberOutOfRange, 1},
        {"a line of digits", kHead + std::string(100000, '7') + "\n", Warning::UnknownWord, 1},
        {"peck without Q", kHead + "G83 X0 Y0 Z-5 R1\n", Warning::PeckWithoutDepth, 1},
        {"a call of itself", kHead + "M98 P1\nM30\nO1\nG01 X1\nM98 P1\nM99\n",
         Warning::CallsItself, 5},
        {"G10 of an unknown kind", kHead + "G10 L7 P1 X1\n", Warning::UnsupportedCode, 1},
        {"G90.1 is not this family's", kHead + "G90.1\n", Warning::UnsupportedCode, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto p = readProgram(c.program, Dialect{});
        ASSERT_TRUE(p);
        ASSERT_FALSE(p->warnings().empty());
        EXPECT_EQ(p->warnings().front().code, c.code);
        EXPECT_EQ(p->warnings().front().line, c.line);
        EXPECT_FALSE(describe(p->warnings().front(), false).empty());
        EXPECT_FALSE(describe(p->warnings().front(), true).empty());
        EXPECT_TRUE(finite(p->figures()));
    }
}

TEST(Budget, CallsAndRepeatsStopOnTheLineThatPassesIt)
{
    Dialect small;
    small.expandedMoveBudget = 1000;
    small.maxCallDepth = 3;
    struct Case {
        const char* name;
        std::string program;
        std::vector<Warning::Code> flagged;
        std::optional<std::uint32_t> stoppedAt;
    };
    const std::string nested = kHead + "G91\nM98 P1 L9999\nM30\nO1\nM98 P2 L9999\nM99\nO2\n"
                                       "G81 X1 Z-1 R1 L9999\nM99\n";
    const Case cases[] = {
        {"nested repeats", nested, {Warning::ReadStopped}, 2},
        {"cycle repeats", kHead + "G00 X0\nG91 G81 X1 Z-1 R1 L999999999\nG80\n",
         {Warning::ReadStopped}, 2},
        {"pecks of a micron", kHead + "G83 X0 Y0 Z-100000 R1 Q0.001\nG80\n",
         {Warning::ReadStopped}, 1},
        {"a call with nothing to draw", kHead + "M98 P1 L99999999\nM30\nO1\nG04 P1\nM99\n",
         {Warning::ReadStopped}, 1},
        {"calls nested too deep",
         kHead + "M98 P1\nM30\nO1\nM98 P2\nM99\nO2\nM98 P3\nM99\nO3\nM98 P4\nM99\nO4\n"
                 "G01 X1\nM99\n",
         {Warning::CallsTooDeep}, std::nullopt},
        {"within the budget", kHead + "G91\nM98 P1 L10\nM30\nO1\nG81 X1 Z-1 R1 K10\nM99\n", {},
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto p = readProgram(c.program, small);
        ASSERT_TRUE(p);
        EXPECT_EQ(codes(*p), c.flagged);
        EXPECT_EQ(p->figures().stoppedAt, c.stoppedAt);
        if (c.stoppedAt) {
            EXPECT_EQ(p->warnings().back().line, *c.stoppedAt);
            EXPECT_LE(p->segments().size(), 1000u + 20u);
        }
        // The state at any line comes from the same read, stopped at the same place.
        const auto lines = static_cast<long>(p->figures().lines);
        const ModalState end = p->stateAfter(c.program, lines - 1);
        EXPECT_TRUE(finite(p->figures()));
        (void)end;
    }
    // 10 x 10 holes of 3 moves, with the rapid over each: all drawn.
    const auto within = readProgram(cases[5].program, small);
    EXPECT_EQ(within->segments().size(), 400u);
}
