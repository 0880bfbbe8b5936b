// The pieces of lanvoy-cli that decide on their own: local names, options,
// JSON text, texts made safe to show, result messages, the journal's texts,
// the language of the DNC endings, progress lines; and the program's
// --version.

#include "cli_run.h"
#include "dnc_command.h"
#include "journal.h"
#include "json.h"
#include "options.h"
#include "paths.h"
#include "reporter.h"
#include "result_text.h"
#include "shown_text.h"

#include "platform/process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

using namespace cli;

// localNameFor keeps only what follows the last '/', '\\' or drive colon, so "../../etc/passwd"
// gives "passwd" and "C:O5" gives "O5". A name whose last part is empty or "..", or that holds a
// line break, gives no local name at all. Names beyond ASCII pass unchanged.
TEST(LocalName, KeepsOnlyTheLastComponentAndNeverEscapes)
{
    struct Row
    {
        // The name as the CNC gives it.
        const char* cnc;
        // The expected local name, or nullopt where the name must be refused.
        std::optional<std::string> local;
    };
    // The loop has no row names of its own, so the quoted CNC name streamed after the check tells
    // which row failed.
    for (const Row& r :
         {Row{"O1234", "O1234"}, Row{"/prog/O1234", "O1234"}, Row{"prog\\sub\\O7", "O7"},
          Row{"../../etc/passwd", "passwd"}, Row{"C:O5", "O5"}, Row{"..", std::nullopt},
          Row{"prog/..", std::nullopt}, Row{"prog/", std::nullopt}, Row{"", std::nullopt},
          Row{"bad\nname", std::nullopt}, Row{"程序1", "程序1"}})
        EXPECT_EQ(cncsys::localNameFor(r.cnc), r.local) << '"' << r.cnc << '"';
}

namespace {

// Calls parseOptions with an argv built as a process gets one, so each case reads as the words a
// user types. args is a by-value copy local to this function, so the char pointers taken from it
// stay valid for the whole call.
std::variant<Options, UsageError, HelpWanted, VersionWanted> parse(std::vector<std::string> args)
{
    // Puts a program name in front, as a process's argv has one, so all of the test's words are
    // arguments after it.
    args.insert(args.begin(), "lanvoy-cli");
    std::vector<char*> argv;
    // std::string::data is non-const since C++17, which gives the char* parseOptions takes without
    // a cast.
    for (auto& a : args)
        argv.push_back(a.data());
    // The result is one of four alternatives: parsed options, a usage error with a message, a
    // request for help, or a request for the version.
    return parseOptions(static_cast<int>(argv.size()), argv.data());
}

} // namespace

// Parses one full command line. A UDP address with a port splits into four address bytes and a
// number, and --skip sets the overwrite rule to Never. The first free word is the command and
// every word after it an argument.
TEST(Options, ValidLinesParse)
{
    const auto parsed =
        parse({"--udp", "192.168.1.10:9000", "--block", "256", "--skip", "put", "a", "b"});
    ASSERT_TRUE(std::holds_alternative<Options>(parsed));
    const Options& o = std::get<Options>(parsed);
    EXPECT_EQ(o.link, LinkKind::Udp);
    // The bytes keep the order in which they are written, first octet first.
    EXPECT_EQ(o.address, (std::array<std::uint8_t, 4>{192, 168, 1, 10}));
    EXPECT_EQ(o.port, 9000);
    EXPECT_EQ(o.blockSize, 256);
    EXPECT_EQ(o.overwrite, Overwrite::Never);
    EXPECT_EQ(o.command, "put");
    EXPECT_EQ(o.args, (std::vector<std::string>{"a", "b"}));
    // --help alone is accepted, though it names neither a link nor a command.
    EXPECT_TRUE(std::holds_alternative<HelpWanted>(parse({"--help"})));
}

// Options given after the command word, here --project and --into, are still read as options, and
// only the remaining free words become arguments. A second line checks --no-journal and
// --cnc-model.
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
    // Naming a journal file leaves noJournal off.
    EXPECT_FALSE(o.noJournal);
    EXPECT_EQ(o.args, (std::vector<std::string>{"O1", "O2"}));
    const auto quiet =
        parse({"--udp", "10.0.0.1:9000", "--no-journal", "--cnc-model", "QT40", "put", "a.CNC"});
    ASSERT_TRUE(std::holds_alternative<Options>(quiet));
    EXPECT_TRUE(std::get<Options>(quiet).noJournal);
    EXPECT_EQ(std::get<Options>(quiet).cncModel, "QT40");
}

TEST(Options, MistakesAreUsageErrors)
{
    // Each line must fail as a usage error for one of these reasons: a link is missing or
    // malformed; a command is missing, unknown or lacks what it needs; or an option comes with a
    // link or command it does not belong to. The rows without a comment give a block size of 32,
    // an unknown option, an area of 300, a second project file, and both journal options together.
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
        {"--udp", "10.0.0.1:9000", "--progress-json", "ls"}, // no progress to give
    };
    // args.back() in the message names the failing line by its last word. Several lines end in the
    // same word, so this narrows the row down rather than naming it.
    for (const auto& args : bad)
        EXPECT_TRUE(std::holds_alternative<UsageError>(parse(args))) << args.back();
}

// --version wins wherever it stands, including after a link and a command. Between --help and
// --version, the one given first wins. --version=1 is refused, because the option takes no value.
TEST(Options, HelpAndVersionWinOverTheRest)
{
    // These values are compared with index(), so they must match the order of parse's variant:
    // Options, UsageError, HelpWanted, VersionWanted. Options would be index 0.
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
    // The usage text must carry --version on its own option line, two spaces in from the margin
    // and followed by a space.
    EXPECT_NE(std::string(kUsage).find("\n  --version "), std::string::npos);
}

// The program itself: --version is one line on standard output and status 0.
TEST(Program, PrintsItsVersion)
{
    // LANVOY_CLI_PATH and SUITE_VERSION come from the build. The expected line joins "lanvoy-cli "
    // with the version string literal at compile time.
    auto cli = platform::ChildProcess::start(LANVOY_CLI_PATH, {"--version"});
    ASSERT_TRUE(cli);
    // readLine waits at most the given bound and gives nullopt when no line comes, so a hung
    // program fails the test instead of stalling it.
    EXPECT_EQ(cli->readLine(10000), std::optional<std::string>("lanvoy-cli " SUITE_VERSION));
    EXPECT_FALSE(cli->readLine(10000)); // nothing more
    // stop returns the program's exit status.
    EXPECT_EQ(cli->stop(), 0);
}

// A damaged count in the definitions is named once on standard error, and
// the command goes on with what the file holds.
TEST(Program, NamesADamagedDefinitionCountOnce)
{
#if defined(_WIN32)
    // GTEST_SKIP returns from the test body, so on Windows the POSIX shell below is never started.
    GTEST_SKIP() << "joining standard error to the output needs a POSIX shell here";
#endif
    namespace fs = std::filesystem;
    // The process id in the folder name keeps concurrent runs of the test binary from sharing
    // files.
    const fs::path dir = fs::temp_directory_path() / ("cli-count-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string cfg = (dir / "RUZEZ_1.cfg").string();
    // The [MAIN] Supports count is the largest 32-bit signed value, while the file defines a
    // single system section. The count cannot be honoured, so it has to be reported.
    std::ofstream(cfg) << "[MAIN]\nSupports=2147483647\n[CNCSYS1]\nName=QZ99\nType=1\n"
                          "Protocol=2001\n";
    // sh runs the program with "$0" set to its path and "$@" to the remaining words. 2>&1 joins
    // standard error to the output that readLine sees. exec makes the program replace the shell,
    // so stop returns the program's own status.
    auto cli = platform::ChildProcess::start(
        "/bin/sh", {"-c", "exec \"$0\" \"$@\" 2>&1", LANVOY_CLI_PATH, "--definitions", cfg,
                    "new-project", "--cnc-model", "QZ99", (dir / "Made.ncp").string()});
    ASSERT_TRUE(cli);
    std::string shown;
    // Reads until the program closes its output or no line arrives within the bound.
    while (const auto line = cli->readLine(60000))
        shown += *line + "\n";
    // Status 0 shows the command went on with the rest of the file after the warning.
    EXPECT_EQ(cli->stop(), 0) << shown;
    // The folder is removed before the checks. Those are EXPECTs, which do not return, so it goes
    // whether they pass or fail.
    fs::remove_all(dir);
    // The full prefix (program name, file and key) must occur exactly once: the damaged count is
    // named a single time, not at each use.
    EXPECT_EQ(cli_test::count(shown, "lanvoy-cli: warning: " + cfg + ": [MAIN] Supports: "), 1u)
        << shown;
    // No other warning may appear anywhere in the output.
    EXPECT_EQ(cli_test::count(shown, "warning"), 1u) << shown;
}

TEST(Json, StringsAreEscaped)
{
    EXPECT_EQ(jsonString("a\"b\\c\n\x01"), "\"a\\\"b\\\\c\\n\\u0001\"");
    // Fields come out in the order added, with no spaces. Texts are quoted, numbers bare, and
    // booleans written as true or false.
    EXPECT_EQ(JsonObject().text("n", "O1").number("s", 5).boolean("d", false).str(),
              "{\"n\":\"O1\",\"s\":5,\"d\":false}");
}

// Collects every code in the ranges 0x8001 to 0x801E and 0x8100 to 0x8109, less two. Each must get
// a message other than the fallback for unknown codes.
TEST(ResultText, EveryCodeHasItsOwnMessage)
{
    std::vector<int> codes;
    for (int c = 0x8001; c <= 0x801E; ++c) {
        // Two codes inside the first range are left out; the last check shows one of them takes
        // the fallback text.
        if (c != 0x8013 && c != 0x8015) // not defined
            codes.push_back(c);
    }
    for (int c = 0x8100; c <= 0x8109; ++c)
        codes.push_back(c);
    for (int c : codes)
        EXPECT_EQ(resultText(c).find("unknown"), std::string::npos) << std::hex << c;
    // 0x10000 | 0x8107 is 0x18107. resultText drops the bits above the low sixteen, leaving
    // 0x8107, whose message is "cancelled".
    EXPECT_EQ(resultText(0x10000 | 0x8107), "cancelled"); // only the low 16 bits count
    // An unknown code is named in hex after "unknown result ".
    EXPECT_EQ(resultText(0x8013), "unknown result 0x8013");
}

// linkText gives the journal's description of the link, and journalResult gives the result column
// for one transfer item.
TEST(Journal, LinkAndResultTexts)
{
    // The fields of all three links are set in one Options, so each link's text is seen to read
    // only its own fields.
    Options o;
    o.address = {192, 168, 0, 100};
    o.port = 6000;
    o.serial = "/dev/ttyUSB0";
    o.baud = 19200;
    // Network links read as kind, address and port; the serial link reads as device then baud
    // rate.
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
    // Done reads "ok" and Skipped reads plain "skipped", both dropping the reason. Failed appends
    // its reason after "failed: ". NotTried counts as a failure with the fixed reason "not
    // reached".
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

// ---- options that contradict each other ---------------------------------------

struct OptionRow {
    // Also used as the test name's suffix, so it may hold only letters, digits and underscores.
    const char* name;
    // The words after the program name.
    std::vector<std::string> args;
};

// Lets googletest print a failing row by its name instead of dumping the struct's bytes.
void PrintTo(const OptionRow& row, std::ostream* out)
{
    *out << row.name;
}

// Each row gives options that may parse on their own but contradict each other, or the link or
// command they come with. Also included are malformed hosts, a rapid rate of zero, and inspect
// lines with the wrong number of files or with a link.
const OptionRow kContradictions[] = {
    {"UdpAndTcp", {"--udp", "10.0.0.1:9000", "--tcp", "10.0.0.1:9000", "info"}},
    {"TcpAndSerial", {"--tcp", "10.0.0.1:9000", "--serial", "3", "info"}},
    {"UdpTwice", {"--udp", "10.0.0.1:9000", "--udp", "10.0.0.2:9000", "info"}},
    {"BaudOverUdp", {"--udp", "10.0.0.1:9000", "--baud", "9600", "info"}},
    {"BaudOverTcp", {"--tcp", "10.0.0.1:9000", "--baud", "9600", "ls"}},
    {"LocalPortOverTcp", {"--tcp", "10.0.0.1:9000", "--local-port", "7000", "ls"}},
    {"LocalPortOverSerial", {"--serial", "3", "--local-port", "7000", "ls"}},
    {"OverwriteAndSkip", {"--udp", "10.0.0.1:9000", "--overwrite", "--skip", "put", "a"}},
    {"AreaWithoutModem", {"--udp", "10.0.0.1:9000", "--area", "2", "ls"}},
    {"AreaOverTffcSerial", {"--serial", "3", "--area", "2", "put", "a"}},
    {"NodeOverModem", {"--serial", "3", "--modem", "--node", "5", "ls"}},
    {"BlockOverModem", {"--serial", "3", "--modem", "--block", "128", "put", "a"}},
    {"ChannelOverModem", {"--serial", "3", "--modem", "--channel", "2", "dnc", "p"}},
    {"ChannelWithoutDnc", {"--udp", "10.0.0.1:9000", "--channel", "2", "put", "a"}},
    {"FromLineWithoutDnc", {"--udp", "10.0.0.1:9000", "--from-line", "5", "ls"}},
    {"FilterWithoutDiscover", {"--udp", "10.0.0.1:9000", "--filter", "MILL", "ls"}},
    {"MaxEntriesWithoutLs", {"--udp", "10.0.0.1:9000", "--max-entries", "5", "get", "a"}},
    {"ToWithLs", {"--udp", "10.0.0.1:9000", "--to", "d", "ls"}},
    {"CncModelWithAProject", {"--udp", "10.0.0.1:9000", "--cnc-model", "QT40", "send-project",
                              "p.ncp"}},
    {"RmdirOverModem", {"--serial", "3", "--modem", "rmdir", "D"}},
    {"RmdirWithoutNames", {"--udp", "10.0.0.1:9000", "rmdir"}},
    {"HostWithSpaces", {"--udp", "my cnc:9000", "info"}},
    {"NumbersThatAreNoAddress", {"--udp", "10.0.0.300:9000", "info"}},
    {"InspectWithoutAFile", {"inspect"}},
    {"InspectTwoFiles", {"inspect", "a.nc", "b.nc"}},
    {"InspectOverALink", {"--udp", "10.0.0.1:9000", "inspect", "a.nc"}},
    {"InspectWithATransfersOption", {"--no-journal", "inspect", "a.nc"}},
    {"RapidRateWithoutInspect", {"--udp", "10.0.0.1:9000", "--rapid-rate", "5000", "ls"}},
    {"RapidRateZero", {"--rapid-rate", "0", "inspect", "a.nc"}},
};

class CliContradictions : public testing::TestWithParam<OptionRow> {};

// Each row is checked twice. The parser must return a usage error with a reason, and the built
// program, run with the same words, must exit with status 2.
TEST_P(CliContradictions, AreUsageErrors)
{
    const auto parsed = parse(GetParam().args);
    ASSERT_TRUE(std::holds_alternative<UsageError>(parsed));
    // An empty message would give the user no reason for the refusal.
    EXPECT_NE(std::get<UsageError>(parsed).message, "");
    // The program says so with the usage status.
    EXPECT_EQ(cli_test::runCli(GetParam().args).status, 2);
}

// Names each instance after its row, for example
// Options/CliContradictions.AreUsageErrors/UdpAndTcp.
INSTANTIATE_TEST_SUITE_P(Options, CliContradictions, testing::ValuesIn(kContradictions),
                         [](const testing::TestParamInfo<OptionRow>& row) {
                             return std::string(row.param.name);
                         });

// These are the counterparts of the contradictions, and each must parse. They include each option
// with the link or command it belongs to, two folder names for rmdir, and a host name with dots, a
// hyphen and an underscore.
const OptionRow kAgreements[] = {
    {"BaudOverSerial", {"--serial", "3", "--baud", "9600", "info"}},
    {"LocalPortOverUdp", {"--udp", "10.0.0.1:9000", "--local-port", "7000", "ls"}},
    {"AreaOverModem", {"--serial", "3", "--modem", "--area", "2", "dnc", "p"}},
    {"MaxEntriesWithLs", {"--udp", "10.0.0.1:9000", "--max-entries", "5", "ls"}},
    {"Rmdir", {"--tcp", "10.0.0.1:9000", "rmdir", "D1", "D2"}},
    {"HostName", {"--udp", "cnc-7.shop_floor.example:9000", "info"}},
    {"Inspect", {"--json", "--definitions", "d.cfg", "--cnc-model", "QT40", "--rapid-rate",
                 "24000", "inspect", "a.nc"}},
};

class CliAgreements : public testing::TestWithParam<OptionRow> {};

TEST_P(CliAgreements, Parse)
{
    const auto parsed = parse(GetParam().args);
    // The message shows the parser's reason when the row is refused.
    ASSERT_TRUE(std::holds_alternative<Options>(parsed))
        << std::get<UsageError>(parsed).message;
}

INSTANTIATE_TEST_SUITE_P(Options, CliAgreements, testing::ValuesIn(kAgreements),
                         [](const testing::TestParamInfo<OptionRow>& row) {
                             return std::string(row.param.name);
                         });

// A host that is not a dotted address is kept as text in host for the resolver, and address is not
// set from it. A dotted address fills address and leaves host empty.
TEST(CliOptions, AHostNameIsKeptForTheResolverAnAddressIsTakenAsItIs)
{
    // Not const, because the second line is parsed into the same variable.
    auto parsed = parse({"--tcp", "cnc7:9000", "info"});
    ASSERT_TRUE(std::holds_alternative<Options>(parsed));
    EXPECT_EQ(std::get<Options>(parsed).host, "cnc7");
    EXPECT_EQ(std::get<Options>(parsed).port, 9000);
    parsed = parse({"--tcp", "10.1.2.3:9000", "info"});
    ASSERT_TRUE(std::holds_alternative<Options>(parsed));
    EXPECT_EQ(std::get<Options>(parsed).host, "");
    EXPECT_EQ(std::get<Options>(parsed).address, (std::array<std::uint8_t, 4>{10, 1, 2, 3}));
}

// ---- texts from a CNC, made safe ----------------------------------------------

struct TextRow {
    // Also used as the test name's suffix.
    const char* name;
    // The text as received from the CNC; it may not be valid UTF-8.
    std::string bytes;
    // What shownText must give for a terminal.
    std::string shown;
    std::string json; // the field "t"
};

void PrintTo(const TextRow& row, std::ostream* out)
{
    *out << row.name;
}

const TextRow kTexts[] = {
    {"Plain", "O0001.CNC", "O0001.CNC", R"("t":"O0001.CNC")"},
    {"Escape", "\x1b[31mRED", "\\x1b[31mRED", R"("t":"\u001b[31mRED")"},
    {"Bell", "\x07", "\\x07", R"("t":"\u0007")"},
    {"Delete", "A\x7f", "A\\x7f", R"("t":"A\u007f")"},
    {"LineBreaks", "A\r\nB\tC", "A\\r\\nB\\tC", R"("t":"A\r\nB\tC")"},
    {"Backslash", "C:\\prog", "C:\\\\prog", R"("t":"C:\\prog")"},
    {"Quote", "a\"b", "a\"b", R"("t":"a\"b")"},
    {"C1Csi", "\xc2\x9b" "31m", "\\u{009b}31m", R"("t":"\u009b31m")"},
    {"LineSeparator", "A\xe2\x80\xa8" "B", "A\\u{2028}B", R"("t":"A\u2028B")"},
    {"RightToLeftOverride", "\xe2\x80\xae" "gpj.exe", "\\u{202e}gpj.exe",
     "\"t\":\"\xe2\x80\xae" "gpj.exe\""},
    {"LoneByte", "\xff", "\\xff", "\"t\":\"\xef\xbf\xbd\",\"tHex\":\"ff\""},
    {"Overlong", "\xc0\xaf", "\\xc0\\xaf",
     "\"t\":\"\xef\xbf\xbd\xef\xbf\xbd\",\"tHex\":\"c0af\""},
    {"Surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80",
     "\"t\":\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\",\"tHex\":\"eda080\""},
    {"CutShort", "A\xe7\xa8", "A\\xe7\\xa8",
     "\"t\":\"A\xef\xbf\xbd\xef\xbf\xbd\",\"tHex\":\"41e7a8\""},
    {"Chinese", "程序", "程序", R"("t":"程序")"},
    {"FourBytes", "\xf0\x9f\x94\xa7", "\xf0\x9f\x94\xa7", "\"t\":\"\xf0\x9f\x94\xa7\""},
};

class CliTexts : public testing::TestWithParam<TextRow> {};

// Each text gets three checks: the terminal form, the exact JSON field, and that the JSON stays
// well-formed UTF-8 even when the input is not.
TEST_P(CliTexts, AreShownEscapedAndGivenExactlyInJson)
{
    const TextRow& r = GetParam();
    EXPECT_EQ(shownText(r.bytes), r.shown);
    // str() gives the whole object, so the expected field is wrapped in braces before comparing.
    const std::string json = JsonObject().text("t", r.bytes).str();
    EXPECT_EQ(json, "{" + r.json + "}");
    EXPECT_TRUE(cli_test::wellFormedUtf8(json));
}

INSTANTIATE_TEST_SUITE_P(Texts, CliTexts, testing::ValuesIn(kTexts),
                         [](const testing::TestParamInfo<TextRow>& row) {
                             return std::string(row.param.name);
                         });

// ---- the user's language ------------------------------------------------------

struct LocaleRow {
    const char* name;
    // A null value leaves the variable unset; an empty string sets it to empty.
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    Language language;
};

void PrintTo(const LocaleRow& row, std::ostream* out)
{
    *out << row.name;
}

// LC_ALL is read before LC_MESSAGES, and LC_MESSAGES before LANG; an empty value is passed over. A
// zh language code gives Chinese whatever the country or encoding. za_CN, C.UTF-8 and no locale at
// all give English.
const LocaleRow kLocales[] = {
    {"Unset", nullptr, nullptr, nullptr, Language::English},
    {"LangChinese", nullptr, nullptr, "zh_CN.UTF-8", Language::Chinese},
    {"LangTaiwan", nullptr, nullptr, "zh_TW.Big5", Language::Chinese},
    {"LangBareZh", nullptr, nullptr, "zh", Language::Chinese},
    {"LangEnglish", nullptr, nullptr, "en_US.UTF-8", Language::English},
    {"LangZhuang", nullptr, nullptr, "za_CN.UTF-8", Language::English},
    {"LangC", nullptr, nullptr, "C.UTF-8", Language::English},
    {"LcAllOverLang", "en_US.UTF-8", nullptr, "zh_CN.UTF-8", Language::English},
    {"LcAllChinese", "zh_CN.UTF-8", "en_US.UTF-8", "en_US.UTF-8", Language::Chinese},
    {"LcMessagesOverLang", nullptr, "zh_HK.UTF-8", "en_US.UTF-8", Language::Chinese},
    {"EmptyLcAllPassesOn", "", nullptr, "zh_CN.UTF-8", Language::Chinese},
};

class CliLanguage : public testing::TestWithParam<LocaleRow> {};

TEST_P(CliLanguage, FollowsTheLocale)
{
    const LocaleRow& r = GetParam();
    // All three variables are set for the test body before userLanguage is asked, so each row sees
    // exactly its own environment.
    const cli_test::ScopedEnv lcAll("LC_ALL", r.lcAll);
    const cli_test::ScopedEnv lcMessages("LC_MESSAGES", r.lcMessages);
    const cli_test::ScopedEnv lang("LANG", r.lang);
    // All rows run in one process, so the answer must follow the environment as it is set now.
    EXPECT_EQ(userLanguage(), r.language);
}

INSTANTIATE_TEST_SUITE_P(Locales, CliLanguage, testing::ValuesIn(kLocales),
                         [](const testing::TestParamInfo<LocaleRow>& row) {
                             return std::string(row.param.name);
                         });

// ---- progress lines -----------------------------------------------------------

TEST(CliProgress, DncShowsPercentRateAndTimeLeft)
{
    // dncProgressLine takes lines sent, total lines, blocks, seconds and a width. 500 of 1000
    // fills 12 of the 24 cells and reads 50%. 500 lines in 5.0 s is 100 lines/s, and the 500 left
    // at that rate take 5 s, shown as 0:05.
    EXPECT_EQ(dncProgressLine(500, 1000, 12, 5.0, 200),
              "[############............] 50% 500 of 1000 lines  100 lines/s  0:05 left  "
              "12 blocks");
    // With nothing sent and no time passed, the rate is 0, and neither a time left nor a block
    // count is shown.
    EXPECT_EQ(dncProgressLine(0, 1000, 0, 0.0, 200),
              "[........................] 0% 0 of 1000 lines  0 lines/s");
    // 10 lines in 1.0 s is 10 lines/s. The 36000 lines left take 3600 s, which gets an hours
    // field.
    const std::string hourLeft = dncProgressLine(10, 36010, 0, 1.0, 200);
    // The last 14 characters hold the time left, which ends the line because no blocks have been
    // counted.
    EXPECT_EQ(hourLeft.substr(hourLeft.size() - 14), "  1:00:00 left") << hourLeft;
    // At width 30 the line keeps only the bar and the percentage.
    EXPECT_EQ(dncProgressLine(500, 1000, 12, 5.0, 30), "[############............] 50%");
}

TEST(CliProgress, LinesAreCutAtWholeCharacters)
{
    // With -1 for both numbers, only the two texts and the name show. The width counts bytes, and
    // each character of the name takes three bytes in UTF-8.
    const std::string line = progressLine(-1, "1 KB", "1 KB/s", -1, "程序", 12);
    // Width 12 holds the two texts exactly, so neither the separator nor the name is added.
    EXPECT_EQ(line, "1 KB  1 KB/s");
    // Width 16 leaves two bytes after the separator, too few for the first character, which is
    // left out rather than split.
    EXPECT_EQ(progressLine(-1, "1 KB", "1 KB/s", -1, "程序", 16), "1 KB  1 KB/s  ");
    // Width 17 fits the first character whole.
    EXPECT_EQ(progressLine(-1, "1 KB", "1 KB/s", -1, "程序", 17), "1 KB  1 KB/s  程");
}
