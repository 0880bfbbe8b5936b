// Loading and saving a project of 10,000 files in 100 folders (the files on
// disk), and the start-up load of a workspace of 50 such projects.

#include "memory_tree.h"
#include "recorded_messages.h"
#include "workspace_document.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using namespace workspace;
using Clock = std::chrono::steady_clock;

namespace {

// Milliseconds since `t` on the steady clock, with the fraction kept, so a load under a
// millisecond still shows.
double since(Clock::time_point t)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

void freeAll(MemoryTree& tree)
{
    // Only the root's direct children (the project nodes) are passed to FreeNodeData.
    for (WorkspaceTree::Node n = tree.firstChild(tree.root()); n; n = tree.nextSibling(n))
        ProjectFiles::FreeNodeData(tree, n);
}

} // namespace

int main()
{
    const fs::path dir = fs::temp_directory_path() / "workspace-bench";
    fs::remove_all(dir);
    fs::create_directories(dir / "projects");
    // One model and one file-type rule that gives *.CNC type 5, so the programs written below are
    // part programs.
    std::ofstream(dir / "d.cfg") << "[MAIN]\nSupports=1\nFileTypes=1\nFileType1=5,*.CNC\n"
                                    "[CNCSYS1]\nName=MILL\nType=1\n";
    cncsys::CncSysConfigTable defs;
    defs.Load((dir / "d.cfg").string(), cncsys::CncSysConfigTable::kAll, dir.string() + "/");
    RecordedMessages messages;

    // 100 folders of 100 programs on disk, and a project holding them all.
    const std::string first = (dir / "projects/P0.ncp").string();
    {
        // The build-up has its own scope, ProjectFiles and tree, so the timed load below starts
        // from the saved file and not from a tree already in memory.
        ProjectFiles files(defs, messages);
        files.CreateProjectFile("P0", first, 1);
        MemoryTree tree;
        auto project = files.LoadProject(tree, tree.root(), first);
        for (int f = 0; f < 100; ++f) {
            const fs::path folder = dir / "projects" / ("F" + std::to_string(f));
            fs::create_directories(folder);
            auto node = files.AddFolderNode(tree, project, "F" + std::to_string(f), 0);
            for (int p = 0; p < 100; ++p) {
                const fs::path program = folder / ("O" + std::to_string(p) + ".CNC");
                // Each program really exists on disk as one line ending in CR LF.
                std::ofstream(program) << "G01 X" << p << "\r\n";
                files.AddFileNode(tree, node, program.string(), false);
            }
        }
        files.SaveProject(tree, project);
        freeAll(tree);
    }

    ProjectFiles files(defs, messages);
    MemoryTree tree;
    auto t = Clock::now();
    // Only this load and the save after it are timed, each separately.
    auto project = files.LoadProject(tree, tree.root(), first);
    const double loadMs = since(t);
    t = Clock::now();
    files.SaveProject(tree, project);
    const double saveMs = since(t);
    freeAll(tree);
    std::printf("project of 10,000 files in 100 folders: load %.1f ms, save %.1f ms (%ju bytes)\n",
                loadMs, saveMs, static_cast<std::uintmax_t>(fs::file_size(first)));

    // 50 projects over the same files, listed in RUZEZ.ini.
    const std::string ini = (dir / "RUZEZ.ini").string();
    {
        std::ofstream out(ini);
        out << "[WorkSpace]\nProjectCount=50\n";
        for (int i = 0; i < 50; ++i) {
            const fs::path copy = dir / "projects" / ("P" + std::to_string(i) + ".ncp");
            // Project 1 is the file saved above, and projects 2 to 50 are copies of it, so the
            // start-up load reads 50 identical projects.
            if (i > 0)
                fs::copy_file(first, copy, fs::copy_options::overwrite_existing);
            out << "Project" << i + 1 << "=" << copy.string() << "\n";
        }
    }
    MemoryTree workspaceTree;
    WorkspaceDocument doc(defs, messages, ini);
    t = Clock::now();
    doc.LoadAtStartUp(workspaceTree);
    const double startMs = since(t);
    std::printf("start-up load of 50 such projects (500,000 files): %.0f ms, %d projects\n",
                startMs, workspaceTree.childCount(workspaceTree.root()));
    freeAll(workspaceTree);
    fs::remove_all(dir);
    // The exit status is 1 when any message was recorded, so a run that hit an error does not look
    // like a pass.
    return messages.shown.empty() ? 0 : 1;
}
