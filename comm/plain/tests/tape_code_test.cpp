// The tape codes: ISO with its parity bit, EIA RS-244, the leader and line
// ends, and reading a punch split at every byte.

#include "tape_code.h"

#include <gtest/gtest.h>

#include <bit>
#include <set>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Leader count 0 keeps leader bytes out of the writer's output, so each case below compares only
// the line's own characters and its line end.
plain::Settings iso(char parity, int dataBits, plain::LineEnd end)
{
    plain::Settings s;
    s.parity = parity;
    s.dataBits = dataBits;
    s.lineEnd = end;
    s.leaderCount = 0;
    return s;
}

// EIA settings run eight data bits with no line parity and a bare LF line end; a line end written
// with these settings shows up in the Eia case's bytes below.
plain::Settings eia()
{
    plain::Settings s;
    s.code = plain::Code::Eia;
    s.parity = 'n';
    s.dataBits = 8;
    s.leaderCount = 0;
    s.lineEnd = plain::LineEnd::Lf;
    return s;
}

// The set's insert returns false on a repeat, so a code shared by two characters fails here. The
// round trip through isoOfEia compares equal only because every letter listed is upper case.
TEST(EiaCode, EveryCodeHasOddHolesAndNoTwoCharactersShareOne)
{
    std::set<std::uint8_t> seen;
    const std::string chars = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ +-/.,%()&\t";
    for (const char c : chars) {
        const auto code = plain::eiaCode(c);
        ASSERT_TRUE(code) << c;
        EXPECT_EQ(std::popcount(static_cast<unsigned>(*code)) % 2, 1) << c;
        EXPECT_TRUE(seen.insert(*code).second) << c;
        EXPECT_EQ(plain::isoOfEia(*code), c);
    }
    // Upper and lower case letters give the same code, which is why the Eia write case may pass
    // "g01 x-1.5" in lower case.
    EXPECT_EQ(plain::eiaCode('g'), plain::eiaCode('G'));
    // These two characters have no EIA code; the writer test below relies on '#' to make a line be
    // refused.
    EXPECT_FALSE(plain::eiaCode('='));
    EXPECT_FALSE(plain::eiaCode('#'));
}

struct WriteCase {
    const char* name;
    plain::Settings settings;
    std::string line;
    Bytes wire;
};

class TapeWriterTest : public testing::TestWithParam<WriteCase> {};

// The whole output is compared byte for byte, so a wrong parity bit or a wrong line end fails the
// case.
TEST_P(TapeWriterTest, WritesTheLineInTheCode)
{
    const WriteCase& c = GetParam();
    Bytes out;
    std::string why;
    ASSERT_TRUE(plain::TapeWriter(c.settings).line(c.line, out, why)) << why;
    EXPECT_EQ(out, c.wire);
}

// For IsoOdd, 'G' has four ones, so odd parity sets bit 7 and gives 0xC7. '0' 0x30 has two ones
// and becomes 0xB0. '1' 0x31 has three and stays as it is. LF 0x0A has two and becomes 0x8A.
INSTANTIATE_TEST_SUITE_P(
    Codes, TapeWriterTest,
    testing::Values(
        // 'G' 0x47 has four ones, '1' 0x31 three, CR 0x0D three: even parity sets bit 7.
        WriteCase{"IsoEven", iso('e', 7, plain::LineEnd::CrLf), "G01",
                  {0x47, 0x30, 0xB1, 0x8D, 0x0A}},
        WriteCase{"IsoOdd", iso('o', 7, plain::LineEnd::Lf), "G01", {0xC7, 0xB0, 0x31, 0x8A}},
        WriteCase{"IsoEightBits", iso('n', 8, plain::LineEnd::Cr), "G01", {0x47, 0x30, 0x31, 0x0D}},
        WriteCase{"Eia", eia(), "g01 x-1.5", {0x67, 0x20, 0x01, 0x10, 0x37, 0x40, 0x01, 0x6B, 0x15,
                                              0x80}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TapeWriter, RefusesWhatTheCodeCannotCarryAndWritesTheLeader)
{
    std::string why;
    Bytes out;
    EXPECT_FALSE(plain::TapeWriter(eia()).line("#100=1", out, why));
    // Columns count from one: '#' is the first character of "#100=1", so the reason names column
    // 1.
    EXPECT_NE(why.find("column 1"), std::string::npos) << why;
    // These bytes have the high bit set, so they are outside seven-bit ISO and the line is
    // refused.
    EXPECT_FALSE(plain::TapeWriter(iso('e', 7, plain::LineEnd::Lf)).line("\xC3\xA9", out, why));

    plain::Settings spaces = iso('e', 7, plain::LineEnd::Lf);
    spaces.leaderChar = ' ';
    spaces.leaderCount = 3;
    out.clear();
    plain::TapeWriter(spaces).leader(out);
    EXPECT_EQ(out, (Bytes{0xA0, 0xA0, 0xA0})); // a space has one hole: parity adds the eighth
}

// Leader, DC2, the program, the ending mark, trailer; fed in two parts split
// at every byte.
TEST(PunchReader, TakesTheProgramBetweenTheMarksSplitAnywhere)
{
    struct Case {
        plain::Settings settings;
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {iso('e', 7, plain::LineEnd::CrLf), "%\r\nO0012\r\nG01 X1.\r\nM30\r\n%",
         "%\r\nO0012\r\nG01 X1.\r\nM30\r\n%"},
        {eia(), "%\nO12\nG1X-1.5\n%", "%\nO12\nG1X-1.5\n%"},
    };
    for (const Case& c : cases) {
        // Twelve NULs and 0x12 come before the program; the reader must drop them so that its text
        // starts at the first '%'.
        Bytes tape(12, 0x00);
        tape.push_back(0x12);
        plain::TapeWriter writer(c.settings);
        std::string why;
        std::size_t at = 0;
        // The text is split at '\n' and a trailing '\r' is removed, so the writer adds the
        // settings' own line end. The last "%" has no newline, so it is written as a line too and
        // gets a line end, but the reader stops at that ending '%'.
        while (at <= c.text.size()) {
            const auto end = c.text.find('\n', at);
            std::string line = c.text.substr(at, end == std::string::npos ? end : end - at);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            ASSERT_TRUE(writer.line(line, tape, why)) << why;
            if (end == std::string::npos)
                break;
            at = end + 1;
        }
        // The trailer after the ending mark must not reach the text, because the reader stops
        // taking at the '%'.
        tape.insert(tape.end(), {0x00, 0x00, 0x14});
        // A cut of 0 makes the first feed empty, and a cut equal to the tape's size makes the
        // second one empty; both empty feeds must still return true.
        for (std::size_t cut = 0; cut <= tape.size(); ++cut) {
            plain::PunchReader reader(c.settings);
            ASSERT_TRUE(reader.feed(tape.data(), cut));
            ASSERT_TRUE(reader.feed(tape.data() + cut, tape.size() - cut)) << reader.why();
            ASSERT_TRUE(reader.ended()) << cut;
            EXPECT_EQ(reader.text(), c.expected) << cut;
        }
    }
}

TEST(PunchReader, ParityErrorsAndForeignCodesDamageTheTape)
{
    plain::PunchReader isoReader(iso('e', 7, plain::LineEnd::Lf));
    // The reader counts bytes from one, so the third byte fed is the one the reason names.
    const Bytes damaged = {0xA5, 0x0A, 0x31}; // '1' without its parity bit
    EXPECT_FALSE(isoReader.feed(damaged.data(), damaged.size()));
    EXPECT_NE(isoReader.why().find("parity error at byte 3"), std::string::npos)
        << isoReader.why();

    plain::PunchReader eiaReader(eia());
    // The first two bytes equal kEiaEr and kEiaEob. 0x03 has an even count of holes, while every
    // code checked in the first test has an odd count.
    const Bytes foreign = {0x0B, 0x80, 0x03};
    EXPECT_FALSE(eiaReader.feed(foreign.data(), foreign.size()));
}

TEST(ProgramNumber, FindsTheFirstOWordAtALineStart)
{
    // Only an O word at the very start of a line counts. ':' is turned into 'O', and "(O99)" and
    // "G1 O5" are both passed over.
    EXPECT_EQ(plain::programNumber("%\nO1234 (PART)\nG1\n%"), "O1234");
    EXPECT_EQ(plain::programNumber("%\r\n:0050\r\n%"), "O0050");
    EXPECT_EQ(plain::programNumber("%\n(O99)\nG1 O5\n%"), std::nullopt);
}

} // namespace
