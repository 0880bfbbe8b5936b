/*
 * Tests the C-stream helpers: exclusive creation, offsets beyond 32 bits, a stream over a
 * descriptor it does not close, opening by a UTF-8 name, and reading an open file after its name
 * is replaced. Each test works inside its own TempFolder.
 */
#include "platform/file_stream.h"

#include "temp_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace fs = std::filesystem;
using platform::testing::readText;
using platform::testing::TempFolder;
using platform::testing::writeText;

TEST(CreateFileExclusive, MakesANewFileOrNone)
{
    TempFolder temp;
    int error = 0;
    std::FILE* made = platform::createFileExclusive(temp.file("new"), error);
    ASSERT_NE(made, nullptr) << std::strerror(error);
    std::fputs("new\n", made);
    EXPECT_EQ(std::fclose(made), 0);
    EXPECT_EQ(readText(temp.path() / "new"), "new\n");

    // A file that is there, and a link whose target does not exist yet,
    // are left as they are.
    std::string why;
    const bool linked = platform::testing::makeLink(temp.path() / "target",
                                                    temp.path() / "dangling", why);
    // Where no link could be made, only the link case is skipped. The plain-file case still runs,
    // and the skip is reported at the end.
    for (const char* name : {"new", "dangling"}) {
        if (!linked && std::string(name) == "dangling")
            continue;
        error = 0;
        // A dangling link counts as an existing name: EEXIST, and its target is not created.
        EXPECT_EQ(platform::createFileExclusive(temp.file(name), error), nullptr) << name;
        EXPECT_EQ(error, EEXIST) << name;
    }
    EXPECT_EQ(readText(temp.path() / "new"), "new\n");
    EXPECT_FALSE(fs::exists(temp.path() / "target"));
    if (!linked)
        GTEST_SKIP() << why;
}

// Offsets past 2 GB and 4 GB, where a long of 32 bits ends: a sparse file
// costs no disk space.
TEST(SeekFile, ReachesOffsetsPastFourGigabytes)
{
    TempFolder temp;
    const std::string path = temp.file("large");
    writeText(path, "");
    // 9 << 29 is 4 831 838 208, so kFar is 4 831 838 215, past both 2^31 and 2^32.
    constexpr std::int64_t kFar = (std::int64_t(9) << 29) + 7; // 4.5 GB and a little
    // The file has kFar + 1 bytes, so its last byte is at offset kFar.
    fs::resize_file(path, static_cast<std::uintmax_t>(kFar) + 1);

    std::FILE* out = std::fopen(path.c_str(), "r+b");
    ASSERT_NE(out, nullptr);
    // Three bytes written at kFar - 2 fill the file up to its end, so the position after them is
    // kFar + 1.
    ASSERT_TRUE(platform::seekFile(out, kFar - 2));
    std::fputs("far", out);
    EXPECT_EQ(platform::filePosition(out), kFar + 1);
    std::fclose(out);

    std::FILE* in = std::fopen(path.c_str(), "rb");
    ASSERT_NE(in, nullptr);
    ASSERT_TRUE(platform::seekFileEnd(in));
    EXPECT_EQ(platform::filePosition(in), kFar + 1);
    ASSERT_TRUE(platform::seekFile(in, kFar - 2));
    char bytes[4] = {};
    // Four bytes are asked for, but only three remain before the end.
    EXPECT_EQ(std::fread(bytes, 1, sizeof bytes, in), 3u);
    EXPECT_EQ(std::string(bytes, 3), "far");
    EXPECT_FALSE(platform::seekFile(in, -1));
    std::fclose(in);
}

TEST(WriteStreamOn, ClosingTheStreamLeavesTheFileOpen)
{
    TempFolder temp;
    const std::string path = temp.file("shared");
#if defined(_WIN32)
    // O_BINARY keeps Windows from translating line ends, so the text reads back byte for byte.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_BINARY, 0666);
#else
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
#endif
    ASSERT_GE(fd, 0);
    int error = 0;
    std::FILE* stream = platform::writeStreamOn(fd, error);
    ASSERT_NE(stream, nullptr) << std::strerror(error);
    std::fputs("stream ", stream);
    // Closing the stream leaves fd open, and the next write lands after "stream ".
    EXPECT_EQ(std::fclose(stream), 0);
    EXPECT_EQ(::write(fd, "then fd\n", 8), 8);
    ::close(fd);
    EXPECT_EQ(readText(path), "stream then fd\n");

    error = 0;
    // An invalid descriptor gives no stream and EBADF.
    EXPECT_EQ(platform::writeStreamOn(-1, error), nullptr);
    EXPECT_EQ(error, EBADF);
}

// A name beyond ASCII (and beyond any Windows code page but UTF-8) opens
// by its UTF-8 spelling for writing, appending and reading.
TEST(OpenFile, TakesAUtf8NameOnEverySystem)
{
    TempFolder temp;
    const std::u8string folder = temp.path().u8string();
    // The folder is taken in its UTF-8 spelling, so the whole path is UTF-8.
    const std::string name = std::string(folder.begin(), folder.end()) + "/程序 Ø1.NC";
    std::FILE* written = platform::openFile(name, "wb");
    ASSERT_NE(written, nullptr) << std::strerror(errno);
    std::fputs("G01\n", written);
    EXPECT_EQ(std::fclose(written), 0);
    std::FILE* appended = platform::openFile(name, "a+b");
    ASSERT_NE(appended, nullptr);
    std::fputs("M30\n", appended);
    EXPECT_EQ(std::fclose(appended), 0);

    std::FILE* read = platform::openFile(name, "rb");
    ASSERT_NE(read, nullptr);
    char text[16] = {};
    // Eight bytes: four from "wb" and four appended, so "a+b" did not truncate.
    EXPECT_EQ(std::fread(text, 1, sizeof text - 1, read), 8u);
    std::fclose(read);
    EXPECT_STREQ(text, "G01\nM30\n");
    EXPECT_EQ(platform::openFile(temp.file("none"), "rb"), nullptr);
    EXPECT_EQ(errno, ENOENT);
}

TEST(ReopenForReading, ReadsTheOpenFileWhateverTakesItsName)
{
#if defined(_WIN32)
    GTEST_SKIP() << "a file the C library opened cannot be renamed over on Windows";
#endif
    TempFolder temp;
    writeText(temp.path() / "P.NC", "old\n");
    std::FILE* open = platform::openFile(temp.file("P.NC"), "rb");
    ASSERT_NE(open, nullptr);
    // While the name still refers to the opened file, the stamp of the stream and the stamp of the
    // path agree.
    const auto stamp = platform::stampOf(open);
    ASSERT_TRUE(stamp);
    EXPECT_EQ(platform::stampOf(temp.file("P.NC")), stamp);

    // Written beside, then renamed over it, as a save or a receive does.
    writeText(temp.path() / "beside", "new and longer\n");
    int error = 0;
    ASSERT_TRUE(platform::replaceFile(temp.file("beside"), temp.file("P.NC"), error));
    // After the replace, the path shows a new stamp while the stream keeps the old one.
    EXPECT_NE(platform::stampOf(temp.file("P.NC")), stamp);
    EXPECT_EQ(platform::stampOf(open), stamp);

    // Two readers, each with an offset of its own.
    std::FILE* first = platform::reopenForReading(open);
    std::FILE* second = platform::reopenForReading(open);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    char a[8] = {}, b[8] = {};
    EXPECT_EQ(std::fread(a, 1, 2, first), 2u);
    // Seven bytes are asked for and four come back: the old "old\n", not the longer new text.
    EXPECT_EQ(std::fread(b, 1, 7, second), 4u);
    EXPECT_STREQ(a, "ol");
    EXPECT_STREQ(b, "old\n");
    for (std::FILE* f : {first, second, open})
        std::fclose(f);
}
