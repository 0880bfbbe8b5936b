/*
 * Tests RootedDir, which reaches entries below an opened folder by one plain name at a time. Links
 * are reported as links but not followed, dot names and names with separators get EINVAL, and
 * RootedFile reads and writes at given offsets. The Links fixture builds a root with links that
 * point outside. After each test it checks that the outside folder still holds its one unchanged
 * file.
 */
#include "platform/rooted_dir.h"

#include "temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace fs = std::filesystem;
using platform::NodeInfo;
using platform::RootedDir;
using platform::RootedFile;
using platform::testing::readText;
using platform::testing::TempFolder;
using platform::testing::writeText;

namespace {

// A root with a file and a folder of its own, and links in it that lead
// outside: to a folder, to a file, and to a file that does not exist yet.
class Links : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(root() / "sub");
        fs::create_directories(outside());
        writeText(root() / "own", "own\n");
        writeText(outside() / "secret", "secret\n");
        std::string why;
        // The folder link decides the skip: where it cannot be made, the file links are not tried.
        if (!platform::testing::makeLink(outside(), root() / "dir-out", why))
            GTEST_SKIP() << why;
        fs::create_symlink(outside() / "secret", root() / "file-out");
        fs::create_symlink(outside() / "new", root() / "dangling-out");
        int error = 0;
        // dir is opened after the links are made, so it sees them.
        dir = RootedDir::open(root().string(), error);
        ASSERT_TRUE(dir) << std::strerror(error);
    }
    // An escape through a link would show here as an extra name outside or as changed text.
    void TearDown() override
    {
        // Whatever was asked, nothing outside changed.
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(outside()))
            names.push_back(entry.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{"secret"});
        EXPECT_EQ(readText(outside() / "secret"), "secret\n");
    }
    fs::path root() const { return temp.path() / "root"; }
    fs::path outside() const { return temp.path() / "outside"; }

    TempFolder temp;
    RootedDir dir;
};

} // namespace

TEST_F(Links, AreNeitherAWayInNorAFile)
{
    int error = 0;
    // A folder link is not entered: ELOOP.
    EXPECT_FALSE(dir.folder("dir-out", error));
    EXPECT_EQ(error, ELOOP);
    for (const char* name : {"file-out", "dangling-out"}) {
        for (const auto access : {RootedDir::Access::Read, RootedDir::Access::Replace}) {
            error = 0;
            // Both Read and Replace refuse file links and dangling links, so Replace never creates
            // the missing target.
            EXPECT_FALSE(dir.openFile(name, access, error)) << name;
            EXPECT_EQ(error, ELOOP) << name;
        }
    }
    error = 0;
    // The dangling link itself occupies the name, so makeFolder gets EEXIST.
    EXPECT_FALSE(dir.makeFolder("dangling-out", error));
    EXPECT_EQ(error, EEXIST);
    // info describes each link itself, not what it points to.
    for (const char* name : {"dir-out", "file-out", "dangling-out"})
        EXPECT_EQ(dir.info(name).kind, NodeInfo::Kind::Link) << name;
}

TEST_F(Links, RemovingOrRenamingOverALinkTakesTheLinkItself)
{
    int error = 0;
    // Only the link entry goes; the outside file stays.
    EXPECT_TRUE(dir.removeFile("file-out", error));
    // The rename replaces the folder link with the file, and the outside folder is untouched.
    EXPECT_TRUE(dir.rename("own", "dir-out", error));
    EXPECT_EQ(dir.info("dir-out").kind, NodeInfo::Kind::File);
    EXPECT_EQ(readText(root() / "dir-out"), "own\n");
    std::vector<std::string> names = dir.names(error);
    // names comes in no fixed order, so it is sorted before the comparison.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"dangling-out", "dir-out", "sub"}));
}

TEST(RootedDir, FilesAndFoldersByName)
{
    TempFolder temp;
    int error = 0;
    RootedDir root = RootedDir::open(temp.path().string(), error);
    ASSERT_TRUE(root);
    // A missing path opens nothing and sets ENOENT.
    EXPECT_FALSE(RootedDir::open(temp.file("missing"), error));
    EXPECT_EQ(error, ENOENT);

    ASSERT_TRUE(root.makeFolder("sub", error));
    RootedDir sub = root.folder("sub", error);
    ASSERT_TRUE(sub);
    EXPECT_EQ(root.info("sub").kind, NodeInfo::Kind::Directory);
    EXPECT_EQ(root.info("missing").kind, NodeInfo::Kind::Missing);

    RootedFile file = sub.openFile("f", RootedDir::Access::Replace, error);
    ASSERT_TRUE(file);
    // The writes go out of order, 4 before 0, and the size is the end of the farthest write, 8.
    ASSERT_TRUE(file.writeAt(4, "5678", 4));
    ASSERT_TRUE(file.writeAt(0, "1234", 4));
    EXPECT_EQ(file.size(), 8u);
    char bytes[16] = {};
    // Sixteen bytes asked from offset 2 of 8 give 6. At offset 8 the read gives 0.
    EXPECT_EQ(file.readAt(2, bytes, sizeof bytes), 6); // short only at the end
    EXPECT_EQ(std::string(bytes, 6), "345678");
    EXPECT_EQ(file.readAt(8, bytes, sizeof bytes), 0);
    // A successful close leaves the RootedFile empty, so it tests false.
    EXPECT_TRUE(file.close());
    EXPECT_FALSE(file);
    EXPECT_EQ(sub.info("f").kind, NodeInfo::Kind::File);
    EXPECT_EQ(sub.info("f").size, 8u);

    // Replace empties a file that is there.
    RootedFile again = sub.openFile("f", RootedDir::Access::Replace, error);
    ASSERT_TRUE(again);
    EXPECT_EQ(again.size(), 0u);
#if defined(_WIN32)
    // Where the system deletes files only when the last handle closes (Wine,
    // Windows before 10), the name of an open file stays until then.
    EXPECT_TRUE(again.close());
#endif

    // A folder that still holds a file cannot be removed.
    EXPECT_FALSE(root.removeFolder("sub", error)); // not empty
    EXPECT_TRUE(sub.removeFile("f", error));
#if defined(_WIN32)
    sub = RootedDir(); // likewise an open folder
#endif
    EXPECT_TRUE(root.removeFolder("sub", error));
    // Once removed, the folder cannot be opened: ENOENT.
    EXPECT_FALSE(root.folder("sub", error));
    EXPECT_EQ(error, ENOENT);
}

// A name is one part: none leads out of the folder or into another.
TEST(RootedDir, NamesThatLeaveTheFolderAreRefused)
{
    TempFolder temp;
    std::filesystem::create_directories(temp.path() / "root" / "in");
    std::ofstream(temp.path() / "outside") << "x";
    int error = 0;
    RootedDir root = RootedDir::open((temp.path() / "root").string(), error);
    ASSERT_TRUE(root);
    // Each name is refused by every call: empty, "." and "..", and any name with a separator.
    for (const std::string name : {"..", ".", "", "../outside", "in/../../outside"}) {
        SCOPED_TRACE(name);
        error = 0;
        EXPECT_FALSE(root.folder(name, error));
        EXPECT_EQ(error, EINVAL);
        error = 0;
        EXPECT_FALSE(root.openFile(name, RootedDir::Access::Read, error));
        EXPECT_EQ(error, EINVAL);
        EXPECT_FALSE(root.removeFile(name, error));
        EXPECT_FALSE(root.makeFolder(name, error));
        // A bad target name refuses the rename, so "in" stays, as the last check shows.
        EXPECT_FALSE(root.rename("in", name, error));
        EXPECT_EQ(root.info(name).kind, NodeInfo::Kind::Missing);
    }
    EXPECT_TRUE(std::filesystem::exists(temp.path() / "outside"));
    EXPECT_TRUE(std::filesystem::exists(temp.path() / "root" / "in"));
}
