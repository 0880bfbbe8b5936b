// lanvoy-cli with a plain-text control (protocol 2002) on a pty, played by
// cncsim's plain-text control on a thread of the test: put and get with the
// model's keys, the journal and the version kept, a DNC run the control
// stops for good and its resume, and what ls and rm say.

#include "cli_run.h"

#include "sim_thread.h"
#include "sim/plain_control.h"

#include "dnc_run_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;
using namespace cli_test;

namespace {

// A plain-text model: EIA, LF, 8 bits, no parity, 1 stop bit, XON/XOFF,
// one second of XON time-out and of silence.
const char* const kDefinitions = "[MAIN]\r\nSupports=1\r\n[CNCSYS1]\r\nName=Old Lathe\r\nType=4\r\n"
                                 "Protocol=2002\r\nPlainCode=EIA\r\nPlainLineEnd=LF\r\n"
                                 "PlainParity=N\r\nPlainStopBits=1\r\nPlainLeaderCount=8\r\n"
                                 "PlainXonTimeout=1\r\nPlainSilence=1\r\n";

std::string program(int lines)
{
    std::string text = "%\nO0042\nG17 G21 G90\nT1 M06\nS800 M03\n";
    for (int i = 0; i < lines; ++i)
        text += "G01 X" + std::to_string(i % 50) + ".5 Y-" + std::to_string(i % 9) + " F200\n";
    return text + "M30\n%\n";
}

struct Fixture {
    explicit Fixture(cncsim::PlainControlConfig tweak = {})
        : dir("cli-plain"), store(dir.path() / "store"), pty(platform::PtyMaster::open())
    {
        fs::create_directories(store);
        definitions = (dir.path() / "RUZEZ_1.cfg").string();
        cncsim::writeFile(definitions, std::string(kDefinitions));
        journal = (dir.path() / "journal" / "transfers.tsv").string();
        tweak.line.baud = 38400;
        tweak.line.code = plain::Code::Eia;
        tweak.line.parity = 'n';
        tweak.line.dataBits = 8;
        tweak.line.stopBits = 1;
        tweak.line.lineEnd = plain::LineEnd::Lf;
        control = std::make_unique<cncsim::PlainControl>(store, tweak);
        if (pty)
            thread = std::thread([this] { control->serve(*pty, stop); });
    }
    ~Fixture()
    {
        stop.set();
        if (thread.joinable())
            thread.join();
    }
    std::vector<std::string> cli(std::vector<std::string> args) const
    {
        return std::vector<std::string>{"--serial", pty->slavePath(), "--baud", "38400",
                                        "--journal", journal, "--definitions", definitions,
                                        "--cnc-model", "Old Lathe"} +
               args;
    }

    cncsim::TempDir dir;
    fs::path store;
    std::string definitions;
    std::string journal;
    std::unique_ptr<platform::PtyMaster> pty;
    std::unique_ptr<cncsim::PlainControl> control;
    platform::Event stop;
    std::thread thread;
};

TEST(CliPlain, PutAndGetWithTheModelsKeysJournalAndVersion)
{
    cncsim::PlainControlConfig config;
    config.armedPunch = "O0077.CNC";
    Fixture f(config);
    if (!f.pty)
        GTEST_SKIP() << "no pseudo-terminal pair here";
    const std::string text = program(30);
    const fs::path local = f.dir.path() / "local" / "PART.NC";
    cncsim::writeFile(local, text);
    CliRun r = runCli(f.cli({"put", local.string()}));
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(f.control->programStored().wait(5000));
    EXPECT_EQ(cncsim::readText(f.store / "O0042.CNC") + "\n", text);

    // The control punches when lanvoy-cli says it is ready; the file it
    // replaces is kept as a version.
    const std::string punched = "%\nO0077\nG00 X1. Y2.\nM30\n%";
    cncsim::writeFile(f.store / "O0077.CNC", punched);
    const fs::path into = f.dir.path() / "in";
    cncsim::writeFile(into / "O0077.CNC", std::string("old bytes\n"));
    r = runCli(f.cli({"get", "--to", into.string()}));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(cncsim::readText(into / "O0077.CNC"), punched);
    const CliRun versions =
        runCli({"--journal", f.journal, "versions", (into / "O0077.CNC").string(), "--show", "1"});
    EXPECT_EQ(versions.out, "old bytes\n") << versions.err;

    const std::string journal = cncsim::readText(f.journal);
    EXPECT_EQ(count(journal, "\tOld Lathe\t"), 2u) << journal;
    EXPECT_EQ(count(journal, "\tok"), 2u) << journal;
    EXPECT_NE(journal.find("\tO0077\t"), std::string::npos) << journal;
}

// The control stops the line after 1500 bytes and never takes it up again:
// the run fails at the XON time-out with what left, its record says why,
// and after the operator's reset it resumes behind a restart preamble.
TEST(CliPlain, DncHeldForGoodFailsThenResumes)
{
    cncsim::PlainControlConfig config;
    config.holdAfter = 1500;
    Fixture f(config);
    if (!f.pty)
        GTEST_SKIP() << "no pseudo-terminal pair here";
    const std::string text = program(150);
    const fs::path local = f.dir.path() / "local" / "O0042.NC";
    cncsim::writeFile(local, text);
    CliRun r = runCli(f.cli({"dnc", local.string()}));
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("XON did not come within 1 s"), std::string::npos) << r.err;
    const auto log = cncsys::DncRunLog::besideJournal(f.journal);
    std::string logText = cncsim::readText(log.path());
    EXPECT_NE(logText.find("\tfailed\t"), std::string::npos) << logText;
    EXPECT_NE(logText.find("XON did not come within 1 s"), std::string::npos) << logText;

    const std::uint64_t firstRead = f.control->stats().bytesRead;
    ASSERT_GT(firstRead, 1500u);
    f.control->reset();
    r = runCli(f.cli({"dnc", local.string(), "--resume", "last"}));
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(f.control->programStored().wait(5000));
    const std::string got = cncsim::readText(f.store / "PROGRAM.CNC");
    // The tape of the resumed run: '%', the preamble, the program's last lines.
    EXPECT_EQ(got.rfind("%\n", 0), 0u) << got;
    EXPECT_EQ(got.substr(got.size() - 20), text.substr(text.size() - 21, 20)) << got;
    EXPECT_LT(got.size(), text.size()) << got;
    // Bytes that left the computer are not all read: the line's buffers (here
    // the pseudo-terminal's) held some when the control stopped. The resume
    // goes back the control's read ahead (256 bytes by default) from what
    // left, far enough to send again the first line the control did not
    // read whole. On the tape each line ends in CR LF, behind 20 NULs.
    const std::uint64_t maybeUnrun = firstRead;
    std::size_t lineStart = 0, lines = 0;
    for (;;) {
        const std::size_t end = text.find('\n', lineStart);
        ++lines;
        if (20 + end + lines > maybeUnrun)
            break;
        lineStart = end + 1;
    }
    const std::string unrunLine = text.substr(lineStart, text.find('\n', lineStart) - lineStart);
    EXPECT_NE(got.find(unrunLine), std::string::npos) << unrunLine << "\n" << got;
    logText = cncsim::readText(log.path());
    EXPECT_NE(logText.find("\tcompleted"), std::string::npos) << logText;
}

TEST(CliPlain, ListAndDeleteSayTheControlCannotBeAsked)
{
    for (const char* command : {"ls", "rm"}) {
        std::vector<std::string> args = {"--serial", "/dev/null", "--plain", command};
        if (std::string(command) == "rm")
            args.push_back("O0001");
        const CliRun r = runCli(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("a plain-text control cannot be asked"), std::string::npos)
            << r.err;
    }
}

} // namespace
