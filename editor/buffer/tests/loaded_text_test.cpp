// A loaded program's lines point into the text read from the file until they
// are changed. Random edits on a loaded program must give what the same edits
// give on the same text set with SetText, which the model test checks; and
// file offsets stay with the lines that came from the file.

#include "buffer_fixture.h"

#include <gtest/gtest.h>

using namespace editbuf;
using namespace bufferfixture;

namespace {

// One random action with all its arguments drawn in advance, so both states receive exactly the
// same action.
struct Edit {
    unsigned kind = 0;
    int line = 0, column = 0, endLine = 0, endColumn = 0;
    unsigned char byte = 'A';
    std::string clip;
};

// Columns go up to 259, past the line limit, to exercise clamping. endLine never goes beyond the
// last line.
Edit randomEdit(std::mt19937& rng, const EditState& state)
{
    Edit e;
    e.kind = static_cast<unsigned>(rng() % 10);
    const auto count = static_cast<unsigned>(state.GetLineCount());
    // The modulo needs at least one line; both SetText and loading give a state at least one.
    e.line = static_cast<int>(rng() % count);
    e.endLine = std::min(e.line + static_cast<int>(rng() % 3), state.GetLineCount() - 1);
    e.column = static_cast<int>(rng() % 260);
    e.endColumn = static_cast<int>(rng() % 260);
    static const unsigned char kBytes[] = {'A', 'z', '1', ' ', '\t', 0xB0, 0xA1};
    e.byte = kBytes[rng() % sizeof kBytes];
    e.clip = randomProgramBytes(rng, static_cast<int>(rng() % 4));
    return e;
}

// Results are ignored: an edit refused by one state must be refused by the other, and the line and
// caret comparison would catch any difference.
void apply(EditState& state, MemoryClipboard& clipboard, const Edit& e)
{
    switch (e.kind) {
    case 0:
        state.SetCaret(e.line, e.column);
        break;
    case 1:
        state.TypeChar(e.byte);
        break;
    case 2:
        state.TypeChar(e.byte, false);
        break;
    case 3:
        state.Enter();
        break;
    case 4:
        state.Backspace();
        break;
    case 5:
        state.Delete();
        break;
    case 6:
        state.SetSelection(e.line, e.column, e.endLine, e.endColumn);
        state.Cut();
        break;
    case 7:
        clipboard.setText(e.clip);
        state.Paste();
        break;
    case 8:
        state.Undo();
        break;
    // Kind 9, the only value left from rng() % 10.
    default:
        state.Redo();
    }
}

class LoadedText : public ::testing::TestWithParam<bool> {};

TEST_P(LoadedText, EditsGiveWhatTheSameEditsGiveOnSetText)
{
    const bool doubleByte = GetParam();
    // A different fixed seed per mode, so each mode's rounds are repeatable.
    std::mt19937 rng(doubleByte ? 11 : 5);
    ScratchDir dir;
    for (int round = 0; round < 25; ++round) {
        MemoryClipboard loadedClipboard, setClipboard;
        EditState loaded(loadedClipboard, doubleByte);
        EditState set(setClipboard, doubleByte);
        ASSERT_TRUE(loaded.LoadFile(dir.write("p.nc", randomProgramBytes(rng, 30))));
        // Both states start from the same text: the loaded one keeps lines pointing into the
        // file's text, and the other owns its lines.
        set.SetText(loaded.GetText());
        ASSERT_EQ(linesOf(loaded), linesOf(set));
        for (int step = 0; step < 150; ++step) {
            const Edit e = randomEdit(rng, loaded);
            apply(loaded, loadedClipboard, e);
            apply(set, setClipboard, e);
            ASSERT_EQ(linesOf(loaded), linesOf(set)) << "round " << round << ", step " << step;
            ASSERT_EQ(loaded.caret(), set.caret()) << "round " << round << ", step " << step;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, LoadedText, ::testing::Values(false, true),
                         [](const auto& row) { return row.param ? "DoubleByte" : "SingleByte"; });

// "G1\r\n" is 4 bytes and "G22\n" is 4 more, so the lines start at offsets 0, 4 and 8.
TEST(LoadedText, FileOffsetsStayWithTheLinesFromTheFile)
{
    ScratchDir dir;
    MemoryClipboard clipboard;
    EditState state(clipboard, false);
    ASSERT_TRUE(state.LoadFile(dir.write("p.nc", "G1\r\nG22\nG3")));
    const auto offsets = [&state] {
        std::vector<std::int64_t> all;
        for (int i = 0; i < state.GetLineCount(); ++i)
            all.push_back(state.LineFileOffset(i));
        return all;
    };
    EXPECT_EQ(offsets(), (std::vector<std::int64_t>{0, 4, 8}));
    state.SetCaret(1, 1);
    // Splitting "G22" at column 1 leaves "G" with offset 4; the new "22" line did not come from
    // the file and reports 0.
    ASSERT_TRUE(state.Enter()); // the new line did not come from the file
    EXPECT_EQ(offsets(), (std::vector<std::int64_t>{0, 4, 0, 8}));
    ASSERT_TRUE(state.TypeChar('X'));
    EXPECT_EQ(state.LineString(2), "X22");
    ASSERT_TRUE(state.Undo());
    // Two undos remove the 'X' and then the split, restoring the original offsets along with the
    // lines.
    ASSERT_TRUE(state.Undo());
    EXPECT_EQ(linesOf(state), (Lines{"G1", "G22", "G3"}));
    EXPECT_EQ(offsets(), (std::vector<std::int64_t>{0, 4, 8}));
}

} // namespace
