// Lanvoy's start-up with a workspace of 50 projects of 10,000 files each:
// the time to the first painted window, the longest time the event loop
// waits while the tree fills, the time until it is full, and the cost of
// one pass of the file rows' refresh over an expanded 10,000-file project.
// Runs on the offscreen platform unless a display is chosen.

#include "main_frame.h"
#include "memory_tree.h"
#include "recorded_messages.h"
#include "startup.h"
#include "string_table.h"
#include "tree_adapter.h"
#include "workspace_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// 100 folders of 100 files give 10,000 files a project; 50 projects give 500,000 file rows in the
// workspace.
constexpr int kProjects = 50;
constexpr int kFolders = 100;
constexpr int kFilesPerFolder = 100;

// One project file of 10,000 programs in 100 folders, copied 50 times; the
// copies name the same files on disk.
QStringList makeWorkspace(const fs::path& dir, const cncsys::CncSysConfigTable& defs)
{
    // Only P0 is built through the project code: it is loaded into an in-memory tree, given its
    // folders and file nodes, saved, and its node data freed after the save. The other 49 are byte
    // copies of the saved file, so every project names the same 10,000 programs on disk. The list
    // returned starts with P0.
    workspace::RecordedMessages messages;
    workspace::ProjectFiles files(defs, messages);
    const std::string first = (dir / "P0.ncp").string();
    files.CreateProjectFile("P0", first, 1);
    workspace::MemoryTree tree;
    auto project = files.LoadProject(tree, tree.root(), first);
    for (int f = 0; f < kFolders; ++f) {
        const fs::path folder = dir / ("F" + std::to_string(f));
        fs::create_directories(folder);
        auto node = files.AddFolderNode(tree, project, "F" + std::to_string(f), 0);
        for (int p = 0; p < kFilesPerFolder; ++p) {
            const fs::path program = folder / ("O" + std::to_string(p) + ".CNC");
            // The temporary stream is closed at the end of this statement, so the one-line program
            // is on disk before its node is added.
            std::ofstream(program) << "G01 X" << p << "\r\n";
            files.AddFileNode(tree, node, program.string(), false);
        }
    }
    files.SaveProject(tree, project);
    workspace::ProjectFiles::FreeNodeData(tree, project);
    QStringList paths{QString::fromStdString(first)};
    for (int i = 1; i < kProjects; ++i) {
        const fs::path copy = dir / ("P" + std::to_string(i) + ".ncp");
        fs::copy_file(first, copy, fs::copy_options::overwrite_existing);
        paths << QString::fromStdString(copy.string());
    }
    return paths;
}

} // namespace

int main(int argc, char** argv)
{
    // With neither a platform nor a display set, Qt is pointed at offscreen so that the benchmark
    // runs without a screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const fs::path dir = fs::temp_directory_path() / "lanvoy-startup-bench";
    fs::remove_all(dir);
    fs::create_directories(dir);
    // The definitions give one system named MILL and the *.CNC file type that the programs use.
    std::ofstream(dir / "d.cfg") << "[MAIN]\nSupports=1\nFileTypes=1\nFileType1=5,*.CNC\n"
                                    "[CNCSYS1]\nName=MILL\nType=1\nProtocol=2001\n";
    lanvoy::AppContext app;
    app.programDir = QString::fromStdString(dir.string() + "/");
    app.iniPath = app.programDir + QStringLiteral("RUZEZ.ini");
    app.definitionsPath = QString::fromStdString((dir / "d.cfg").string());
    app.documentsDir = app.programDir;
    app.definitions.Load(app.definitionsPath.toStdString(), cncsys::CncSysConfigTable::kAll,
                         dir.string() + "/");
    ui::strings().load(ui::languageModulePath(QStringLiteral(SUITE_BIN_DIR), "Lanvoy", 0));
    lanvoy::applyLanguageToModel();

    const QStringList projects = makeWorkspace(dir, app.definitions);
    {
        // The ini is written inside its own block, so it is flushed and closed before MainFrame is
        // built. It lists every project under [WorkSpace] as Project1 to Project50, counting from
        // 1.
        std::ofstream ini(app.iniPath.toStdString());
        ini << "[WorkSpace]\r\nProjectCount=" << projects.size() << "\r\n";
        for (qsizetype i = 0; i < projects.size(); ++i)
            ini << "Project" << i + 1 << "=" << projects[i].toStdString() << "\r\n";
    }

    // The clock starts just before the frame is built, so the first paint includes construction,
    // show, the start of loading and one pass of pending events.
    QElapsedTimer clock;
    clock.start();
    lanvoy::MainFrame frame(app);
    frame.show();
    frame.view().startLoading();
    QApplication::processEvents();
    const double firstPaint = static_cast<double>(clock.nsecsElapsed()) / 1e6;

    // A timer that fires on every turn of the loop measures how long a turn takes.
    qint64 last = clock.nsecsElapsed();
    qint64 longest = 0;
    QTimer beat;
    // Each timeout takes the gap since the previous one; the longest gap is the longest turn. With
    // BENCH_TURNS set, any turn over 60 ms (60,000,000 ns) is printed with its time.
    QObject::connect(&beat, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        if (qEnvironmentVariableIsSet("BENCH_TURNS") && now - last > 60000000)
            std::printf("turn of %.1f ms at %.1f ms\n", static_cast<double>(now - last) / 1e6,
                        static_cast<double>(now) / 1e6);
        last = now;
    });
    // A zero interval fires whenever the loop has nothing else to do, so each gap between timeouts
    // is one turn.
    beat.start(0);
    while (frame.view().isLoading())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double filled = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    beat.stop();

    // Expands the first project and each of its folders so that all 10,000 file rows are open for
    // the refresh.
    QTreeWidgetItem* first = frame.view().rootRow()->child(0);
    first->setExpanded(true);
    for (int i = 0; i < first->childCount(); ++i)
        first->child(i)->setExpanded(true);
    // This first refresh is left out of the timing; the 20 passes that follow are averaged, so 200
    // ms in all reports 10 ms a pass.
    frame.view().refreshFiles();
    QElapsedTimer pass;
    pass.start();
    constexpr int kPasses = 20;
    for (int i = 0; i < kPasses; ++i)
        frame.view().refreshFiles();
    const double refresh = static_cast<double>(pass.nsecsElapsed()) / 1e6 / kPasses;

    std::printf("lanvoy start-up, %d projects of %d files:\n", kProjects,
                kFolders * kFilesPerFolder);
    std::printf("  window painted after      %8.1f ms\n", firstPaint);
    std::printf("  tree full after           %8.1f ms\n", filled);
    std::printf("  longest event-loop turn   %8.1f ms (goal: at most 100)\n",
                static_cast<double>(longest) / 1e6);
    std::printf("  refresh of one expanded 10,000-file project %6.1f ms (goal: well under 50)\n",
                refresh);
    fs::remove_all(dir);
    return 0;
}
