// The workspace list in RUZEZ.ini and what start-up, add, reload and remove
// do with it.

#include "memory_tree.h"
#include "recorded_messages.h"
#include "profile.h"
#include "workspace_commands.h"
#include "workspace_document.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

namespace fs = std::filesystem;
using namespace workspace;

namespace {

class Workspace : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::random_device rd;
        dir = fs::temp_directory_path() / ("ws-" + std::to_string(rd()));
        fs::create_directories(dir / "p");
        // One CNC system, type 1 MILL, with no species, so new projects start with an empty item
        // list.
        std::ofstream(dir / "d.cfg") << "[MAIN]\nSupports=1\n[CNCSYS1]\nName=MILL\nType=1\n";
        defs.Load((dir / "d.cfg").string(), cncsys::CncSysConfigTable::kAll, dir.string() + "/");
        // Each WorkspaceDocument below is given this path for its list.
        ini = (dir / "RUZEZ.ini").string();
    }
    void TearDown() override
    {
        for (WorkspaceTree::Node n = tree.firstChild(tree.root()); n; n = tree.nextSibling(n))
            ProjectFiles::FreeNodeData(tree, n);
        fs::remove_all(dir);
    }

    // A project file holding one file that exists.
    std::string project(const std::string& label)
    {
        const std::string path = (dir / "p" / (label + ".ncp")).string();
        const std::string program = (dir / "p" / (label + ".CNC")).string();
        std::ofstream(program) << "G01\n";
        // Made through ProjectFiles itself: an empty project is created, loaded into a scratch
        // tree, given the one program and saved, so the file holds one existing file.
        ProjectFiles files(defs, messages);
        EXPECT_TRUE(files.CreateProjectFile(label, path, 1));
        MemoryTree scratch;
        auto node = files.LoadProject(scratch, scratch.root(), path);
        files.AddFileNode(scratch, node, program, false);
        EXPECT_TRUE(files.SaveProject(scratch, node));
        // The scratch tree's records are freed before it goes out of scope.
        ProjectFiles::FreeNodeData(scratch, node);
        return path;
    }
    std::vector<std::string> labels()
    {
        std::vector<std::string> out;
        for (WorkspaceTree::Node n = tree.firstChild(tree.root()); n; n = tree.nextSibling(n))
            out.push_back(tree.text(n, 0));
        return out;
    }
    // The default "?" tells an absent key apart from one that is empty.
    std::string key(const std::string& k) { return cncsys::getProfileString("WorkSpace", k, "?", ini); }

    fs::path dir;
    std::string ini;
    cncsys::CncSysConfigTable defs;
    MemoryTree tree;
    RecordedMessages messages;
};

} // namespace

TEST_F(Workspace, StartUpDropsWhatNoLongerLoadsAndRenumbers)
{
    const std::string a = project("A");
    const std::string c = project("C");
    // Four entries: A, a project file that does not exist, C, and an empty path.
    std::ofstream(ini) << "[WorkSpace]\nProjectCount=4\nProject1=" << a << "\nProject2="
                       << (dir / "p/deleted.ncp").string() << "\nProject3=" << c
                       << "\nProject4=\n";
    WorkspaceDocument doc(defs, messages, ini);
    doc.LoadAtStartUp(tree);
    // Only the two projects that load get rows, in list order.
    EXPECT_EQ(labels(), (std::vector<std::string>{"A (MILL)", "C (MILL)"}));
    EXPECT_EQ(doc.projectPaths, (std::vector<std::string>{a, c}));
    // The list is written back renumbered, without the failures.
    EXPECT_EQ(key("ProjectCount"), "2");
    EXPECT_EQ(key("Project1"), a);
    EXPECT_EQ(key("Project2"), c);
    EXPECT_EQ(key("Project3"), c); // a stale key stays, and is not read again
    ASSERT_EQ(messages.shown.size(), 2u);
    // Both failures report kOpenFailed with their path, so the empty entry has an empty insert.
    EXPECT_EQ(messages.shown[0], std::make_pair(msg::kOpenFailed, (dir / "p/deleted.ncp").string()));
    EXPECT_EQ(messages.shown[1], std::make_pair(msg::kOpenFailed, std::string()));
}

TEST_F(Workspace, TheSameProjectListedTwiceLoadsTwice)
{
    const std::string a = project("A");
    // The same path twice; nothing merges them at start-up.
    std::ofstream(ini) << "[WorkSpace]\nProjectCount=2\nProject1=" << a << "\nProject2=" << a << "\n";
    WorkspaceDocument doc(defs, messages, ini);
    doc.LoadAtStartUp(tree);
    EXPECT_EQ(labels().size(), 2u);
}

TEST_F(Workspace, AProjectWhoseFilesVanishedIsRewrittenAtOnce)
{
    const std::string a = project("A");
    // The program goes, so the load drops its row and rewrites the project.
    fs::remove(dir / "p/A.CNC");
    std::ofstream(ini) << "[WorkSpace]\nProjectCount=1\nProject1=" << a << "\n";
    WorkspaceDocument doc(defs, messages, ini);
    doc.LoadAtStartUp(tree);
    ASSERT_EQ(labels().size(), 1u);
    // The project row has no children once its file is gone.
    EXPECT_EQ(tree.childCount(tree.firstChild(tree.root())), 0);
    EXPECT_EQ(fs::file_size(a), 48u + 4u); // the header and an empty list
}

TEST_F(Workspace, StartUpInStepsOfOneRowBuildsTheSameTree)
{
    // Nested folders, a file that is gone, a project that does not load.
    const std::string a = project("A");
    const std::string b = project("B");
    {
        ProjectFiles files(defs, messages);
        MemoryTree scratch;
        auto node = files.LoadProject(scratch, scratch.root(), b);
        // A folder with value 7 holds a nested folder that holds A's program, so one file belongs
        // to two projects.
        auto outer = files.AddFolderNode(scratch, node, "Outer", 7);
        auto inner = files.AddFolderNode(scratch, outer, "Inner", 0);
        files.AddFileNode(scratch, inner, (dir / "p/A.CNC").string(), false);
        files.AddFolderNode(scratch, node, "Second", 0);
        // gone.CNC exists while B is saved, so it is written into B; it is then deleted, so the
        // loads below must leave it out.
        std::ofstream(dir / "p/gone.CNC") << "x";
        files.AddFileNode(scratch, node, (dir / "p/gone.CNC").string(), false);
        EXPECT_TRUE(files.SaveProject(scratch, node));
        ProjectFiles::FreeNodeData(scratch, node);
        fs::remove(dir / "p/gone.CNC");
    }
    std::ofstream(ini) << "[WorkSpace]\nProjectCount=3\nProject1=" << a << "\nProject2="
                       << (dir / "p/none.ncp").string() << "\nProject3=" << b << "\n";
    // Kept because the whole load below rewrites B without gone.CNC, and the stepped load must
    // start from the same bytes.
    fs::copy_file(b, dir / "p/B.saved");
    WorkspaceDocument whole(defs, messages, ini);
    MemoryTree reference;
    whole.LoadAtStartUp(reference);
    // The tree after one whole load is the reference for the stepped load.
    const std::string expected = reference.describe(reference.root());
    for (auto n = reference.firstChild(reference.root()); n; n = reference.nextSibling(n))
        ProjectFiles::FreeNodeData(reference, n);

    // The first load rewrote B without the vanished file; start again from
    // the same files.
    fs::remove(b); // (mingw-w64's C++ library cannot overwrite in copy_file)
    fs::copy_file(dir / "p/B.saved", b);
    std::ofstream(ini) << "[WorkSpace]\nProjectCount=3\nProject1=" << a << "\nProject2="
                       << (dir / "p/none.ncp").string() << "\nProject3=" << b << "\n";
    messages.shown.clear();
    WorkspaceDocument doc(defs, messages, ini);
    // Begin, then one row per call until LoadNextAtStartUp answers false, then finish; the result
    // must match the whole load row for row.
    doc.BeginStartUpLoad();
    int steps = 0;
    while (doc.LoadNextAtStartUp(tree, 1))
        ++steps;
    doc.FinishStartUpLoad(tree);
    EXPECT_EQ(tree.describe(tree.root()), expected);
    // Sibling folders come back in the reverse of their written order.
    EXPECT_EQ(expected, "[A (MILL)[A.CNC],B (MILL)[Outer[Inner[A.CNC]],Second,B.CNC]]");
    // Two projects with eight rows between them: A, its program, B, Outer, Inner, its program,
    // Second and B.CNC.
    EXPECT_GT(steps, 6); // one row per step
    EXPECT_EQ(key("ProjectCount"), "2");
    // After the earlier messages were cleared, the missing none.ncp is reported once, as in the
    // whole load.
    EXPECT_EQ(messages.shown.size(), 1u); // the project that does not load
}

TEST_F(Workspace, AddingAListedProjectAsksBeforeReloading)
{
    const std::string a = project("A");
    const std::string b = project("B");
    WorkspaceDocument doc(defs, messages, ini);
    // Each add appends a row and a list entry, and the count key follows.
    ASSERT_NE(doc.AddProject(tree, a), nullptr);
    ASSERT_NE(doc.AddProject(tree, b), nullptr);
    EXPECT_EQ(key("ProjectCount"), "2");

    // Another spelling of A: another case, a relative form.
    const std::string spelled = (dir / "p/../p/a.ncp").string();
    EXPECT_EQ(doc.FindProject(spelled), 0);
    messages.answer = false;
    // Answering no to the reload question adds nothing and leaves the rows as they were.
    EXPECT_EQ(doc.AddProject(tree, spelled), nullptr);
    ASSERT_EQ(messages.asked.size(), 1u);
    EXPECT_EQ(messages.asked[0].first, msg::kReloadQuestion);
    EXPECT_EQ(labels(), (std::vector<std::string>{"A (MILL)", "B (MILL)"}));

    messages.answer = true;
    // Answering yes reloads A: its old row goes and a new one is added last.
    EXPECT_NE(doc.AddProject(tree, spelled), nullptr);
    EXPECT_EQ(labels(), (std::vector<std::string>{"B (MILL)", "A (MILL)"})); // reloaded at the end
    EXPECT_EQ(doc.projectPaths, (std::vector<std::string>{a, b}));    // the list is unchanged
}

TEST_F(Workspace, RemovingAProjectKeepsItsFiles)
{
    const std::string a = project("A");
    WorkspaceDocument doc(defs, messages, ini);
    const WorkspaceTree::Node node = doc.AddProject(tree, a);
    ASSERT_NE(node, nullptr);
    // Removal takes the row, the path and the count; the project file and its program stay on
    // disk.
    doc.RemoveProject(tree, node);
    EXPECT_TRUE(labels().empty());
    EXPECT_TRUE(doc.projectPaths.empty());
    EXPECT_EQ(key("ProjectCount"), "0");
    EXPECT_TRUE(fs::exists(a));
    EXPECT_TRUE(fs::exists(dir / "p/A.CNC"));
}

// A new file from a template goes where the user chose, replacing what was
// there only when that is not a program of the project, and only whole.
TEST_F(Workspace, ANewFileFromATemplateNeverReplacesAProgramOfTheProject)
{
    WorkspaceDocument doc(defs, messages, ini);
    const WorkspaceTree::Node node = doc.AddProject(tree, project("A"));
    ASSERT_NE(node, nullptr);
    const fs::path program = dir / "p/A.CNC";
    const fs::path tmpl = dir / "template.CNC";
    const std::string tmplText = "%\nO0000\n%\n";
    std::ofstream(tmpl) << tmplText;
    std::ofstream(dir / "p/other.CNC") << "other\n";
    std::error_code linked;
    // A link to A's program; when none can be made the test is skipped instead of failed.
    fs::create_symlink(program, dir / "p/link.CNC", linked);
    if (linked) // Windows without the privilege, mingw-w64's C++ library, Wine
        GTEST_SKIP() << "no symbolic link can be made here (" << linked.message() << ")";
    const auto read = [](const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    struct Row {
        const char* name;
        fs::path templatePath;
        fs::path path;
        NewFileResult result;
        std::string bytes; // at `path` afterwards
    };
    // The rows run in order and share the disk: other.CNC holds the template text in the last row
    // because the second row already wrote it there.
    const Row rows[] = {
        {"a new name", tmpl, dir / "p/new.CNC", NewFileResult::Created, tmplText},
        {"a file outside the project", tmpl, dir / "p/other.CNC", NewFileResult::Created,
         tmplText},
        {"a program of the project", tmpl, program, NewFileResult::InProject, "G01\n"},
        {"a link to a program of the project", tmpl, dir / "p/link.CNC",
         NewFileResult::Created, tmplText},
        {"the template itself", tmpl, tmpl, NewFileResult::Failed, tmplText},
        {"a template that is not there", dir / "missing.CNC", dir / "p/other.CNC",
         NewFileResult::Failed, tmplText},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(newFileFromTemplate(tree, node, r.templatePath.string(), r.path.string()),
                  r.result)
            << r.name;
        EXPECT_EQ(read(r.path), r.bytes) << r.name;
        // A's program must keep its own text after every row.
        EXPECT_EQ(read(program), "G01\n") << r.name;
    }
    // The link path matched no row, so it was replaced by a regular file instead of being written
    // through.
    EXPECT_FALSE(fs::is_symlink(dir / "p/link.CNC"));
    // No partial copy is left behind.
    std::vector<std::string> names;
    // Listing dir/p shows only the expected names, so no partial file from a copy stayed.
    for (const auto& entry : fs::directory_iterator(dir / "p"))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"A.CNC", "A.ncp", "link.CNC", "new.CNC",
                                               "other.CNC"}));
}
