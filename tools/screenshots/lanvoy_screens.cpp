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
#include "icons.h"
#include "main_frame.h"
#include "memory_tree.h"
#include "message_box.h"
#include "profile.h"
#include "progress_window.h"
#include "project_file.h"
#include "prompter.h"
#include "startup.h"
#include "string_ids.h"
#include "string_table.h"
#include "text_format.h"
#include "transfer_ids.h"
#include "tree_adapter.h"
#include "workspace_commands.h"
#include "workspace_view.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

// --- Waiting and saving --------------------------------------------------

void spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Long enough for the layouts, the first paint and the tree's timers.
void settle()
{
    spin(250);
}

struct Shots
{
    QString dir;
    QString tag; // "zh", "en"
    int saved = 0;
    int failed = 0;
    int remarks = 0;

    void remark(const QString& name, const QString& text)
    {
        ++remarks;
        std::fprintf(stderr, "lanvoy_screens: %s: %s\n", qPrintable(name), qPrintable(text));
    }

    void save(const QPixmap& picture, const QString& name)
    {
        const QString path = dir + QStringLiteral("/lanvoy-%1-%2.png").arg(name, tag);
        if (picture.isNull() || !picture.save(path, "PNG")) {
            ++failed;
            std::fprintf(stderr, "lanvoy_screens: cannot write %s\n", qPrintable(path));
            return;
        }
        ++saved;
        std::printf("%s\n", qPrintable(path));
    }
};

// The picture with a title strip drawn above it.
QPixmap withCaption(const QPixmap& body, const QString& title)
{
    const QFontMetrics metrics(QApplication::font());
    const int strip = metrics.height() + 10;
    const qreal ratio = body.devicePixelRatio();
    const QSize logical = body.size() / ratio;
    QPixmap out(QSize(logical.width(), logical.height() + strip) * ratio);
    out.setDevicePixelRatio(ratio);
    out.fill(Qt::white);
    QPainter p(&out);
    p.fillRect(QRect(0, 0, logical.width(), strip), QColor(52, 101, 164));
    const QPixmap icon = QApplication::windowIcon().pixmap(16, 16);
    int x = 6;
    if (!icon.isNull()) {
        p.drawPixmap(x, (strip - 16) / 2, icon);
        x += 22;
    }
    p.setPen(Qt::white);
    p.drawText(QRect(x, 0, logical.width() - x - 4, strip), Qt::AlignLeft | Qt::AlignVCenter,
               title);
    p.drawPixmap(0, strip, body);
    return out;
}

// Top-level widgets (a window and its open menus) as they lie on the screen.
QPixmap composite(const std::vector<QWidget*>& windows)
{
    QRect area;
    for (QWidget* w : windows)
        area |= QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
    QPixmap out(area.size());
    out.fill(QColor(96, 96, 96));
    QPainter p(&out);
    for (QWidget* w : windows)
        p.drawPixmap(w->mapToGlobal(QPoint(0, 0)) - area.topLeft(), w->grab());
    return out;
}

// --- Looking at the texts ------------------------------------------------

// Reports texts that the language module lacks ("???") and single-line
// texts that get less room than they ask for.
void checkTexts(Shots& shots, const QString& name, QWidget* top)
{
    auto untranslated = [&](const QString& what, const QString& text) {
        if (text.contains(QStringLiteral("???")))
            shots.remark(name, QStringLiteral("untranslated %1 \"%2\"").arg(what, text));
    };
    // `room` is the width the text gets, `wanted` the width it needs.
    auto tooNarrow = [&](const QString& what, const QString& text, const QWidget* w, int room,
                         int wanted) {
        if (w->isVisible() && wanted > room)
            shots.remark(name, QStringLiteral("%1 \"%2\" cut off: wants %3 px, has %4")
                                   .arg(what, text)
                                   .arg(wanted)
                                   .arg(room));
    };

    untranslated(QStringLiteral("title"), top->windowTitle());
    for (QLabel* label : top->findChildren<QLabel*>()) {
        untranslated(QStringLiteral("label"), label->text());
        if (!label->wordWrap() && !label->text().isEmpty())
            tooNarrow(QStringLiteral("label"), label->text(), label, label->width(),
                      label->minimumSizeHint().width());
    }
    for (QAbstractButton* button : top->findChildren<QAbstractButton*>()) {
        untranslated(QStringLiteral("button"), button->text());
        if (button->text().isEmpty())
            continue;
        if (qobject_cast<QPushButton*>(button)) {
            // The text and the button's frame; the style's least button
            // width does not count.
            const int frame = 2 * button->style()->pixelMetric(QStyle::PM_ButtonMargin) + 4;
            const int icon = button->icon().isNull() ? 0 : button->iconSize().width() + 4;
            tooNarrow(QStringLiteral("button"), button->text(), button, button->width(),
                      button->fontMetrics().horizontalAdvance(
                          QString(button->text()).remove(QLatin1Char('&'))) +
                          frame + icon);
        } else {
            tooNarrow(QStringLiteral("button"), button->text(), button, button->width(),
                      button->sizeHint().width());
        }
    }
    for (QGroupBox* box : top->findChildren<QGroupBox*>()) {
        untranslated(QStringLiteral("group"), box->title());
        tooNarrow(QStringLiteral("group"), box->title(), box, box->width(),
                  box->fontMetrics().horizontalAdvance(box->title()) + 16);
    }
    for (QComboBox* combo : top->findChildren<QComboBox*>()) {
        for (int i = 0; i < combo->count(); ++i)
            untranslated(QStringLiteral("list entry"), combo->itemText(i));
        QStyleOptionComboBox option;
        option.initFrom(combo);
        option.editable = combo->isEditable();
        option.currentText = combo->currentText();
        const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                           QStyle::SC_ComboBoxEditField, combo);
        for (int i = 0; i < combo->count(); ++i)
            tooNarrow(QStringLiteral("list entry"), combo->itemText(i), combo, field.width(),
                      combo->fontMetrics().horizontalAdvance(combo->itemText(i)));
    }
    for (QLineEdit* edit : top->findChildren<QLineEdit*>()) {
        untranslated(QStringLiteral("field"), edit->text());
        if (edit->isReadOnly()) {
            const int frame = edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
            tooNarrow(QStringLiteral("read-only field"), edit->text(), edit,
                      edit->width() - 2 * frame - 4,
                      edit->fontMetrics().horizontalAdvance(edit->text()));
        }
    }
    for (QListWidget* list : top->findChildren<QListWidget*>()) {
        // What the list shows of each entry, scrolled as far as it goes.
        const int room = list->viewport()->width() + list->horizontalScrollBar()->maximum();
        for (int i = 0; i < list->count(); ++i)
            tooNarrow(QStringLiteral("list entry"), list->item(i)->text(), list, room,
                      list->fontMetrics().horizontalAdvance(list->item(i)->text()) + 6);
    }
    for (QTreeWidget* tree : top->findChildren<QTreeWidget*>()) {
        const QTreeWidgetItem* header = tree->headerItem();
        for (int c = 0; c < tree->columnCount(); ++c)
            untranslated(QStringLiteral("column"), header->text(c));
        // Rows whose text the tree shortens with "...".
        for (QTreeWidgetItemIterator it(tree); *it; ++it) {
            for (int c = 0; c < tree->columnCount(); ++c) {
                const QRect cell = tree->visualRect(tree->indexFromItem(*it, c));
                if (cell.isEmpty())
                    continue;
                const int icon = (*it)->icon(c).isNull() ? 0 : tree->iconSize().width() + 4;
                const int wanted = tree->fontMetrics().horizontalAdvance((*it)->text(c)) + icon + 8;
                if (wanted > cell.width())
                    shots.remark(name,
                                 QStringLiteral("column %1 \"%2\" cut off: wants %3 px, has %4")
                                     .arg(c)
                                     .arg((*it)->text(c))
                                     .arg(wanted)
                                     .arg(cell.width()));
            }
        }
    }
    auto checkMenu = [&](const QMenu* menu) {
        untranslated(QStringLiteral("menu"), menu->title());
        for (const QAction* a : menu->actions())
            untranslated(QStringLiteral("menu entry"), a->text());
    };
    if (auto* menu = qobject_cast<QMenu*>(top))
        checkMenu(menu);
    for (const QMenu* menu : top->findChildren<QMenu*>())
        checkMenu(menu);
}

// --- A prompter that keeps set-up from blocking --------------------------

// Message boxes and dialogs that the program would open while the tool sets
// the scene up are logged and answered at once; only the boxes the tool
// means to show are real.
class ShotPrompter : public ui::Prompter
{
public:
    bool live = false;

    QMessageBox::StandardButton message(QWidget* parent, QMessageBox::Icon icon,
                                        const QString& caption, const QString& text,
                                        QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton) override
    {
        if (live)
            return Prompter::message(parent, icon, caption, text, buttons, defaultButton);
        std::fprintf(stderr, "lanvoy_screens: unexpected message: %s\n", qPrintable(text));
        return defaultButton;
    }
    int exec(QDialog& dialog) override
    {
        if (live)
            return Prompter::exec(dialog);
        std::fprintf(stderr, "lanvoy_screens: unexpected dialog: %s\n",
                     qPrintable(dialog.windowTitle()));
        return QDialog::Rejected;
    }
    QStringList openFiles(QWidget*, const QString&, bool) override { return {}; }
    QString saveFile(QWidget*, const QString&, const QString&, const QString&) override
    {
        return {};
    }
    bool startProgram(const QString&, const QStringList&) override { return false; }
    bool openWithDesktop(const QString&) override { return false; }
};

// --- Sample projects -----------------------------------------------------

// Messages of the project code while the samples are made go to the
// terminal: nobody is there to answer a box.
class PrintedMessages : public workspace::MessageSink
{
public:
    void show(int id, const std::string& insert) override
    {
        std::fprintf(stderr, "lanvoy_screens: message %d %s\n", id, insert.c_str());
    }
    bool ask(int, int, const std::string&) override { return false; }
    void showMissingFiles(const std::vector<std::string>&) override {}
};

// A part program of about `bytes` bytes with CR LF line ends.
QByteArray partProgram(const char* number, int bytes)
{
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
    const char* name;
    int bytes;
    bool inSubfolder;
};

// Makes the project folder with its files and the project file, through
// the project code itself; the files go into the folders of their kind, the
// ones of no kind to the top.
bool makeProject(const lanvoy::AppContext& app, const QString& dir, const QString& fileName,
                 int cncType, const std::string& label, const std::string& subfolder,
                 const std::vector<SampleFile>& files)
{
    const int def = app.definitions.IndexOfType(cncType);
    if (def < 0 || !QDir().mkpath(dir))
        return false;
    const cncsys::CncSysConfig& system = app.definitions.systems()[static_cast<std::size_t>(def)];
    const std::string path = (dir + QLatin1Char('/') + fileName).toStdString();
    PrintedMessages messages;
    workspace::ProjectFiles projects(app.definitions, messages);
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
        if (!f.open(QIODevice::WriteOnly) || f.write(partProgram("O0001", file.bytes)) < 0)
            return false;
        f.close();
        const int species = cncsys::CncSysConfigTable::FindSpecies(file.name, system);
        workspace::WorkspaceTree::Node folder =
            species >= 0
                ? workspace::findChildFolder(tree, project,
                                             system.species[static_cast<std::size_t>(species)].name)
                : project;
        if (file.inSubfolder) {
            if (!sub)
                sub = projects.AddFolderNode(tree, tree.firstChild(project), subfolder, 0);
            folder = sub;
        }
        projects.AddFileNode(tree, folder ? folder : project, local.toStdString(), false);
    }
    const bool saved = projects.SaveProject(tree, project);
    workspace::ProjectFiles::FreeNodeData(tree, project);
    return saved;
}

const char* const kLongName = "O1234_ROUGHING_POCKET_WITH_A_VERY_LONG_DESCRIPTIVE_NAME_FINISH.NC";

// --- The scenes ----------------------------------------------------------

QTreeWidgetItem* findRow(QTreeWidgetItem* from, const QString& text)
{
    if (from->text(0) == text)
        return from;
    for (int i = 0; i < from->childCount(); ++i)
        if (QTreeWidgetItem* hit = findRow(from->child(i), text))
            return hit;
    return nullptr;
}

QTreeWidgetItem* findRowStartingWith(QTreeWidgetItem* from, const QString& text)
{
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
    lanvoy::WorkspaceView& view = frame.view();
    if (!row) {
        shots.remark(name, QStringLiteral("row not found, no picture"));
        ++shots.failed;
        return;
    }
    view.tree().selectRow(row, false);
    view.tree().scrollToItem(row);
    settle();
    auto menu = view.contextMenu();
    if (!menu) {
        shots.remark(name, QStringLiteral("no context menu for the row"));
        ++shots.failed;
        return;
    }
    const QRect rect = view.tree().visualItemRect(row);
    const QPoint at = view.tree().viewport()->mapToGlobal(
        QPoint(rect.left() + std::min(rect.width() / 2, 120), rect.center().y()));
    menu->popup(at);
    settle();
    checkTexts(shots, name, menu.get());
    std::vector<QWidget*> windows{&frame, menu.get()};
    shots.save(withCaption(composite(windows), frame.windowTitle()), name);

    if (openNewMenu) {
        auto* sub = menu->findChild<QMenu*>(QStringLiteral("newMenu"));
        if (sub) {
            menu->setActiveAction(sub->menuAction());
            settle();
            if (!sub->isVisible()) {
                sub->popup(menu->mapToGlobal(menu->actionGeometry(sub->menuAction()).topRight()));
                settle();
            }
            windows.push_back(sub);
            checkTexts(shots, name + QStringLiteral("-new"), sub);
            shots.save(withCaption(composite(windows), frame.windowTitle()),
                       name + QStringLiteral("-new"));
            sub->hide();
        }
    }
    menu->hide();
    settle();
}

// One of the menu bar's menus opened.
void shootBarMenu(Shots& shots, lanvoy::MainFrame& frame, int index, const QString& name)
{
    QMenuBar* bar = frame.menuBar();
    const QList<QAction*> actions = bar->actions();
    if (index >= actions.size() || !actions[index]->menu()) {
        shots.remark(name, QStringLiteral("menu not found, no picture"));
        ++shots.failed;
        return;
    }
    QMenu* menu = actions[index]->menu();
    bar->setActiveAction(actions[index]);
    settle();
    if (!menu->isVisible()) {
        menu->popup(bar->mapToGlobal(bar->actionGeometry(actions[index]).bottomLeft()));
        settle();
    }
    checkTexts(shots, name, menu);
    shots.save(withCaption(composite({&frame, menu}), frame.windowTitle()), name);
    menu->hide();
    bar->setActiveAction(nullptr);
    settle();
}

void shootDialog(Shots& shots, QDialog& dialog, const QString& name)
{
    dialog.show();
    dialog.raise();
    dialog.activateWindow();
    settle();
    checkTexts(shots, name, &dialog);
    shots.save(withCaption(dialog.grab(), dialog.windowTitle()), name);
    dialog.close();
    settle();
}

// A modal box that `open` runs through the program's own calls.
void shootModal(Shots& shots, ShotPrompter& prompter, const QString& name,
                const std::function<void()>& open)
{
    int tries = 0;
    QTimer poll;
    poll.setInterval(100);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal && ++tries < 50)
            return;
        poll.stop();
        if (!modal) {
            shots.remark(name, QStringLiteral("the box did not open, no picture"));
            ++shots.failed;
            return;
        }
        settle();
        checkTexts(shots, name, modal);
        shots.save(withCaption(modal->grab(), modal->windowTitle()), name);
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->done(0);
        else
            modal->close();
    });
    poll.start();
    prompter.live = true;
    open();
    prompter.live = false;
    poll.stop();
    settle();
}

// Every row image and tool-bar picture, small and large, on white.
void shootIcons(Shots& shots)
{
    std::vector<std::pair<QString, QIcon>> all;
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
    QPixmap sheet(520, static_cast<int>(all.size()) * rowHeight + 8);
    sheet.fill(Qt::white);
    QPainter p(&sheet);
    int y = 4;
    for (const auto& [label, icon] : all) {
        p.setPen(Qt::black);
        p.drawText(QRect(8, y, 130, rowHeight), Qt::AlignVCenter, label);
        int x = 140;
        for (int side : {16, 24, 32, 48}) {
            p.drawPixmap(x, y + (rowHeight - side) / 2, icon.pixmap(side, side));
            x += side + 24;
        }
        // The disabled form, as the tool bar shows unavailable commands.
        p.drawPixmap(x, y + (rowHeight - 24) / 2, icon.pixmap(24, 24, QIcon::Disabled));
        y += rowHeight;
    }
    p.end();
    shots.save(sheet, QStringLiteral("icons"));
}

int run(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: lanvoy_screens <outdir> <lang>\n");
        return 2;
    }
    QTemporaryDir temp;
    if (!temp.isValid()) {
        std::fprintf(stderr, "lanvoy_screens: no temporary folder\n");
        return 1;
    }
    // The window layout that Lanvoy keeps between runs goes to the
    // temporary folder, never to the user's settings.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(temp.filePath(QStringLiteral("config"))));

    QApplication application(argc, argv);
    QApplication::setOrganizationName(QString::fromLatin1(lanvoy::kSettingsOrganisation));
    QApplication::setApplicationName(QString::fromLatin1(lanvoy::kSettingsApplication));
    QApplication::setApplicationVersion(QStringLiteral(SUITE_VERSION));

    bool numberOk = false;
    const int lang = QString::fromLocal8Bit(argv[2]).toInt(&numberOk);
    if (!numberOk || lang < 0) {
        std::fprintf(stderr, "lanvoy_screens: bad language \"%s\"\n", argv[2]);
        return 2;
    }
    Shots shots;
    shots.dir = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    shots.tag = lang == 0   ? QStringLiteral("zh")
                : lang == 1 ? QStringLiteral("en")
                            : QStringLiteral("lang%1").arg(lang);
    if (!QDir().mkpath(shots.dir)) {
        std::fprintf(stderr, "lanvoy_screens: cannot make %s\n", qPrintable(shots.dir));
        return 1;
    }

    // The context as start-up makes it, with the settings in the
    // temporary folder.
    lanvoy::AppContext app;
    app.programDir = QStringLiteral(SUITE_BIN_DIR);
    app.lang = lang;
    app.iniPath = temp.filePath(QStringLiteral("RUZEZ.ini"));
    app.documentsDir = temp.path();
    app.definitionsPath =
        QString::fromStdString(cncsys::definitionFilePath(app.programDir.toStdString(), lang));
    app.definitions.Load(app.definitionsPath.toStdString(), cncsys::CncSysConfigTable::kAll,
                         app.programDir.toStdString());
    QString module;
    if (!lanvoy::loadLanguage(app, &module)) {
        std::fprintf(stderr, "lanvoy_screens: cannot load %s\n", qPrintable(module));
        return 1;
    }
    lanvoy::applyLanguageToModel();
    if (app.definitions.systems().size() < 2) {
        std::fprintf(stderr, "lanvoy_screens: too few CNC definitions in %s\n",
                     qPrintable(app.definitionsPath));
        return 1;
    }
    std::printf("font: %s %g pt; definitions: %s; texts: %s\n",
                qPrintable(QApplication::font().family()), QApplication::font().pointSizeF(),
                qPrintable(app.definitionsPath), qPrintable(module));

    ShotPrompter prompter;
    ui::ScopedPrompter usePrompter(prompter);

    // Two projects: a mill with every kind of file, a nested folder and a
    // long file name, and a lathe with a file of no kind.
    const bool zh = lang == 0;
    const std::string millLabel = zh ? "铣床零件" : "MillParts";
    const std::string latheLabel = zh ? "车床" : "Lathe";
    const QString millDir = temp.filePath(QStringLiteral("projects/Mill"));
    const QString latheDir = temp.filePath(QStringLiteral("projects/Lathe"));
    const int millType = app.definitions.systems()[0].type;
    const int latheType = app.definitions.systems()[1].type;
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
    const std::string ini = app.iniPath.toStdString();
    cncsys::writeProfileString("Language", "Lang", std::to_string(lang), ini);
    cncsys::writeProfileString("WorkSpace", "ProjectCount", "2", ini);
    cncsys::writeProfileString("WorkSpace", "Project1", (millDir + "/Mill.ncp").toStdString(), ini);
    cncsys::writeProfileString("WorkSpace", "Project2", (latheDir + "/Lathe.ncp").toStdString(),
                               ini);

    // The main window, loaded, with every row open and a file selected.
    lanvoy::MainFrame frame(app);
    QApplication::setWindowIcon(frame.windowIcon());
    frame.move(40, 30);
    frame.resize(900, 600);
    frame.show();
    frame.view().startLoading();
    QElapsedTimer waited;
    waited.start();
    while (frame.view().isLoading() && waited.elapsed() < 20000)
        spin(50);
    if (frame.view().isLoading()) {
        std::fprintf(stderr, "lanvoy_screens: the workspace did not finish loading\n");
        return 1;
    }
    lanvoy::WorkspaceView& view = frame.view();
    view.tree().expandAll();
    QTreeWidgetItem* root = view.rootRow();
    const QString millRowStart = QString::fromStdString(millLabel) + QLatin1Char('(');
    QTreeWidgetItem* millRow = findRowStartingWith(root, millRowStart);
    QTreeWidgetItem* fileRow = millRow ? findRow(millRow, QStringLiteral("O0001.CNC")) : nullptr;
    QTreeWidgetItem* folderRow = millRow && millRow->childCount() > 0 ? millRow->child(0) : nullptr;
    if (!millRow || !fileRow)
        shots.remark(QStringLiteral("main"), QStringLiteral("the sample rows are missing"));
    if (fileRow) {
        view.tree().selectRow(fileRow, false);
        view.tree().scrollToItem(fileRow);
    }
    view.tree().setFocus();
    settle();
    settle();
    checkTexts(shots, QStringLiteral("main"), &frame);
    shots.save(withCaption(frame.grab(), frame.windowTitle()), QStringLiteral("main"));

    shootContextMenu(shots, frame, root, QStringLiteral("main-ctx-root"), false);
    shootContextMenu(shots, frame, millRow, QStringLiteral("main-ctx-project"), true);
    shootContextMenu(shots, frame, folderRow, QStringLiteral("main-ctx-folder"), false);
    shootContextMenu(shots, frame, fileRow, QStringLiteral("main-ctx-file"), true);

    if (fileRow)
        view.tree().selectRow(fileRow, false);
    settle();
    shootBarMenu(shots, frame, 0, QStringLiteral("main-menu-file"));
    shootBarMenu(shots, frame, 1, QStringLiteral("main-menu-view"));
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
    const std::vector<cncsys::SerialPortChoice> ports{{1, "/dev/ttyS0"},
                                                      {2, "/dev/ttyS1"},
                                                      {3, "/dev/ttyS2"},
                                                      {4, "/dev/ttyS3"},
                                                      {101, "/dev/ttyUSB0"}};
    {
        cncsys::CommSettings settings;
        settings.commDevice = cncsys::kDeviceSerial;
        settings.port = 101;
        settings.baud = 115200;
        lanvoy::CommSettingsDialog dialog(settings, &frame, ports);
        shootDialog(shots, dialog, QStringLiteral("comm-serial"));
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
    {
        std::vector<lanvoy::SendTreeRow> rows{
            {0, true, "零件程序", ""},
            {1, false, "O0001.CNC", (millDir + QStringLiteral("/O0001.CNC")).toStdString()},
            {1, false, "O1234_ROUGHING_PASS.NC",
             (millDir + QStringLiteral("/O1234_ROUGHING_PASS.NC")).toStdString()},
            {0, true, "参数", ""},
            {1, false, "PARAM.PAR", (millDir + QStringLiteral("/PARAM.PAR")).toStdString()}};
        lanvoy::SendDialog dialog(rows, app.definitions, mill, &frame);
        shootDialog(shots, dialog, QStringLiteral("send"));
    }
    const std::vector<lanvoy::CncFileEntry> listing{{"O0001.CNC", 0, 3250},
                                                    {"O0002.CNC", 0, 18000},
                                                    {"O0100.NC", 0, 911},
                                                    {"PARAM.PAR", 0, 4096},
                                                    {"LADDER.LD", 0, 20480}};
    {
        lanvoy::ReceiveDialog dialog(app.definitions, mill, listing, &frame);
        shootDialog(shots, dialog, QStringLiteral("receive"));
    }
    {
        lanvoy::ProgramsDialog dialog(
            [&](std::vector<lanvoy::CncFileEntry>& out) {
                out = {listing[0], listing[1], listing[2]};
                return 3;
            },
            [](const std::vector<std::string>&) { return true; }, &frame);
        shootDialog(shots, dialog, QStringLiteral("programs"));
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
        progress.start({(millDir + QStringLiteral("/O0001.CNC")).toStdString(),
                        (millDir + QStringLiteral("/O0002.NC")).toStdString(),
                        (millDir + QStringLiteral("/PARAM.PAR")).toStdString()},
                       0);
        progress.setWhole(3250 + 5222 + 1500038);
        progress.beginFile(0, 3250);
        progress.tffcProgress(3250, 3250);
        progress.beginFile(1, 5222);
        progress.markFile(1, false);
        progress.beginFile(2, 1500038);
        progress.tffcProgress(600000, 603250);
        progress.retry();
        progress.tick(1000);
        lanvoy::ProgressWindow window(&frame);
        window.refresh(progress);
        window.setStateText(ui::res(lanvoy::ids::kPhaseSendData));
        window.setLastError(ui::res(lanvoy::ids::kLibraryCodeBase));
        shootDialog(shots, window, QStringLiteral("progress"));
    }

    // Message boxes through the program's own calls.
    shootModal(shots, prompter, QStringLiteral("message-remove-project"), [&] {
        ui::askYesNo(
            &frame,
            ui::formatText(ui::res(lanvoy::ids::kRemoveProjectAsk), {QStringLiteral("NewPrj")}),
            ui::res(lanvoy::ids::kRemoveProjectCaption));
    });
    shootModal(shots, prompter, QStringLiteral("message-file-missing"), [&] {
        ui::showMessage(&frame, ui::formatText(ui::res(workspace::msg::kFileMissing), {paths[2]}));
    });
    shootModal(shots, prompter, QStringLiteral("message-no-definitions"), [&] {
        ui::showWarning(
            &frame, ui::formatText(ui::res(lanvoy::ids::kNoDefinitions), {app.definitionsPath}));
    });

    shootIcons(shots);

    std::printf("%d pictures in %s; %d remarks%s\n", shots.saved, qPrintable(shots.dir),
                shots.remarks, shots.remarks ? " (see above)" : "");
    return shots.failed == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    return run(argc, argv);
}
