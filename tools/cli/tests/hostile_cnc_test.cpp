// lanvoy-cli against a CNC that lies, played by the test over UDP: names and
// texts with escape sequences, line breaks and bytes that are not UTF-8, a
// listing that never ends, entries whose lengths do not add up, reads that
// fail half-way; and what ls, info and discover make of them.

#include "cli_run.h"
#include "commands.h"
#include "options.h"

#include "comm/tffc/tests/tffc_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

using namespace cli_test;
using tffc_test::Bytes;
using tffc_test::errorReply;
using tffc_test::replyHead;
using tffc_test::u16;
using tffc_test::u32;
using tffc_test::operator+;

namespace {

// The request code is byte 3 of a request. For extended requests, the sub-command sits in bytes 4
// and 5, low byte first.
constexpr std::uint8_t kOpenDir = 8, kCloseDir = 9, kReadDir = 10, kExtended = 63;
constexpr std::uint16_t kVersion = 1, kSysInfo = 16;

Bytes text(const std::string& s)
{
    // The string's bytes without a terminating NUL.
    return Bytes(s.begin(), s.end());
}

// A directory entry as a CNC sends it; `length` replaces the true one.
Bytes entry(const std::string& name, std::uint32_t size = 5,
            std::optional<std::uint32_t> length = std::nullopt)
{
    // The 24-byte head, then the name and its NUL, rounded up to a multiple of 4. For example, "A"
    // gives 24 + 1 + 1 = 26, +3 = 29, and & ~3 leaves 28.
    const auto whole = static_cast<std::uint32_t>((24 + name.size() + 1 + 3) & ~std::size_t{3});
    Bytes e = u32(length.value_or(whole)) + u32(0x100000) + u32(size) + Bytes(12, 0) + text(name);
    // Zero padding supplies the name's NUL. A given `length` changes only the field and not the
    // bytes, so the entries stop adding up.
    e.resize(std::max<std::size_t>(whole, e.size()), 0);
    return e;
}

// The data of a directory read's reply: `count` entries said to be in `bytes`.
Bytes readReply(std::uint16_t count, const Bytes& bytes)
{
    // The byte count is cast to 16 bits, which covers every reply these tests build.
    return u16(0) + u16(count) + u16(static_cast<std::uint16_t>(bytes.size())) + bytes;
}

// What the CNC answers: the data after the reply's head, an error code, or
// nothing (no answer at all).
struct Answer {
    Bytes data;
    std::uint16_t error = 0;
    // When set, reply() sends nothing at all, and the client must run into its time-out.
    bool silent = false;
};

// The CNC: its folder's reads in turn (read n, counted from 0), and its
// system name and version.
struct Script {
    // By default every read answers with no data.
    std::function<Answer(std::size_t read)> reads = [](std::size_t) { return Answer{}; };
    std::string systemName = "MILL";
    std::string version = "V1";
    std::uint16_t openError = 0;
    std::uint16_t sysInfoError = 0;
    std::uint16_t versionError = 0;
};

// The scripted CNC answering on a thread of its own until it goes.
class CncOnThread {
public:
    explicit CncOnThread(Script script) : m_script(std::move(script)) {}
    std::vector<std::string> link() const
    {
        // Short waits: a CNC that does not answer is given up quickly.
        return {"--udp", "127.0.0.1:" + std::to_string(m_cnc.port()), "--timeout", "200",
                "--retries", "0"};
    }

private:
    std::optional<Bytes> reply(const Bytes& req)
    {
        // A nonzero error wins over any data the answer holds.
        const Answer a = answer(req);
        if (a.silent)
            return std::nullopt;
        // An error's code follows the reply's head, after the count of a read.
        return a.error ? errorReply(req, req[3] == kReadDir ? 8 : 6, a.error)
                       : replyHead(req) + a.data;
    }

    Answer answer(const Bytes& req)
    {
        switch (req[3]) {
        case kOpenDir:
            // Opening a folder restarts the count of reads, so every listing sees the script's
            // reads from 0.
            m_reads = 0;
            return {u16(0) + u16(7), m_script.openError};
        case kCloseDir: return {};
        // Post-increment: the first read after an open is read 0.
        case kReadDir: return m_script.reads(m_reads++);
        case kExtended: {
            const std::uint16_t sub = static_cast<std::uint16_t>(req[4] | req[5] << 8);
            if (sub == kSysInfo) {
                // System information: the type 77, then the name with its NUL, preceded by the
                // byte length.
                const Bytes info = u32(77) + text(m_script.systemName) + Bytes{0};
                return {u16(0) + u16(static_cast<std::uint16_t>(info.size())) + info,
                        m_script.sysInfoError};
            }
            if (sub == kVersion) {
                const Bytes v = text(m_script.version) + Bytes{0};
                return {u16(0) + u16(static_cast<std::uint16_t>(v.size())) + v,
                        m_script.versionError};
            }
            // Other extended sub-commands answer with an empty body.
            return {u16(0) + u16(0)};
        }
        // Any other request is refused with an error code.
        default: return {Bytes{}, 0x8001};
        }
    }

    Script m_script;
    std::size_t m_reads = 0;
    // Declared last, so it is built after the members its handler reads and destroyed before them.
    tffc_test::CncThread m_cnc{[this](const Bytes& req) { return reply(req); }}; // the last
};

// A folder of these entries, then its end.
std::function<Answer(std::size_t)> folder(const std::vector<Bytes>& replies)
{
    // The replies are captured by copy. Past them, every read reports zero entries, which ends the
    // listing.
    return [replies](std::size_t read) {
        return read < replies.size() ? Answer{replies[read]} : Answer{readReply(0, {})};
    };
}

bool hasControlBytes(const std::string& out)
{
    for (const char c : out) {
        const auto b = static_cast<unsigned char>(c);
        // Only C0 bytes other than newline, and DEL, count. Bytes of 0x80 and above pass, so UTF-8
        // text is not flagged.
        if ((b < 0x20 && c != '\n') || b == 0x7F)
            return true;
    }
    return false;
}

// ---- names and texts that would act on a terminal ---------------------------

struct HostileName {
    const char* name;
    std::string bytes; // as the CNC sends it
    std::string shown; // in plain output
    std::string json;  // the JSON fields it becomes
};

void PrintTo(const HostileName& c, std::ostream* out)
{
    *out << c.name;
}

const HostileName kHostileNames[] = {
    {"WindowTitle", "\x1b]0;owned\x07", "\\x1b]0;owned\\x07",
     R"("name":"\u001b]0;owned\u0007")"},
    {"ClearScreen", "\x1b[2J\x1b[H", "\\x1b[2J\\x1b[H", R"("name":"\u001b[2J\u001b[H")"},
    {"Clipboard", "\x1b]52;c;cm0gLXJm\x07", "\\x1b]52;c;cm0gLXJm\\x07",
     R"("name":"\u001b]52;c;cm0gLXJm\u0007")"},
    {"FakeLine", "O1\r\n  5  O9.CNC", "O1\\r\\n  5  O9.CNC", R"("name":"O1\r\n  5  O9.CNC")"},
    {"Backslash", "A\\x1b", "A\\\\x1b", R"("name":"A\\x1b")"},
    {"C1Control", "A\xc2\x9b" "2J", "A\\u{009b}2J", R"("name":"A\u009b2J")"},
    {"RightToLeft", "O1\xe2\x80\xae" "CNC.EXE", "O1\\u{202e}CNC.EXE",
     "\"name\":\"O1\xe2\x80\xae" "CNC.EXE\""},
    {"NotUtf8", "O\xff\xfe", "O\\xff\\xfe",
     "\"name\":\"O\xef\xbf\xbd\xef\xbf\xbd\",\"nameHex\":\"4ffffe\""},
    {"Gbk", "\xb3\xcc\xd0\xf2.NC", "\\xb3\\xcc\\xd0\\xf2.NC",
     "\"name\":\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd.NC\","
     "\"nameHex\":\"b3ccd0f22e4e43\""},
    {"Chinese", "程序1.NC", "程序1.NC", "\"name\":\"程序1.NC\""},
};

class CliHostileNames : public testing::TestWithParam<HostileName> {};

// The JSON fields of a name, renamed to `key`.
std::string renamed(const std::string& json, const std::string& key)
{
    std::string out = json;
    // Each "name" after a quote is replaced, so "name" and "nameHex" become "version" and
    // "versionHex".
    for (auto at = out.find("\"name"); at != std::string::npos; at = out.find("\"name", at + 1))
        out.replace(at + 1, 4, key);
    return out;
}

TEST_P(CliHostileNames, LsShowsThemEscapedAndJsonExactly)
{
    const HostileName& c = GetParam();
    // One read holds the hostile entry and a plain one; the next read ends the folder.
    CncOnThread cnc({folder({readReply(2, entry(c.bytes) + entry("O0001.CNC"))})});

    CliRun r = runCli(cnc.link() + std::vector<std::string>{"ls"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Sizes are right-aligned in ten columns, then two spaces before the name.
    EXPECT_EQ(r.out, "         5  " + c.shown + "\n         5  O0001.CNC\n");
    EXPECT_FALSE(hasControlBytes(r.out));

    r = runCli(cnc.link() + std::vector<std::string>{"--json", "ls"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "[{" + c.json + R"(,"size":5,"directory":false},)" +
                         R"({"name":"O0001.CNC","size":5,"directory":false}])" + "\n");
    EXPECT_TRUE(wellFormedUtf8(r.out));
    EXPECT_FALSE(hasControlBytes(r.out));
}

TEST_P(CliHostileNames, InfoShowsThemEscapedAndJsonExactly)
{
    const HostileName& c = GetParam();
    Script script;
    script.systemName = c.bytes;
    // The same bytes go into both the name and the version, so info must treat both fields alike.
    script.version = c.bytes;
    CncOnThread cnc(script);

    CliRun r = runCli(cnc.link() + std::vector<std::string>{"info"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "type     77\nname     " + c.shown + "\nversion  " + c.shown + "\n");

    r = runCli(cnc.link() + std::vector<std::string>{"--json", "info"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "{\"type\":77," + c.json + "," + renamed(c.json, "version") + "}\n");
    EXPECT_TRUE(wellFormedUtf8(r.out));
}

TEST_P(CliHostileNames, DiscoverShowsThemEscapedAndJsonExactly)
{
    const HostileName& c = GetParam();
    TffcDeviceInfo found{};
    // The device record is zero-initialised, and the copy stops one byte short of the field, so
    // the name stays NUL-terminated.
    std::memcpy(found.name, c.bytes.data(), std::min(c.bytes.size(), sizeof found.name - 1));
    found.type = 77;
    const std::uint8_t ip[4] = {10, 0, 0, 7};
    std::memcpy(&found.ip, ip, 4);
    cli::Options o;
    testing::internal::CaptureStdout();
    // printDevices is called directly with one found device, with no network involved; its
    // standard output is captured.
    cli::printDevices(o, &found, 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "10.0.0.7                 77  " + c.shown + "\n");
    o.json = true;
    testing::internal::CaptureStdout();
    cli::printDevices(o, &found, 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[{\"address\":\"10.0.0.7\",\"type\":77," + c.json + "}]\n");
}

INSTANTIATE_TEST_SUITE_P(Names, CliHostileNames, testing::ValuesIn(kHostileNames),
                         [](const testing::TestParamInfo<HostileName>& row) {
                             return std::string(row.param.name);
                         });

// ---- listings that do not end as they should ----------------------------------

struct BadListing {
    const char* name;
    std::function<Answer(std::size_t)> reads;
    std::vector<std::string> args; // after the link
    int status;
    std::size_t lines; // entries shown
    std::string said;  // on standard error
};

void PrintTo(const BadListing& c, std::ostream* out)
{
    *out << c.name;
}

// Three new entries in every reply, without end.
Answer endless(std::size_t read)
{
    Bytes bytes;
    for (std::size_t k = 0; k < 3; ++k)
        bytes = bytes + entry("O" + std::to_string(read * 3 + k));
    return {readReply(3, bytes)};
}

const BadListing kBadListings[] = {
    {"NeverEnds", endless, {"--max-entries", "50", "ls"}, 1, 50,
     "the listing of / was cut at 50 entries: the CNC has more"},
    {"EndsAtTheLimit",
     folder({readReply(2, entry("A") + entry("B")), readReply(1, entry("C"))}),
     {"--max-entries", "3", "ls"}, 0, 3, ""},
    {"LengthPastTheReply", folder({readReply(2, entry("A") + entry("B", 5, 9999))}), {"ls"}, 1,
     1, "the listing of / was cut short after 1 entry: the CNC sent entries whose lengths"},
    {"LengthShorterThanItsHead", folder({readReply(2, entry("A", 5, 8) + entry("B"))}), {"ls"},
     1, 0, "the listing of / was cut short after 0 entries: the CNC sent entries whose"},
    {"ZeroLength", folder({readReply(1, entry("A", 5, 0))}), {"ls"}, 1, 0,
     "cut short after 0 entries"},
    {"FewerEntriesThanCounted", folder({readReply(3, entry("A"))}), {"ls"}, 1, 1,
     "cut short after 1 entry"},
    {"MoreBytesThanCounted", folder({readReply(1, entry("A") + entry("B"))}), {"ls"}, 1, 1,
     "cut short after 1 entry"},
    {"BytesWithoutEntries", folder({readReply(0, entry("A"))}), {"ls"}, 1, 0,
     "cut short after 0 entries"},
    {"ReadFailsHalfWay",
     [](std::size_t read) {
         // The second read fails with a CNC error code, after one entry was shown.
         return read == 0 ? Answer{readReply(1, entry("A"))} : Answer{{}, 0x8009};
     },
     {"ls"}, 1, 1, "cut short after 1 entry: file read or write error on the CNC (0x8009)"},
    {"FallsSilentHalfWay",
     [](std::size_t read) {
         // The second read gets no answer; with a 200 ms time-out and no retries, this fails
         // quickly.
         return read == 0 ? Answer{readReply(1, entry("A"))} : Answer{{}, 0, true};
     },
     {"ls"}, 1, 1, "cut short after 1 entry: no answer from the CNC (time-out) (0x8100)"},
};

class CliBadListings : public testing::TestWithParam<BadListing> {};

TEST_P(CliBadListings, AreReportedAndExitFailed)
{
    const BadListing& c = GetParam();
    Script script;
    script.reads = c.reads;
    CncOnThread cnc(script);
    const CliRun r = runCli(cnc.link() + c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    // Each entry shown is one line of output.
    EXPECT_EQ(count(r.out, "\n"), c.lines) << r.out;
    if (c.said.empty())
        EXPECT_EQ(r.err, "");
    else
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Listings, CliBadListings, testing::ValuesIn(kBadListings),
                         [](const testing::TestParamInfo<BadListing>& row) {
                             return std::string(row.param.name);
                         });

// ---- failures of info and ls as JSON ------------------------------------------

struct JsonFailure {
    const char* name;
    // Changes the default script for the case before the CNC starts.
    std::function<void(Script&)> setUp;
    std::vector<std::string> args; // after the link
    std::string begins;            // standard output: its start
    std::string ends;              // ... and its end, after the message
};

void PrintTo(const JsonFailure& c, std::ostream* out)
{
    *out << c.name;
}

const JsonFailure kJsonFailures[] = {
    {"LsFolderMissing", [](Script& s) { s.openError = 0x8004; },
     {"--json", "ls", "NOSUCH"},
     R"({"dir":"NOSUCH","result":"failed","code":32772,"message":")", "\"}"},
    {"LsCutShort", [](Script& s) { s.reads = folder({readReply(2, entry("A"))}); },
     {"--json", "ls"}, R"({"dir":"/","result":"failed","code":0,"message":")",
     R"(","entries":[{"name":"A","size":5,"directory":false}]})"},
    {"InfoRefused", [](Script& s) { s.sysInfoError = 0x801A; },
     {"--json", "info"}, R"({"result":"failed","code":32794,"message":")", "\"}"},
    {"InfoWithoutVersion", [](Script& s) { s.versionError = 0x8001; },
     {"--json", "info"}, R"({"type":77,"name":"MILL","result":"failed","code":32769,"message":")",
     "\"}"},
};

class CliJsonFailures : public testing::TestWithParam<JsonFailure> {};

TEST_P(CliJsonFailures, AreOneJsonObject)
{
    const JsonFailure& c = GetParam();
    Script script;
    c.setUp(script);
    CncOnThread cnc(script);
    const CliRun r = runCli(cnc.link() + c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.substr(0, c.begins.size()), c.begins) << r.out;
    const std::string end = c.ends + "\n";
    // Output too short to hold both the start and the end would make the substr checks
    // meaningless, so the test stops there.
    ASSERT_GE(r.out.size(), c.begins.size() + end.size()) << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - end.size()), end) << r.out;
    EXPECT_EQ(count(r.out, "\n"), 1u) << r.out;
    // A JSON failure is also written for the user on standard error.
    EXPECT_NE(r.err, ""); // and said for the user as well
}

INSTANTIATE_TEST_SUITE_P(Commands, CliJsonFailures, testing::ValuesIn(kJsonFailures),
                         [](const testing::TestParamInfo<JsonFailure>& row) {
                             return std::string(row.param.name);
                         });

} // namespace
