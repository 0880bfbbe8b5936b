// Typing, Enter, Backspace, Delete, cut, copy, paste, undo and redo.

#include "buffer_fixture.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cstring>
#include <functional>
#include <optional>

using namespace editbuf;
using namespace bufferfixture;

namespace {

// Sends each byte through TypeChar one at a time, so undo grouping follows the same per-key rules
// as real typing; the cast to unsigned char keeps bytes of 0x80 and above from becoming negative
// values.
void typeText(EditState& state, std::string_view text, bool insertMode = true)
{
    for (char c : text)
        state.TypeChar(static_cast<unsigned char>(c), insertMode);
}

// Passed to SetSelection start first; the selection test shows a start after the end gives no
// selection at all.
struct Selection {
    Position start, end;
};

// One table row: the text and caret to start from, an optional selection, what the clipboard
// holds, the edit to run, and the lines and caret that edit must leave.
struct EditCase {
    const char* name;
    std::string text;
    Position caret;
    std::optional<Selection> selection;
    std::string clipboard;
    // Returns whether the edit was carried out; the table test asserts true before it checks
    // anything else.
    std::function<bool(EditState&)> edit;
    Lines after;
    Position caretAfter;
};

// Test logs name a case, not its bytes.
void PrintTo(const EditCase& c, std::ostream* os) { *os << c.name; }

// Fillers sized so their sums fall either side of the 254-byte line limit the tables probe: 100 +
// 154 is exactly 254, and 100 + 200 is 300.
const std::string k100(100, 'a');
const std::string k154(154, 'b');
const std::string k200(200, 'c');

// Wrappers that let table rows name an edit; type always types 'Q' with TypeChar's default mode.
bool type(EditState& s) { return s.TypeChar('Q'); }
bool enter(EditState& s) { return s.Enter(); }
bool backspace(EditState& s) { return s.Backspace(); }
bool del(EditState& s) { return s.Delete(); }
bool cut(EditState& s) { return s.Cut(); }
bool paste(EditState& s) { return s.Paste(); }

class EditTable : public ::testing::TestWithParam<EditCase> {};

// Each edit gives its lines and caret; Undo gives back the text and caret
// before it, Redo the text and caret after it.
TEST_P(EditTable, EditUndoRedo)
{
    const EditCase& c = GetParam();
    MemoryClipboard clipboard;
    clipboard.setText(c.clipboard);
    // The false selects single-byte mode; the double-byte tests pass true here.
    EditState state(clipboard, false);
    state.SetText(c.text);
    // Captured after SetText but before caret and selection, because these are the lines Undo must
    // give back.
    const Lines before = linesOf(state);
    state.SetCaret(c.caret.line, c.caret.column);
    if (c.selection)
        state.SetSelection(c.selection->start.line, c.selection->start.column,
                           c.selection->end.line, c.selection->end.column);

    // ASSERT stops the case here, so the checks below never run on a buffer the edit refused to
    // change.
    ASSERT_TRUE(c.edit(state));
    EXPECT_EQ(linesOf(state), c.after);
    EXPECT_EQ(state.caret(), c.caretAfter);
    // Every row ends with no selection, including Cut and Paste over a selection.
    EXPECT_FALSE(state.hasSelection());

    // Undo restores more than the lines: the caret comes back, and a selection the edit replaced
    // comes back too.
    ASSERT_TRUE(state.Undo());
    EXPECT_EQ(linesOf(state), before);
    EXPECT_EQ(state.caret(), c.caret);
    EXPECT_EQ(state.hasSelection(), c.selection.has_value());

    ASSERT_TRUE(state.Redo());
    EXPECT_EQ(linesOf(state), c.after);
    EXPECT_EQ(state.caret(), c.caretAfter);
}

// Worked numbers: TypeOverSelectionAcrossLines removes "01\nX10\nY" from (0,1) to (2,1), leaving
// "G20", and 'Q' goes in at column 1. The selection rows join 100 + 154 = 254 bytes into one line,
// while 101 + 156 = 257 stay as two lines. PasteFirstPieceOverflows fills 200 bytes up to 254 with
// 54 'p', and the other 46 go down with "T". PasteTailDoesNotFit keeps 152 of the 200 'c' after
// "ab" and 100 'p' (102 + 152 = 254) and moves 48 down.
INSTANTIATE_TEST_SUITE_P(
    Table, EditTable,
    ::testing::Values(
        EditCase{"TypeInsideLine", "G1X", {0, 2}, {}, "", type, {"G1QX"}, {0, 3}},
        EditCase{"TypeOverSelectionAcrossLines", "G01\nX10\nY20", {0, 1}, Selection{{0, 1}, {2, 1}},
                 "", type, {"GQ20"}, {0, 2}},
        EditCase{"EnterSplitsLine", "G01X10", {0, 3}, {}, "", enter, {"G01", "X10"}, {1, 0}},
        EditCase{"EnterOverSelection", "G01X10Y5", {0, 3}, Selection{{0, 3}, {0, 6}}, "", enter,
                 {"G01", "Y5"}, {1, 0}},
        EditCase{"BackspaceInLine", "G01", {0, 2}, {}, "", backspace, {"G1"}, {0, 1}},
        EditCase{"BackspaceJoins", "G01\nX10", {1, 0}, {}, "", backspace, {"G01X10"}, {0, 3}},
        EditCase{"BackspaceDeletesSelection", "G01\nX10", {0, 1}, Selection{{0, 1}, {1, 1}}, "",
                 backspace, {"G10"}, {0, 1}},
        EditCase{"DeleteInLine", "G01", {0, 1}, {}, "", del, {"G1"}, {0, 1}},
        EditCase{"DeleteJoinsNext", "G01\nX10", {0, 3}, {}, "", del, {"G01X10"}, {0, 3}},
        EditCase{"SelectionPartsOf254Join", k100 + "\nmid\n" + k154, {0, 100},
                 Selection{{0, 100}, {2, 0}}, "", del, {k100 + k154}, {0, 100}},
        EditCase{"SelectionPartsOver254StayApart", k100 + "X\nmid\n" + k154 + "zz", {0, 100},
                 Selection{{0, 100}, {2, 0}}, "", del, {k100, k154 + "zz"}, {0, 100}},
        EditCase{"CutAcrossLines", "G01\nX10\nY20", {0, 1}, Selection{{0, 1}, {1, 2}}, "", cut,
                 {"G0", "Y20"}, {0, 1}},
        EditCase{"PasteOneLine", "G1X", {0, 2}, {}, "Y5", paste, {"G1Y5X"}, {0, 4}},
        EditCase{"PasteLines", "G1X", {0, 2}, {}, "A\r\nB\r\nC", paste, {"G1A", "B", "CX"}, {2, 1}},
        EditCase{"PasteEndingInLineEnd", "G1X", {0, 2}, {}, "A\r\n", paste, {"G1A", "X"}, {1, 0}},
        EditCase{"PasteOverSelection", "G01\nX10", {0, 1}, Selection{{0, 1}, {1, 1}}, "Z", paste,
                 {"GZ10"}, {0, 2}},
        EditCase{"PasteFirstPieceOverflows", k200 + "T", {0, 200}, {}, std::string(100, 'p'), paste,
                 {k200 + std::string(54, 'p'), std::string(46, 'p') + "T"}, {1, 46}},
        EditCase{"PasteTailDoesNotFit", "ab" + k200, {0, 2}, {}, std::string(100, 'p'), paste,
                 {"ab" + std::string(100, 'p') + std::string(152, 'c'), std::string(48, 'c')},
                 {0, 102}}),
    [](const auto& row) { return std::string(row.param.name); });

// A starting text and caret, with an edit that must return false.
struct RefusedCase {
    const char* name;
    std::string text;
    Position caret;
    std::function<bool(EditState&)> edit;
};

// Test logs name a case, not its bytes.
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class RefusedEdits : public ::testing::TestWithParam<RefusedCase> {};

// A fresh state given the same text shows what the lines must still be. CanUndo being false shows
// a refused edit pushes no undo step.
TEST_P(RefusedEdits, TextAndUndoStackStayAsTheyWere)
{
    const RefusedCase& c = GetParam();
    MemoryClipboard clipboard;
    EditState state(clipboard, false);
    state.SetText(c.text);
    state.SetCaret(c.caret.line, c.caret.column);
    EXPECT_FALSE(c.edit(state));
    // Uses its own clipboard so the reference state shares nothing with the state under test.
    MemoryClipboard otherClipboard;
    EditState untouched(otherClipboard, false);
    untouched.SetText(c.text);
    EXPECT_EQ(linesOf(state), linesOf(untouched));
    EXPECT_FALSE(state.CanUndo());
}

// The joins give 100 + 200 = 300 bytes, past 254, so they are refused. A 254-byte line takes no
// typed byte, and a typed '\n' is refused rather than splitting the line.
INSTANTIATE_TEST_SUITE_P(
    Table, RefusedEdits,
    ::testing::Values(
        RefusedCase{"BackspaceJoinTo300Bytes", k100 + "\n" + k200, {1, 0}, backspace},
        RefusedCase{"DeleteJoinTo300Bytes", k100 + "\n" + k200, {0, 100}, del},
        RefusedCase{"BackspaceAtStart", "G1", {0, 0}, backspace},
        RefusedCase{"DeleteAtEndOfLastLine", "G1", {0, 2}, del},
        RefusedCase{"TypingIntoFullLine", std::string(254, 'f'), {0, 10}, type},
        RefusedCase{"LineFeedTyped", "G1", {0, 1}, [](EditState& s) { return s.TypeChar('\n'); }},
        RefusedCase{"PasteWithEmptyClipboard", "G1", {0, 1}, paste},
        RefusedCase{"CutWithoutSelection", "G1", {0, 1}, cut}),
    [](const auto& row) { return std::string(row.param.name); });

// A step boundary falls before a new address letter, and a space stays with the step before it. In
// "G01 X10 Y5" the steps are "G01 ", "X10 " and "Y5", so one Undo leaves "G01 X10 ".
TEST(UndoSteps, WordsAndAddressLettersStartNewSteps)
{
    struct Case {
        const char* typed;
        std::size_t steps;
        const char* afterOneUndo;
    };
    for (const Case& c : {Case{"G01 X10", 2, "G01 "}, Case{"G01X10", 2, "G01"},
                          Case{"G01 X10 Y5", 3, "G01 X10 "}}) {
        MemoryClipboard clipboard;
        EditState state(clipboard, false);
        typeText(state, c.typed);
        // undoDepth counts the grouped steps, not the bytes typed.
        EXPECT_EQ(state.undoDepth(), c.steps) << c.typed;
        state.Undo();
        EXPECT_EQ(state.LineString(0), c.afterOneUndo) << c.typed;
        state.Redo();
        EXPECT_EQ(state.LineString(0), c.typed);
        // After Redo the caret sits just past the last restored byte, at the length of the typed
        // text.
        EXPECT_EQ(state.caret(), (Position{0, static_cast<int>(std::strlen(c.typed))}));
    }
}

// The history keeps only 20 steps: of 21 Enters, 20 undo and the oldest stays. That leaves "O1"
// plus one empty line, 2 lines in all.
TEST(UndoSteps, OnlyTheLastTwentyEditsUndo)
{
    MemoryClipboard clipboard;
    EditState state(clipboard, false);
    state.SetText("O1");
    state.SetCaret(0, 2);
    // Each Enter is its own step; Enters never merge into one step.
    for (int i = 0; i < 21; ++i)
        state.Enter();
    int undone = 0;
    while (state.Undo())
        ++undone;
    EXPECT_EQ(undone, 20);
    EXPECT_EQ(state.GetLineCount(), 2); // the first Enter stays
}

// A single typed byte after an Undo is enough to drop everything Redo could have replayed.
TEST(UndoSteps, AnyNewEditEmptiesTheRedoStack)
{
    MemoryClipboard clipboard;
    EditState state(clipboard, false);
    typeText(state, "G1 X2");
    state.Undo();
    EXPECT_TRUE(state.CanRedo());
    state.TypeChar('Y');
    EXPECT_FALSE(state.CanRedo());
}

// From "G01" with the caret at column 1, '1' replaces '0' and '2' replaces '1'. '3' then sits at
// the end of the line and is appended, giving "G123". Undoing that last step leaves "G12".
TEST(Overwrite, ReplacesTheByteAtTheCaretAndAppendsAtTheEnd)
{
    MemoryClipboard clipboard;
    EditState state(clipboard, false);
    state.SetText("G01");
    state.SetCaret(0, 1);
    typeText(state, "123", false);
    EXPECT_EQ(state.LineString(0), "G123");
    // Overwriting keeps the length, so no byte merges with the one before.
    EXPECT_EQ(state.undoDepth(), 3u);
    state.Undo();
    EXPECT_EQ(state.LineString(0), "G12");
}

// Selection (0,1) to (2,2) covers "01", all of "X10" and "Y2". The lines join with "\r\n" even
// though SetText split on "\n", and copying leaves the text as it was.
TEST(Clipboard, CopyJoinsLinesWithCrLf)
{
    MemoryClipboard clipboard;
    EditState state(clipboard, false);
    state.SetText("G01\nX10\nY20");
    EXPECT_FALSE(state.CanCopy());
    state.SetSelection(0, 1, 2, 2);
    ASSERT_TRUE(state.Copy());
    EXPECT_EQ(clipboard.text(), "01\r\nX10\r\nY2");
    EXPECT_EQ(linesOf(state), (Lines{"G01", "X10", "Y20"}));
}

// A start after the end, on a later line or a later column, is ignored, and so is a start past the
// last line. An end past the text is clamped to the end of the last line, (1,3). SetCaret clamps
// the same way, and SelectAll leaves the caret at the end.
TEST(Selection, SetSelectionIgnoresBackwardRangesAndClampsTheEnd)
{
    MemoryClipboard clipboard;
    EditState state(clipboard, false);
    state.SetText("G01\nX10");
    state.SetSelection(1, 0, 0, 0);
    EXPECT_FALSE(state.hasSelection());
    state.SetSelection(0, 2, 0, 1);
    EXPECT_FALSE(state.hasSelection());
    state.SetSelection(5, 0, 6, 0);
    EXPECT_FALSE(state.hasSelection());
    state.SetSelection(0, 1, 9, 9);
    ASSERT_TRUE(state.hasSelection());
    EXPECT_EQ(state.selectionEnd(), (Position{1, 3}));
    state.SetCaret(7, 0);
    EXPECT_EQ(state.caret(), (Position{1, 3}));
    state.SelectAll();
    EXPECT_EQ(state.selectionStart(), (Position{0, 0}));
    EXPECT_EQ(state.caret(), (Position{1, 3}));
}

// In read-only mode copying still works, but every change is refused. While a DNC cursor is open,
// undo and every edit are refused as well.
TEST(Queries, EditingNeedsAnEditableText)
{
    MemoryClipboard clipboard;
    clipboard.setText("P");
    EditState state(clipboard, false);
    state.SetText("G01\nX10");
    state.SetSelection(0, 0, 0, 1);
    EXPECT_TRUE(state.CanCut());
    EXPECT_TRUE(state.CanPaste());

    state.setReadOnly(true);
    EXPECT_TRUE(state.CanCopy());
    EXPECT_FALSE(state.CanCut());
    EXPECT_FALSE(state.CanPaste());
    EXPECT_FALSE(state.TypeChar('A'));
    EXPECT_FALSE(state.Enter());
    state.setReadOnly(false);

    // The selection over 'G' survived the refused edits above, so 'A' replaces it and the line
    // becomes "A01".
    state.TypeChar('A');
    ASSERT_TRUE(state.BeginDncCursor(0));
    EXPECT_FALSE(state.CanUndo());
    EXPECT_FALSE(state.Undo());
    EXPECT_FALSE(state.TypeChar('B'));
    EXPECT_FALSE(state.Delete());
    EXPECT_FALSE(state.CanPaste());
    state.EndDncCursor();
    // Closing the DNC cursor brings back the undo history from before it opened.
    EXPECT_TRUE(state.CanUndo());
    EXPECT_EQ(linesOf(state), (Lines{"A01", "X10"}));
}

// --- Double-byte mode ---------------------------------------------------------

const std::string kHan = "\xD6\xD0"; // one two-byte character

// The first byte is held until the second arrives, and the pair goes in as one step of two bytes.
TEST(DoubleByte, TypingAPairTakesTwoBytesAndOneUndoStep)
{
    MemoryClipboard clipboard;
    EditState state(clipboard, true);
    state.SetText("G1");
    state.SetCaret(0, 2);
    state.TypeChar(0xD6);
    EXPECT_TRUE(state.awaitingSecondByte());
    state.TypeChar(0xD0);
    EXPECT_FALSE(state.awaitingSecondByte());
    EXPECT_EQ(state.LineString(0), "G1" + kHan);
    EXPECT_EQ(state.undoDepth(), 1u);
    state.Undo();
    EXPECT_EQ(state.LineString(0), "G1");
}

// Changing the selection ends the wait, so a byte typed next is not joined to the held one.
TEST(DoubleByte, ASecondByteAfterTheCaretMovedIsAnOrdinaryByte)
{
    MemoryClipboard clipboard;
    EditState state(clipboard, true);
    state.SetText("AB");
    state.SetCaret(0, 2);
    state.TypeChar(0xD6);
    state.SetSelection(0, 0, 0, 1); // the user selects elsewhere before the second byte
    EXPECT_FALSE(state.awaitingSecondByte());
}

// With the caret at column 3, just past the first pair, Backspace removes bytes 1–2 and the caret
// goes to 1. Delete then removes the next pair, bytes 1–2 again, leaving "AB".
TEST(DoubleByte, BackspaceAndDeleteTakeTheWholePair)
{
    MemoryClipboard clipboard;
    EditState state(clipboard, true);
    state.SetText("A" + kHan + kHan + "B");
    state.SetCaret(0, 3);
    ASSERT_TRUE(state.Backspace());
    EXPECT_EQ(state.LineString(0), "A" + kHan + "B");
    EXPECT_EQ(state.caret().column, 1);
    ASSERT_TRUE(state.Delete());
    EXPECT_EQ(state.LineString(0), "AB");
}

// Column 2 falls between the two bytes of the pair at 1–2, so both the caret and the selection
// start move to column 1.
TEST(DoubleByte, PositionsInsideAPairMoveToItsStart)
{
    MemoryClipboard clipboard;
    EditState state(clipboard, true);
    state.SetText("A" + kHan + "B");
    state.SetCaret(0, 2);
    EXPECT_EQ(state.caret().column, 1);
    state.SetSelection(0, 2, 0, 2);
    EXPECT_EQ(state.selectionStart().column, 1);
}

// One overwritten byte takes out both bytes of the pair, so the line shrinks from 3 bytes to 2.
TEST(DoubleByte, OverwritingAPairReplacesBothBytes)
{
    MemoryClipboard clipboard;
    EditState state(clipboard, true);
    state.SetText(kHan + "B");
    state.SetCaret(0, 0);
    state.TypeChar('X', false);
    EXPECT_EQ(state.LineString(0), "XB");
}

// At 253 bytes a first byte of a pair would need 2 bytes, making 255, past 254, so it is refused.
// One ordinary byte still fits, filling the line to exactly 254.
TEST(DoubleByte, AFirstByteNeedsRoomForTheSecond)
{
    MemoryClipboard clipboard;
    EditState state(clipboard, true);
    state.SetText(std::string(253, 'a'));
    state.SetCaret(0, 253);
    EXPECT_FALSE(state.TypeChar(0xD6));
    EXPECT_TRUE(state.TypeChar('b'));
    EXPECT_EQ(state.LineLength(0), 254);
}

TEST(DoubleByte, PasteWrapsWithoutSplittingAPair)
{
    MemoryClipboard clipboard;
    EditState state(clipboard, true);
    // The caret stands before "Z", so "Z" is what gets carried to the second line after the pasted
    // text.
    state.SetText(std::string(251, 'a') + "Z");
    state.SetCaret(0, 251);
    clipboard.setText("b" + kHan + kHan);
    ASSERT_TRUE(state.Paste());
    // 251 + "b" = 252; the first pair still fits (254), the second moves down.
    EXPECT_EQ(linesOf(state), (Lines{std::string(251, 'a') + "b" + kHan, kHan + "Z"}));
}

} // namespace
