// What the edit control asks of the buffer to paint: scroll placements, the
// longest line in cells, and the colours chosen on load.

#include "buffer_fixture.h"

#include <gtest/gtest.h>

using namespace editbuf;
using namespace bufferfixture;

namespace {

TEST(View, ScrollPlacementsKeepThePageInside)
{
    struct Case {
        int line, placement, top;
    };
    // 100 lines in a 20-row window.
    const Case cases[] = {
        {50, 0, 40}, {5, 0, 0},  {95, 0, 80}, // middle; first half page; last page
        {50, 1, 50}, {95, 1, 80},             // top, at most count - rows
        {50, 2, 31}, {5, 2, 0},               // bottom row, never above line 0
    };
    MemoryClipboard clipboard;
    EditState state(clipboard, false);
    std::string text;
    for (int i = 0; i < 99; ++i)
        text += "N" + std::to_string(i) + "\n";
    state.SetText(text);
    ASSERT_EQ(state.GetLineCount(), 100);
    state.setVisibleRows(20);
    for (const Case& c : cases) {
        state.setTopLine(7);
        state.ScrollToLine(c.line, c.placement);
        EXPECT_EQ(state.topLine(), c.top) << "line " << c.line << " placement " << c.placement;
    }
    state.ScrollToLine(100, 0); // past the end: ignored
    EXPECT_EQ(state.topLine(), 0);
}

TEST(View, LongestLineCountsTabsAsFourCells)
{
    MemoryClipboard clipboard;
    EditState state(clipboard, false);
    state.SetText("G01\n\t\tX1\nG00 X100 Y100");
    EXPECT_EQ(state.LongestLineCells(), 13);
    state.SetText("\t\t\t\tX");
    EXPECT_EQ(state.LongestLineCells(), 17);
}

TEST(View, ColoursFollowWhetherTheTextCanBeEdited)
{
    ScratchDir dir;
    const std::string path = dir.write("p.nc", "G1\n");
    MemoryClipboard clipboard;
    EditState editable(clipboard, false);
    ASSERT_TRUE(editable.LoadFile(path));
    EXPECT_EQ(editable.backgroundColour(), (Rgb{255, 255, 255}));
    EXPECT_EQ(editable.gutterColour(), (Rgb{240, 240, 224}));
    EditState readOnly(clipboard, false, true);
    ASSERT_TRUE(readOnly.LoadFile(path));
    EXPECT_EQ(readOnly.backgroundColour(), (Rgb{242, 242, 242}));
    EXPECT_EQ(readOnly.gutterColour(), (Rgb{224, 224, 208}));
}

} // namespace
