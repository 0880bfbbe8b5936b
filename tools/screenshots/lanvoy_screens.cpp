// lanvoy_screens <outdir> <lang>: shows Lanvoy's main window with two sample
// projects, its menus and context menus, every dialog and two message boxes
// in the language given (0 Chinese, 1 English), and saves each as
// <outdir>/lanvoy-<name>-<zh|en>.png. It needs a display (an X server such
// as Xvfb); everything it writes apart from the pictures lives in a
// temporary folder. A drawn strip above each picture shows the window's
// title, which the pictures would otherwise not show without a window
// manager. Texts that look untranslated or cut off are listed on stderr.

#include "app_context.h"
#include "dialogs/about_dialog.h"
#include "dialogs/cnc_name_dialog.h"
#include "dialogs/comm_settings_dialog.h"
#include "dialogs/create_project_dialog.h"
#include "dialogs/file_list_dialog.h"
#include "dialogs/file_properties_dialog.h"
#include "dialogs/new_folder_dialog.h"
#include "dialogs/overwrite_dialog.h"
#include "dialogs/programs_dialog.h"
#include "dialogs/project_properties_dialog.h"
#include "dialogs/receive_dialog.h"
#include "dialogs/rename_project_dialog.h"
#include "dialogs/send_dialog.h"
#include "dialogs/versions_dialog.h"
#include "difference_view.h"
#include "icons.h"
#include "main_frame.h"
#include "memory_tree.h"
#include "message_box.h"
#include "profile.h"
#include "progress_window.h"
#include "project_file.h"
#include "shots.h"
#include "startup.h"
#include "string_ids.h"
#include "string_table.h"
#include "text_format.h"
#include "transfer_ids.h"
#include "tree_adapter.h"
#include "version_store.h"
#include "workspace_commands.h"
#include "workspace_view.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using screens::settle;
using screens::Shots;
using screens::spin;

// --- Sample projects -----------------------------------------------------

// Messages of the project code while the samples are made go to the
// terminal: nobody is there to answer a box.
class PrintedMessages : public workspace::MessageSink
{
public:
    void show(int id, const std::string& insert) override
    {
        // One line per message on stderr: its id and its insert text.
        std::fprintf(stderr, "lanvoy_screens: message %d %s\n", id, insert.c_str());
    }
    // Every question is answered false.
    bool ask(int, int, const std::string&) override { return false; }
    // Lists of missing files are dropped.
    void showMissingFiles(const std::vector<std::string>&) override {}
};

// A part program of about `bytes` bytes with CR LF line ends.
QByteArray partProgram(const char* number, int bytes)
{
    // A "%" line, the number with "(SAMPLE)" and a modal line. Numbered moves follow until the
    // size reaches bytes, then the 8-byte ending. For n = 1 the move is "N10 G01 X1.500 Y0.750
    // F800\r\n". The result is therefore a little over bytes: up to one move line plus 8.
    QByteArray text = QByteArray("%\r\n") + number + " (SAMPLE)\r\nG90 G54 G17\r\n";
    for (int n = 1; text.size() < bytes; ++n)
        text += QStringLiteral("N%1 G01 X%2 Y%3 F800\r\n")
                    .arg(n * 10)
                    .arg(n * 1.5, 0, 'f', 3)
                    .arg(n * 0.75, 0, 'f', 3)
                    .toLatin1();
    return text + "M30\r\n%\r\n";
}

struct SampleFile
{
    // Name of the file, both in the project folder and in the tree.
    const char* name;
    int bytes;
    // When true the file goes into the single subfolder made for the project, not into the folder
    // of its kind.
    bool inSubfolder;
};

// Makes the project folder with its files and the project file, through
// the project code itself; the files go into the folders of their kind, the
// ones of no kind to the top.
bool makeProject(const lanvoy::AppContext& app, const QString& dir, const QString& fileName,
                 int cncType, const std::string& label, const std::string& subfolder,
                 const std::vector<SampleFile>& files)
{
    // IndexOfType is negative for a type that has no definition; mkpath also makes the missing
    // parent folders.
    const int def = app.definitions.IndexOfType(cncType);
    if (def < 0 || !QDir().mkpath(dir))
        return false;
    const cncsys::CncSysConfig& system = app.definitions.systems()[static_cast<std::size_t>(def)];
    const std::string path = (dir + QLatin1Char('/') + fileName).toStdString();
    PrintedMessages messages;
    workspace::ProjectFiles projects(app.definitions, messages);
    // The project file is created first and then loaded into an in-memory tree; a null node means
    // the load failed.
    if (!projects.CreateProjectFile(label, path, cncType))
        return false;
    workspace::MemoryTree tree;
    workspace::WorkspaceTree::Node project = projects.LoadProject(tree, tree.root(), path);
    if (!project)
        return false;
    workspace::WorkspaceTree::Node sub = nullptr;
    for (const SampleFile& file : files) {
        const QString local = dir + QLatin1Char('/') + QString::fromLatin1(file.name);
        QFile f(local);
        // Every sample holds the same program number; only its size differs from file to file.
        if (!f.open(QIODevice::WriteOnly) || f.write(partProgram("O0001", file.bytes)) < 0)
            return false;
        f.close();
        // A negative species means no kind, so the file goes to the project's top level. Otherwise
        // it goes to the child folder named after the kind; a null folder falls back to the
        // project when the file is added.
        const int species = cncsys::CncSysConfigTable::FindSpecies(file.name, system);
        workspace::WorkspaceTree::Node folder =
            species >= 0
                ? workspace::findChildFolder(tree, project,
                                             system.species[static_cast<std::size_t>(species)].name)
                : project;
        if (file.inSubfolder) {
            // Made once, by the first file that asks, under the project's first child, and reused
            // by later files.
            if (!sub)
                sub = projects.AddFolderNode(tree, tree.firstChild(project), subfolder, 0);
            folder = sub;
        }
        projects.AddFileNode(tree, folder ? folder : project, local.toStdString(), false);
    }
    // Node data is freed whether or not the save worked; the result of the save is what the caller
    // gets.
    const bool saved = projects.SaveProject(tree, project);
    workspace::ProjectFiles::FreeNodeData(tree, project);
    return saved;
}

// Long enough to show how dialogs and rows cut off a name too wide for them.
const char* const kLongName = "O1234_ROUGHING_POCKET_WITH_A_VERY_LONG_DESCRIPTIVE_NAME_FINISH.NC";

// --- The scenes ----------------------------------------------------------

QTreeWidgetItem* findRow(QTreeWidgetItem* from, const QString& text)
{
    // Depth-first, parent before children; returns the first row whose column 0 equals text
    // exactly, or null. from must not be null.
    if (from->text(0) == text)
        return from;
    for (int i = 0; i < from->childCount(); ++i)
        if (QTreeWidgetItem* hit = findRow(from->child(i), text))
            return hit;
    return nullptr;
}

QTreeWidgetItem* findRowStartingWith(QTreeWidgetItem* from, const QString& text)
{
    // Same walk as findRow, but matches on a prefix; it finds a project row whose text goes on
    // after the label.
    if (from->text(0).startsWith(text))
        return from;
    for (int i = 0; i < from->childCount(); ++i)
        if (QTreeWidgetItem* hit = findRowStartingWith(from->child(i), text))
            return hit;
    return nullptr;
}

// The context menu of `row` opened at the row, as the right button opens it,
// and its "new" submenu when asked.
void shootContextMenu(Shots& shots, lanvoy::MainFrame& frame, QTreeWidgetItem* row,
                      const QString& name, bool openNewMenu)
{
    // A null row records a miss and makes no picture, so callers may pass rows that were not
    // found.
    lanvoy::WorkspaceView& view = frame.view();
    if (!row) {
        shots.miss(name, QStringLiteral("row not found, no picture"));
        return;
    }
    // Selected and scrolled into view before the menu is built, so the picture shows the row
    // selected and the position worked out below lies on a visible row.
    view.tree().selectRow(row, false);
    view.tree().scrollToItem(row);
    settle();
    auto menu = view.contextMenu();
    if (!menu) {
        shots.miss(name, QStringLiteral("no context menu for the row"));
        return;
    }
    const QRect rect = view.tree().visualItemRect(row);
    // x is the row's left edge plus half its width, but at most 120 pixels in; y is its middle.
    // For example, a row at left 20 and 500 wide gives x = 140. popup() takes screen coordinates,
    // so the point is mapped to global.
    const QPoint at = view.tree().viewport()->mapToGlobal(
        QPoint(rect.left() + std::min(rect.width() / 2, 120), rect.center().y()));
    menu->popup(at);
    settle();
    checkTexts(shots, name, menu.get());
    // The menu is a window of its own, so the frame and the menu are joined into one picture, with
    // the frame's title in the strip.
    std::vector<QWidget*> windows{&frame, menu.get()};
    shots.save(screens::withCaption(screens::composite(windows), frame.windowTitle()), name);

    if (openNewMenu) {
        // Found by object name; a menu without "newMenu" simply gets no second picture.
        auto* sub = menu->findChild<QMenu*>(QStringLiteral("newMenu"));
        if (sub) {
            screens::openSubmenu(menu.get(), sub);
            windows.push_back(sub);
            checkTexts(shots, name + QStringLiteral("-new"), sub);
            shots.save(screens::withCaption(screens::composite(windows), frame.windowTitle()),
                       name + QStringLiteral("-new"));
            // The submenu is hidden before its parent menu, and settle() then lets both close
            // before the next scene.
            sub->hide();
        }
    }
    menu->hide();
    settle();
}

// Every row image and tool-bar picture, small and large, on white.
void shootIcons(Shots& shots)
{
    std::vector<std::pair<QString, QIcon>> all;
    // Row images 0 to 8 inclusive: nine entries.
    for (int i = 0; i <= 8; ++i)
        all.emplace_back(QStringLiteral("row %1").arg(i), lanvoy::icons::rowImage(i));
    using B = lanvoy::icons::Button;
    const std::pair<const char*, B> buttons[] = {{"CreateProject", B::CreateProject},
                                                 {"ImportProject", B::ImportProject},
                                                 {"RemoveProject", B::RemoveProject},
                                                 {"AddFile", B::AddFile},
                                                 {"RemoveFile", B::RemoveFile},
                                                 {"SendProject", B::SendProject},
                                                 {"SendFile", B::SendFile},
                                                 {"ReceiveFiles", B::ReceiveFiles},
                                                 {"Dnc", B::Dnc},
                                                 {"ManagePrograms", B::ManagePrograms},
                                                 {"About", B::About}};
    for (const auto& [label, which] : buttons)
        all.emplace_back(QString::fromLatin1(label), lanvoy::icons::button(which));
    all.emplace_back(QStringLiteral("program"), lanvoy::icons::program());

    const int rowHeight = 56;
    // 21 entries: nine row images, eleven buttons and the program icon. At 56 pixels each plus a
    // 4-pixel margin top and bottom, the sheet is 21 × 56 + 8 = 1184 pixels high.
    QPixmap sheet(520, static_cast<int>(all.size()) * rowHeight + 8);
    sheet.fill(Qt::white);
    QPainter p(&sheet);
    int y = 4;
    for (const auto& [label, icon] : all) {
        p.setPen(Qt::black);
        p.drawText(QRect(8, y, 130, rowHeight), Qt::AlignVCenter, label);
        int x = 140;
        // Each size is centred in its row and followed by a 24-pixel gap: x is 140, 180, 228 and
        // 284, and the disabled form goes at 356. The last picture ends at 380, inside the
        // 520-pixel width.
        for (int side : {16, 24, 32, 48}) {
            p.drawPixmap(x, y + (rowHeight - side) / 2, icon.pixmap(side, side));
            x += side + 24;
        }
        // The disabled form, as the tool bar shows unavailable commands.
        p.drawPixmap(x, y + (rowHeight - 24) / 2, icon.pixmap(24, 24, QIcon::Disabled));
        y += rowHeight;
    }
    // The painter must end before the pixmap is saved.
    p.end();
    shots.save(sheet, QStringLiteral("icons"));
}

int run(int argc, char** argv)
{
    Shots shots(QStringLiteral("lanvoy"));
    // shots.start reads the command line; a non-zero status ends the run with that status.
    if (const int status = shots.start(argc, argv))
        return status;
    const int lang = shots.lang;
    const QTemporaryDir& temp = shots.temp;

    QApplication application(argc, argv);
    QApplication::setOrganizationName(QString::fromLatin1(lanvoy::kSettingsOrganisation));
    QApplication::setApplicationName(QString::fromLatin1(lanvoy::kSettingsApplication));
    // The organisation and application names use the program's own constants, so its settings code
    // behaves as in the real program.
    QApplication::setApplicationVersion(QStringLiteral(SUITE_VERSION));

    // The context as start-up makes it, with the settings in the
    // temporary folder.
    lanvoy::AppContext app;
    app.programDir = QStringLiteral(SUITE_BIN_DIR);
    app.lang = lang;
    app.iniPath = temp.filePath(QStringLiteral("RUZEZ.ini"));
    app.documentsDir = temp.path();
    // The definitions file is chosen by language, as at a normal start.
    app.definitionsPath =
        QString::fromStdString(cncsys::definitionFilePath(app.programDir.toStdString(), lang));
    app.definitions.Load(app.definitionsPath.toStdString(), cncsys::CncSysConfigTable::kAll,
                         app.programDir.toStdString());
    QString module;
    // On failure, module names what was tried, for the message.
    if (!lanvoy::loadLanguage(app, &module)) {
        std::fprintf(stderr, "lanvoy_screens: cannot load %s\n", qPrintable(module));
        return 1;
    }
    lanvoy::applyLanguageToModel();
    // The mill uses definition 0 and the lathe definition 1, so at least two are needed.
    if (app.definitions.systems().size() < 2) {
        std::fprintf(stderr, "lanvoy_screens: too few CNC definitions in %s\n",
                     qPrintable(app.definitionsPath));
        return 1;
    }
    // Goes to stdout, so each set of pictures records the font and files it was made with.
    std::printf("font: %s %g pt; definitions: %s; texts: %s\n",
                qPrintable(QApplication::font().family()), QApplication::font().pointSizeF(),
                qPrintable(app.definitionsPath), qPrintable(module));

    screens::ShotPrompter prompter(shots);
    // Installed for the rest of run(), so the message boxes below are taken by the prompter
    // instead of waiting for a user.
    ui::ScopedPrompter usePrompter(prompter);

    // Two projects: a mill with every kind of file, a nested folder and a
    // long file name, and a lathe with a file of no kind.
    const bool zh = lang == 0;
    const std::string millLabel = zh ? "铣床零件" : "MillParts";
    const std::string latheLabel = zh ? "车床" : "Lathe";
    const QString millDir = temp.filePath(QStringLiteral("projects/Mill"));
    const QString latheDir = temp.filePath(QStringLiteral("projects/Lathe"));
    // The order of the definitions file decides which system serves as the mill and which as the
    // lathe.
    const int millType = app.definitions.systems()[0].type;
    const int latheType = app.definitions.systems()[1].type;
    // The lathe gets an empty subfolder name because none of its files asks for the subfolder. The
    // || skips the lathe when the mill fails.
    if (!makeProject(app, millDir, QStringLiteral("Mill.ncp"), millType, millLabel,
                     zh ? "粗加工" : "Roughing",
                     {{"O0001.CNC", 300, false},
                      {"O0002.NC", 5200, false},
                      {kLongName, 48000, false},
                      {"O0100.NC", 900, true},
                      {"PARAM.PAR", 1500000, false},
                      {"LADDER.LD", 2000, false},
                      {"TOOL.TOL", 640, false},
                      {"PITCH.PIT", 700, false}}) ||
        !makeProject(app, latheDir, QStringLiteral("Lathe.ncp"), latheType, latheLabel, {},
                     {{"O0010.NC", 2500, false},
                      {"PARAM.PAR", 800, false},
                      {"TOOL.TOL", 400, false},
                      {"NOTES.TXT", 120, false}})) {
        std::fprintf(stderr, "lanvoy_screens: cannot make the sample projects\n");
        return 1;
    }
    // The language and both projects are written to the ini before the main window is made, so it
    // loads the two projects as at an ordinary start.
    const std::string ini = app.iniPath.toStdString();
    cncsys::writeProfileString("Language", "Lang", std::to_string(lang), ini);
    cncsys::writeProfileString("WorkSpace", "ProjectCount", "2", ini);
    cncsys::writeProfileString("WorkSpace", "Project1", (millDir + "/Mill.ncp").toStdString(), ini);
    cncsys::writeProfileString("WorkSpace", "Project2", (latheDir + "/Lathe.ncp").toStdString(),
                               ini);

    // The main window, loaded, with every row open and a file selected.
    lanvoy::MainFrame frame(app);
    QApplication::setWindowIcon(frame.windowIcon());
    // A fixed place and size keep the pictures the same from run to run.
    frame.move(40, 30);
    frame.resize(900, 600);
    frame.show();
    frame.view().startLoading();
    QElapsedTimer waited;
    waited.start();
    // Waits at most 20000 ms, turning the event loop every 50 ms so the loading can go on.
    while (frame.view().isLoading() && waited.elapsed() < 20000)
        spin(50);
    if (frame.view().isLoading()) {
        std::fprintf(stderr, "lanvoy_screens: the workspace did not finish loading\n");
        return 1;
    }
    lanvoy::WorkspaceView& view = frame.view();
    view.tree().expandAll();
    QTreeWidgetItem* root = view.rootRow();
    // A project row's text is its label followed by " (", then more text, so it is found by
    // prefix.
    const QString millRowStart = QString::fromStdString(millLabel) + QStringLiteral(" (");
    QTreeWidgetItem* millRow = findRowStartingWith(root, millRowStart);
    QTreeWidgetItem* fileRow = millRow ? findRow(millRow, QStringLiteral("O0001.CNC")) : nullptr;
    // The mill row's first child, whatever folder that is.
    QTreeWidgetItem* folderRow = millRow && millRow->childCount() > 0 ? millRow->child(0) : nullptr;
    // Missing rows are only noted: the main picture is still taken, and each context menu with a
    // null row records its own miss.
    if (!millRow || !fileRow)
        shots.remark(QStringLiteral("main"), QStringLiteral("the sample rows are missing"));
    if (fileRow) {
        view.tree().selectRow(fileRow, false);
        view.tree().scrollToItem(fileRow);
    }
    view.tree().setFocus();
    settle();
    shootWindow(shots, frame, QStringLiteral("main"));

    shootContextMenu(shots, frame, root, QStringLiteral("main-ctx-root"), false);
    shootContextMenu(shots, frame, millRow, QStringLiteral("main-ctx-project"), true);
    shootContextMenu(shots, frame, folderRow, QStringLiteral("main-ctx-folder"), false);
    shootContextMenu(shots, frame, fileRow, QStringLiteral("main-ctx-file"), true);

    // The context menus changed the selection, so the file row is selected again for the menu bar
    // pictures.
    if (fileRow)
        view.tree().selectRow(fileRow, false);
    settle();
    // Menus by position in the bar. The second menu is shot twice, the second time with its
    // language submenu open.
    shootBarMenu(shots, frame, 0, QStringLiteral("main-menu-file"));
    shootBarMenu(shots, frame, 1, QStringLiteral("main-menu-view"));
    shootBarMenu(shots, frame, 1, QStringLiteral("main-menu-view-language"),
                 frame.findChild<QMenu*>(QStringLiteral("languageMenu")));
    shootBarMenu(shots, frame, 2, QStringLiteral("main-menu-comm"));
    shootBarMenu(shots, frame, 3, QStringLiteral("main-menu-help"));

    // The dialogs.
    const lanvoy::LabelInUse noneInUse = [](const QString&) { return false; };
    {
        lanvoy::CreateProjectDialog dialog(app.definitions, noneInUse, app.documentsDir, &frame);
        shootDialog(shots, dialog, QStringLiteral("create-project"));
    }
    {
        lanvoy::RenameProjectDialog dialog(QString::fromStdString(millLabel), noneInUse, &frame);
        shootDialog(shots, dialog, QStringLiteral("rename-project"));
    }
    {
        lanvoy::ProjectPropertiesDialog dialog(QString::fromStdString(millLabel),
                                               millDir + "/Mill.ncp", millType, app.definitions,
                                               noneInUse, &frame);
        shootDialog(shots, dialog, QStringLiteral("project-properties"));
    }
    const QString longPath = millDir + QLatin1Char('/') + QString::fromLatin1(kLongName);
    {
        // A long made-up path to show how the dialog cuts off a deep path. The size matches the
        // long sample, and the time comes from the real long file.
        const QString deepPath =
            QStringLiteral("/home/operator/Documents/CNC Projects/2026/Customer ACME Tooling/"
                           "Housing rev C/") +
            QString::fromLatin1(kLongName);
        lanvoy::FilePropertiesDialog dialog(
            deepPath, QString::fromStdString(workspace::FormatFileSize(48000)),
            QString::fromStdString(
                workspace::FormatFileTime(workspace::fileTimeOf(longPath.toStdString()))),
            &frame);
        shootDialog(shots, dialog, QStringLiteral("file-properties"));
    }
    {
        lanvoy::FilePropertiesDialog dialog(
            millDir + QStringLiteral("/PARAM.PAR"),
            QString::fromStdString(workspace::FormatFileSize(1500000)),
            QString::fromStdString(workspace::FormatFileTime(
                workspace::fileTimeOf((millDir + QStringLiteral("/PARAM.PAR")).toStdString()))),
            &frame);
        shootDialog(shots, dialog, QStringLiteral("file-properties-short"));
    }
    {
        lanvoy::NewFolderDialog dialog(&frame);
        shootDialog(shots, dialog, QStringLiteral("new-folder"));
    }
    // Short, long and deep paths mixed, so the list dialogs show each kind of width.
    const QStringList paths{
        millDir + QStringLiteral("/O0002.NC"), longPath,
        QStringLiteral("/home/operator/Documents/CNC Projects/2026/Customer ACME Tooling/"
                       "Housing rev C/second setup/O7777_FINISH_CONTOUR_WITH_RADIUS_COMP.NC"),
        millDir + QStringLiteral("/PARAM.PAR"), latheDir + QStringLiteral("/TOOL.TOL")};
    {
        lanvoy::FileListDialog dialog(lanvoy::FileListDialog::Kind::Deleted, paths, &frame);
        shootDialog(shots, dialog, QStringLiteral("file-list-deleted"));
    }
    {
        lanvoy::FileListDialog dialog(lanvoy::FileListDialog::Kind::AlreadyPresent, paths, &frame);
        shootDialog(shots, dialog, QStringLiteral("file-list-present"));
    }
    {
        lanvoy::AboutDialog dialog(QStringLiteral(SUITE_VERSION), &frame);
        shootDialog(shots, dialog, QStringLiteral("about"));
    }
    // The same sample port list is used for every communication picture.
    const std::vector<cncsys::SerialPortChoice> ports = screens::samplePorts();
    {
        cncsys::CommSettings settings;
        settings.commDevice = cncsys::kDeviceSerial;
        settings.port = 101;
        settings.baud = 115200;
        lanvoy::CommSettingsDialog dialog(settings, &frame, ports);
        shootDialog(shots, dialog, QStringLiteral("comm-serial"));
    }
    {
        // A port that [SerialPorts] maps to a pseudo-terminal.
        std::vector<cncsys::SerialPortChoice> mapped = ports;
        // Port 9 is added to the list with a pseudo-terminal path, and the settings then choose
        // it.
        mapped.push_back({9, "/dev/pts/3"});
        cncsys::CommSettings settings;
        settings.commDevice = cncsys::kDeviceSerial;
        settings.port = 9;
        settings.baud = 115200;
        lanvoy::CommSettingsDialog dialog(settings, &frame, mapped);
        shootDialog(shots, dialog, QStringLiteral("comm-serial-mapped"));
    }
    {
        cncsys::CommSettings settings;
        settings.commDevice = cncsys::kDeviceNetwork;
        settings.destIp = {192, 168, 10, 250};
        lanvoy::CommSettingsDialog dialog(settings, &frame, ports);
        shootDialog(shots, dialog, QStringLiteral("comm-network"));
    }

    // The transfer dialogs and the progress window.
    const cncsys::CncSysConfig& mill = app.definitions.systems()[0];
    // The mill's project as Send Project lists it, some of its files
    // checked: the project's row and a folder show themselves partly checked.
    const auto sampleFile = [&](const char* name) {
        return (millDir + QLatin1Char('/') + QString::fromLatin1(name)).toStdString();
    };
    // The first field is the depth: 0 for the kinds, 1 for their files and the subfolder, 2 for
    // the file inside it. The rows with true in the second field have no path.
    const std::vector<lanvoy::SendTreeRow> sendRows{
        {0, true, mill.species[0].name, ""},
        {1, false, "O0001.CNC", sampleFile("O0001.CNC")},
        {1, false, "O0002.NC", sampleFile("O0002.NC")},
        {1, false, kLongName, sampleFile(kLongName)},
        {1, true, zh ? "粗加工" : "Roughing", ""},
        {2, false, "O0100.NC", sampleFile("O0100.NC")},
        {0, true, mill.species[1].name, ""},
        {1, false, "PARAM.PAR", sampleFile("PARAM.PAR")},
        {0, false, "LADDER.LD", sampleFile("LADDER.LD")},
        {0, false, "TOOL.TOL", sampleFile("TOOL.TOL")}};
    // Falls back to the bare label when the mill row was not found.
    const QString millText = millRow ? millRow->text(0) : QString::fromStdString(millLabel);
    // Checks rows whose text starts with one of the names followed by a space, so "O0001.CNC"
    // never matches a longer name that merely begins with it.
    const auto checkSome = [](QDialog& dialog, const QStringList& names) {
        auto* tree = dialog.findChild<QTreeWidget*>(QStringLiteral("fileTree"));
        for (QTreeWidgetItemIterator it(tree); *it; ++it) {
            for (const QString& name : names) {
                if ((*it)->text(0).startsWith(name + QLatin1Char(' ')))
                    (*it)->setCheckState(0, Qt::Checked);
            }
        }
    };
    // The list sorted as a click on the size column's header sorts it.
    const auto sortBySize = [](QDialog& dialog) {
        dialog.show();
        settle();
        dialog.findChild<QTreeWidget*>(QStringLiteral("fileTree"))
            ->sortByColumn(1, Qt::AscendingOrder);
    };
    {
        lanvoy::SendDialog dialog(millText, sendRows, app.definitions, mill, &frame);
        checkSome(dialog, {QStringLiteral("O0001.CNC"), QStringLiteral("O0100.NC"),
                           QStringLiteral("PARAM.PAR")});
        shootDialog(shots, dialog, QStringLiteral("send"));
    }
    {
        lanvoy::SendDialog dialog(millText, sendRows, app.definitions, mill, &frame);
        sortBySize(dialog);
        shootDialog(shots, dialog, QStringLiteral("send-sorted-by-size"));
    }
    // A CNC listing with sizes from 911 to 1250000, so the size column shows short and long
    // amounts.
    const std::vector<lanvoy::CncFileEntry> listing{{"O0001.CNC", 0, 3250},
                                                    {"O0002.CNC", 0, 18000},
                                                    {"O0100.NC", 0, 911},
                                                    {"O0020.CNC", 0, 1250000},
                                                    {"PARAM.PAR", 0, 4096},
                                                    {"LADDER.LD", 0, 20480}};
    {
        lanvoy::ReceiveDialog dialog(app.definitions, mill, listing, &frame);
        shootDialog(shots, dialog, QStringLiteral("receive"));
    }
    {
        lanvoy::ReceiveDialog dialog(app.definitions, mill, listing, &frame);
        sortBySize(dialog);
        shootDialog(shots, dialog, QStringLiteral("receive-sorted-by-size"));
    }
    {
        // The lister always fills the first three entries and returns 3, the deleter reports
        // success for any list, and the compare callback does nothing.
        lanvoy::ProgramsDialog dialog(
            [&](std::vector<lanvoy::CncFileEntry>& out) {
                out = {listing[0], listing[1], listing[2]};
                return 3;
            },
            [](const std::vector<std::string>&) { return true; }, &frame);
        dialog.setCompare([](const std::string&) {});
        shootDialog(shots, dialog, QStringLiteral("programs"));
    }
    {
        // Versions kept of a program: received, the CNC's copy before a
        // send, saved; then two of them side by side.
        const QString program = millDir + QStringLiteral("/O0001.CNC");
        // Versions are keyed by the program's path in the file system's encoding.
        const std::string key = QFile::encodeName(program).toStdString();
        cncsys::VersionStore store(temp.filePath(QStringLiteral("versions")).toStdString());
        // The newer text differs in three places: REV B becomes REV C, S2200 becomes S2400, and
        // the X40. line becomes two lines.
        const std::string older = "%\r\nO0001 (HOUSING REV B)\r\nG17 G21 G90 G94\r\nT1 M06\r\n"
                                  "S2200 M03\r\nG00 X0. Y0.\r\nG01 Z-2. F120.\r\nX40.\r\nY30.\r\n"
                                  "X0.\r\nY0.\r\nG00 Z50.\r\nM30\r\n%\r\n";
        std::string newer = older;
        newer.replace(newer.find("REV B"), 5, "REV C");
        newer.replace(newer.find("S2200"), 5, "S2400");
        newer.replace(newer.find("X40.\r\n"), 6, "X42.5\r\nY5.\r\n");
        std::string error;
        // Three versions of the same key: the received older text, the CNC's newer text, and a
        // saved copy with M02 added. error is checked once after all three.
        store.keepBytes(key, older, "received", mill.name, error);
        store.keepBytes(key, newer, "cnc", mill.name, error);
        store.keepBytes(key, newer + "M02\r\n", "saved", {}, error);
        if (!error.empty())
            shots.remark(QStringLiteral("versions"), QString::fromStdString(error));
        lanvoy::VersionsDialog dialog(program, store, &frame, &frame);
        auto* list = dialog.findChild<QTreeWidget*>(QStringLiteral("versionList"));
        // With at least three versions listed, the second and third rows are selected for the
        // compare below.
        if (list && list->topLevelItemCount() >= 3) {
            list->clearSelection();
            list->topLevelItem(1)->setSelected(true);
            list->topLevelItem(2)->setSelected(true);
        }
        shootDialog(shots, dialog, QStringLiteral("versions"));
        dialog.compareChosen();
        ui::DifferenceDialog* difference = dialog.difference();
        // Waits up to 20000 ms in 50 ms steps for the difference view to finish.
        for (int ms = 0; difference && !difference->view()->isReady() && ms < 20000; ms += 50)
            spin(50);
        if (!difference || !difference->view()->isReady()) {
            shots.miss(QStringLiteral("versions-compare"), QStringLiteral("no difference shown"));
        } else {
            difference->move(60, 40);
            difference->raise();
            shootWindow(shots, *difference, QStringLiteral("versions-compare"));
            difference->close();
            settle();
        }
    }
    {
        lanvoy::CncNameDialog dialog(QStringLiteral("O12.cnc"), lanvoy::CncName{"O0012.CNC", false},
                                     mill.tfNameLen, &frame);
        shootDialog(shots, dialog, QStringLiteral("cnc-name-number"));
    }
    {
        lanvoy::CncNameDialog dialog(QStringLiteral("ABC.PAR"), lanvoy::CncName{"PARAM.PAR", true},
                                     mill.tfNameLen, &frame);
        shootDialog(shots, dialog, QStringLiteral("cnc-name-forced"));
    }
    {
        lanvoy::OverwriteDialog dialog(
            ui::formatText(ui::res(lanvoy::ids::kCncExists), {QStringLiteral("O0001.CNC")}),
            &frame);
        shootDialog(shots, dialog, QStringLiteral("overwrite"));
    }
    {
        lanvoy::TransferProgress progress;
        // Three files: the first is sent in full, the second is marked, and the third is part-way
        // with one retry. A 12000 tick follows, so the window shows every part of its state.
        progress.start({(millDir + QStringLiteral("/O0001.CNC")).toStdString(),
                        (millDir + QStringLiteral("/O0002.NC")).toStdString(),
                        (millDir + QStringLiteral("/PARAM.PAR")).toStdString()},
                       0);
        // 3250 + 5222 + 1500038 = 1508510 bytes in all.
        progress.setWhole(3250 + 5222 + 1500038);
        progress.beginFile(0, 3250);
        progress.tffcProgress(3250, 3250);
        progress.beginFile(1, 5222);
        progress.markFile(1, false);
        progress.beginFile(2, 1500038);
        progress.tffcProgress(600000, 603250);
        progress.retry();
        progress.tick(12000);
        lanvoy::ProgressWindow window(&frame);
        window.refresh(progress);
        window.setStateText(ui::res(lanvoy::ids::kPhaseSendData));
        window.setLastError(ui::res(lanvoy::ids::kLibraryCodeBase));
        shootDialog(shots, window, QStringLiteral("progress"));
    }
    {
        // Before the first file begins (the overwrite question is up): no
        // size and no speed yet.
        lanvoy::TransferProgress progress;
        // Only start and the whole size are set, with no beginFile call, so the window has no file
        // size or speed to show.
        progress.start({(millDir + QStringLiteral("/O0001.CNC")).toStdString()}, 0);
        progress.setWhole(1331);
        lanvoy::ProgressWindow window(&frame);
        window.refresh(progress);
        window.setStateText(ui::res(lanvoy::ids::kPhaseCommand));
        shootDialog(shots, window, QStringLiteral("progress-before-first-file"));
    }

    // Message boxes through the program's own calls.
    shootModal(shots, prompter, QStringLiteral("message-remove-project"), [&] {
        ui::askYesNo(
            &frame,
            ui::formatText(ui::res(lanvoy::ids::kRemoveProjectAsk), {QStringLiteral("NewPrj")}),
            ui::res(lanvoy::ids::kRemoveProjectCaption));
    });
    // A receive whose replaced bytes the version store cannot keep; a kept
    // version whose bytes are no longer the ones kept.
    shootModal(shots, prompter, QStringLiteral("message-version-not-kept"), [&] {
        // Three inserts: the program's path, the store's folder and the system's error text.
        ui::showWarning(&frame, ui::formatText(ui::res(lanvoy::ids::kVersionNotKept),
                                               {QStringLiteral("/home/op/cells/O0001.CNC"),
                                                QStringLiteral("/home/op/.local/share/lanvoy/versions"),
                                                QStringLiteral("No space left on device")}));
    });
    shootModal(shots, prompter, QStringLiteral("message-version-damaged"), [&] {
        // A number and a path as inserts.
        ui::showError(&frame, ui::formatText(ui::res(lanvoy::ids::kVersionDamaged),
                                             {7, QStringLiteral("/home/op/.local/share/lanvoy/"
                                                                "versions/3fa2c4d1-1312")}));
    });
    // The part-program manager asks before it deletes, naming the programs.
    const auto askToDelete = [&](const QStringList& names) {
        // Builds the programs dialog with the same three-entry listing. It checks the rows whose
        // text is exactly one of the names and clicks delete, so the confirmation box comes up for
        // the prompter.
        lanvoy::ProgramsDialog dialog(
            [&](std::vector<lanvoy::CncFileEntry>& out) {
                out = {listing[0], listing[1], listing[2]};
                return 3;
            },
            [](const std::vector<std::string>&) { return true; }, &frame);
        dialog.show();
        auto* tree = dialog.findChild<QTreeWidget*>(QStringLiteral("programTree"));
        for (QTreeWidgetItemIterator it(tree); *it; ++it) {
            if (names.contains((*it)->text(0)))
                (*it)->setCheckState(0, Qt::Checked);
        }
        dialog.findChild<QPushButton*>(QStringLiteral("deleteButton"))->click();
    };
    shootModal(shots, prompter, QStringLiteral("message-delete-one"),
               [&] { askToDelete({QStringLiteral("O0002.CNC")}); });
    shootModal(shots, prompter, QStringLiteral("message-delete-several"), [&] {
        askToDelete(
            {QStringLiteral("O0001.CNC"), QStringLiteral("O0002.CNC"), QStringLiteral("O0100.NC")});
    });
    // Another language chosen: it waits for the next start, and says so.
    shootModal(shots, prompter, QStringLiteral("message-language"), [&] {
        // Triggers the language that is not the current one: the second action when the language
        // is Chinese, the first otherwise. This happens only when the menu has exactly two
        // entries.
        auto* menu = frame.findChild<QMenu*>(QStringLiteral("languageMenu"));
        if (menu && menu->actions().size() == 2)
            menu->actions()[zh ? 1 : 0]->trigger();
    });
    // The end of a transfer counts what went.
    shootModal(shots, prompter, QStringLiteral("message-transfer-done"), [&] {
        // Three files and an amount of 1468006 bytes as the inserts.
        ui::showMessage(
            &frame, ui::res(lanvoy::ids::kTransferDone) + QLatin1Char('\n') +
                        ui::formatText(ui::res(lanvoy::ids::kSentMany),
                                       {3, QString::fromStdString(
                                               lanvoy::TransferProgress::amountText(1468006))}));
    });
    shootModal(shots, prompter, QStringLiteral("message-cancelled"), [&] {
        ui::showMessage(&frame, ui::res(lanvoy::ids::kCancelledByUser) + QLatin1Char('\n') +
                                    ui::formatText(ui::res(lanvoy::ids::kPartialRemoved),
                                                   {QStringLiteral("/prog/O0100.CNC")}));
    });
    shootModal(shots, prompter, QStringLiteral("message-file-missing"), [&] {
        ui::showMessage(&frame, ui::formatText(ui::res(workspace::msg::kFileMissing), {paths[2]}));
    });
    shootModal(shots, prompter, QStringLiteral("message-no-definitions"), [&] {
        ui::showWarning(
            &frame, ui::formatText(ui::res(lanvoy::ids::kNoDefinitions), {app.definitionsPath}));
    });

    // The icon sheet needs no window, so it comes last; finish() gives the exit status.
    shootIcons(shots);
    return shots.finish();
}

} // namespace

int main(int argc, char** argv)
{
    // All the work is in run(), whose status is the program's exit status.
    return run(argc, argv);
}
