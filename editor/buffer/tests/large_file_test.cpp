// Programs of more than 500,000 lines: read-only, a window of 1000 lines in
// memory, the rest read from the file when needed.

#include "buffer_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace editbuf;
using namespace bufferfixture;

namespace {

constexpr int kLines = 600000;
constexpr int kStrayCrLine = 1005; // holds a "\r" that loading drops

std::string expectedLine(int i)
{
    return "N" + std::to_string(i) + " G01 X" + std::to_string(i % 997);
}

class LargeFile : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = new ScratchDir;
        std::string bytes;
        bytes.reserve(std::size_t(kLines) * 24);
        for (int i = 0; i < kLines; ++i) {
            std::string line = expectedLine(i);
            if (i == kStrayCrLine)
                line.insert(3, "\r");
            bytes += line;
            if (i + 1 < kLines)
                bytes += "\r\n";
        }
        s_bytes = new std::string(std::move(bytes));
        s_path = new std::string(s_dir->write("large.nc", *s_bytes));
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        delete s_bytes;
        delete s_path;
    }

    // Every line of the window holds its text; every other line is file-backed.
    static void expectWindowConsistent(const EditState& state)
    {
        const int first = state.windowFirstLine();
        const int last = state.windowLastLine();
        ASSERT_EQ(last - first + 1, kWindowLines);
        for (int i = first; i <= last; ++i)
            ASSERT_EQ(state.LineString(i), expectedLine(i)) << "line " << i;
        for (int i : {first - 1, last + 1, 0, 999, 1000, kLines - 1})
            if (i >= 0 && i < kLines && (i < first || i > last)) {
                EXPECT_TRUE(state.IsFileBacked(i)) << "line " << i;
            }
    }

    MemoryClipboard m_clipboard;
    static ScratchDir* s_dir;
    static std::string* s_bytes;
    static std::string* s_path;
};

ScratchDir* LargeFile::s_dir = nullptr;
std::string* LargeFile::s_bytes = nullptr;
std::string* LargeFile::s_path = nullptr;

TEST_F(LargeFile, OpensReadOnlyAndGrey)
{
    EditState state(m_clipboard, false);
    ASSERT_TRUE(state.LoadFile(*s_path));
    EXPECT_EQ(state.GetLineCount(), kLines);
    EXPECT_TRUE(state.isLargeFile());
    EXPECT_FALSE(state.isEditable());
    EXPECT_EQ(state.backgroundColour(), (Rgb{242, 242, 242}));
    EXPECT_EQ(state.gutterColour(), (Rgb{224, 224, 208}));
    EXPECT_FALSE(state.IsFileBacked(999));
    EXPECT_TRUE(state.IsFileBacked(1000));
    EXPECT_TRUE(state.IsFileBacked(kLines - 1));
    EXPECT_FALSE(state.Enter());
    EXPECT_FALSE(state.CanPaste());
}

TEST_F(LargeFile, ExactlyTheLimitStaysEditable)
{
    ScratchDir dir;
    std::string bytes;
    for (int i = 0; i < kLargeFileLines; ++i)
        bytes += "N1\n";
    bytes.pop_back(); // 500,000 lines, no empty last one
    EditState state(m_clipboard, false);
    ASSERT_TRUE(state.LoadFile(dir.write("limit.nc", bytes)));
    EXPECT_EQ(state.GetLineCount(), kLargeFileLines);
    EXPECT_FALSE(state.isLargeFile());
    EXPECT_EQ(state.backgroundColour(), (Rgb{255, 255, 255}));

    // At the limit Enter and paste add no lines.
    EXPECT_FALSE(state.Enter());
    m_clipboard.setText("A\r\nB\r\n");
    state.SetCaret(0, 1);
    ASSERT_TRUE(state.Paste());
    EXPECT_EQ(state.GetLineCount(), kLargeFileLines);
    EXPECT_EQ(state.LineString(0), "NA1");
}

// Lines that end with a lone "\r" are counted, shown, read again, copied and
// saved as the lines of any other large file.
TEST_F(LargeFile, LoneCrLinesAreLinesToo)
{
    ScratchDir dir;
    const int lines = kLargeFileLines + 5;
    std::string bytes;
    for (int i = 0; i < lines; ++i)
        bytes += expectedLine(i) + "\r";
    EditState state(m_clipboard, false);
    ASSERT_TRUE(state.LoadFile(dir.write("cr.nc", bytes)));
    EXPECT_TRUE(state.isLargeFile());
    ASSERT_EQ(state.GetLineCount(), lines + 1);

    state.setTopLine(lines - 20);
    state.MoveLargeFileWindow();
    EXPECT_EQ(state.LineString(lines - 1), expectedLine(lines - 1));
    EXPECT_EQ(state.DncLineAt(400000), expectedLine(400000));
    ASSERT_TRUE(state.FindForward(expectedLine(300001), true));
    EXPECT_EQ(state.caret().line, 300001);

    // A copy splits into lines wherever it is pasted.
    state.SetSelection(10, 0, 2000, 2);
    ASSERT_TRUE(state.Copy());
    EXPECT_EQ(m_clipboard.text().substr(0, 2 * expectedLine(10).size() + 4),
              expectedLine(10) + "\r\n" + expectedLine(11) + "\r\n");
    EXPECT_EQ(saveToString(state, dir), bytes);
}

TEST_F(LargeFile, WindowFollowsTheTopLineEverywhere)
{
    EditState state(m_clipboard, false);
    ASSERT_TRUE(state.LoadFile(*s_path));
    state.setVisibleRows(40);
    for (int top : {200, 800, 5000, 5100, 4500, 300000, kLines - 40, kLines - 1200, 700, 0}) {
        state.setTopLine(top);
        state.MoveLargeFileWindow();
        EXPECT_LE(state.windowFirstLine(), top) << "top " << top;
        EXPECT_GE(state.windowLastLine(), std::min(top + 40, kLines - 1)) << "top " << top;
        expectWindowConsistent(state);
    }
}

TEST_F(LargeFile, GetTextAndCopyGiveTheFilesBytes)
{
    EditState state(m_clipboard, false);
    ASSERT_TRUE(state.LoadFile(*s_path));
    EXPECT_TRUE(state.GetText() == *s_bytes);
    char head[64];
    EXPECT_EQ(state.GetText(head, sizeof head), 63);
    EXPECT_EQ(std::string(head), s_bytes->substr(0, 63));

    // From inside the window to beyond it, across the line with the stray "\r".
    state.SetSelection(990, 2, 1010, 4);
    ASSERT_TRUE(state.Copy());
    const std::size_t from = s_bytes->find(expectedLine(990)) + 2;
    const std::size_t to = s_bytes->find(expectedLine(1010)) + 4;
    EXPECT_EQ(m_clipboard.text(), s_bytes->substr(from, to - from));
    EXPECT_NE(m_clipboard.text().find("N10\r05"), std::string::npos);
}

TEST_F(LargeFile, SearchReadsLinesOutsideTheWindow)
{
    EditState state(m_clipboard, false);
    ASSERT_TRUE(state.LoadFile(*s_path));
    ASSERT_TRUE(state.FindForward(expectedLine(543210), true));
    EXPECT_EQ(state.caret().line, 543210);
    ASSERT_TRUE(state.FindBackward("n1234 ", false));
    EXPECT_EQ(state.caret(), (Position{1234, 0}));
    EXPECT_FALSE(state.FindForward("no such block", false));
}

namespace {

// The DNC cursor walks every line of the sample, in order.
void expectDncWalksEveryLine(EditState& state)
{
    ASSERT_TRUE(state.BeginDncCursor(0));
    char line[255];
    int walked = 0;
    do {
        ASSERT_TRUE(state.GetDncLineText(line));
        ASSERT_EQ(line, expectedLine(walked)) << "line " << walked;
        ++walked;
    } while (state.AdvanceDncCursor());
    EXPECT_EQ(walked, kLines);
}

} // namespace

TEST_F(LargeFile, DncReadingWalksEveryLineInOrder)
{
    EditState state(m_clipboard, false);
    ASSERT_TRUE(state.LoadFile(*s_path));
    expectDncWalksEveryLine(state);
}

// The loaded file stays open: whatever becomes of its name, what is shown,
// searched and sent is that file, whole, never lines of two files.
TEST_F(LargeFile, AFileRemovedOrReplacedOnDiskIsStillReadAsLoaded)
{
#if defined(_WIN32)
    // Windows keeps the name of an open file until it is closed, and Wine
    // refuses a rename over it: Sorlet's reload question rests on the stamp.
    GTEST_SKIP() << "an open file's name is not given up here (Windows)";
#endif
    for (const bool replaced : {false, true}) {
        SCOPED_TRACE(replaced ? "replaced" : "removed");
        ScratchDir dir;
        const std::string copy = dir.path("copy.nc");
        std::filesystem::copy_file(*s_path, copy);
        EditState state(m_clipboard, false);
        ASSERT_TRUE(state.LoadFile(copy));
        EXPECT_FALSE(state.fileChangedOnDisk());
        if (replaced) {
            // As a restore or a receive does: written beside, then renamed.
            std::string other;
            for (int i = 0; i < kLines; ++i)
                other += "X" + std::to_string(i) + "\r\n";
            std::filesystem::rename(dir.write("beside.nc", other), copy);
        } else {
            std::filesystem::remove(copy);
        }
        EXPECT_TRUE(state.fileChangedOnDisk());

        state.setTopLine(400000);
        state.MoveLargeFileWindow();
        EXPECT_LE(state.windowFirstLine(), 400000);
        EXPECT_GE(state.windowLastLine(), 400000);
        EXPECT_EQ(state.LineString(400000), expectedLine(400000));
        EXPECT_TRUE(state.FindForward("N500000 ", true));
        expectDncWalksEveryLine(state);
        EXPECT_EQ(state.GetText().substr(0, 9), "N0 G01 X0");
        if (replaced) {
            EXPECT_TRUE(state.adoptFileOnDisk(copy));
            EXPECT_FALSE(state.fileChangedOnDisk());
        }
    }
}

TEST_F(LargeFile, AShortenedFileGivesEmptyLinesPastItsEnd)
{
    ScratchDir dir;
    const std::string copy = dir.path("copy.nc");
    std::filesystem::copy_file(*s_path, copy);
    EditState state(m_clipboard, false);
    ASSERT_TRUE(state.LoadFile(copy));
    std::filesystem::resize_file(copy, 1000);
    EXPECT_TRUE(state.fileChangedOnDisk());

    state.setTopLine(300000);
    state.MoveLargeFileWindow();
    EXPECT_EQ(state.LineString(300000), "");
    ASSERT_TRUE(state.BeginDncCursor(500000));
    char line[255];
    ASSERT_TRUE(state.GetDncLineText(line));
    EXPECT_STREQ(line, "");
}

} // namespace
