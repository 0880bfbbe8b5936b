// Loading a whole file against reading it line by line with FileLineReader:
// the same lines, ending the same way, at the same offsets, whatever the
// chunks the file is read in, and in large-file mode the same offsets with
// the window's text.

#include "buffer_fixture.h"
#include "file_lines.h"
#include "line_loader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>

using namespace editbuf;
using namespace bufferfixture;

namespace {

struct ReadLine {
    std::string text;
    std::int64_t offset = 0;
    LineEnd end = LineEnd::None;
};

// Gives an empty list when the file cannot be opened; expectSameLines then fails on the count
// unless the table is empty too.
std::vector<ReadLine> readLineByLine(const std::string& path, bool doubleByte)
{
    std::vector<ReadLine> lines;
    FileLineReader reader(doubleByte, 4096);
    if (!reader.open(path))
        return lines;
    char text[kLineBufferSize];
    int length = 0;
    std::int64_t offset = 0;
    while (reader.next(text, length, offset))
        lines.push_back({std::string(text, static_cast<std::size_t>(length)), offset,
                         reader.lastEnd()});
    return lines;
}

// A table counts as large only when its line count is strictly greater than largeFileLines. In
// that mode only the first windowLines lines hold text and line ends; the rest must be
// file-backed, and for those only offsets are compared.
void expectSameLines(const LineTable& table, const std::vector<ReadLine>& expected,
                     int largeFileLines, int windowLines)
{
    ASSERT_EQ(table.count(), static_cast<int>(expected.size()));
    const bool large = table.count() > largeFileLines;
    ASSERT_EQ(table.largeFile(), large);
    for (int i = 0; i < table.count(); ++i) {
        const ReadLine& line = expected[static_cast<std::size_t>(i)];
        ASSERT_EQ(table.fileOffset(i), line.offset) << "line " << i;
        const bool held = !large || i < windowLines;
        ASSERT_EQ(table.fileBacked(i), !held) << "line " << i;
        if (held) {
            ASSERT_EQ(table.text(i), line.text) << "line " << i;
            ASSERT_EQ(table.lineEnd(i), line.end) << "line " << i;
        }
    }
}

struct LoadSetup {
    std::size_t chunkSize;
    int largeFileLines;
    int windowLines;
};

void PrintTo(const LoadSetup& s, std::ostream* os)
{
    *os << "chunk " << s.chunkSize << ", large past " << s.largeFileLines;
}

class LoaderAgainstReader : public ::testing::TestWithParam<LoadSetup> {};

TEST_P(LoaderAgainstReader, SameLinesAndOffsets)
{
    const LoadSetup setup = GetParam();
    // The seed comes from the setup, so each parameter set gets different bytes, yet each run
    // repeats them.
    std::mt19937 rng(static_cast<unsigned>(setup.chunkSize * 31 + static_cast<std::size_t>(setup.largeFileLines)));
    ScratchDir dir;
    for (int round = 0; round < 60; ++round) {
        // Odd rounds load in double-byte mode and even rounds in single-byte mode, so every chunk
        // size is tried with both.
        const bool doubleByte = round % 2 == 1;
        std::string bytes = randomProgramBytes(rng, static_cast<int>(rng() % 40));
        if (round % 3 == 0)
            std::erase(bytes, '\n'); // lines that end with a lone "\r"
        const std::string path = dir.write("p.nc", bytes);
        LineTable table;
        LineLoader loader(doubleByte, setup.largeFileLines, setup.windowLines, setup.chunkSize);
        ASSERT_TRUE(loader.load(path, table));
        SCOPED_TRACE("round " + std::to_string(round));
        expectSameLines(table, readLineByLine(path, doubleByte), setup.largeFileLines,
                        setup.windowLines);
    }
}

// Far above the under-40-line programs generated here, so setups using it never switch to
// large-file mode.
constexpr int kNeverLarge = 1 << 30;

// Chunks of 1, 7, 254 and 1 MB split lines and line ends at every kind of boundary. LoadSetup{1,
// 6, 3}, for example, makes any file of 7 or more lines large, holding the text of 3.
INSTANTIATE_TEST_SUITE_P(Chunks, LoaderAgainstReader,
                         ::testing::Values(LoadSetup{1, kNeverLarge, 0}, LoadSetup{7, kNeverLarge, 0},
                                           LoadSetup{254, kNeverLarge, 0},
                                           LoadSetup{std::size_t(1) << 20, kNeverLarge, 0},
                                           LoadSetup{1, 6, 3}, LoadSetup{64, 6, 3},
                                           LoadSetup{std::size_t(1) << 20, 10, 10}));

// Lines far into a file, past 4 GB, where a long of 32 bits no longer holds
// the offset: a sparse file costs no disk space.
TEST(FileLineReader, ReadsLinesPastFourGigabytes)
{
    ScratchDir dir;
    const std::string path = dir.write("far.cnc", "%\n");
    // 9 << 29 is 4.5 × 2^30 bytes; the +3 keeps the offset off a round number.
    constexpr std::int64_t kFar = (std::int64_t(9) << 29) + 3; // 4.5 GB and a little
    std::filesystem::resize_file(path, static_cast<std::uintmax_t>(kFar));
    std::ofstream(path, std::ios::binary | std::ios::app) << "N10 G01 X1\nM30\n";
    // The appended "N10 G01 X1\nM30\n" is 15 bytes, so the file ends at kFar + 15.
    const std::int64_t end = kFar + 15;

    FileLineReader reader(false, 4096);
    ASSERT_TRUE(reader.open(path));
    EXPECT_EQ(reader.size(), end);
    // resize_file pads with zero bytes up to kFar, so the appended text begins exactly there.
    reader.seek(kFar);
    char text[kLineBufferSize];
    int length = 0;
    std::int64_t offset = 0;
    ASSERT_TRUE(reader.next(text, length, offset));
    EXPECT_EQ(std::string(text, static_cast<std::size_t>(length)), "N10 G01 X1");
    EXPECT_EQ(offset, kFar);
    ASSERT_TRUE(reader.next(text, length, offset));
    EXPECT_EQ(std::string(text, static_cast<std::size_t>(length)), "M30");
    // "N10 G01 X1\n" is 11 bytes, which puts "M30" at kFar + 11.
    EXPECT_EQ(offset, kFar + 11);
    // Starting at kFar + 4 skips "N10 "; the raw read keeps the "\n" endings that next() strips.
    EXPECT_EQ(reader.readRaw(kFar + 4, end, 100), "G01 X1\nM30\n");
    EXPECT_FALSE(reader.failed());
}

TEST(LineLoader, ReadsOnPastTheSizeTheFileReported)
{
    // Such a file has content, but its size reads as 0, so a loader with 4-byte chunks must read
    // until the data ends rather than stop at the reported size. Systems without such a file skip
    // the test.
    const std::string path = "/proc/version"; // a regular file that reports 0 bytes
    std::error_code ec;
    if (std::filesystem::file_size(path, ec) != 0 || ec)
        GTEST_SKIP() << "no file that reports a size of 0";
    LineTable table;
    ASSERT_TRUE(LineLoader(false, kNeverLarge, 0, 4).load(path, table));
    EXPECT_FALSE(table.text(0).empty());
    expectSameLines(table, readLineByLine(path, false), kNeverLarge, 0);
}

} // namespace
