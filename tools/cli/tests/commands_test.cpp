// lanvoy-cli's commands against a simulated CNC on a thread of the test,
// over TFFC (UDP, TCP) and the serial-modem protocol (a pty): rmdir, host
// names, the ends of DNC runs in the user's language, what a transfer says
// of each file and on which stream, files named beyond ASCII, the JSON
// of the serial-modem commands, and the progress lines for a program that
// reads them (--progress-json).

#include "cli_run.h"

#include "sim_thread.h"

#include "dnc_run_log.h"
#include "transfer_journal.h"
#include "platform/utf8_path.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace cli_test;
using cncsim::Transport;

namespace cncsim {
// Indexes the names by the enum's value, so their order must follow Transport's: Udp, Tcp, Serial,
// Modem.
void PrintTo(Transport transport, std::ostream* out)
{
    const char* const names[] = {"Udp", "Tcp", "Serial", "Modem"};
    *out << names[static_cast<int>(transport)];
}
} // namespace cncsim

namespace {

// Builds the link words for the simulator. UDP and TCP get the host and the simulator's port,
// serial gets its pty path, and the serial-modem protocol gets that path plus --modem.
std::vector<std::string> linkArgs(const cncsim::SimThread& sim, const std::string& host)
{
    switch (sim.transport()) {
    case Transport::Udp: return {"--udp", host + ":" + std::to_string(sim.port())};
    case Transport::Tcp: return {"--tcp", host + ":" + std::to_string(sim.port())};
    case Transport::Serial: return {"--serial", sim.serialPath()};
    case Transport::Modem: return {"--serial", sim.serialPath(), "--modem"};
    }
    // Reached only for a Transport value outside the four cases.
    return {};
}

std::vector<std::string> linkArgs(const cncsim::SimThread& sim)
{
    // The loopback address is given as a literal, so name resolution plays no part except where a
    // test asks for it.
    return linkArgs(sim, "127.0.0.1");
}

// Owns one simulated CNC for one test. A temporary folder holds the CNC's store and the test's
// local files, and a simulator thread serves that store over the chosen link.
struct Fixture {
    // setUp may change the configuration before the simulator starts. This is the only point where
    // faults, delays and cancels can be given to it.
    explicit Fixture(Transport transport,
                     const std::function<void(cncsim::CncConfig&)>& setUp = {})
        : dir("cli-commands"), store(dir.path() / "store"), local(dir.path() / "local")
    {
        cncsim::CncConfig config;
        config.root = store;
        // area1 is made before the simulator starts, because serial-modem files live in it.
        fs::create_directories(store / "area1");
        if (setUp)
            setUp(config);
        // The simulator is started last, once its store and configuration are complete.
        sim = std::make_unique<cncsim::SimThread>(transport, config);
    }
    // The link, no journal, short waits.
    std::vector<std::string> cli(std::vector<std::string> args) const
    {
        // The link comes first, then the fixed options, then the test's words. No retries and a
        // 300 timeout keep the failing cases short.
        return linkArgs(*sim) + std::vector<std::string>{"--no-journal", "--timeout", "300",
                                                         "--retries", "0"} +
               args;
    }
    // Where a file of the CNC lies in its store.
    fs::path onCnc(const std::string& name) const
    {
        // The name is UTF-8 text, turned into a path through the platform layer so that names
        // beyond ASCII land correctly on any system.
        const fs::path file = platform::pathFromUtf8(name);
        // The serial-modem CNC keeps its files in area1; the TFFC CNC keeps them at the store's
        // root.
        return sim->transport() == Transport::Modem ? store / "area1" / file : store / file;
    }

    // Must stay declared before store and local, since members are initialised in declaration
    // order and both paths are built from it.
    cncsim::TempDir dir;
    fs::path store;
    fs::path local;
    // Held by pointer so it can be made in the constructor body once the configuration is
    // complete.
    std::unique_ptr<cncsim::SimThread> sim;
};

// ---- rmdir -----------------------------------------------------------------------

TEST(CliRmdir, RemovesEmptyFoldersOfTheCnc)
{
    // EMPTY is an empty folder the command may remove. FULL holds a file and NONE does not exist,
    // so both must fail.
    Fixture f(Transport::Udp);
    fs::create_directories(f.store / "EMPTY");
    cncsim::writeFile(f.store / "FULL" / "O1.CNC", std::string("G01\r\n"));

    CliRun r = runCli(f.cli({"rmdir", "EMPTY"}));
    EXPECT_EQ(r.status, 0) << r.err;
    // In text mode each removed folder is reported on one line, and nothing else is printed.
    EXPECT_EQ(r.out, "removed folder EMPTY\n");
    EXPECT_FALSE(fs::exists(f.store / "EMPTY"));

    r = runCli(f.cli({"--json", "rmdir", "FULL", "NONE"}));
    // Any failed name makes the command exit with status 1. In JSON, each failed name gets its own
    // result.
    EXPECT_EQ(r.status, 1);
    // The refused folder keeps its file.
    EXPECT_TRUE(fs::exists(f.store / "FULL" / "O1.CNC"));
    EXPECT_EQ(count(r.out, R"("result":"failed")"), 2u) << r.out;
    // The reason for FULL goes to standard error.
    EXPECT_NE(r.err.find("FULL"), std::string::npos) << r.err;
}

// ---- host names ----------------------------------------------------------------

class CliHostNames : public testing::TestWithParam<Transport> {};

TEST_P(CliHostNames, AreResolvedByTheSystem)
{
    // Only UDP and TCP are instantiated, since serial links have no host.
    Fixture f(GetParam());
    // "localhost" must be resolved by the system before the simulator on the loopback can be
    // reached.
    const CliRun r = runCli(linkArgs(*f.sim, "localhost") + std::vector<std::string>{"info"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The simulator reports its name as CNCSIM, which shows the info exchange went through.
    EXPECT_NE(r.out.find("name     CNCSIM\n"), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Links, CliHostNames, testing::Values(Transport::Udp, Transport::Tcp),
                         [](const testing::TestParamInfo<Transport>& row) {
                             // Only the two network transports reach here.
                             return row.param == Transport::Udp ? "Udp" : "Tcp";
                         });

// ---- the ends of DNC runs --------------------------------------------------------------

struct DncCase {
    const char* name;
    Transport transport;
    // Each of the three locale fields is null for an unset variable.
    const char* lcAll;    // the locale variables (null: unset)
    const char* lcMessages;
    const char* lang;
    bool userCancels;     // Ctrl+C
    bool cncCancels;      // the CNC's operator, at the second block or line
    // Per the rows: 0 for completion, 130 for a cancel by the user, and 1 for a cancel or silence
    // on the CNC's side.
    int status;
    // The cancel rows end in '\n', so "DNC cancelled" cannot match the start of "DNC cancelled by
    // the CNC".
    std::string said;     // on standard output
    // Defaults to false, so rows without a hang leave it out.
    bool cncHangs = false; // TFFC: the CNC answers nothing from the second block on
};

void PrintTo(const DncCase& c, std::ostream* out)
{
    *out << c.name;
}

// Shared by the completion rows and the JSON test, both of which must see this exact English text.
const char* const kDone = "DNC completed: the whole program has been sent";

// The rows cover both protocols, a cancel by the user or by the CNC, and a silent CNC. They also
// cover the locale order: LC_ALL="C" wins over a Chinese LC_MESSAGES and LANG, while an empty
// LC_ALL passes on so that LC_MESSAGES wins over LANG.
const DncCase kDncCases[] = {
    {"TffcEnglish", Transport::Udp, nullptr, nullptr, "en_US.UTF-8", false, false, 0, kDone},
    {"TffcChinese", Transport::Udp, nullptr, nullptr, "zh_CN.UTF-8", false, false, 0,
     "完成DNC传送!"},
    {"TffcNoLocale", Transport::Udp, nullptr, nullptr, nullptr, false, false, 0, kDone},
    {"TffcLcAllWins", Transport::Udp, "C", "zh_CN.UTF-8", "zh_CN.UTF-8", false, false, 0, kDone},
    {"TffcLcMessagesWins", Transport::Udp, "", "zh_TW.UTF-8", "en_GB.UTF-8", false, false, 0,
     "完成DNC传送!"},
    {"TffcCancelledEnglish", Transport::Udp, nullptr, nullptr, "en_US.UTF-8", true, false, 130,
     "DNC cancelled\n"},
    {"TffcCancelledChinese", Transport::Udp, nullptr, nullptr, "zh_CN.UTF-8", true, false, 130,
     "DNC传送已取消!"},
    {"TffcCncCancelsEnglish", Transport::Udp, nullptr, nullptr, "en_US.UTF-8", false, true, 1,
     "DNC cancelled by the CNC"},
    {"TffcCncCancelsChinese", Transport::Udp, nullptr, nullptr, "zh_CN.UTF-8", false, true, 1,
     "DNC传送被取消!"},
    {"ModemEnglish", Transport::Modem, nullptr, nullptr, "en_US.UTF-8", false, false, 0, kDone},
    {"ModemChinese", Transport::Modem, nullptr, nullptr, "zh_CN.UTF-8", false, false, 0,
     "完成DNC传送!"},
    {"ModemCancelledEnglish", Transport::Modem, nullptr, nullptr, "en_US.UTF-8", true, false, 130,
     "DNC cancelled\n"},
    {"ModemCncCancelsEnglish", Transport::Modem, nullptr, nullptr, "en_US.UTF-8", false, true, 1,
     "DNC cancelled by the CNC"},
    {"TffcCncHangsEnglish", Transport::Udp, nullptr, nullptr, "en_US.UTF-8", false, false, 1,
     "DNC stopped: the CNC did not acknowledge block 2 (lines 70 to 132) after 20 resends\n"
     "acknowledged: 69 lines in 1 blocks",
     true},
    {"TffcCncHangsChinese", Transport::Udp, nullptr, nullptr, "zh_CN.UTF-8", false, false, 1,
     "DNC已停止:第2块(第70至132行)重发20次后CNC仍未确认。", true},
};

class CliDncEndings : public testing::TestWithParam<DncCase> {};

// Runs a 400-line program over DNC in the row's locale. The ending must be the first text on
// standard output and must be repeated on standard error when the run fails. For a silent CNC, the
// error must also name where to start again.
TEST_P(CliDncEndings, AreSaidInTheUsersLanguage)
{
    const DncCase& c = GetParam();
    Fixture f(c.transport, [&](cncsim::CncConfig& config) {
        // A value of 0 turns each behaviour off; 2 makes the CNC cancel or fall silent at its
        // second block or line.
        config.dnc.cancelAfter = c.cncCancels ? 2 : 0;
        config.modem.dncCancelAfter = c.cncCancels ? 2 : 0;
        config.dnc.silentAfter = c.cncHangs ? 2 : 0;
    });
    std::string program;
    // 400 numbered lines give several blocks, so there is a second block for the CNC to cancel or
    // leave unanswered.
    for (int i = 0; i < 400; ++i)
        program += "N" + std::to_string(i) + " G01 X" + std::to_string(i) + ".5\r\n";
    cncsim::writeFile(f.local / "PROG.NC", program);
    // The locale is set before the run so that the program sees it.
    const ScopedEnv lcAll("LC_ALL", c.lcAll);
    const ScopedEnv lcMessages("LC_MESSAGES", c.lcMessages);
    const ScopedEnv lang("LANG", c.lang);

    auto args = f.cli({"dnc", (f.local / "PROG.NC").string()});
    // These words come after the fixture's --timeout 300, so this run relies on the later value
    // being the one used.
    if (c.cncHangs)
        args = args + std::vector<std::string>{"--timeout", "100"}; // 20 resends go quickly
    // With userCancels set, runCli interrupts the program as a Ctrl+C would.
    const CliRun r = runCli(args, c.userCancels);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    // Position 0 means standard output begins with the ending.
    EXPECT_EQ(r.out.find(c.said), 0u) << r.out; // the ending first, then the counts
    // There must be exactly two line ends: the ending's line and the counts after it. The text of
    // the silent rows already holds both.
    EXPECT_EQ(count(r.out, "\n"), 2u) << r.out;
    // Only the first line of the ending is looked for on standard error.
    const std::string ending = c.said.substr(0, c.said.find('\n'));
    if (c.status != 0) {
        EXPECT_NE(r.err.find(ending), std::string::npos) << r.err;
    }
    if (c.cncHangs) { // where to start again: the first line not acknowledged
        EXPECT_NE(r.err.find("--from-line 70 --restore\n"), std::string::npos) << r.err;
    }
    // The ending stands alone, with no translation in parentheses beside it.
    EXPECT_EQ(r.out.find("(the "), std::string::npos) << r.out; // no gloss beside the text
}

INSTANTIATE_TEST_SUITE_P(Runs, CliDncEndings, testing::ValuesIn(kDncCases),
                         [](const testing::TestParamInfo<DncCase>& row) {
                             return std::string(row.param.name);
                         });

// A file with a NUL byte, or with no bytes at all, is refused before anything is sent. Lone
// carriage returns are read as line ends and arrive as CR LF.
TEST(CliDnc, RefusesWhatIsNoTextProgramAndReadsOldLineEnds)
{
    Fixture f(Transport::Udp);
    struct Case {
        const char* name;
        std::string bytes;
        std::string said; // on standard error; empty: the run completes
        // What the CNC's channel file must hold after a completed run.
        std::string arrives;
    };
    // The NUL rows are built with an explicit length, because a literal's NUL would otherwise end
    // the string.
    const Case cases[] = {
        {"NulInALine", std::string("G01 X1\r\nG01 X1\0Y2\r\n", 17),
         "line 2 holds a NUL byte; the file is not a text part program and was not sent", ""},
        {"LineOfNuls", std::string("G01 X1\r\n\0\0\0\r\nM30\r\n", 16), "line 2 holds a NUL byte",
         ""},
        {"Empty", "", "the file is empty; there is nothing to send", ""},
        {"LoneCarriageReturns", "G01 X1\rG01 Y2\rM30\r", "", "G01 X1\r\nG01 Y2\r\nM30\r\n"},
    };
    // The same local file and the same CNC are reused for every case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cncsim::writeFile(f.local / "P.NC", c.bytes);
        // The simulator writes the DNC lines of channel 1 to this file. It is removed first so
        // that a refused run shows by its absence.
        std::filesystem::remove(f.store / "dnc-channel-1.txt");
        const CliRun r = runCli(f.cli({"dnc", (f.local / "P.NC").string()}));
        if (c.said.empty()) {
            EXPECT_EQ(r.status, 0) << r.err;
            // In the lone-CR row, each line arrives ended by CR LF.
            EXPECT_EQ(cncsim::readText(f.store / "dnc-channel-1.txt"), c.arrives);
        } else {
            EXPECT_EQ(r.status, 1);
            // The reason is prefixed by the file's name and ": ".
            EXPECT_NE(r.err.find("P.NC: " + c.said), std::string::npos) << r.err;
            EXPECT_FALSE(std::filesystem::exists(f.store / "dnc-channel-1.txt")); // nothing sent
            // With --json the refusal is the command's one JSON object.
            const CliRun json = runCli(std::vector<std::string>{"--json"} +
                                       f.cli({"dnc", (f.local / "P.NC").string()}));
            EXPECT_EQ(json.status, 1);
            // rfind at position 0 tests that the output starts with the object's "program" field.
            EXPECT_EQ(json.out.rfind(R"({"program":")", 0), 0u) << json.out;
            // A refusal before sending carries code 0, since no CNC answered.
            EXPECT_NE(json.out.find(R"("result":"failed","code":0,"message":")"), std::string::npos)
                << json.out;
            EXPECT_NE(json.out.find(c.said), std::string::npos) << json.out;
            // The whole answer is a single JSON object on one line.
            EXPECT_EQ(count(json.out, "\n"), 1u) << json.out;
        }
    }
}

// A run stopped by a silent CNC is recorded beside the journal. --resume then sends a restart
// preamble followed by exactly the lines the CNC did not take. A completed run, or a changed
// program, is refused.
TEST(CliDncRestart, ARunCutByTheCncResumesFromItsRecordWithNothingTwice)
{
    // The CNC takes two blocks of each run, then hangs: the program needs
    // more than two, its rest after the preamble fewer.
    Fixture f(Transport::Udp, [](cncsim::CncConfig& config) { config.dnc.silentAfter = 3; });
    // The program starts with modal settings, a tool change, spindle and coolant, then has 110
    // motion lines and M30.
    std::string program = "O2000\r\nG17 G21 G90 G94\r\nT4 M06\r\nS900 M03\r\nM08\r\n";
    for (int i = 0; i < 110; ++i)
        program += "N" + std::to_string(i) + " G01 X" + std::to_string(i) + ".5 Y2. F300\r\n";
    program += "M30\r\n";
    cncsim::writeFile(f.local / "O2000.NC", program);
    // The journal lies in the test's folder, and the DNC run log is found beside it.
    const std::string journal = (f.dir.path() / "journal" / "transfers.tsv").string();
    // Works like Fixture::cli but keeps a journal, so each run is recorded and can be resumed.
    auto cli = [&](std::vector<std::string> args) {
        return linkArgs(*f.sim) + std::vector<std::string>{"--journal", journal, "--timeout", "100",
                                                           "--retries", "0"} +
               args;
    };
    const std::string file = (f.local / "O2000.NC").string();

    // The CNC hangs at the third block: the run fails and says where to go on.
    CliRun r = runCli(cli({"dnc", file}));
    // An ASSERT stops the test here, because every later step relies on a failed first run.
    ASSERT_EQ(r.status, 1) << r.out << r.err;
    // The channel file holds only what the CNC acknowledged, so its line ends count the lines
    // taken.
    const std::string took = cncsim::readText(f.store / "dnc-channel-1.txt");
    const std::size_t acknowledged = count(took, "\n");
    ASSERT_GT(acknowledged, 0u);
    // The hint names the line after the last one acknowledged.
    EXPECT_NE(r.err.find("--from-line " + std::to_string(acknowledged + 1) + " --restore\n"),
              std::string::npos)
        << r.err;
    // "last" selects the most recent record in the run log.
    const auto run = cncsys::DncRunLog::besideJournal(journal).find("last");
    ASSERT_TRUE(run);
    EXPECT_EQ(run->acknowledged, acknowledged);
    EXPECT_EQ(run->result, "failed");
    // Named by its start: "2026-12-13 10:31:12" gives "20261213-103112-".
    std::string stamp;
    // Drops '-' and ':' from the start time and turns the space between date and time into '-'.
    // The result is the prefix a run's id must begin with.
    for (const char c : run->started)
        if (c != '-' && c != ':')
            stamp += c == ' ' ? '-' : c;
    EXPECT_EQ(run->run.rfind(stamp + "-", 0), 0u) << run->run << " " << run->started;

    // The same CNC: the rest goes behind the restart preamble.
    const CliRun plan = runCli(cli({"dnc", file, "--resume", "last", "--dry-run"}));
    // --dry-run prints the plan without sending anything.
    ASSERT_EQ(plan.status, 0) << plan.err;
    std::vector<std::string> preamble;
    // Each preamble line is printed after a newline and two spaces, with its code running up to "
    // ;". The code therefore starts three characters after the newline, and trailing spaces are
    // trimmed.
    for (std::size_t at = plan.out.find("\n  "); at != std::string::npos;
         at = plan.out.find("\n  ", at + 1)) {
        const std::size_t code = at + 3;
        preamble.push_back(plan.out.substr(code, plan.out.find(" ;", code) - code));
        while (!preamble.back().empty() && preamble.back().back() == ' ')
            preamble.back().pop_back();
    }
    ASSERT_FALSE(preamble.empty()) << plan.out;
    // The first restored setting is G21.
    EXPECT_EQ(preamble.front(), "G21");
    r = runCli(cli({"dnc", file, "--resume", "last"}));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // The CNC must receive the preamble lines, each ended by CR LF, then the program from the
    // first byte it had not taken.
    std::string expected;
    for (const std::string& line : preamble)
        expected += line + "\r\n";
    expected += program.substr(took.size());
    EXPECT_EQ(cncsim::readText(f.store / "dnc-channel-1.txt"), expected);
    // This holds only if the bytes taken are exactly the start of the program, so nothing is sent
    // twice and nothing is skipped.
    EXPECT_EQ(took + program.substr(took.size()), program); // nothing twice, nothing left out
    const auto resumed = cncsys::DncRunLog::besideJournal(journal).find("last");
    ASSERT_TRUE(resumed);
    // The record keeps the first line sent and the number of preamble lines sent before it.
    EXPECT_EQ(resumed->startLine, acknowledged + 1);
    EXPECT_EQ(resumed->preamble, preamble.size());
    // completed() holds only once the resumed run has reached the end.
    EXPECT_TRUE(resumed->completed());

    // A completed run has nothing to resume; a changed program is refused.
    r = runCli(cli({"dnc", file, "--resume", "last"}));
    // The resumed run is now complete, so resuming "last" again is refused with status 1.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("completed: there is nothing to resume"), std::string::npos) << r.err;
    // Appends a copy of the first, failed record under the id "cut". The program then gains
    // another M30, so the file no longer matches the run the record names.
    cncsys::DncRunRecord broken = *run;
    broken.run = "cut";
    cncsys::DncRunLog::besideJournal(journal).append(broken);
    cncsim::writeFile(f.local / "O2000.NC", program + "M30\r\n");
    r = runCli(cli({"dnc", file, "--resume", "cut"}));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("changed since the run cut"), std::string::npos) << r.err;
}

TEST(CliDncRestart, AnUnsafeStartIsRefusedUnlessConfirmed)
{
    Fixture f(Transport::Udp);
    cncsim::writeFile(f.local / "P.NC",
                      std::string("G17 G21 G90 G94 F100\r\nT1 M06\r\nG91 G01 X1\r\nX1\r\nX1\r\n"));
    const std::string file = (f.local / "P.NC").string();
    CliRun r = runCli(f.cli({"dnc", file, "--from-line", "4", "--restore"}));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("incremental"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--despite-warnings"), std::string::npos) << r.err;
    // The refusal comes before anything reaches the CNC.
    EXPECT_FALSE(std::filesystem::exists(f.store / "dnc-channel-1.txt")); // nothing sent
    r = runCli(f.cli({"dnc", file, "--from-line", "4", "--restore", "--despite-warnings"}));
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string got = cncsim::readText(f.store / "dnc-channel-1.txt");
    EXPECT_NE(got.find("G91\r\nG01\r\nX1\r\nX1\r\n"), std::string::npos) << got;
}

// For both protocols, diff compares the CNC's copy with the local file, and a get that replaces
// the local file first keeps the old bytes as version 1. Over TFFC, a put that replaces the CNC's
// copy keeps that copy too. It keeps nothing when the CNC holds the same bytes or when the
// settings ask for no copy.
TEST(CliCompare, TheCncCopyAgainstTheLocalFileAndTheVersionsAReceiveKeeps)
{
    for (const Transport t : {Transport::Udp, Transport::Modem}) {
        SCOPED_TRACE(t == Transport::Udp ? "TFFC" : "serial-modem");
        Fixture f(t);
        const std::string journal = (f.dir.path() / "journal" / "transfers.tsv").string();
        // The versions live with the journal, so this helper swaps the fixture's --no-journal for
        // the test's journal file.
        auto cli = [&](std::vector<std::string> args) {
            std::vector<std::string> all = f.cli({});
            // f.cli always adds --no-journal, so find never returns the end here.
            all.erase(std::find(all.begin(), all.end(), "--no-journal"));
            return all + std::vector<std::string>{"--journal", journal} + args;
        };
        cncsim::writeFile(f.onCnc("O7.NC"), std::string("G01 X1\r\nG01 X2\r\nM30\r\n"));
        fs::create_directories(f.local);
        const std::string mine = (f.local / "O7.NC").string();
        cncsim::writeFile(mine, std::string("G01 X1\r\nG01 X5\r\nM30\r\n"));

        // The files differ in their second line. The diff gives status 1 and a unified diff whose
        // lines are shown without their CR; the CNC's copy is named "CNC:" followed by its name.
        CliRun r = runCli(cli({"diff", mine}));
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(r.out, "--- CNC:O7.NC\n+++ " + mine + "\n@@ -1,3 +1,3 @@\n G01 X1\n-G01 X2\n"
                         "+G01 X5\n M30\n");
        r = runCli(cli({"diff", mine, "NOPE.NC"}));
        // A CNC file that cannot be had gives status 2, not a difference.
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("NOPE.NC could not be had"), std::string::npos) << r.err;

        // A get that replaces the local file keeps it first.
        r = runCli(cli({"get", "O7.NC", "--to", f.local.string(), "--overwrite"}));
        ASSERT_EQ(r.status, 0) << r.err;
        // After the get both copies match: status 0 and nothing printed.
        r = runCli(cli({"diff", mine}));
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.out, "");
        const std::vector<std::string> local = {"--journal", journal};
        // versions needs no link; the journal alone is enough.
        r = runCli(local + std::vector<std::string>{"versions", mine});
        EXPECT_EQ(r.status, 0) << r.err;
        // There is one version, numbered 1 and marked as received.
        EXPECT_NE(r.out.find("   1  "), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("received"), std::string::npos) << r.out;
        EXPECT_EQ(count(r.out, "\n"), 1u) << r.out;
        r = runCli(local + std::vector<std::string>{"versions", mine, "--show", "1"});
        // --show prints the kept bytes exactly, CR LF included: the local file's X5 from before
        // the get.
        EXPECT_EQ(r.out, "G01 X1\r\nG01 X5\r\nM30\r\n");
        r = runCli(local + std::vector<std::string>{"versions", mine, "--show", "2"});
        // Asking for a version that does not exist gives status 2.
        EXPECT_EQ(r.status, 2);
        // The put steps run only over TFFC.
        if (t != Transport::Udp)
            continue;
        // A put that overwrites the CNC's copy keeps that copy first.
        cncsim::writeFile(f.onCnc("O7.NC"), std::string("G01 X7\r\n"));
        r = runCli(cli({"put", mine, "--overwrite"}));
        ASSERT_EQ(r.status, 0) << r.err;
        r = runCli(local + std::vector<std::string>{"versions", mine, "--show", "2"});
        EXPECT_EQ(r.status, 0) << r.err;
        // Version 2 is the CNC's X7 copy that the put replaced.
        EXPECT_EQ(r.out, "G01 X7\r\n");
        // The CNC holding the same bytes, or settings that ask for no copy:
        // nothing more is kept.
        r = runCli(cli({"put", mine, "--overwrite"}));
        // The CNC now holds the same bytes as the local file, so this put keeps nothing.
        ASSERT_EQ(r.status, 0) << r.err;
        // A settings file with KeepCncCopy=0, named to the program through an environment
        // variable, turns off keeping the CNC's copy.
        const std::string ini = (f.dir.path() / "RUZEZ.ini").string();
        cncsim::writeFile(ini, std::string("[Versions]\r\nKeepCncCopy=0\r\n"));
        const ScopedEnv settings("RUZEZ_INI", ini.c_str());
        cncsim::writeFile(f.onCnc("O7.NC"), std::string("G01 X8\r\n"));
        r = runCli(cli({"put", mine, "--overwrite"}));
        ASSERT_EQ(r.status, 0) << r.err;
        r = runCli(local + std::vector<std::string>{"versions", mine});
        // Still two versions after both later puts.
        EXPECT_EQ(count(r.out, "\n"), 2u) << r.out;
    }
}

// For both protocols: when the old local file cannot be kept as a version, the received bytes go
// beside it under ".received" and the local file stays as it was. Standard error, standard output
// and the journal each say so.
TEST(CliCompare, AReceiveWhoseOldBytesCannotBeKeptWaitsBesideThem)
{
    for (const Transport t : {Transport::Udp, Transport::Modem}) {
        SCOPED_TRACE(t == Transport::Udp ? "TFFC" : "serial-modem");
        Fixture f(t);
        // The store's folder is taken by a file: no version can be kept,
        // as on a full disk.
        fs::create_directories(f.dir.path() / "journal");
        // A plain file where the versions folder would go keeps the folder from being made.
        cncsim::writeFile(f.dir.path() / "journal" / "versions", std::string("x"));
        const std::string journal = (f.dir.path() / "journal" / "transfers.tsv").string();
        std::vector<std::string> args = f.cli({"--journal", journal, "get", "O7.NC", "--to",
                                               f.local.string(), "--overwrite"});
        // The journal words come before the command here, so only --no-journal has to be taken
        // out.
        args.erase(std::find(args.begin(), args.end(), "--no-journal"));
        cncsim::writeFile(f.onCnc("O7.NC"), std::string("G01 X2\r\n"));
        fs::create_directories(f.local);
        const std::string mine = (f.local / "O7.NC").string();
        cncsim::writeFile(mine, std::string("G01 X1\r\n"));

        const CliRun r = runCli(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(cncsim::readText(mine), "G01 X1\r\n"); // never lost
        EXPECT_EQ(cncsim::readText(mine + ".received"), "G01 X2\r\n");
        // Standard error first names the file whose bytes could not be kept, then where the
        // received file went.
        EXPECT_NE(r.err.find("cannot keep the bytes of " + mine), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(mine + " stays as it was and the received file goes to " + mine +
                             ".received"),
                  std::string::npos)
            << r.err;
        // The result line says the file was received beside the old one.
        EXPECT_NE(r.out.find("received beside"), std::string::npos) << r.out;
        // The journal names the file where the bytes went (its fields
        // escaped: a Windows path holds backslashes).
        EXPECT_NE(cncsim::readText(journal).find(cncsys::escapedField(mine + ".received") +
                                                 "\tO7.NC"),
                  std::string::npos);
    }
}

// diff --local: what reaches the terminal of bytes that are no plain text.
struct LocalDiffCase {
    // Also used as the test name, with every character other than a letter or digit turned into
    // '_'.
    const char* what;
    std::string a, b;
    bool cancelled;
    int status;
    std::string out; // expected on standard output, `%A` and `%B` the files' paths
};

void PrintTo(const LocalDiffCase& c, std::ostream* out) { *out << c.what; }

class CliLocalDiff : public testing::TestWithParam<LocalDiffCase> {};

// diff --local compares two local files without a link. Control bytes in a differing line are
// shown escaped, and files with NUL bytes are compared as binary. A Ctrl+C before the work ends
// gives status 130 and no output.
TEST_P(CliLocalDiff, ShowsOnlyWhatCannotActOnTheTerminal)
{
    const LocalDiffCase& c = GetParam();
    cncsim::TempDir dir("cli-local-diff");
    const std::string a = (dir.path() / "A.NC").string(), b = (dir.path() / "B.NC").string();
    cncsim::writeFile(a, c.a);
    cncsim::writeFile(b, c.b);
    // With cancelled set, runCli interrupts the program as a Ctrl+C would.
    const CliRun r = runCli({"diff", "--local", a, b}, c.cancelled);
    EXPECT_EQ(r.status, c.status) << r.err;
    std::string out = c.out;
    // Replaces each placeholder in the expected text with the path of its file.
    for (const auto& [mark, path] : {std::pair{"%A", a}, std::pair{"%B", b}})
        for (std::size_t at; (at = out.find(mark)) != std::string::npos;)
            out.replace(at, 2, path);
    EXPECT_EQ(r.out, out);
}

// The first case adds a line holding a title-setting sequence and a clear-screen sequence. Both
// are shown as \x escapes, so the terminal does not act on them.
INSTANTIATE_TEST_SUITE_P(
    Cases, CliLocalDiff,
    testing::Values(
        LocalDiffCase{"escape sequences of a title and a clear", "G01 X1\r\nM30\r\n",
                      "G01 X1\r\n\x1b]0;pwn\x07\x1b[2J\r\nM30\r\n", false, 1,
                      "--- %A\n+++ %B\n@@ -1,2 +1,3 @@\n G01 X1\n+\\x1b]0;pwn\\x07\\x1b[2J\n"
                      " M30\n"},
        LocalDiffCase{"a binary file", "G01 X1\r\n", std::string("G01\0X1\r\n", 9), false, 1,
                      "Binary files %A and %B differ\n"},
        LocalDiffCase{"binary files alike", std::string("\0\1", 2), std::string("\0\1", 2),
                      false, 0, ""},
        LocalDiffCase{"Ctrl+C first", "G01 X1\r\n", "G01 X2\r\n", true, 130, ""}),
    [](const testing::TestParamInfo<LocalDiffCase>& i) {
        // googletest accepts only letters, digits and underscores in test names.
        std::string name;
        for (const char ch : std::string(i.param.what))
            name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return name;
    });

// Files larger than 64 MB are compared byte for byte rather than line by line.
TEST(CliLocalDiff, FilesPastTheLineBoundAreComparedByTheirBytes)
{
    cncsim::TempDir dir("cli-local-diff-large");
    const fs::path a = dir.path() / "A.NC", b = dir.path() / "B.NC";
    cncsim::writeFile(a, std::string());
    cncsim::writeFile(b, std::string());
    // Sparse: 80 MB of NULs that take no room.
    fs::resize_file(a, 80u << 20);
    // 80u << 20 is 83886080 bytes, or 80 MB. b is one byte longer, so the files differ.
    fs::resize_file(b, (80u << 20) + 1);
    CliRun r = runCli({"diff", "--local", a.string(), b.string()});
    EXPECT_EQ(r.status, 1) << r.err;
    // The message says why no line diff is given.
    EXPECT_EQ(r.out, "Files " + a.string() + " and " + b.string() +
                         " differ (larger than 64 MB: compared by their bytes)\n");
    // The interrupted byte comparison ends with status 130.
    r = runCli({"diff", "--local", a.string(), b.string()}, true);
    EXPECT_EQ(r.status, 130);
    // Both files now have the same size and are all NULs, so they are identical.
    fs::resize_file(b, 80u << 20);
    r = runCli({"diff", "--local", a.string(), b.string()}, true);
    EXPECT_EQ(r.status, 130); // stopped before the first block
    // Run without interruption, the equal files give status 0, and the JSON reports that the
    // comparison was by bytes.
    r = runCli({"--json", "diff", "--local", a.string(), b.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(R"("identical":true,"compared":"bytes")"), std::string::npos) << r.out;
}

// DNC's JSON object starts with result, message and messageId, then the counts: two lines in one
// block on channel 1, followed by seconds.
TEST(CliDncJson, NamesItsFieldsForWhatTheyAre)
{
    Fixture f(Transport::Udp);
    cncsim::writeFile(f.local / "P.NC", std::string("G01 X1\r\nG01 X2\r\n"));
    // An English locale, so that the message is kDone.
    const ScopedEnv lcAll("LC_ALL", "en_US.UTF-8");
    CliRun r = runCli(f.cli({"--json", "dnc", (f.local / "P.NC").string()}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find(R"({"result":"completed","message":")" + std::string(kDone) +
                         R"(","messageId":59396,"lines":2,"blocks":1,"channel":1,"seconds":)"),
              0u)
        << r.out;
    r = runCli(f.cli({"--json", "dnc", (f.local / "P.NC").string()}), true);
    // Ctrl+C gives status 130 and a cancelled result with 0 lines.
    EXPECT_EQ(r.status, 130);
    EXPECT_EQ(r.out.find(R"({"result":"cancelled","message":"DNC cancelled","lines":0,)"), 0u)
        << r.out;
}

// ---- what a transfer says of each file ---------------------------------------------------

struct FileCase {
    // Also used as the test name.
    const char* name;
    Transport transport;
    // True for put, false for get.
    bool sending;
    // Options placed before the command's words.
    std::vector<std::string> options;
};

void PrintTo(const FileCase& c, std::ostream* out)
{
    *out << c.name;
}

// Each protocol in each direction, once with --skip and once with no overwrite option. Both expect
// the clashing file to be kept.
const FileCase kKeptCases[] = {
    {"TffcPutSkip", Transport::Udp, true, {"--skip"}},
    {"TffcPutNoTerminal", Transport::Udp, true, {}},
    {"TffcGetSkip", Transport::Udp, false, {"--skip"}},
    {"TffcGetNoTerminal", Transport::Udp, false, {}},
    {"ModemPutSkip", Transport::Modem, true, {"--skip"}},
    {"ModemPutNoTerminal", Transport::Modem, true, {}},
    {"ModemGetSkip", Transport::Modem, false, {"--skip"}},
    {"ModemGetNoTerminal", Transport::Modem, false, {}},
};

class CliKeptFiles : public testing::TestWithParam<FileCase> {};

// A file kept because it exists where it would go is named as kept, and
// nothing of it moved; the file after it goes.
TEST_P(CliKeptFiles, AreNamedWithNoBytesMoved)
{
    // A.CNC exists at both ends with different bytes, so it clashes; B.CNC has to be moved.
    const FileCase& c = GetParam();
    Fixture f(c.transport);
    const fs::path back = f.dir.path() / "back";
    cncsim::writeFile(f.local / "A.CNC", std::string("G01 X1 NEW\r\n"));
    cncsim::writeFile(f.local / "B.CNC", std::string("G01 X2\r\n"));
    cncsim::writeFile(f.onCnc("A.CNC"), std::string("OLD\r\n"));
    cncsim::writeFile(f.onCnc("B.CNC"), std::string("G01 X2\r\n"));
    // The get target already holds A.CNC with the old bytes.
    cncsim::writeFile(back / "A.CNC", std::string("OLD\r\n"));
    const std::vector<std::string> files =
        c.sending ? std::vector<std::string>{"put", (f.local / "A.CNC").string(),
                                             (f.local / "B.CNC").string()}
                  : std::vector<std::string>{"--to", back.string(), "get", "A.CNC", "B.CNC"};
    // B.CNC was written on the CNC for the get direction; a put must not find it there.
    if (c.sending)
        fs::remove(f.onCnc("B.CNC"));
    // The reason the skip gives, which depends on the direction.
    const std::string why = c.sending ? "the CNC has this file" : "the local file exists";

    CliRun r = runCli(f.cli(c.options + files));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("skipped"), std::string::npos) << r.out;
    // From the word "skipped" to the end of its line, both the name A.CNC and the reason must
    // appear.
    const auto line = r.out.substr(r.out.find("skipped"));
    EXPECT_NE(line.substr(0, line.find('\n')).find("A.CNC"), std::string::npos) << r.out;
    EXPECT_NE(line.substr(0, line.find('\n')).find(why), std::string::npos) << r.out;
    // Only B was moved.
    EXPECT_NE(r.out.find("1 of 2 files"), std::string::npos) << r.out;
    // A's target still holds the old bytes.
    EXPECT_EQ(cncsim::readText(c.sending ? f.onCnc("A.CNC") : back / "A.CNC"), "OLD\r\n");

    // B is removed from its target, so the JSON run sends it again instead of skipping it too.
    if (c.sending)
        fs::remove(f.onCnc("B.CNC"));
    else
        fs::remove(back / "B.CNC");
    r = runCli(f.cli(c.options + std::vector<std::string>{"--json"} + files));
    EXPECT_EQ(r.status, 0) << r.err;
    // The skipped file reports code 33033 and 0 bytes.
    EXPECT_NE(r.out.find(R"("result":"skipped","code":33033,"message":")" + why +
                         R"(","bytes":0})"),
              std::string::npos)
        << r.out;
    // B's 8 bytes are "G01 X2" followed by CR LF.
    EXPECT_NE(r.out.find(R"("result":"done","code":0,"message":"done","bytes":8})"),
              std::string::npos)
        << r.out;
}

INSTANTIATE_TEST_SUITE_P(Transfers, CliKeptFiles, testing::ValuesIn(kKeptCases),
                         [](const testing::TestParamInfo<FileCase>& row) {
                             return std::string(row.param.name);
                         });

// Over TFFC the CNC answers no request and the run times out after 100; over serial-modem the CNC
// refuses writing.
const FileCase kUnreachedCases[] = {
    {"TffcCncFallsSilent", Transport::Udp, true, {"--timeout", "100"}},
    {"ModemCncForbidsWriting", Transport::Modem, true, {}},
};

class CliUnreachedFiles : public testing::TestWithParam<FileCase> {};

// When the first file ends the link, the next is not reached: it is an
// error on standard error only, and nothing of it moved.
TEST_P(CliUnreachedFiles, AreErrorsWithNoBytesMoved)
{
    const FileCase& c = GetParam();
    // forbidCode 20 makes the serial-modem CNC refuse, and dropRequestPercent 100 makes the TFFC
    // CNC drop every request.
    Fixture f(c.transport, [&](cncsim::CncConfig& config) {
        if (c.transport == Transport::Modem)
            config.modem.forbidCode = 20;
        else
            config.faults.dropRequestPercent = 100;
    });
    cncsim::writeFile(f.local / "A.CNC", std::string("G01 X1\r\n"));
    // These bytes must never arrive.
    cncsim::writeFile(f.local / "B.CNC", std::string("G01 X2 NOT SENT\r\n"));
    const std::vector<std::string> files =
        c.options + std::vector<std::string>{"put", (f.local / "A.CNC").string(),
                                             (f.local / "B.CNC").string()};

    CliRun r = runCli(f.cli(files));
    EXPECT_EQ(r.status, 1);
    // Neither file may appear on standard output; only the summary does.
    EXPECT_EQ(r.out.find("A.CNC"), std::string::npos) << r.out; // errors, not results
    EXPECT_EQ(r.out.find("B.CNC"), std::string::npos) << r.out;
    // The summary still counts both files.
    EXPECT_NE(r.out.find("0 of 2 files sent"), std::string::npos) << r.out;
    // Named as they were given, with the system's separator.
    EXPECT_EQ(count(r.err, (fs::path("local") / "A.CNC").string()), 1u) << r.err; // once
    // B is named once, as not sent.
    EXPECT_EQ(count(r.err, (fs::path("local") / "B.CNC: not sent").string()), 1u) << r.err;

    r = runCli(f.cli(std::vector<std::string>{"--json"} + files));
    EXPECT_EQ(r.status, 1);
    // In JSON, B appears as not tried, with no bytes.
    EXPECT_NE(r.out.find(R"("result":"not tried","code":0,"message":"not tried","bytes":0})"),
              std::string::npos)
        << r.out;
}

INSTANTIATE_TEST_SUITE_P(Transfers, CliUnreachedFiles, testing::ValuesIn(kUnreachedCases),
                         [](const testing::TestParamInfo<FileCase>& row) {
                             return std::string(row.param.name);
                         });

// ---- names beyond ASCII -----------------------------------------------------------------

struct NameCase {
    const char* name;
    Transport transport;
};

void PrintTo(const NameCase& c, std::ostream* out)
{
    *out << c.name;
}

const NameCase kNameCases[] = {
    {"Tffc", Transport::Udp},
    {"Modem", Transport::Modem},
};

class CliNames : public testing::TestWithParam<NameCase> {};

// A local file named beyond ASCII goes to the CNC under its name and comes
// back into another folder under it, with the same bytes: the paths are
// UTF-8 text throughout, whatever the system's code page can hold.
TEST_P(CliNames, AFileNamedBeyondAsciiGoesAndComesBack)
{
    const NameCase& c = GetParam();
    Fixture f(c.transport);
    // A name with Chinese characters and a space.
    const std::string name = "程序 1.NC";
    // The path is built as UTF-8 text and turned into a path only through the platform layer.
    const std::string mine = platform::utf8Of(f.local) + "/" + name;
    const std::string back = platform::utf8Of(f.dir.path() / "back");
    // 3000 bytes from randomBytes, so a change anywhere in the transfer shows.
    const std::vector<std::uint8_t> bytes = cncsim::randomBytes(3000, 51);
    cncsim::writeFile(platform::pathFromUtf8(mine), bytes);

    CliRun r = runCli(f.cli({"put", mine}));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // The TFFC store's root, or area1 for the serial-modem protocol.
    const fs::path cncFolder = c.transport == Transport::Modem ? f.store / "area1" : f.store;
    EXPECT_EQ(cncsim::readFile(cncFolder / platform::pathFromUtf8(name)), bytes);

    // Fetched back by its CNC name into another folder.
    r = runCli(f.cli({"--to", back, "get", name}));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // The file must come back with the same bytes under the same name.
    EXPECT_EQ(cncsim::readFile(platform::pathFromUtf8(back + "/" + name)), bytes);
}

INSTANTIATE_TEST_SUITE_P(Transfers, CliNames, testing::ValuesIn(kNameCases),
                         [](const testing::TestParamInfo<NameCase>& row) {
                             return std::string(row.param.name);
                         });

// ---- the serial-modem commands' results ----------------------------------------------

TEST(CliModemCommands, RmGivesItsJsonAndLsItsBound)
{
    // Three files on the serial-modem CNC.
    Fixture f(Transport::Modem);
    for (const char* name : {"O1.CNC", "O2.CNC", "O3.CNC"})
        cncsim::writeFile(f.onCnc(name), std::string("G01\r\n"));

    // A bound of 2 with three entries: two lines are listed, the status is 1, and standard error
    // says the listing of area 1 was cut.
    CliRun r = runCli(f.cli({"--max-entries", "2", "ls"}));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(count(r.out, "\n"), 2u) << r.out;
    EXPECT_NE(r.err.find("the listing of area 1 was cut at 2 entries"), std::string::npos)
        << r.err;
    // A bound equal to the number of entries is not a cut: all three are listed, with status 0.
    r = runCli(f.cli({"--max-entries", "3", "ls"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(count(r.out, "\n"), 3u) << r.out;

    // rm with one existing name and one missing name gives status 1. The output is one JSON array
    // on one line, holding an object per name with its area and result.
    r = runCli(f.cli({"--json", "rm", "O1.CNC", "NONE.CNC"}));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, R"([{"cnc":"O1.CNC","area":1,"result":"done"},)"
                     R"({"cnc":"NONE.CNC","area":1,"result":"failed"}])"
                     "\n");
    // The removed file is gone from the store.
    EXPECT_FALSE(fs::exists(f.onCnc("O1.CNC")));
}

// ---- progress for a program that reads it ---------------------------------------------

// The lines of `err` that are JSON objects, each matched whole against
// `form`; one that is not of the form fails the test.
std::vector<std::smatch> progressLines(const std::string& err, const std::regex& form,
                                       std::vector<std::string>& kept)
{
    // kept is cleared first and filled completely before any match is taken. The matches point
    // into its strings, so it must outlive them and must not change afterwards.
    kept.clear();
    std::istringstream lines(err);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("{", 0) == 0)
            kept.push_back(line);
    std::vector<std::smatch> matched;
    for (const std::string& line : kept) {
        std::smatch m;
        // regex_match requires the whole line to fit the form.
        if (std::regex_match(line, m, form))
            matched.push_back(m);
        else
            ADD_FAILURE() << "not a progress line: " << line;
    }
    return matched;
}

std::uint64_t number(const std::ssub_match& m)
{
    // The captured groups of the integer fields hold digits only, so stoull reads them whole.
    return std::stoull(m.str());
}

// A JSON string's text, for the escapes a file name here can hold.
std::string unescaped(const std::string& json)
{
    std::string text;
    for (std::size_t i = 0; i < json.size(); ++i)
        text += json[i] == '\\' ? json[++i] : json[i];
    return text;
}

struct ProgressCase {
    const char* name;
    Transport transport;
    const char* command; // put, get or diff
};

void PrintTo(const ProgressCase& c, std::ostream* out)
{
    *out << c.name;
}

// diff runs only over TFFC.
const ProgressCase kProgressCases[] = {
    {"TffcPut", Transport::Udp, "put"},     {"TffcGet", Transport::Udp, "get"},
    {"TffcDiff", Transport::Udp, "diff"},   {"ModemPut", Transport::Modem, "put"},
    {"ModemGet", Transport::Modem, "get"},
};

class CliProgressJson : public testing::TestWithParam<ProgressCase> {};

// Each line parses, the counts only grow, each file ends with a line of
// its whole, the last line is the transfer's whole, and lines come at most
// every 250 ms besides those of the files' ends.
TEST_P(CliProgressJson, TransfersSayTheirBytesAsJsonLines)
{
    const ProgressCase& c = GetParam();
    // Replies late enough that a file takes several intervals.
    Fixture f(c.transport, [](cncsim::CncConfig& config) { config.faults.delayMs = 5; });
    const std::string command = c.command;
    // A Chinese name with quotes, which a JSON line escapes; Windows keeps no
    // '"' in a file name, so there it has apostrophes.
#if defined(_WIN32)
    static const char* const kQuotedName = "\xe7\xa8\x8b\xe5\xba\x8f '2'.NC";
#else
    // The name holds double quotes, so its JSON form must escape them.
    static const char* const kQuotedName = "\xe7\xa8\x8b\xe5\xba\x8f \"2\".NC";
#endif
    // At the simulator's delay, the 80000-byte file spans many 250 ms intervals; the 3000-byte
    // file follows it.
    const std::vector<std::pair<std::string, std::size_t>> files = {
        {"A.NC", 80000}, {kQuotedName, 3000}};
    // For diff the list is replaced: there is no --overwrite, and only the first local file is
    // named.
    std::vector<std::string> args = {"--progress-json", "--overwrite"};
    if (command == "diff")
        args = {"--progress-json", "diff", (f.local / files[0].first).string()};
    else if (command == "get")
        args = args + std::vector<std::string>{"--to", f.local.string(), "get"};
    else
        args.push_back("put");
    // The number of files whose end lines must appear.
    const std::size_t ends = command == "diff" ? 1 : files.size(); // the files moved
    for (std::size_t k = 0; k < ends; ++k) {
        const auto& [name, size] = files[k];
        // The bytes the file must hold at both ends.
        const auto bytes = cncsim::randomBytes(size, 7);
        // Names are UTF-8 on every system: paths are made through the platform.
        const std::string local = platform::utf8Of(f.local) + "/" + name;
        cncsim::writeFile(platform::pathFromUtf8(local), bytes);
        // For get and diff, the CNC holds the same bytes.
        if (command != "put")
            cncsim::writeFile(f.onCnc(name), bytes);
        // put takes the local path and get takes the CNC's name; diff's file was named above.
        if (command != "diff")
            args.push_back(command == "put" ? local : name);
    }

    // The length of the run bounds how many interval lines it may print.
    const auto start = std::chrono::steady_clock::now();
    const CliRun r = runCli(f.cli(args));
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // A carriage return would mean a terminal-style line being redrawn.
    EXPECT_EQ(r.err.find('\r'), std::string::npos) << r.err; // no terminal line
    EXPECT_TRUE(wellFormedUtf8(r.err));

    // The groups are: the file's name as a JSON string, the bytes of that file so far, the bytes
    // of the whole transfer so far, and the transfer's total.
    const std::regex form(R"re(\{"progress":\{"file":"((?:[^"\\]|\\.)*)","fileBytes":(\d+),)re"
                          R"re("bytes":(\d+),"total":(\d+)\}\})re");
    std::vector<std::string> lines;
    const auto progress = progressLines(r.err, form, lines);
    ASSERT_FALSE(progress.empty()) << r.err;
    // file indexes the files; fileBefore and before hold the last per-file and overall counts, and
    // whole holds the last total.
    std::size_t file = 0;
    std::uint64_t before = 0, fileBefore = 0, whole = 0;
    for (std::size_t i = 0; i < progress.size(); ++i) {
        const std::smatch& m = progress[i];
        const std::string name = unescaped(m[1].str());
        // A new name means the previous file has finished. Its last line must have given its full
        // size, and the new name must be the next one in order.
        if (name != files[file].first) { // the next file
            ASSERT_LT(file + 1, ends) << lines[i];
            EXPECT_EQ(fileBefore, files[file].second) << "no end line of " << files[file].first;
            ++file;
            fileBefore = 0;
            ASSERT_EQ(name, files[file].first) << lines[i];
        }
        // The counts never go back, per file or overall.
        EXPECT_GE(number(m[2]), fileBefore) << lines[i];
        EXPECT_GE(number(m[3]), before) << lines[i];
        fileBefore = number(m[2]);
        before = number(m[3]);
        whole = number(m[4]);
    }
    // Every file that should move was seen.
    EXPECT_EQ(file + 1, ends);
    std::uint64_t all = 0;
    for (std::size_t k = 0; k < ends; ++k)
        all += files[k].second;
    // The overall count ends at the sum of the sizes: 83000 for put and get, 80000 for diff.
    EXPECT_EQ(before, all) << lines.back();
    // The last file ended with its full size.
    EXPECT_EQ(fileBefore, files[file].second) << lines.back();
    // A total of 0 means unknown, which is allowed only for the serial-modem protocol.
    if (whole != 0)
        EXPECT_EQ(whole, all) << lines.back();
    else
        EXPECT_EQ(c.transport, Transport::Modem); // TFFC knows its total
    // At most one line per 250 ms interval elapsed, plus one per file end, plus one. A 2 s put of
    // two files, for example, allows 2 + 1 + 8 = 11 lines.
    EXPECT_LE(progress.size(), ends + 1 + static_cast<std::size_t>(seconds / 0.25)) << r.err;
    EXPECT_GT(progress.size(), ends) << r.err; // lines while the files move, too
}

INSTANTIATE_TEST_SUITE_P(Transfers, CliProgressJson, testing::ValuesIn(kProgressCases),
                         [](const testing::TestParamInfo<ProgressCase>& row) {
                             return std::string(row.param.name);
                         });

TEST(CliDncProgressJson, SaysTheLinesTheCncTook)
{
    for (const Transport t : {Transport::Udp, Transport::Modem}) {
        SCOPED_TRACE(t == Transport::Udp ? "TFFC" : "serial-modem");
        // A 2 ms reply delay spreads the run over several progress lines.
        Fixture f(t, [](cncsim::CncConfig& config) { config.faults.delayMs = 2; });
        std::string program;
        for (int i = 0; i < 600; ++i)
            program += "N" + std::to_string(i) + " G01 X" + std::to_string(i) + ".5\r\n";
        cncsim::writeFile(f.local / "PROG.NC", program);
        const CliRun r = runCli(f.cli({"--progress-json", "dnc", (f.local / "PROG.NC").string()}));
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        // The rate carries one decimal.
        const std::regex form(R"(\{"progress":\{"line":(\d+),"lines":600,"blocks":(\d+),)"
                              R"("linesPerSecond":(\d+\.\d)\}\})");
        std::vector<std::string> lines;
        const auto progress = progressLines(r.err, form, lines);
        // At least two lines are needed to see the counts grow.
        ASSERT_GE(progress.size(), 2u) << r.err;
        std::uint64_t line = 0, blocks = 0;
        for (const std::smatch& m : progress) {
            EXPECT_GE(number(m[1]), line) << r.err;
            EXPECT_GE(number(m[2]), blocks) << r.err;
            line = number(m[1]);
            blocks = number(m[2]);
        }
        // The last line reports every line as taken.
        EXPECT_EQ(line, 600u) << lines.back();
        // Only TFFC sends in blocks; the serial-modem run reports 0 blocks.
        EXPECT_EQ(blocks > 0, t == Transport::Udp) << lines.back();
        // number() stops at the '.', so "12.5" reads as 12. The check therefore needs a final rate
        // of at least 1.0 lines/s.
        EXPECT_GT(number(progress.back()[3]), 0u) << lines.back();
    }
}

} // namespace
