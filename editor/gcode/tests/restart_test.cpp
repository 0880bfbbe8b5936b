// Restart preambles from the state a program reached, for a mill and a
// lathe, and the starts that are unsafe.

#include "restart_plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace gcode;

namespace {

// Keeps only each preamble line's code, in order, so a whole preamble compares in one check.
std::vector<std::string> codes(const RestartPlan& plan)
{
    std::vector<std::string> out;
    for (const PreambleLine& l : plan.preamble)
        out.push_back(l.code);
    return out;
}

// Plans at the 0-based start line with the given moves, or the dialect's default moves when none
// are passed.
RestartPlan plan(const std::string& text, std::uint32_t line, const Dialect& d = {},
                 const RestartTemplate* moves = nullptr)
{
    const auto p = readProgram(text, d);
    EXPECT_TRUE(p);
    return planRestart(*p, text, line, moves ? *moves : RestartTemplate::defaultFor(d));
}

} // namespace

TEST(RestartPreamble, RestoresEveryModalGroupTheProgramChanged)
{
    Dialect lathe;
    lathe.lathe = true;
    lathe.diameterX = true;
    struct Case {
        const char* name;
        std::string program;
        std::uint32_t startLine; // from 0
        Dialect dialect;
        std::vector<std::string> preamble;
    };
    const Case cases[] = {
        {"mill, every group changed",
         "G17 G21 G90 G94\nG55\nT3 M06\nS1200 M03\nM08\nG43 H3\nG00 X10 Y20 Z5\n"
         "G41 D13 G01 X15 F250\nG18\nG19\nG17 G01 Y40\nG01 Y50\n",
         11, {},
         {"G21", "G91 G28 Z0", "G17", "G90", "G55", "T03 M06", "S1200. M03", "M08", "G43 H03",
          "G94 F250.", "G00 X15. Y40.", "G01 Z5. F250.", "G41 D13", "G01"}},
        {"mill in inches, per revolution, counter-clockwise, mist",
         "G20 G90 G95 G54\nT12 M06\nS800 M04 M07\nG00 X1.5 Y-.25 Z.1\nG01 F.004\nG03 X2 Y0 R.5\n"
         "G01 X3\n",
         6, {},
         {"G20", "G91 G28 Z0", "G17", "G90", "G54", "T12 M06", "S800. M04", "M07", "G49",
          "G95 F0.004", "G00 X2. Y0.", "G01 Z0.1 F0.004", "G40", "G03"}},
        {"lathe: diameter, T word, per revolution",
         "G18 G21 G99\nT0101\nG97 S900 M03\nM08\nG00 X40 Z2\nG01 Z-20 F0.2\nX50\n", 6, lathe,
         {"G21", "G28 U0 W0", "G18", "G90", "T0101", "G97 S900. M03", "M08", "G49", "G99 F0.2",
          "G00 Z-20.", "G00 X40.", "G40", "G01"}},
        {"stopped spindle, coolant off, incremental", "G17 G21 G90\nT1 M06\nS500 M03 M08\n"
         "G00 X5 Y5 Z1\nM05 M09\nG91 G01 X1 F100\nX1\n",
         6, {},
         {"G21", "G91 G28 Z0", "G17", "G90", "T01 M06", "M05", "M09", "G49", "G94 F100.",
          "G00 X6. Y5.", "G01 Z1. F100.", "G40", "G91", "G01"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The stopped case restores M05 and M09 explicitly, and puts G91 back only after an
        // approach made in G90; its incremental X1 took X from 5 to 6.
        const RestartPlan p = plan(c.program, c.startLine, c.dialect);
        // Whole numbers gain a trailing point (S1200., X15.) and tools two digits (T03), fractions
        // print as written (F0.004); G49 and G40 appear when no compensation is in force. The
        // lathe retracts with G28 U0 W0, keeps T0101 without M06 and approaches Z before X.
        EXPECT_EQ(codes(p), c.preamble);
        for (const PreambleLine& l : p.preamble) {
            // Every preamble line must name what it restores in both languages.
            EXPECT_FALSE(describe(l.restores, false).empty());
            EXPECT_FALSE(describe(l.restores, true).empty());
        }
    }
}

TEST(RestartPreamble, TheDefinitionsMovesGoAroundTheState)
{
    const RestartTemplate moves = RestartTemplate::fromText(
        "G00 G90 G53 Z0 | ", "G00 X{X} Y{Y}|G00 Z{Z}", Dialect{});
    const RestartPlan p =
        plan("G21 G90\nT1 M06\nG00 X1 Y2 Z3\nG01 X4 F50\n", 3, Dialect{}, &moves);
    const std::vector<std::string> got = codes(p);
    ASSERT_GE(got.size(), 3u);
    // The first text stands right after the units, where the default retract would be.
    EXPECT_EQ(got[1], "G00 G90 G53 Z0");
    EXPECT_NE(std::find(got.begin(), got.end(), "G00 X1. Y2."), got.end());
    EXPECT_NE(std::find(got.begin(), got.end(), "G00 Z3."), got.end());
    // An empty text keeps the family's moves.
    EXPECT_EQ(RestartTemplate::fromText("", " ", Dialect{}).approach,
              RestartTemplate::defaultFor(Dialect{}).approach);
}

TEST(RestartRisks, UnsafeStartsAreNamed)
{
    const std::string head = "G17 G21 G90 G94 F100\nT1 M06\nS1000 M03\n";
    struct Case {
        const char* name;
        std::string program;
        std::uint32_t startLine;
        std::vector<RestartRisk> risks;
    };
    const Case cases[] = {
        {"a safe start", head + "G00 X0 Y0 Z1\nG01 Z-1\nX10\n", 5, {}},
        {"inside a cycle", head + "G00 Z10\nG99 G81 X1 Y1 Z-3 R1\nX2\nX3\nG80\n", 6,
         {RestartRisk::InsideCycle}},
        {"arcs with compensation", head + "G41 D1 G01 X0 Y0\nG02 X10 Y0 R5\nG02 X20 Y0 R5\n", 5,
         {RestartRisk::ArcWithRadiusComp}},
        {"incremental", head + "G91 G01 X1\nX1\n", 4, {RestartRisk::Incremental}},
        {"inside a subprogram", head + "M98 P10\nM30\nO10\nG01 X1\nM99\n", 6,
         {RestartRisk::InsideSubprogram}},
        {"before the first tool", "G17 G21 G90 G94 F100\nG00 X1\nG01 X2\nT1 M06\n", 2,
         {RestartRisk::BeforeFirstTool}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RestartPlan p = plan(c.program, c.startLine);
        // The whole list is compared, so a safe start must raise no risk at all.
        EXPECT_EQ(p.risks, c.risks);
        for (const RestartRisk r : p.risks)
            EXPECT_FALSE(describe(r, true).empty());
    }
}

// Never approaching blind: what the program set that the machine may not
// have kept is restored, or the start is refused with the reason.
TEST(RestartSafety, ShiftsReferencePointsSpeedsAndCoolant)
{
    const std::string head = "G17 G21 G90 G94 F100\nT1 M06\nS1000 M03\n";
    Dialect lathe;
    lathe.lathe = true;
    lathe.diameterX = true;
    Dialect stopping;
    stopping.toolChangeStopsSpindle = true;
    struct Case {
        const char* name;
        std::string program;
        std::uint32_t startLine;
        Dialect dialect;
        std::vector<std::string> preamble; // empty: not looked at
        std::vector<RestartRisk> risks;
    };
    const Case cases[] = {
        {"a new work offset, no full move since", head + "G00 X0 Y0 Z5\nG55\nG01 X1 Y1\nX2\n", 6,
         {}, {}, {RestartRisk::FrameUnknown}},
        {"a new work offset, then every axis", head + "G00 X0 Y0 Z5\nG55\nG00 X1 Y1 Z5\nG01 X2\n",
         6, {}, {}, {}},
        {"the first offset named is the one in force", head + "G54\nG01 X1\nX2\n", 5, {}, {}, {}},
        {"a G92 shift in force", head + "G00 X10 Y0 Z5\nG92 X0 Y0\nG01 X1\nX2\n", 6, {}, {},
         {RestartRisk::PositionShift}},
        {"a G52 shift restored",
         head + "G00 X0 Y0 Z5\nG52 X10 Y-5\nG00 X1 Y1\nG01 X2\nX3\n", 7, {},
         {"G21", "G91 G28 Z0", "G17", "G90", "G52 X10. Y-5. Z0.", "T01 M06", "S1000. M03",
          "M09", "G49", "G94 F100.", "G00 X2. Y1.", "G01 Z5. F100.", "G40", "G01"},
         {}},
        {"after G28 the approach starts from the reference point",
         head + "G00 X10 Y10 Z-5\nG91 G28 Z0\nG90 G00 X20 Y20\nG01 X30\n", 6, {},
         {"G21", "G91 G28 Z0", "G17", "G90", "T01 M06", "S1000. M03", "M09", "G49", "G94 F100.",
          "G00 X20. Y20.", "G91 G28 Z0", "G90", "G40", "G00"},
         {}},
        {"lathe: constant surface speed behind its clamp",
         "G18 G21 G99\nT0101\nG50 S2000\nG96 S180 M03\nG00 X40 Z2\nG01 Z-20 F0.2\nX50\n", 6,
         lathe,
         {"G21", "G28 U0 W0", "G18", "G90", "T0101", "G50 S2000.", "G96 S180. M03", "M09", "G49",
          "G99 F0.2", "G00 Z-20.", "G00 X40.", "G40", "G01"},
         {}},
        {"lathe: G97 after G96 with its own speed",
         "G18 G21 G99\nT0101\nG50 S2000\nG96 S180 M03\nG97 S800\nG00 X40 Z2\nG01 Z-20 F0.2\n"
         "X50\n",
         7, lathe,
         {"G21", "G28 U0 W0", "G18", "G90", "T0101", "G50 S2000.", "G97 S800. M03", "M09", "G49",
          "G99 F0.2", "G00 Z-20.", "G00 X40.", "G40", "G01"},
         {}},
        {"mist and flood both on", head + "M07\nM08\nG00 X0 Y0 Z1\nG01 Z-1\n", 6, {},
         {"G21", "G91 G28 Z0", "G17", "G90", "T01 M06", "S1000. M03", "M07", "M08", "G49",
          "G94 F100.", "G00 X0. Y0.", "G01 Z1. F100.", "G40", "G00"},
         {}},
        {"a tool change that stops the spindle", head + "T2 M06\nG00 X0 Y0 Z1\nG01 Z-1\n", 5,
         stopping,
         {"G21", "G91 G28 Z0", "G17", "G90", "T02 M06", "M05", "M09", "G49", "G94 F100.",
          "G00 X0. Y0.", "G01 Z1. F100.", "G40", "G00"},
         {}},
        {"a tool change that keeps it turning", head + "T2 M06\nG00 X0 Y0 Z1\nG01 Z-1\n", 5, {},
         {"G21", "G91 G28 Z0", "G17", "G90", "T02 M06", "S1000. M03", "M09", "G49", "G94 F100.",
          "G00 X0. Y0.", "G01 Z1. F100.", "G40", "G00"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // G52 comes back with Z0. added, before the tool; after G28 the approach rapids over X Y,
        // then returns to the reference point with G91 G28 Z0 and G90 instead of feeding down. The
        // lathe's G50 S2000 clamp precedes its speed line, which G97 S800 replaces;
        // toolChangeStopsSpindle turns S1000 M03 into M05.
        const RestartPlan p = plan(c.program, c.startLine, c.dialect);
        if (!c.preamble.empty())
            EXPECT_EQ(codes(p), c.preamble);
        EXPECT_EQ(p.risks, c.risks);
        for (const PreambleLine& l : p.preamble)
            EXPECT_FALSE(describe(l.restores, true).empty());
        for (const RestartRisk r : p.risks) {
            EXPECT_FALSE(describe(r, false).empty());
            EXPECT_FALSE(describe(r, true).empty());
        }
    }
}

TEST(RestartSafety, AStartPastWhereTheReadStoppedIsRefused)
{
    Dialect small;
    small.expandedMoveBudget = 100;
    const std::string text = "G17 G21 G90 G94 F100\nT1 M06\nS1000 M03\nG91 G81 X1 Z-1 R1 K1000\n"
                             "G80 G90\nG00 X0 Y0 Z5\nG01 X1\n";
    const auto program = readProgram(text, small);
    ASSERT_TRUE(program);
    ASSERT_EQ(program->figures().stoppedAt, 3u);
    // The state before the line where it stopped is whole.
    for (const std::uint32_t line : {2u, 3u}) {
        const RestartPlan before =
            planRestart(*program, text, line, RestartTemplate::defaultFor(small));
        EXPECT_TRUE(before.risks.empty()) << line;
    }
    const RestartPlan after = planRestart(*program, text, 6, RestartTemplate::defaultFor(small));
    // Also inside the cycle, in G91, where the read stopped.
    EXPECT_EQ(after.risks, (std::vector<RestartRisk>{RestartRisk::InsideCycle,
                                                     RestartRisk::Incremental,
                                                     RestartRisk::NotRead}));
}
