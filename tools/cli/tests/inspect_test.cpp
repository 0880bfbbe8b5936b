// lanvoy-cli inspect: the figures of a small mill program, as text and as
// JSON; warnings with their lines in the user's language; programs in
// inches; the dialects of CNC models; files that cannot be read.

#include "cli_run.h"
#include "options.h"

#include "program_model.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace cli_test;

namespace {

// The tool goes down at X0 Y0, feeds X30 and Y40, a half circle of radius
// 10 counter-clockwise round X20 Y40 (over Y50), and rapids home:
// rapids 5 + 6 + sqrt(10^2 + 40^2) = 52.231 mm, feeds 6 + 30 + 40 + 10 pi =
// 107.416 mm; 6 mm at F100 and the rest at F300 take 23.883 s, the rapids
// 0.313 s at 10000 mm/min.
constexpr const char* kMill = "O1000\n"
                              "G21 G90 G17 G54\n"
                              "T1 M06\n"
                              "S1000 M03\n"
                              "G0 X0 Y0 Z5.\n"
                              "G1 Z-1. F100\n"
                              "X30. F300\n"
                              "Y40.\n"
                              "G3 X10. Y40. I-10. J0\n"
                              "G0 Z5.\n"
                              "X0 Y0\n"
                              "M30\n";

// Line 2 feeds without a feed rate, line 3 names a B axis the model does
// not read, line 4 ends its arc 4 mm off the circle.
constexpr const char* kWarned = "G21 G90 G17\n"
                                "G1 X10.\n"
                                "G1 X20. F100 B45.\n"
                                "G2 X30. Y0 I3. J0\n"
                                "M30\n";

// Rapid to X1 Y2 (sqrt 5 = 2.2361 in), feed 2 in at 10 in/min.
constexpr const char* kInch = "G20 G90 G17\n"
                              "G0 X1. Y2.\n"
                              "G1 X3. F10.\n"
                              "M30\n";

class Inspect : public testing::Test
{
protected:
    // Each run's folder is named by process id and removed with everything in it when the test
    // ends.
    Inspect() : m_dir(fs::temp_directory_path() / ("cli-inspect-" + std::to_string(::getpid())))
    {
        fs::create_directories(m_dir);
    }
    ~Inspect() override { fs::remove_all(m_dir); }

    std::string write(const std::string& name, const std::string& text)
    {
        const fs::path path = m_dir / name;
        // Written in binary, so the newlines stay as given.
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }

    fs::path m_dir;
    // No locale from the machine that runs the test.
    ScopedEnv m_lcAll{"LC_ALL", nullptr};
    ScopedEnv m_lcMessages{"LC_MESSAGES", nullptr};
    // C.UTF-8 gives English messages unless a test sets another language.
    ScopedEnv m_lang{"LANG", "C.UTF-8"};
};

TEST_F(Inspect, GivesTheFiguresOfAMillProgram)
{
    const std::string path = write("mill.nc", kMill);
    const CliRun text = runCli({"inspect", path});
    EXPECT_EQ(text.status, 0) << text.err;
    // Plain labels are padded to 16 columns.
    const std::string shownPath = "program         " + path + "\n";
    // 23.883 s of feeds plus 0.313 s of rapids give 24.2 s to one decimal.
    EXPECT_EQ(text.out, shownPath + "lines           12\n"
                                    "moves           7: 3 rapid, 3 feed, 1 arc\n"
                                    "units           mm\n"
                                    "extent X        0.000 .. 30.000 mm\n"
                                    "extent Y        0.000 .. 50.000 mm\n"
                                    "extent Z        -1.000 .. 5.000 mm\n"
                                    "rapid path      52.231 mm\n"
                                    "feed path       107.416 mm\n"
                                    "estimated time  24.2 s (rapids at 10000 mm/min)\n"
                                    "tool changes    1\n"
                                    "warnings        0\n");
    EXPECT_EQ(text.err, "");

    const CliRun json = runCli({"--json", "inspect", path});
    EXPECT_EQ(json.status, 0) << json.err;
    std::string escaped; // a Windows path's backslashes, as JSON writes them
    // On POSIX paths this copies the path unchanged.
    for (const char c : path)
        escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
    const std::string jsonPath = "{\"file\":\"" + escaped + "\",";
    // The same time is given to three decimals as 24.197.
    EXPECT_EQ(json.out, jsonPath + "\"lines\":12,\"rapidMoves\":3,"
                                   "\"feedMoves\":3,\"arcMoves\":1,\"units\":\"mm\",\"extents\":{"
                                   "\"x\":{\"min\":0.000,\"max\":30.000},"
                                   "\"y\":{\"min\":0.000,\"max\":50.000},"
                                   "\"z\":{\"min\":-1.000,\"max\":5.000}},"
                                   "\"rapidLength\":52.231,\"feedLength\":107.416,"
                                   "\"estimatedSeconds\":24.197,\"rapidRateMmPerMin\":10000,"
                                   "\"toolChanges\":1,\"warnings\":[],\"warningsLeftOut\":0}\n");
}

TEST_F(Inspect, NamesTheLinesOfWarningsInTheUsersLanguage)
{
    const std::string path = write("warned.nc", kWarned);
    // The program is read with the default dialect, giving the three warnings whose texts the CLI
    // is expected to print.
    const auto program = gcode::readProgram(kWarned, gcode::Dialect{});
    ASSERT_TRUE(program);
    ASSERT_EQ(program->warnings().size(), 3u);
    for (const bool chinese : {false, true}) {
        const ScopedEnv lang("LANG", chinese ? "zh_CN.UTF-8" : "en_US.UTF-8");
        const CliRun r = runCli({"inspect", path});
        // Warnings make inspect exit 1 in any language.
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.out.find("warnings        3\n"), std::string::npos) << r.out;
        for (std::uint32_t line = 2; line <= 4; ++line) {
            const gcode::Warning& w = program->warnings()[line - 2];
            EXPECT_EQ(w.line + 1, line);
            const std::string shown =
                "line " + std::to_string(line) + ": " + gcode::describe(w, chinese) + "\n";
            EXPECT_NE(r.out.find(shown), std::string::npos) << shown << r.out;
        }
    }
    // This run is outside the loop, under the fixture's C.UTF-8, so the JSON carries the English
    // text.
    const CliRun json = runCli({"--json", "inspect", path});
    EXPECT_EQ(json.status, 1);
    EXPECT_NE(json.out.find("\"warnings\":[{\"line\":2,\"message\":\"" +
                            gcode::describe(program->warnings()[0], false) + "\"},{\"line\":3,"),
              std::string::npos)
        << json.out;
}

TEST_F(Inspect, ShowsLengthsInInchesForAnInchProgram)
{
    const std::string path = write("inch.nc", kInch);
    const CliRun text = runCli({"inspect", path});
    EXPECT_EQ(text.status, 0) << text.err;
    // Inch programs show four decimals. The time is 2.2361 in = 56.797 mm of rapid at 10000 mm/min
    // (0.341 s) plus 2 in at 10 in/min (12 s), giving 12.341 s.
    for (const char* line : {"units           in\n", "extent X        0.0000 .. 3.0000 in\n",
                             "extent Y        0.0000 .. 2.0000 in\n", "rapid path      2.2361 in\n",
                             "feed path       2.0000 in\n", "estimated time  12.3 s"})
        EXPECT_NE(text.out.find(line), std::string::npos) << line << text.out;
    const CliRun json = runCli({"--json", "inspect", path});
    for (const char* field :
         {"\"units\":\"in\"", "\"x\":{\"min\":0.0000,\"max\":3.0000}", "\"rapidLength\":2.2361",
          "\"feedLength\":2.0000", "\"estimatedSeconds\":12.341"})
        EXPECT_NE(json.out.find(field), std::string::npos) << field << json.out;
}

// The model's dialect reads the program; --rapid-rate has the last word.
TEST_F(Inspect, ReadsInTheDialectOfTheModelNamed)
{
    // Two models: a mill with rapids at 15000 mm/min, and a lathe at 8000 mm/min.
    const std::string definitions = write("RUZEZ_1.cfg", "[MAIN]\nSupports=2\n"
                                                         "[CNCSYS1]\nName=QM15\nType=1\n"
                                                         "Protocol=2001\nRapidRate=15000\n"
                                                         "[CNCSYS2]\nName=QL8\nType=2\n"
                                                         "Protocol=2001\nMachine=Lathe\n"
                                                         "RapidRate=8000\n");
    const std::string mill = write("mill.nc", kMill);
    // X is a diameter on the lathe: X40. puts the tool 20 mm off the axis.
    const std::string turned = write("turned.nc", "G21 G90\nG0 X40. Z2.\nG1 Z-10. F200\nM30\n");
    struct Row
    {
        std::vector<std::string> options;
        std::string program;
        std::vector<std::string> fields;
    };
    // The model name matches in any case. At 15000 mm/min, the 52.231 mm of rapids take 0.209 s,
    // giving 23.883 + 0.209 = 24.092. At 1000 mm/min, they take 3.134 s, giving 27.017 whether or
    // not a model is named. The lathe halves X from 40 to 20; with no model, X stays 40.
    const Row rows[] = {
        {{"--cnc-model", "qm15"},
         mill,
         {"\"estimatedSeconds\":24.092", "\"rapidRateMmPerMin\":15000"}},
        {{"--cnc-model", "QM15", "--rapid-rate", "1000"},
         mill,
         {"\"estimatedSeconds\":27.017", "\"rapidRateMmPerMin\":1000"}},
        {{"--rapid-rate", "1000"}, mill, {"\"estimatedSeconds\":27.017"}},
        {{"--cnc-model", "QL8"},
         turned,
         {"\"x\":{\"min\":0.000,\"max\":20.000}", "\"rapidRateMmPerMin\":8000"}},
        {{}, turned, {"\"x\":{\"min\":0.000,\"max\":40.000}"}},
    };
    for (const Row& row : rows) {
        const CliRun r = runCli(std::vector<std::string>{"--definitions", definitions, "--json"} +
                                row.options + std::vector<std::string>{"inspect", row.program});
        EXPECT_EQ(r.status, 0) << r.err;
        for (const std::string& field : row.fields)
            EXPECT_NE(r.out.find(field), std::string::npos) << field << "\n" << r.out;
    }
    // An unknown model is a usage error, exit 2. The message lists the models the definitions
    // hold, and nothing goes to standard output.
    const CliRun unknown =
        runCli({"--definitions", definitions, "--cnc-model", "QX9", "inspect", mill});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_NE(unknown.err.find("QX9 names no CNC model of " + definitions +
                               " (it has \"QM15\", \"QL8\")"),
              std::string::npos)
        << unknown.err;
    EXPECT_EQ(unknown.out, "");
}

TEST_F(Inspect, NamesAFileItCannotReadAndWhy)
{
    struct Row
    {
        std::string path;
        const char* why;
    };
    // A missing file and a folder are each refused with exit 2, in plain text and in JSON, and the
    // reason is given both ways.
    for (const Row& row : {Row{(m_dir / "missing.nc").string(), "no such file"},
                           Row{m_dir.string(), "a folder, not a file"}}) {
        const CliRun text = runCli({"inspect", row.path});
        EXPECT_EQ(text.status, 2);
        EXPECT_EQ(text.err, "lanvoy-cli: " + row.path + ": " + row.why + "\n");
        EXPECT_EQ(text.out, "");
        const CliRun json = runCli({"--json", "inspect", row.path});
        EXPECT_EQ(json.status, 2);
        EXPECT_NE(json.out.find("\"result\":\"failed\""), std::string::npos) << json.out;
        EXPECT_NE(json.out.find(row.why), std::string::npos) << json.out;
    }
}

TEST_F(Inspect, ACancelBeforeTheReadEndsIt)
{
    // A cancelled run exits 130 and prints nothing.
    const CliRun r = runCli({"inspect", write("mill.nc", kMill)}, true);
    EXPECT_EQ(r.status, 130);
    EXPECT_EQ(r.out, "");
}

} // namespace

// Ten lines whose calls and repeats would make 10^12 moves: the read stops
// where the budget runs out, names the line, and exits with 1; --help
// states the limits the model keeps.
TEST_F(Inspect, StopsAProgramThatExpandsPastTheBudgetOnItsLine)
{
    const std::string path = write("nested.nc", "G21 G90 G17 G94 F100\n"
                                                "G91\n"
                                                "M98 P1 L9999\n"
                                                "M30\n"
                                                "O1\n"
                                                "M98 P2 L9999\n"
                                                "M99\n"
                                                "O2\n"
                                                "G81 X1 Z-1 R1 L9999\n"
                                                "M99\n");
    // One run: 5000000 moves take a while under the sanitizers.
    const CliRun json = runCli({"--json", "inspect", path});
    EXPECT_EQ(json.status, 1) << json.err;
    EXPECT_NE(json.out.find("\"stoppedAtLine\":3"), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("{\"line\":3,\"message\":\"calls and repeats expand past 5000000 "
                            "moves: reading stopped here\"}"),
              std::string::npos)
        << json.out;

    // The help must quote the default dialect's own move budget and call depth.
    const std::string help = cli::kUsage;
    const gcode::Dialect limits;
    EXPECT_NE(help.find("most " + std::to_string(limits.expandedMoveBudget) + " moves"),
              std::string::npos);
    EXPECT_NE(help.find("nest at most " + std::to_string(limits.maxCallDepth)),
              std::string::npos);
}

// What a control would refuse is a warning, never a clean exit: a line of
// digits, a number past range, an unclosed comment; no figure is null.
TEST_F(Inspect, NeverPassesWhatIsNoProgramAsClean)
{
    // Ten MiB of digits on one line; a number padded with ten MiB of zeros; a comment that never
    // closes.
    const std::string rows[] = {
        std::string(10 * 1024 * 1024, '7') + "\n",
        "G21 G90 G17\nG0 X1" + std::string(10 * 1024 * 1024, '0') + "\n",
        "G21 G90 G17\nG0 X1.(DEPTH\n",
    };
    for (const std::string& row : rows) {
        const CliRun r = runCli({"--json", "inspect", write("bad.nc", row)});
        EXPECT_EQ(r.status, 1) << r.out.substr(0, 400);
        // No figure may come out as null, even for a program that is no program.
        for (const char* figure : {"\"min\":null", "\"max\":null", "\"rapidLength\":null",
                                   "\"feedLength\":null", "\"estimatedSeconds\":null"})
            EXPECT_EQ(r.out.find(figure), std::string::npos) << r.out.substr(0, 400);
        EXPECT_NE(r.out.find("\"warnings\":[{"), std::string::npos) << r.out.substr(0, 400);
    }
}

// The restart preamble follows the CNC definition: whether its tool change
// stops the spindle; and a start in a frame the model cannot place is named.
TEST_F(Inspect, TheRestartPreambleFollowsTheDefinitionsToolChange)
{
    // Only QM16 says its tool change stops the spindle.
    const std::string definitions = write("RUZEZ_1.cfg", "[MAIN]\nSupports=2\n"
                                                         "[CNCSYS1]\nName=QM15\nType=1\n"
                                                         "Protocol=2001\n"
                                                         "[CNCSYS2]\nName=QM16\nType=2\n"
                                                         "Protocol=2001\n"
                                                         "ToolChangeStopsSpindle=1\n");
    const std::string program = write("tools.nc", "G17 G21 G90 G94 F100\nT1 M06\nS1000 M03\n"
                                                  "T2 M06\nG00 X0 Y0 Z1\nG01 Z-1\nG55\nG01 X5\n"
                                                  "X6\n");
    struct Row {
        const char* model;
        const char* line;
        const char* spindle; // the preamble's spindle line
        bool unsafe;
    };
    const Row rows[] = {{"QM15", "6", "\"code\":\"S1000. M03\"", false},
                        {"QM16", "6", "\"code\":\"M05\"", false},
                        {"QM15", "9", "\"code\":\"S1000. M03\"", true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.model) + " line " + row.line);
        const CliRun r = runCli({"--definitions", definitions, "--cnc-model", row.model, "--json",
                                 "dnc", program, "--from-line", row.line, "--restore",
                                 "--dry-run"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find(row.spindle), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("the work offset changed") != std::string::npos, row.unsafe)
            << r.out;
    }
}
