// lanvoy-cli's DNC runs that start past the first line, against a simulated
// CNC on a thread of the test: resuming from crafted run logs (damaged
// records, runs of another machine) and the check of every start from a
// line, each refusal also as JSON.

#include "cli_run.h"

#include "sim_thread.h"

#include "dnc_run_log.h"
#include "transfer_journal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace cli_test;

namespace {

// A drilling cycle from line 6 to line 9.
const std::string kProgram = "O3000\r\nG17 G21 G90 G94\r\nT2 M06\r\nS1200 M03\r\n"
                             "G00 X0 Y0 Z5.\r\nG81 X10. Y10. Z-5. R2. F100\r\nX20.\r\nX30.\r\n"
                             "G80\r\nG00 Z50.\r\nM30\r\n";

// Each Fixture owns a fresh temporary folder. The simulated CNC keeps what it takes under store,
// the program is written under local, and the journal path points under journal. The simulated CNC
// is created in the constructor, so link() and cli() give its real port only once construction is
// done.
struct Fixture {
    Fixture() : dir("cli-dnc-runs"), store(dir.path() / "store")
    {
        cncsim::CncConfig config;
        config.root = store;
        // The store folder must exist before the simulated CNC is started on it as its root.
        fs::create_directories(store);
        sim = std::make_unique<cncsim::SimThread>(cncsim::Transport::Udp, config);
        // The path is made absolute and normalised. record() copies this same string into each
        // record's path, so a logged run and the command name one file.
        program = fs::absolute(dir.path() / "local" / "O3000.NC").lexically_normal().string();
        cncsim::writeFile(program, kProgram);
        journal = (dir.path() / "journal" / "transfers.tsv").string();
    }
    std::string link() const { return "udp 127.0.0.1:" + std::to_string(sim->port()); }
    std::vector<std::string> cli(std::vector<std::string> args) const
    {
        // The given arguments go after the UDP address, the journal and a 300 timeout. The vector
        // + operator comes from cli_test.
        return std::vector<std::string>{"--udp", "127.0.0.1:" + std::to_string(sim->port()),
                                        "--journal", journal, "--timeout", "300"} +
               args;
    }
    // What the CNC took; empty when nothing was sent.
    std::string sent() const
    {
        // The simulated CNC writes what channel 1 took into this file. When no run reached it, the
        // file is absent and sent() returns empty, which every refusal compares against.
        const fs::path file = store / "dnc-channel-1.txt";
        return fs::exists(file) ? cncsim::readText(file) : std::string();
    }
    // A record of a run of the program, as a run writes it but for the
    // fields given.
    cncsys::DncRunRecord record(const std::string& run, const std::string& link,
                                std::uint64_t acknowledged) const
    {
        // The program's real checksum and line count are filled in, with 11 being the CRLF lines
        // of kProgram. The start line is 1 and the result is "failed", so a record is unacceptable
        // only through the fields a case changes.
        cncsys::DncRunRecord r;
        r.run = run;
        r.started = r.ended = "2026-12-13 10:00:00";
        r.program = "lanvoy-cli";
        r.link = link;
        r.path = program;
        r.crc32 = cncsys::crc32(kProgram.data(), kProgram.size());
        r.lines = 11;
        r.startLine = 1;
        r.acknowledged = acknowledged;
        r.result = "failed";
        return r;
    }

    cncsim::TempDir dir;
    fs::path store;
    std::unique_ptr<cncsim::SimThread> sim;
    std::string program;
    std::string journal;
};

// The program's lines from `first` (from 1) as the CNC writes them.
std::string linesFrom(int first)
{
    // Each pass steps past one CRLF. For example, first = 7 skips six lines and returns the text
    // from "X20." on, and first = 1 returns the whole program.
    std::size_t at = 0;
    for (int i = 1; i < first; ++i)
        at = kProgram.find("\r\n", at) + 2;
    return kProgram.substr(at);
}

// The one JSON object a refusal prints, with its message.
void expectJsonRefusal(const CliRun& r, const std::string& said)
{
    // rfind("{", 0) == 0 checks that the output starts with the brace. Together with the single
    // newline, this means the refusal is one JSON line and nothing else.
    EXPECT_EQ(count(r.out, "\n"), 1u) << r.out;
    EXPECT_EQ(r.out.rfind("{", 0), 0u) << r.out;
    EXPECT_NE(r.out.find(R"("result":"failed")"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(R"("message":")"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(said), std::string::npos) << r.out;
}

// ---- resuming from the run log -------------------------------------------------------

struct ResumeCase {
    const char* name;
    // The log's records, oldest first, for the fixture's CNC link.
    std::function<std::vector<cncsys::DncRunRecord>(const Fixture&)> records;
    const char* resume;
    std::string said; // on standard error; empty: the run completes
    // For example, a record that acknowledged 9 lines gives 10 here.
    int resumedAt = 0; // the first program line the CNC gets after the preamble
};

// gtest prints a parameter with this, so failure messages show the case's name rather than its
// bytes.
void PrintTo(const ResumeCase& c, std::ostream* out)
{
    *out << c.name;
}

const ResumeCase kResumeCases[] = {
    {"AcknowledgedBeyondEveryCount",
     [](const Fixture& f) {
         // UINT64_MAX exceeds the program's 11 lines; the message quotes it in decimal.
         return std::vector{f.record("cut", f.link(), UINT64_MAX)};
     },
     "last", "acknowledged reads 18446744073709551615, which is not between 0 and 11"},
    {"AcknowledgedBeforeTheStartLine",
     [](const Fixture& f) {
         auto r = f.record("cut", f.link(), 2);
         // With the start line at 5, the lowest acceptable acknowledgement is 4, one before the
         // start, so 2 is refused.
         r.startLine = 5;
         return std::vector{r};
     },
     "last", "acknowledged reads 2, which is not between 4 and 11; nothing was sent"},
    {"CompletedInCapitals",
     [](const Fixture& f) {
         auto r = f.record("cut", f.link(), 11);
         // The result is matched as written: a full acknowledgement in capitals is still refused.
         r.result = "COMPLETED";
         return std::vector{r};
     },
     "cut", "which is none of completed, cancelled and failed"},
    {"AnotherMachinesRunByName",
     [](const Fixture& f) { return std::vector{f.record("other", "udp 127.0.0.1:1", 5)}; },
     "other",
     "the run other went to another CNC, udp 127.0.0.1:1 with no CNC model named, not to this "
     "one"},
    {"OnlyAnotherMachinesRun",
     [](const Fixture& f) { return std::vector{f.record("other", "udp 127.0.0.1:1", 5)}; },
     "last", "; its last run, other, went to udp 127.0.0.1:1 with no CNC model named"},
    {"TheLastRunOnThisMachine",
     [](const Fixture& f) {
         return std::vector{f.record("mine", f.link(), 9), f.record("other", "udp 127.0.0.1:1", 2)};
     },
     "last", "", 10},
};

class CliDncResume : public testing::TestWithParam<ResumeCase> {};

TEST_P(CliDncResume, TakesOnlyAWholeRecordOfThisMachine)
{
    const ResumeCase& c = GetParam();
    Fixture f;
    // The records go into the run log kept beside the fixture's journal, before the command runs.
    const cncsys::DncRunLog log = cncsys::DncRunLog::besideJournal(f.journal);
    for (const cncsys::DncRunRecord& r : c.records(f))
        ASSERT_TRUE(log.append(r));
    const auto args = f.cli({"dnc", f.program, "--resume", c.resume});
    const CliRun r = runCli(args);
    // An empty message means the run must complete.
    if (c.said.empty()) {
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string got = f.sent();
        const std::string rest = linesFrom(c.resumedAt);
        // The preamble may come first, so only the tail of what the CNC took is compared with the
        // program from resumedAt.
        ASSERT_GE(got.size(), rest.size()) << got;
        EXPECT_EQ(got.substr(got.size() - rest.size()), rest) << got;
        // The text from the line before resumedAt must not appear, so that line was not sent again
        // ahead of the rest.
        EXPECT_EQ(got.find(linesFrom(c.resumedAt - 1)), std::string::npos) << got;
        return;
    }
    // Every refusal exits 1, names its reason on standard error and leaves the CNC with nothing.
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    EXPECT_EQ(f.sent(), ""); // nothing sent
    // The same arguments are run again with --json put first. The one JSON object must carry the
    // message and echo the resume argument.
    const CliRun json = runCli(std::vector<std::string>{"--json"} + args);
    EXPECT_EQ(json.status, 1);
    expectJsonRefusal(json, c.said);
    EXPECT_NE(json.out.find(std::string(R"("resume":")") + c.resume + "\""), std::string::npos)
        << json.out;
}

INSTANTIATE_TEST_SUITE_P(Records, CliDncResume, testing::ValuesIn(kResumeCases),
                         [](const testing::TestParamInfo<ResumeCase>& row) {
                             // Each instantiated test is named after its case.
                             return std::string(row.param.name);
                         });

// ---- every start from a line is checked ----------------------------------------------------

struct StartCase {
    const char* name;
    std::vector<std::string> options;
    int status;
    std::string said;    // on standard error (refused) or output (--dry-run)
    // Compared exactly, so an empty string means nothing reached the CNC.
    std::string arrives; // what the CNC takes
};

void PrintTo(const StartCase& c, std::ostream* out)
{
    *out << c.name;
}

const char* const kInsideCycle = "drilling cycle";

const StartCase kStartCases[] = {
    {"PlainFromLineInsideACycle", {"--from-line", "7"}, 1, kInsideCycle, ""},
    {"RestoredInsideACycle", {"--from-line", "7", "--restore"}, 1, kInsideCycle, ""},
    {"DryRunShowsIt", {"--from-line", "7", "--dry-run"}, 0, kInsideCycle, ""},
    {"SentDespiteWarnings", {"--from-line", "7", "--despite-warnings"}, 0, "", linesFrom(7)},
    {"PlainFromASafeLine", {"--from-line", "10"}, 0, "", linesFrom(10)},
};

class CliDncStartLine : public testing::TestWithParam<StartCase> {};

TEST_P(CliDncStartLine, IsCheckedWithOrWithoutRestore)
{
    const StartCase& c = GetParam();
    Fixture f;
    const auto args = f.cli(std::vector<std::string>{"dnc", f.program} + c.options);
    const CliRun r = runCli(args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(f.sent(), c.arrives);
    // A refusal names the cycle and points to --despite-warnings. Its JSON form says "not safe"
    // and lists the same warning.
    if (c.status != 0) {
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("--despite-warnings"), std::string::npos) << r.err;
        const CliRun json = runCli(std::vector<std::string>{"--json"} + args);
        expectJsonRefusal(json, "not safe");
        EXPECT_NE(json.out.find(c.said), std::string::npos) << json.out; // among its warnings
    } else if (!c.said.empty()) {
        // A dry run that warns shows a "warning" row in plain output.
        EXPECT_NE(r.out.find("warning     "), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(c.said), std::string::npos) << r.out;
    }
}

INSTANTIATE_TEST_SUITE_P(Starts, CliDncStartLine, testing::ValuesIn(kStartCases),
                         [](const testing::TestParamInfo<StartCase>& row) {
                             return std::string(row.param.name);
                         });

} // namespace
