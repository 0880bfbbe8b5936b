// Search, and the line cursor DNC sending walks.

#include "buffer_fixture.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cstring>

using namespace editbuf;
using namespace bufferfixture;

namespace {

// Expected outcome; caret and selStart are compared only when found is true.
struct Found {
    bool found;
    Position caret;
    Position selStart;
};

struct FindCase {
    const char* name;
    Position from;
    bool forward;
    const char* pattern;
    bool matchCase;
    Found expected;
};

// Test logs name a case, not its bytes.
void PrintTo(const FindCase& c, std::ostream* os) { *os << c.name; }

const char* const kProgram = "O1000\nG01 X10 Y5\nx20 g01\nM30";

class FindTable : public ::testing::TestWithParam<FindCase> {};

TEST_P(FindTable, MatchSelectedAndCaretPlaced)
{
    const FindCase& c = GetParam();
    MemoryClipboard clipboard;
    EditState state(clipboard, false);
    state.SetText(kProgram);
    state.SetCaret(c.from.line, c.from.column);
    const bool found = c.forward ? state.FindForward(c.pattern, c.matchCase)
                                 : state.FindBackward(c.pattern, c.matchCase);
    ASSERT_EQ(found, c.expected.found);
    // A failed search must leave the caret where it was set.
    if (!found) {
        EXPECT_EQ(state.caret(), c.from);
        return;
    }
    EXPECT_EQ(state.caret(), c.expected.caret);
    EXPECT_EQ(state.selectionStart(), c.expected.selStart);
    // The selection covers exactly the pattern, on one line.
    EXPECT_EQ(state.selectionEnd().column - state.selectionStart().column,
              static_cast<int>(std::strlen(c.pattern)));
}

INSTANTIATE_TEST_SUITE_P(
    Table, FindTable,
    ::testing::Values(
        FindCase{"ForwardFromCaret", {1, 1}, true, "X", true, {true, {1, 5}, {1, 4}}},
        FindCase{"ForwardIgnoringCase", {1, 5}, true, "X", false, {true, {2, 1}, {2, 0}}},
        FindCase{"ForwardWithCaseSkips", {1, 5}, true, "g01", true, {true, {2, 7}, {2, 4}}},
        FindCase{"ForwardDoesNotWrap", {2, 1}, true, "O1000", false, {false, {}, {}}},
        FindCase{"BackwardRightmostBeforeCaret", {2, 7}, false, "G01", false,
                 {true, {2, 4}, {2, 4}}},
        FindCase{"BackwardToEarlierLine", {2, 4}, false, "G01", false, {true, {1, 0}, {1, 0}}},
        FindCase{"BackwardDoesNotWrap", {0, 0}, false, "M30", false, {false, {}, {}}},
        FindCase{"NeverAcrossLineEnds", {0, 0}, true, "5X", false, {false, {}, {}}}),
    [](const auto& row) { return std::string(row.param.name); });

// A backward find counts a match that ends at the caret, so it finds the "Y5" just found forward.
TEST(Find, BackwardRightAfterForwardFindsTheSameMatch)
{
    MemoryClipboard clipboard;
    EditState state(clipboard, false);
    state.SetText(kProgram);
    ASSERT_TRUE(state.FindForward("Y5", false));
    const Position start = state.selectionStart();
    ASSERT_TRUE(state.FindBackward("Y5", false));
    EXPECT_EQ(state.selectionStart(), start);
}

TEST(Find, TheMatchLineIsScrolledToTheMiddle)
{
    MemoryClipboard clipboard;
    EditState state(clipboard, false);
    std::string text;
    for (int i = 0; i < 100; ++i)
        text += "N" + std::to_string(i) + "\n";
    state.SetText(text);
    state.setVisibleRows(20);
    ASSERT_TRUE(state.FindForward("N50", true));
    EXPECT_EQ(state.topLine(), 40);
    ASSERT_TRUE(state.FindBackward("N3", true));
    EXPECT_EQ(state.topLine(), 29); // N39 is the rightmost match before the caret
    ASSERT_TRUE(state.FindBackward("N1", true));
    state.SetCaret(0, 0);
    ASSERT_TRUE(state.FindForward("N2", true));
    EXPECT_EQ(state.topLine(), 0);
}

TEST(Find, DoubleByteMatchesNeverStartInsideAPair)
{
    MemoryClipboard clipboard;
    EditState state(clipboard, true);
    // The second byte of the first pair and the first byte of the second
    // look like the pair being searched for.
    state.SetText("\xB1\xB2\xB3\xB4 \xB2\xB3");
    // Bytes 1 and 2 straddle the pairs at columns 0 and 2, so only column 5 matches.
    ASSERT_TRUE(state.FindForward("\xB2\xB3", true));
    EXPECT_EQ(state.selectionStart(), (Position{0, 5}));
}

TEST(DncCursor, WalksFromTheStartLineToTheEnd)
{
    MemoryClipboard clipboard;
    EditState state(clipboard, false);
    state.SetText("O1\nG01 X1\nM30");
    // Room for a full 254-byte line and its terminating NUL.
    char line[255];
    EXPECT_FALSE(state.GetDncLineText(line));
    EXPECT_FALSE(state.BeginDncCursor(3));
    EXPECT_FALSE(state.isDncRunning());

    ASSERT_TRUE(state.BeginDncCursor(1));
    EXPECT_TRUE(state.isDncRunning());
    EXPECT_EQ(state.caret(), (Position{1, 0}));
    // The start line, 6 bytes long, is selected whole.
    EXPECT_EQ(state.selectionEnd(), (Position{1, 6}));
    ASSERT_TRUE(state.GetDncLineText(line));
    EXPECT_STREQ(line, "G01 X1");
    // Reading ahead does not move the cursor, so dncLine() stays 1.
    ASSERT_TRUE(state.GetNextDncLineText(line));
    EXPECT_STREQ(line, "M30");
    EXPECT_EQ(state.dncLine(), 1);

    ASSERT_TRUE(state.AdvanceDncCursor());
    EXPECT_FALSE(state.GetNextDncLineText(line));
    // Advancing past the last line fails and ends the walk, dropping the selection.
    EXPECT_FALSE(state.AdvanceDncCursor());
    EXPECT_FALSE(state.isDncRunning());
    EXPECT_FALSE(state.hasSelection());
}

} // namespace
