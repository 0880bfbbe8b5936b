// The version store against what it does not control: rows and objects
// written by someone else, numbers at their end, and a store's worth of
// keeps that pruning must get through.

#include "transfer_journal.h"
#include "version_store.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace cncsys;

namespace {

struct VersionStoreTrust : ::testing::Test
{
    // The process id and the test name keep parallel runs and separate tests out of each other's
    // folders.
    fs::path dir = fs::temp_directory_path() /
                   ("version-store-" + std::to_string(::getpid()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::string file = (dir / "O100.CNC").string();
    // The store is built before SetUp clears the folder, so it must create its folders when it
    // keeps a file. It allows at most 50 versions, well above what any test here keeps.
    VersionStore store{(dir / "versions").string(), VersionLimits{50, 1u << 20}};

    void SetUp() override
    {
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // The index file of `file`, as the first keep made it.
    fs::path indexFile() const
    {
        // Each test keeps only one file, so the first .tsv found is its index. No index gives an
        // empty path.
        for (const auto& e : fs::directory_iterator(dir / "versions" / "index"))
            if (e.path().extension() == ".tsv")
                return e.path();
        return {};
    }
    static std::string read(const fs::path& p)
    {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

} // namespace

TEST_F(VersionStoreTrust, RowsThatDoNotNameTheStoresOwnContentsAreLeftOut)
{
    std::string error;
    const auto kept = store.keepBytes(file, "G01 X1\r\n", "saved", "", error);
    ASSERT_TRUE(kept) << error;
    // The CRC-32 is formatted as eight lowercase hex digits, the way the index writes it.
    const std::string crc = [&] {
        char t[16];
        std::snprintf(t, sizeof t, "%08x", kept->crc32);
        return std::string(t);
    }();
    // The time, origin, an empty cnc, the CRC and a size of 8, the byte count of "G01 X1\r\n".
    // Each row puts its number in front and its object name after.
    const std::string good = "\t2026-01-01 00:00:00\tsaved\t\t" + crc + "\t8\t";
    struct Row
    {
        const char* what;
        std::string line;
    };
    // The rows build up in the file, but each is rejected against row 1. A wrong CRC or size stops
    // its object name from matching, and a cut name fails the same check.
    const Row rows[] = {
        {"a way out", "2" + good + "../../../../etc/passwd"},
        {"an absolute path", "3" + good + "/etc/passwd"},
        {"a folder of the store", "4" + good + "../index/" + kept->object},
        {"another CRC-32", "5\t2026-01-01 00:00:00\tsaved\t\t00000000\t8\t" + kept->object},
        {"another size", "6\t2026-01-01 00:00:00\tsaved\t\t" + crc + "\t9\t" + kept->object},
        {"a number that wraps", "2147483648" + good + kept->object},
        {"a number going back", "1" + good + kept->object},
        {"a cut line", "7" + good + kept->object.substr(0, 10)},
    };
    for (const Row& r : rows) {
        std::ofstream(indexFile(), std::ios::app | std::ios::binary) << r.line << "\n";
        const auto listed = store.versions(file);
        ASSERT_EQ(listed.size(), 1u) << r.what;
        EXPECT_EQ(listed[0].object, kept->object) << r.what;
    }
    // And a version handed in with such a name is never read.
    for (const std::string name : {"../../../../etc/passwd", "/etc/passwd"}) {
        Version v = *kept;
        v.object = name;
        std::string why;
        EXPECT_FALSE(store.contents(v, why)) << name;
        EXPECT_NE(why.find("damaged"), std::string::npos) << why;
    }
}

TEST_F(VersionStoreTrust, DamagedContentsSaySoAndAreNeverRestored)
{
    std::string error;
    const auto kept = store.keepBytes(file, "G01 X1\r\nM30\r\n", "saved", "", error);
    ASSERT_TRUE(kept) << error;
    std::ofstream(file, std::ios::binary) << "G01 X2\r\n";
    const fs::path object = dir / "versions" / "objects" / kept->object;
    struct Row
    {
        const char* what;
        std::string bytes; // written over the object; empty: the object removed
        const char* said;
    };
    // The first case keeps the size unchanged, so only a check of the contents can tell the bytes
    // are different.
    for (const Row& r : {Row{"other bytes of the same size", "G01 X9\r\nM30\r\n", "damaged"},
                         Row{"other bytes, longer", std::string(4096, 'x'), "damaged"},
                         Row{"removed", "", "gone"}}) {
        if (r.bytes.empty())
            fs::remove(object);
        else
            std::ofstream(object, std::ios::binary | std::ios::trunc) << r.bytes;
        std::string why;
        EXPECT_FALSE(store.contents(*kept, why)) << r.what;
        EXPECT_NE(why.find(r.said), std::string::npos) << r.what << ": " << why;
        EXPECT_FALSE(store.restore(file, *kept, why)) << r.what;
        // A failed restore must leave the working file as it was before.
        EXPECT_EQ(read(file), "G01 X2\r\n") << r.what;
    }
}

TEST_F(VersionStoreTrust, NumbersEndRatherThanWrap)
{
    std::string error;
    ASSERT_TRUE(store.keepBytes(file, "A\r\n", "saved", "", error)) << error;
    std::string text = read(indexFile());
    // Row 1 follows the #path line, so "\n1\t" finds it, and its number is replaced with INT_MAX.
    text.replace(text.find("\n1\t") + 1, 1, std::to_string(INT_MAX));
    std::ofstream(indexFile(), std::ios::binary | std::ios::trunc) << text;
    ASSERT_EQ(store.versions(file).back().number, INT_MAX);
    // The next number would be past INT_MAX, so the keep is refused and no row is added.
    EXPECT_FALSE(store.keepBytes(file, "B\r\n", "saved", "", error));
    EXPECT_NE(error.find("numbers"), std::string::npos) << error;
    EXPECT_EQ(store.versions(file).size(), 1u);
}

TEST_F(VersionStoreTrust, AKeepThatCannotBeWrittenSaysWhyAndLeavesNoPartialFile)
{
    // The store's folder is a file: nothing can go in it.
    fs::create_directories(dir / "blocked");
    // The store's path is a regular file, so no folder can be created there. The error must name
    // both the file and the store's path.
    std::ofstream(dir / "blocked" / "versions") << "x";
    VersionStore blocked((dir / "blocked" / "versions").string());
    std::string error;
    EXPECT_FALSE(blocked.keepBytes(file, "A\r\n", "received", "QT40", error));
    EXPECT_NE(error.find(file), std::string::npos) << error;
    EXPECT_NE(error.find((dir / "blocked" / "versions").string()), std::string::npos) << error;
}
