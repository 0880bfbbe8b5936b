// How bytes become lines: loading a file, SetText and paste splitting, saving,
// and GetText.

#include "buffer_fixture.h"
#include "text_split.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

using namespace editbuf;
using namespace bufferfixture;

namespace {

// k254 is exactly one full line; k300 is one full line and 46 bytes more.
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

// Rows are loaded from a file, so the load rules apply: in a file with any LF every CR is dropped,
// and a file without LF ends its lines at CR.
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

// A full line absorbs one following line end, so no empty line comes after it: in k254 + "\r\rG2",
// which has no LF, the first CR ends the full line and the second ends an empty one. With
// double-byte on, byte 254 of kPairAt254 starts a pair, so the line stops at 253 bytes; with it
// off, the pair is cut between lines.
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
        LoadCase{"LoneCrEndsLinesWithoutAnyLf", "G1\rG2\r", false, {"G1", "G2", ""}},
        LoadCase{"CrCrIsAnEmptyLine", "G1\r\rG2", false, {"G1", "", "G2"}},
        LoadCase{"FullLineTakesOneCr", k254 + "\r\rG2", false, {k254, "", "G2"}},
        LoadCase{"LongCrLineWraps", k300 + "\rG2", false,
                 {std::string(254, 'x'), std::string(46, 'x'), "G2"}},
        LoadCase{"PairCarriedToNextLine", kPairAt254, true,
                 {std::string(253, 'a'), "\xB0\xA1Z"}},
        LoadCase{"SameBytesWithoutPairs", kPairAt254, false,
                 {std::string(253, 'a') + "\xB0", "\xA1Z"}}),
    [](const auto& row) { return std::string(row.param.name); });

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
    // Neither a missing file nor a directory loads, and neither replaces the text already set.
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
    // SetText and splitText are checked against the same lines, so the two must agree.
    state.SetText(c.text);
    EXPECT_EQ(linesOf(state), c.lines);
    Lines split;
    for (auto piece : splitText(c.text, c.doubleByte))
        split.emplace_back(piece);
    EXPECT_EQ(split, c.lines);
}

// Unlike loading, splitting keeps a CR that no LF follows: "A\rB\r\n" gives "A\rB" and an empty
// line. A pair in bytes 253 and 254 still fits, so 252 a's and the pair make a full line and Z
// starts the next.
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
    [](const auto& row) { return std::string(row.param.name); });

TEST(SaveRules, TextSetWithoutAFileIsJoinedByCrLfWithoutAFinalEnd)
{
    ScratchDir dir;
    MemoryClipboard clipboard;
    EditState state(clipboard, false);
    // The final LF leaves an empty third line; CRLF goes only between lines, so that empty line is
    // what yields the trailing CRLF.
    state.SetText("G1\nG2\n");
    EXPECT_EQ(saveToString(state, dir), "G1\r\nG2\r\n");
    state.SetText("O1");
    EXPECT_EQ(saveToString(state, dir), "O1");
}

struct SaveCase {
    const char* name;
    std::string bytes;
    // Run between loading and saving; it is given the clipboard so a row can set what Paste
    // inserts.
    std::function<void(EditState&, MemoryClipboard&)> edit;
    std::string saved;
};

// Test logs name a case, not its bytes.
void PrintTo(const SaveCase& c, std::ostream* os) { *os << c.name; }

// Typed at (line, column); "\r" is the Enter key.
auto typeAt(int line, int column, std::string keys)
{
    // Captures by value, since the lambda runs after typeAt has returned.
    return [=](EditState& state, MemoryClipboard&) {
        state.SetCaret(line, column);
        // Each byte goes through unsigned char so bytes above 127 are not passed as negative
        // values.
        for (char c : keys)
            state.TypeChar(static_cast<unsigned char>(c));
    };
}

class SaveKeepsLineEnds : public ::testing::TestWithParam<SaveCase> {};

TEST_P(SaveKeepsLineEnds, LinesNotEditedKeepTheirEnds)
{
    const SaveCase& c = GetParam();
    ScratchDir dir;
    MemoryClipboard clipboard;
    EditState state(clipboard, false);
    ASSERT_TRUE(state.LoadFile(dir.write("p.nc", c.bytes)));
    c.edit(state, clipboard);
    EXPECT_EQ(saveToString(state, dir), c.saved);
}

// A new line end copies one already in the file: in "Mixed", Enter at {1,1} ends "B" with the
// file's first end, CRLF, while "E" keeps B's own LF. A line joined by Delete keeps the end of its
// second part, pasted breaks take the file's CR, and so does a line wrapped on load: the first 254
// x's are saved with a CR the file never had there.
INSTANTIATE_TEST_SUITE_P(
    Table, SaveKeepsLineEnds,
    ::testing::Values(
        SaveCase{"Lf", "G1\nG2\n", typeAt(0, 2, "X\rY"), "G1X\nY\nG2\n"},
        SaveCase{"CrLf", "G1\r\nG2", typeAt(1, 2, "X\rY"), "G1\r\nG2X\r\nY"},
        SaveCase{"LoneCr", "G1\rG2\rG3\r", typeAt(1, 2, "X\rY"), "G1\rG2X\rY\rG3\r"},
        // A line end typed is the file's first; the line split keeps its own.
        SaveCase{"Mixed", "A\r\nB\nC\r\nD\n", typeAt(1, 1, "\rE"), "A\r\nB\r\nE\nC\r\nD\n"},
        SaveCase{"UndoGivesEndsBack", "A\nB\r\nC\n",
                 [](EditState& state, MemoryClipboard&) {
                     state.SetCaret(1, 0);
                     state.Backspace();
                     state.Undo();
                 },
                 "A\nB\r\nC\n"},
        SaveCase{"JoinedLineKeepsTheEndOfItsLastPart", "A\nB\r\nC\n",
                 [](EditState& state, MemoryClipboard&) {
                     state.SetCaret(0, 1);
                     state.Delete();
                 },
                 "AB\r\nC\n"},
        SaveCase{"PastedLinesGetTheFilesEnd", "G1\rG2",
                 [](EditState& state, MemoryClipboard& clipboard) {
                     clipboard.setText("A\r\nB");
                     state.SetCaret(0, 2);
                     state.Paste();
                 },
                 "G1A\rB\rG2"},
        SaveCase{"CutLongLineGetsTheFilesEnd", k300 + "\rG2", [](EditState&, MemoryClipboard&) {},
                 std::string(254, 'x') + "\r" + std::string(46, 'x') + "\rG2"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(SaveRules, AFailedWriteIsReported)
{
    MemoryClipboard clipboard;
    EditState state(clipboard, false);
    state.SetText(std::string(5000, 'x'));
    // Every write to /dev/full fails for lack of space, so SaveFile must report false; the test
    // needs a system with that device.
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
    // The count leaves out the terminating NUL; the LF between lines comes out as CRLF, which
    // makes 6 bytes.
    EXPECT_EQ(state.GetText(buffer, sizeof buffer), 6);
    EXPECT_STREQ(buffer, "G1\r\nG2");
    // Size 4 leaves room for only 3 bytes before the NUL, so the CRLF is cut after its CR.
    EXPECT_EQ(state.GetText(buffer, 4), 3);
    EXPECT_STREQ(buffer, "G1\r");
    // Size 1 holds the NUL alone.
    EXPECT_EQ(state.GetText(buffer, 1), 0);
}

} // namespace
