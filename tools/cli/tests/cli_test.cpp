// The pieces of lanvoy-cli that decide on their own: local names, options,
// JSON text, result messages, the journal's texts; and the program's --version.

#include "journal.h"
#include "json.h"
#include "options.h"
#include "paths.h"
#include "result_text.h"

#include "platform/process.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace cli;

TEST(LocalName, KeepsOnlyTheLastComponentAndNeverEscapes)
{
    struct Row
    {
        const char* cnc;
        std::optional<std::string> local;
    };
    for (const Row& r :
         {Row{"O1234", "O1234"}, Row{"/prog/O1234", "O1234"}, Row{"prog\\sub\\O7", "O7"},
          Row{"../../etc/passwd", "passwd"}, Row{"C:O5", "O5"}, Row{"..", std::nullopt},
          Row{"prog/..", std::nullopt}, Row{"prog/", std::nullopt}, Row{"", std::nullopt},
          Row{"bad\nname", std::nullopt}, Row{"程序1", "程序1"}})
        EXPECT_EQ(cncsys::localNameFor(r.cnc), r.local) << '"' << r.cnc << '"';
}

namespace {

std::variant<Options, UsageError, HelpWanted, VersionWanted> parse(std::vector<std::string> args)
{
    args.insert(args.begin(), "lanvoy-cli");
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    return parseOptions(static_cast<int>(argv.size()), argv.data());
}

} // namespace

TEST(Options, ValidLinesParse)
{
    const auto parsed =
        parse({"--udp", "192.168.1.10:9000", "--block", "256", "--skip", "put", "a", "b"});
    ASSERT_TRUE(std::holds_alternative<Options>(parsed));
    const Options& o = std::get<Options>(parsed);
    EXPECT_EQ(o.link, LinkKind::Udp);
    EXPECT_EQ(o.address, (std::array<std::uint8_t, 4>{192, 168, 1, 10}));
    EXPECT_EQ(o.port, 9000);
    EXPECT_EQ(o.blockSize, 256);
    EXPECT_EQ(o.overwrite, Overwrite::Never);
    EXPECT_EQ(o.command, "put");
    EXPECT_EQ(o.args, (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(std::holds_alternative<HelpWanted>(parse({"--help"})));
}

TEST(Options, ProjectsAndTheJournal)
{
    const auto parsed =
        parse({"--serial", "/dev/ttyUSB0", "--journal", "/tmp/j.tsv", "--definitions", "d.cfg",
               "receive", "--project", "p.ncp", "--into", "in", "O1", "O2"});
    ASSERT_TRUE(std::holds_alternative<Options>(parsed));
    const Options& o = std::get<Options>(parsed);
    EXPECT_EQ(o.command, "receive");
    EXPECT_EQ(o.project, "p.ncp");
    EXPECT_EQ(o.into, "in");
    EXPECT_EQ(o.definitions, "d.cfg");
    EXPECT_EQ(o.journal, "/tmp/j.tsv");
    EXPECT_FALSE(o.noJournal);
    EXPECT_EQ(o.args, (std::vector<std::string>{"O1", "O2"}));
    const auto quiet = parse(
        {"--udp", "10.0.0.1:9000", "--no-journal", "--cnc-model", "QT40", "send-project", "p.ncp"});
    ASSERT_TRUE(std::holds_alternative<Options>(quiet));
    EXPECT_TRUE(std::get<Options>(quiet).noJournal);
    EXPECT_EQ(std::get<Options>(quiet).cncModel, "QT40");
}

TEST(Options, MistakesAreUsageErrors)
{
    const std::vector<std::vector<std::string>> bad = {
        {"info"},                             // no link
        {"--udp", "10.0.0.1", "info"},        // no port
        {"--udp", "10.0.0.300:9000", "info"}, // not an address
        {"--tcp", "10.0.0.1:0", "info"},      // port 0
        {"--udp", "10.0.0.1:9000"},           // no command
        {"--udp", "10.0.0.1:9000", "format"}, // no such command
        {"--udp", "10.0.0.1:9000", "put"},    // nothing to send
        {"--udp", "10.0.0.1:9000", "--block", "32", "ls"},
        {"--udp", "10.0.0.1:9000", "--frobnicate", "ls"},
        {"--serial", "3", "discover"},               // discovery needs UDP
        {"--udp", "10.0.0.1:9000", "--modem", "ls"}, // the modem needs a serial line
        {"--serial", "3", "--modem", "info"},        // not in the modem protocol
        {"--serial", "3", "--modem", "--area", "300", "ls"},
        {"--udp", "10.0.0.1:9000", "receive", "O1"},                      // no project
        {"--udp", "10.0.0.1:9000", "--project", "p.ncp", "receive"},      // no names
        {"--udp", "10.0.0.1:9000", "--project", "p.ncp", "get", "O1"},    // receive's option
        {"--udp", "10.0.0.1:9000", "--into", "d", "get", "O1"},           // receive's option
        {"--udp", "10.0.0.1:9000", "--to", "d", "send-project", "p.ncp"}, // put's option
        {"--udp", "10.0.0.1:9000", "send-project"},                       // no project file
        {"--udp", "10.0.0.1:9000", "send-project", "a.ncp", "b.ncp"},
        {"--udp", "10.0.0.1:9000", "--no-journal", "--journal", "j", "put", "a"},
        {"--udp", "10.0.0.1:9000", "put", "a", "--journal"}, // no file
    };
    for (const auto& args : bad)
        EXPECT_TRUE(std::holds_alternative<UsageError>(parse(args))) << args.back();
}

TEST(Options, HelpAndVersionWinOverTheRest)
{
    enum Wanted : std::size_t { kUsageError = 1, kHelp = 2, kVersion = 3 }; // variant indexes
    struct Row
    {
        std::vector<std::string> args;
        Wanted wanted;
    };
    for (const Row& r : {Row{{"--version"}, kVersion},
                         Row{{"--udp", "10.0.0.1:9000", "--version", "ls"}, kVersion},
                         Row{{"ls", "--version", "--help"}, kVersion},
                         Row{{"--help", "--version"}, kHelp}, Row{{"--version=1"}, kUsageError}})
        EXPECT_EQ(parse(r.args).index(), r.wanted) << r.args.back();
    EXPECT_NE(std::string(kUsage).find("\n  --version "), std::string::npos);
}

// The program itself: --version is one line on standard output and status 0.
TEST(Program, PrintsItsVersion)
{
    auto cli = platform::ChildProcess::start(LANVOY_CLI_PATH, {"--version"});
    ASSERT_TRUE(cli);
    EXPECT_EQ(cli->readLine(10000), std::optional<std::string>("lanvoy-cli " SUITE_VERSION));
    EXPECT_FALSE(cli->readLine(10000)); // nothing more
    EXPECT_EQ(cli->stop(), 0);
}

TEST(Json, StringsAreEscaped)
{
    EXPECT_EQ(jsonString("a\"b\\c\n\x01"), "\"a\\\"b\\\\c\\n\\u0001\"");
    EXPECT_EQ(JsonObject().text("n", "O1").number("s", 5).boolean("d", false).str(),
              "{\"n\":\"O1\",\"s\":5,\"d\":false}");
}

TEST(ResultText, EveryCodeHasItsOwnMessage)
{
    std::vector<int> codes;
    for (int c = 0x8001; c <= 0x801E; ++c) {
        if (c != 0x8013 && c != 0x8015) // not defined
            codes.push_back(c);
    }
    for (int c = 0x8100; c <= 0x8109; ++c)
        codes.push_back(c);
    for (int c : codes)
        EXPECT_EQ(resultText(c).find("unknown"), std::string::npos) << std::hex << c;
    EXPECT_EQ(resultText(0x10000 | 0x8107), "cancelled"); // only the low 16 bits count
    EXPECT_EQ(resultText(0x8013), "unknown result 0x8013");
}

TEST(Journal, LinkAndResultTexts)
{
    Options o;
    o.address = {192, 168, 0, 100};
    o.port = 6000;
    o.serial = "/dev/ttyUSB0";
    o.baud = 19200;
    for (const auto& [link, text] : {std::pair{LinkKind::Udp, "udp 192.168.0.100:6000"},
                                     std::pair{LinkKind::Tcp, "tcp 192.168.0.100:6000"},
                                     std::pair{LinkKind::Serial, "serial /dev/ttyUSB0 19200"}}) {
        o.link = link;
        EXPECT_EQ(linkText(o), text);
    }
    struct Row
    {
        Outcome outcome;
        const char* why;
        const char* result;
    };
    for (const Row& r : {Row{Outcome::Done, "", "ok"}, Row{Outcome::Skipped, "exists", "skipped"},
                         Row{Outcome::Cancelled, "", "cancelled"},
                         Row{Outcome::Failed, "no answer", "failed: no answer"},
                         Row{Outcome::NotTried, "", "failed: not reached"}}) {
        TransferItem it;
        it.outcome = r.outcome;
        it.why = r.why;
        EXPECT_EQ(journalResult(it), r.result);
    }
}
