// The project file: its format, loading into the tree, writing it back.

#include "memory_tree.h"
#include "project_file.h"
#include "recorded_messages.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

namespace fs = std::filesystem;
using namespace workspace;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Little-endian, as the project format stores its numbers: 0x00010000 becomes 00 00 01 00.
Bytes u32(std::uint32_t v)
{
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
            static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
}

// A name as the format stores it: under 255 bytes it takes one length byte, else 0xFF and a 16-bit
// little-endian length, so a 300-byte name starts FF 2C 01.
Bytes name(const std::string& s)
{
    Bytes out;
    if (s.size() < 255) {
        out.push_back(static_cast<std::uint8_t>(s.size()));
    } else {
        out = {0xFF, static_cast<std::uint8_t>(s.size() & 0xFF),
               static_cast<std::uint8_t>(s.size() >> 8)};
    }
    out.insert(out.end(), s.begin(), s.end());
    return out;
}

// Lets the byte builders below join pieces in file order with +.
Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The 48-byte header: the four letters, version, item-list offset, CNC type and a 32-byte
// zero-padded label; the default offset of 48 puts the item count right after it.
Bytes header(std::uint32_t version = kProjectVersion, std::uint32_t offset = 48,
             std::int32_t type = 1, const std::string& label = "LINE-1")
{
    Bytes h = {'N', 'C', 'P', 'J'};
    h = h + u32(version) + u32(offset) + u32(static_cast<std::uint32_t>(type));
    Bytes l(32, 0);
    std::copy(label.begin(), label.end(), l.begin());
    return h + l;
}

// A folder item: kind byte 2, its name, its 32-bit value, its child count and then the child
// items, so nesting is written depth first.
Bytes folder(const std::string& n, std::int32_t value, std::uint32_t children,
             const Bytes& items = {})
{
    return Bytes{2} + name(n) + u32(static_cast<std::uint32_t>(value)) + u32(children) + items;
}

// A file item: kind byte 1 and the stored path.
Bytes file(const std::string& stored)
{
    return Bytes{1} + name(stored);
}

class Projects : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::random_device rd;
        // A fresh directory for each test, so runs do not meet each other's files.
        dir = fs::temp_directory_path() / ("ncp-" + std::to_string(rd()));
        fs::create_directories(dir / "a/b/c");
        fs::create_directories(dir / "a/prog");
        // Three CNC systems: type 1 MILL with two species, type 2 BARE with none, and type 3 whose
        // model name holds parentheses; the tests expect image 5 for .CNC rows, as FileType1
        // gives.
        std::ofstream(dir / "d.cfg") << "[MAIN]\nSupports=3\nFileTypes=1\nFileType1=5,*.CNC\n"
                                        "[CNCSYS1]\nName=MILL\nType=1\nSpeciesCount=2\n"
                                        "Species1=Programs,*.CNC\nSpecies2=Params,*.PAR\n"
                                        "[CNCSYS2]\nName=BARE\nType=2\n"
                                        "[CNCSYS3]\nName=QT40 (TFFC)\nType=3\n";
        defs.Load((dir / "d.cfg").string(), cncsys::CncSysConfigTable::kAll, dir.string() + "/");
        // Written in binary, so each program is exactly 5 bytes with its CR LF; the load test
        // checks that size.
        touch("a/b/c/O0001.CNC", "G01\r\n");
        touch("a/prog/O0001.CNC", "G02\r\n");
    }
    void TearDown() override
    {
        // Each project row's records are given back before the tree and the directory go.
        for (WorkspaceTree::Node n = tree.firstChild(tree.root()); n; n = tree.nextSibling(n))
            ProjectFiles::FreeNodeData(tree, n);
        fs::remove_all(dir);
    }

    void touch(const std::string& rel, const std::string& content)
    {
        std::ofstream(dir / rel, std::ios::binary) << content;
    }
    std::string write(const Bytes& bytes, const std::string& rel = "a/b/c/p.ncp")
    {
        std::ofstream(dir / rel, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return (dir / rel).string();
    }
    Bytes read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    WorkspaceTree::Node load(const std::string& path)
    {
        return files.LoadProject(tree, tree.root(), path);
    }

    fs::path dir;
    cncsys::CncSysConfigTable defs;
    MemoryTree tree;
    RecordedMessages messages;
    ProjectFiles files{defs, messages};
};

} // namespace

TEST_F(Projects, HeaderChecksAndTheirMessages)
{
    struct Row
    {
        const char* name;
        Bytes bytes;
        int message; // 0: loads
    };
    const Bytes items = u32(0);
    // Versions 0 and exactly kProjectVersion load, and one above it is refused; an offset of 60
    // makes the reader skip the 12 filler bytes; a count of 3 with one item runs out of data.
    const Row rows[] = {
        {"version 0", header(0) + items, 0},
        {"version 1.0", header(kProjectVersion) + items, 0},
        {"version 1.0.1", header(kProjectVersion + 1) + items, msg::kVersion},
        {"offset 60", header(kProjectVersion, 60) + Bytes(12, 0xEE) + items, 0},
        {"short header", Bytes{'N', 'C', 'P', 'J', 0, 0}, msg::kDataWrong},
        {"not a project", Bytes(60, 'x'), msg::kNotAProject},
        {"unknown CNC", header(kProjectVersion, 48, 9) + items, msg::kCncUnsupported},
        {"no item count", header(), msg::kDataWrong},
        {"empty folder name", header() + u32(1) + folder("", 0, 0), msg::kDataWrong},
        {"empty file path", header() + u32(1) + file(""), msg::kDataWrong},
        {"count lies", header() + u32(3) + file("O0001.CNC"), msg::kDataWrong},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        messages.shown.clear();
        const std::string path = write(r.bytes);
        const WorkspaceTree::Node project = load(path);
        // A node comes back exactly when no message is expected, and the first message shown must
        // be the one named.
        EXPECT_EQ(project != nullptr, r.message == 0);
        if (r.message) {
            EXPECT_EQ(messages.shown.at(0).first, r.message);
        }
        EXPECT_EQ(read(path), r.bytes); // a failed load leaves the file as it was
        // The loaded project is taken off again so the next row starts from an empty root, which
        // the check below needs.
        if (project) {
            ProjectFiles::FreeNodeData(tree, project);
            tree.remove(project);
        }
        EXPECT_EQ(tree.childCount(tree.root()), 0) << "a failed load adds nothing";
    }
    messages.shown.clear();
    // A path with no file fails to open rather than to parse.
    EXPECT_EQ(load((dir / "none.ncp").string()), nullptr);
    EXPECT_EQ(messages.shown.at(0).first, msg::kOpenFailed);
}

TEST_F(Projects, NamesOf254And255Bytes)
{
    const std::string path = (dir / "names.bin").string();
    // 254 is the longest one-byte length, 255 the first that needs the 0xFF form, and 300 is
    // longer than ReadName keeps.
    for (std::size_t n : {std::size_t{254}, std::size_t{255}, std::size_t{300}}) {
        const std::string text(n, 'n');
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_TRUE(WriteName(f, text));
        std::fclose(f);
        const Bytes bytes = read(path);
        if (n < 255) {
            EXPECT_EQ(bytes[0], n);
        } else {
            EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 3),
                      (Bytes{0xFF, static_cast<std::uint8_t>(n & 0xFF),
                             static_cast<std::uint8_t>(n >> 8)}));
        }
        f = std::fopen(path.c_str(), "rb");
        // The default capacity of 260 keeps 259 bytes: 254 and 255 come back whole, while 300
        // gives 259 and its last 41 are read past.
        EXPECT_EQ(ReadName(f), n < 260 ? text : std::string(259, 'n'));
        EXPECT_EQ(std::fgetc(f), EOF) << "the rest of a long name is skipped";
        std::fclose(f);
    }
}

TEST_F(Projects, StoredPathsInsideAndOutsideTheProject)
{
    const std::string d = ProjectDirectory((dir / "a/b/c/p.ncp").string());
    EXPECT_EQ(d, (dir / "a/b/c").generic_string() + "/");
    EXPECT_EQ(MakeStoredPath(d, d + "O0001.CNC"), "O0001.CNC");
    EXPECT_EQ(MakeStoredPath(d, "/elsewhere/O1.CNC"), "/elsewhere/O1.CNC");
#if !defined(_WIN32) // Windows' names ignore case
    std::string otherCase = d;
    // Raising the second character, for example /tmp to /Tmp, makes the directory differ by one
    // byte, so the path is stored whole.
    otherCase[1] = static_cast<char>(std::toupper(otherCase[1]));
    EXPECT_EQ(MakeStoredPath(d, otherCase + "O1"), otherCase + "O1");
#endif
}

TEST_F(Projects, PathsWrittenOnWindowsAndClimbingOut)
{
    // ..\..\prog\O0001.CNC from a/b/c/ is a/prog/O0001.CNC.
    const std::string path =
        write(header() + u32(2) + file("..\\..\\prog\\O0001.CNC") + file("O0001.CNC"));
    // The backslashes and ..\.. are resolved against the project directory a/b/c/, giving
    // a/prog/O0001.CNC with forward slashes.
    const WorkspaceTree::Node p = load(path);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(tree.childCount(p), 2);
    const auto* first = static_cast<FileNodeData*>(tree.data(tree.firstChild(p)));
    EXPECT_EQ(first->fullPath, (dir / "a/prog/O0001.CNC").generic_string());
    EXPECT_EQ(first->size, 5u);
    EXPECT_EQ(tree.image(tree.firstChild(p)), 5);
    // %8u pads the 5 bytes to eight columns: seven spaces, then 5.
    EXPECT_EQ(tree.text(tree.firstChild(p), 1), "       5 字节");
    EXPECT_FALSE(tree.text(tree.firstChild(p), 2).empty());
    // The project row shows the label and the model name of CNC type 1 from d.cfg.
    EXPECT_EQ(tree.text(p, 0), "LINE-1 (MILL)");
    EXPECT_FALSE(files.filesDropped);
}

TEST_F(Projects, SiblingFoldersReverseAndARewriteKeepsWhatIsShown)
{
    // Three top-level items: folder A with value 7 and no children, folder B holding one file, and
    // a file that does not exist; the label has the 15-character maximum length.
    const Bytes original = header(kProjectVersion, 48, 1, "FIFTEEN-CHARS15") + u32(3) +
                           folder("A", 7, 0) + folder("B", 0, 1, file("O0001.CNC")) +
                           file("gone.CNC");
    const std::string path = write(original);
    const WorkspaceTree::Node p = load(path);
    ASSERT_NE(p, nullptr);
    // The folders are read A then B but shown B then A, and gone.CNC gets no row.
    EXPECT_EQ(tree.describe(p), "FIFTEEN-CHARS15 (MILL)[B[O0001.CNC],A]");
    EXPECT_TRUE(files.filesDropped); // gone.CNC is left out
    ASSERT_TRUE(files.SaveProject(tree, p));
    const Bytes saved = read(path);
    // The save writes the rows as shown: two items, B before A, without the missing file, and with
    // A's value 7 kept.
    EXPECT_EQ(saved, header(kProjectVersion, 48, 1, "FIFTEEN-CHARS15") + u32(2) +
                         folder("B", 0, 1, file("O0001.CNC")) + folder("A", 7, 0));
    // The side file used for the save is renamed away, not left behind.
    EXPECT_FALSE(fs::exists(path + ".tmp"));

    // Loading what was written and writing it again gives the same bytes
    // back once the folder order has turned twice.
    MemoryTree again;
    ProjectFiles reader(defs, messages);
    const WorkspaceTree::Node q = reader.LoadProject(again, again.root(), path);
    ASSERT_NE(q, nullptr);
    // Loading the saved B, A order reverses it once more, back to the order first written.
    EXPECT_EQ(again.describe(q), "FIFTEEN-CHARS15 (MILL)[A,B[O0001.CNC]]");
    ProjectFiles::FreeNodeData(again, q);
}

TEST_F(Projects, ALabelSurvivesAModelNameWithParentheses)
{
    const std::string path = write(header(kProjectVersion, 48, 3, "Lathe(2)") + u32(0));
    const WorkspaceTree::Node p = load(path);
    ASSERT_NE(p, nullptr);
    // The row text holds three parentheses, yet the saved header below still carries Lathe(2)
    // unchanged.
    EXPECT_EQ(tree.text(p, 0), "Lathe(2) (QT40 (TFFC))");
    ASSERT_TRUE(files.SaveProject(tree, p));
    EXPECT_EQ(read(path), header(kProjectVersion, 48, 3, "Lathe(2)") + u32(0));

    // A new label and model change the record and the row together.
    files.SetProjectIdentity(tree, p, "Mill", 1);
    EXPECT_EQ(tree.text(p, 0), "Mill (MILL)");
    ASSERT_TRUE(files.SaveProject(tree, p));
    EXPECT_EQ(read(path), header(kProjectVersion, 48, 1, "Mill") + u32(0));
}

TEST_F(Projects, AFailedSaveLeavesTheProjectFileAsItWas)
{
    const Bytes original = header() + u32(1) + file("O0001.CNC");
    const std::string path = write(original);
    const WorkspaceTree::Node p = load(path);
    ASSERT_NE(p, nullptr);
    // A directory of that name stops the side file from being created, so the save fails before
    // the project file is touched.
    fs::create_directory(path + ".tmp"); // the file beside it cannot be made
    EXPECT_FALSE(files.SaveProject(tree, p));
    EXPECT_EQ(read(path), original);
}

TEST_F(Projects, NewProjectsGetTheirSpeciesAsFolders)
{
    const std::string withSpecies = (dir / "new1.ncp").string();
    ASSERT_TRUE(files.CreateProjectFile("NEW", withSpecies, 1));
    // Species become empty folders with value 0, in definition order: Programs, then Params.
    EXPECT_EQ(read(withSpecies), header(kProjectVersion, 48, 1, "NEW") + u32(2) +
                                     folder("Programs", 0, 0) + folder("Params", 0, 0));
    const std::string bare = (dir / "new2.ncp").string();
    ASSERT_TRUE(files.CreateProjectFile("BARE", bare, 2));
    // A model without species gives an empty item list.
    EXPECT_EQ(read(bare), header(kProjectVersion, 48, 2, "BARE") + u32(0));
    const WorkspaceTree::Node p = load(withSpecies);
    ASSERT_NE(p, nullptr);
    // Once loaded, the two sibling folders come back reversed.
    EXPECT_EQ(tree.describe(p), "NEW (MILL)[Params,Programs]");
}

TEST_F(Projects, MissingFilesAreReportedOnlyWhenAsked)
{
    // Without the report flag a missing file only yields null; with it, a message is shown and the
    // path is kept in missingFiles.
    EXPECT_EQ(files.AddFileNode(tree, tree.root(), (dir / "nope.CNC").string(), false), nullptr);
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(files.AddFileNode(tree, tree.root(), (dir / "nope.CNC").string(), true), nullptr);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].first, msg::kFileMissing);
    EXPECT_EQ(files.missingFiles, std::vector<std::string>{(dir / "nope.CNC").string()});
}

TEST(ProjectTexts, SizesAndTimes)
{
    // 1000 bytes gets no KB part, 2048 bytes is 2.00 KB, and 3145728 bytes is 3.00 MB.
    EXPECT_EQ(FormatFileSize(1000), "    1000 字节");
    EXPECT_EQ(FormatFileSize(2048), "    2048 字节 (2.00 KB)");
    EXPECT_EQ(FormatFileSize(3 * 1048576), " 3145728 字节 (3.00 MB)");
    EXPECT_EQ(FormatFileTime(0), "");
    // 116444736000000000 is the Unix epoch in 100-nanosecond file-time ticks; adding 365 days of
    // ticks lands on 1971-01-01 UTC, and the 20 characters are a 10-character date, two spaces and
    // an 8-character time.
    const std::string t = FormatFileTime(116444736000000000ull + 86400ull * 10000000ull * 365);
    EXPECT_EQ(t.size(), 20u) << t; // "1971-01-01  hh:mm:ss"
    EXPECT_EQ(t.substr(0, 4), "1971");
}
