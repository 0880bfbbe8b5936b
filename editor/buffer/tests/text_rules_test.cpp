// How bytes become lines: loading a file, SetText and paste splitting, saving,
// and GetText.

#include "buffer_fixture.h"
#include "text_split.h"

#include <gtest/gtest.h>

#include <ostream>

using namespace editbuf;
using namespace bufferfixture;

namespace {

const std::string k300 = std::string(300, 'x');
const std::string k254 = std::string(254, 'y');
// 253 ASCII bytes then a two-byte character: the pair cannot end a 254-byte line.
const std::string kPairAt254 = std::string(253, 'a') + "\xB0\xA1" + "Z";

struct LoadCase {
    const char* name;
    std::string bytes;
    bool doubleByte;
    Lines lines;
};

// Test logs name a case, not its bytes.
void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

class LoadRules : public ::testing::TestWithParam<LoadCase> {};

TEST_P(LoadRules, FileBytesBecomeTheseLines)
{
    const LoadCase& c = GetParam();
    ScratchDir dir;
    MemoryClipboard clipboard;
    EditState state(clipboard, c.doubleByte);
    ASSERT_TRUE(state.LoadFile(dir.write("p.nc", c.bytes)));
    EXPECT_EQ(linesOf(state), c.lines);
    EXPECT_TRUE(state.isFromFile());
    EXPECT_FALSE(state.isLargeFile());
}

INSTANTIATE_TEST_SUITE_P(
    Table, LoadRules,
    ::testing::Values(
        LoadCase{"TwoLinesEndingInLf", "G1\nG2\n", false, {"G1", "G2", ""}},
        LoadCase{"NoFinalLineEnd", "G1\r\nG2", false, {"G1", "G2"}},
        LoadCase{"EmptyFile", "", false, {""}},
        LoadCase{"EveryCrDropped", "A\rB\r\n", false, {"AB", ""}},
        LoadCase{"LongLineWraps", k300, false, {std::string(254, 'x'), std::string(46, 'x')}},
        LoadCase{"FullLineTakesItsOwnEnd", k254 + "\r\r\nG2", false, {k254, "G2"}},
        LoadCase{"FullLineThenCrThenText", k254 + "\rG2", false, {k254, "G2"}},
        LoadCase{"FullLineAtEndOfFile", k254, false, {k254}},
        LoadCase{"PairCarriedToNextLine", kPairAt254, true,
                 {std::string(253, 'a'), "\xB0\xA1Z"}},
        LoadCase{"SameBytesWithoutPairs", kPairAt254, false,
                 {std::string(253, 'a') + "\xB0", "\xA1Z"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LoadRules, LineOffsetsPointWhereEachLineIsReadAgain)
{
    ScratchDir dir;
    MemoryClipboard clipboard;
    EditState state(clipboard, true);
    ASSERT_TRUE(state.LoadFile(dir.write("p.nc", "G1\r\n" + kPairAt254 + "\n")));
    const std::vector<std::int64_t> offsets{0, 4, 4 + 253, 4 + 253 + 4};
    for (int i = 0; i < state.GetLineCount(); ++i)
        EXPECT_EQ(state.LineFileOffset(i), offsets[static_cast<std::size_t>(i)]) << "line " << i;
}

TEST(LoadRules, FileThatDoesNotOpenKeepsTheOldText)
{
    ScratchDir dir;
    MemoryClipboard clipboard;
    EditState state(clipboard, false);
    state.SetText("O1000\nG1");
    EXPECT_FALSE(state.LoadFile(dir.path("missing.nc")));
    EXPECT_FALSE(state.LoadFile(dir.path(""))); // a folder is not a program
    EXPECT_EQ(linesOf(state), (Lines{"O1000", "G1"}));
}

struct SplitCase {
    const char* name;
    std::string text;
    bool doubleByte;
    Lines lines;
};

// Test logs name a case, not its bytes.
void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

class SplitRules : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitRules, TextBecomesTheseLines)
{
    const SplitCase& c = GetParam();
    MemoryClipboard clipboard;
    EditState state(clipboard, c.doubleByte);
    state.SetText(c.text);
    EXPECT_EQ(linesOf(state), c.lines);
    Lines split;
    for (auto piece : splitText(c.text, c.doubleByte))
        split.emplace_back(piece);
    EXPECT_EQ(split, c.lines);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SplitRules,
    ::testing::Values(
        SplitCase{"LoneCrKept", "A\rB\r\n", false, {"A\rB", ""}},
        SplitCase{"CrLfAndLf", "G1\r\nG2\nG3", false, {"G1", "G2", "G3"}},
        SplitCase{"Empty", "", false, {""}},
        SplitCase{"LongLineWraps", k300, false, {std::string(254, 'x'), std::string(46, 'x')}},
        SplitCase{"FullLineTakesItsOwnEnd", k254 + "\r\nG2", false, {k254, "G2"}},
        SplitCase{"PairNotSplit", kPairAt254, true, {std::string(253, 'a'), "\xB0\xA1Z"}},
        SplitCase{"PairAtBytes253And254Fits", std::string(252, 'a') + "\xB0\xA1Z", true,
                  {std::string(252, 'a') + "\xB0\xA1", "Z"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SaveRules, LinesJoinedByCrLfWithoutAFinalEnd)
{
    ScratchDir dir;
    MemoryClipboard clipboard;
    EditState state(clipboard, false);
    ASSERT_TRUE(state.LoadFile(dir.write("p.nc", "G1\nG2\n")));
    EXPECT_EQ(saveToString(state, dir), "G1\r\nG2\r\n");
    state.SetText("O1");
    EXPECT_EQ(saveToString(state, dir), "O1");
}

TEST(SaveRules, AFailedWriteIsReported)
{
    MemoryClipboard clipboard;
    EditState state(clipboard, false);
    state.SetText(std::string(5000, 'x'));
    std::FILE* full = std::fopen("/dev/full", "wb");
    ASSERT_NE(full, nullptr);
    EXPECT_FALSE(state.SaveFile(full));
    std::fclose(full);
}

TEST(GetTextRules, CopiesAtMostSizeMinusOneBytes)
{
    MemoryClipboard clipboard;
    EditState state(clipboard, false);
    state.SetText("G1\nG2");
    char buffer[16];
    EXPECT_EQ(state.GetText(buffer, sizeof buffer), 6);
    EXPECT_STREQ(buffer, "G1\r\nG2");
    EXPECT_EQ(state.GetText(buffer, 4), 3);
    EXPECT_STREQ(buffer, "G1\r");
    EXPECT_EQ(state.GetText(buffer, 1), 0);
}

} // namespace
