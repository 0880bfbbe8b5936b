/*
 * Builds the main window around the EditorView. It creates the Document, the toolpath link and the
 * compare and printing helpers, then the commands as QActions keyed by Command, the menus, the
 * tool bar and the status bar. updateCommands enables or disables the commands from the edit
 * state, DNC activity and loading. It runs on the view's signal, when a menu opens, and on key,
 * mouse and focus events on the edit control. DncSender signals drive the progress bar, the
 * elapsed clock and the title. File commands are refused while DNC is busy and first ask to save
 * changes. Layout, the last folder and recent files persist in QSettings.
 */
#include "main_window.h"

#include "dialogs/about_dialog.h"
#include "dialogs/find_dialog.h"
#include "dnc_sender.h"
#include "document.h"
#include "editor_view.h"
#include "elapsed_clock.h"
#include "icons.h"
#include "program_compare.h"
#include "program_printing.h"
#include "string_ids.h"
#include "program_files.h"
#include "toolpath/toolpath_link.h"

#include "language_menu.h"
#include "lock_key_panes.h"
#include "message_box.h"
#include "prompter.h"
#include "string_table.h"
#include "text_format.h"
#include "version_settings.h"

#include <QAction>
#include <QActionGroup>
#include <QStandardPaths>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMenuBar>
#include <QMimeData>
#include <QProgressBar>
#include <QSettings>
#include <QStatusBar>
#include <QToolBar>

namespace sorlet {
namespace {

// The recent-file list is cut to this many entries, newest first.
constexpr int kRecentFiles = 4;
// Settings group holding the recent list under its files key.
const QString kRecentGroup = QStringLiteral("Recent File List");

// A fresh QSettings for the layout, last folder and recent files is opened at each use.
QSettings layoutSettings()
{
    return QSettings(QString::fromLatin1(kSettingsOrganisation),
                     QString::fromLatin1(kSettingsApplication));
}

// "零件程序(*.CNC)" of the document template, then every file.
QString fileFilter()
{
    // The document template string has newline-separated fields, and the fourth is the file
    // filter. *.CNC is used when there are fewer than four fields.
    const QStringList fields = ui::res(ids::kDocTemplate).split(u'\n');
    QString filter = fields.size() > 3 ? fields.at(3) : QStringLiteral("*.CNC");
    // Filters are joined by ";;", the separator Qt file dialogs use.
    return filter + QStringLiteral(";;") + ui::res(ids::kAllFilesFilter);
}

} // namespace

MainWindow::MainWindow(AppContext& app, QWidget* parent) : QMainWindow(parent), m_app(app)
{
    setObjectName(QStringLiteral("mainWindow"));
    setWindowIcon(icons::program());
    setAcceptDrops(true);
    // The edit control inside the view is used by the document, helpers and actions below, so the
    // view is made first.
    m_view = new EditorView(app, this);
    setCentralWidget(m_view);
    m_document = new Document(m_view->control(), this, this);
    // Reopening goes through openFile, so the DNC refusal and the save prompt still apply.
    connect(m_view, &EditorView::reopenWanted, this, [this] { openFile(m_document->path()); });
    m_document->setVersionLimits(cncsys::VersionSettings::read(app.iniPath.toStdString()).limits);
    // Must exist before buildActions, which takes its toggle action for the ToolpathView command.
    m_toolpath = new ToolpathLink(app, *m_view, *m_document, *this);
    m_compare = new ProgramCompare(*m_document, m_view->control(), this);
    m_printing =
        new ProgramPrinting(m_view->control(), this, [this] { return m_document->title(); });
    // Compare can fetch a program's copy from the CNC through the current definition, settings and
    // ini path. The second function tells it whether DNC is busy.
    m_compare->setCncCopySource(
        [this](const QString& path) {
            return fetchCncCopy(m_view->currentDefinition(), m_view->settings(),
                                m_app.iniPath.toStdString(), path, this);
        },
        [this] { return m_view->dncBusy(); });

    // Order matters: buildMenus makes m_viewMenu, which buildToolBar and buildStatusBar add to,
    // and m_progress and m_elapsed exist only after buildStatusBar.
    buildActions();
    buildMenus();
    buildToolBar();
    buildStatusBar();

    connect(m_view, &EditorView::commandsChanged, this, &MainWindow::updateCommands);
    connect(&m_view->control(), &editor::EditControl::changed, this,
            [this] { m_document->setModified(true); });
    connect(m_document, &Document::titleChanged, this, &MainWindow::updateTitle);
    connect(m_document, &Document::titleChanged, this,
            [this] { m_view->setProgramPath(m_document->path()); });
    connect(m_document, &Document::loadStarted, this, &MainWindow::showLoading);
    connect(m_document, &Document::loaded, this, [this](bool ok, const QString& path) {
        m_progress->hide();
        // Loading used a busy bar with range 0 to 0, so the normal range is restored here.
        m_progress->setRange(0, 100);
        setIdleMessage(ui::res(ids::kStatusReady));
        if (ok) {
            rememberRecent(path);
            // Once the program is shown: a run of it that stopped short
            // may be resumed.
            QMetaObject::invokeMethod(
                this, [this, path] { m_view->offerResume(path); }, Qt::QueuedConnection);
        }
        updateTitle();
        updateCommands();
        m_view->control().setFocus(Qt::OtherFocusReason);
    });

    DncSender& dnc = m_view->dnc();
    connect(&dnc, &DncSender::started, this, [this](int startLine, int lineCount) {
        m_progress->setRange(startLine, lineCount);
        m_progress->setValue(startLine);
        m_progress->show();
        updateTitle();
    });
    // The clock starts when sending begins, not at started, so the time before the first line goes
    // out is left out.
    connect(&dnc, &DncSender::sendingBegan, m_elapsed, &ElapsedClock::start);
    connect(&dnc, &DncSender::progressed, this, [this](int line) {
        m_progress->setValue(line);
        // The caret pane and the toolpath's caret line follow the run as it advances.
        updatePosition();
    });
    connect(&dnc, &DncSender::ended, this, [this] {
        // stop takes a final reading, so the run's total time stays shown after the bar hides.
        m_elapsed->stop();
        m_progress->hide();
        updateTitle();
    });

    // Filtering both the control and its viewport lets keyboard and mouse selections refresh Cut,
    // Copy and the caret pane.
    m_view->control().installEventFilter(this);
    m_view->control().viewport()->installEventFilter(this);

    // A default size, replaced by any saved geometry.
    resize(800, 600);
    QSettings layout = layoutSettings();
    restoreGeometry(layout.value(QStringLiteral("MainWindow/geometry")).toByteArray());
    restoreState(layout.value(QStringLiteral("MainWindow/state")).toByteArray());
    // Line numbers are shown unless the stored setting says otherwise.
    m_view->setLineNumbers(layout.value(QStringLiteral("MainWindow/lineNumbers"), true).toBool());
    // The window starts with an untitled, empty program.
    m_document->newDocument();
    updateCommands();
}

MainWindow::~MainWindow()
{
    // Its reads end before the view they follow goes.
    delete m_toolpath;
    m_toolpath = nullptr;
}

QAction* MainWindow::addCommand(Command command, int textId, const QList<QKeySequence>& keys,
                                std::function<void()> run)
{
    // The text comes from the string table, and the shortcuts work anywhere in the window. The
    // action is stored under its command, so action() finds it.
    auto* action = new QAction(ui::res(textId), this);
    action->setShortcuts(keys);
    action->setShortcutContext(Qt::WindowShortcut);
    connect(action, &QAction::triggered, this, [run = std::move(run)] { run(); });
    m_actions[command] = action;
    return action;
}

void MainWindow::buildActions()
{
    EditorView* v = m_view;
    editor::EditControl* c = &m_view->control();
    // Edit commands refresh enabling right after they act, since undo, redo and clipboard state
    // change with them.
    const auto edited = [this] { updateCommands(); };
    addCommand(New, ids::kCmdNew, {QKeySequence(Qt::CTRL | Qt::Key_N)}, [this] { newFile(); });
    addCommand(Open, ids::kCmdOpen, {QKeySequence(Qt::CTRL | Qt::Key_O)},
               [this] { openCommand(); });
    addCommand(Save, ids::kCmdSave, {QKeySequence(Qt::CTRL | Qt::Key_S)},
               [this] { saveCommand(); });
    addCommand(SaveAs, ids::kCmdSaveAs, {}, [this] { saveAsCommand(); });
    addCommand(Exit, ids::kCmdExit, {}, [this] { close(); });
    addCommand(Undo, ids::kCmdUndo,
               {QKeySequence(Qt::CTRL | Qt::Key_Z), QKeySequence(Qt::ALT | Qt::Key_Backspace)},
               [c, edited] { c->undo(); edited(); });
    addCommand(Redo, ids::kCmdRedo, {QKeySequence(Qt::CTRL | Qt::Key_Y)},
               [c, edited] { c->redo(); edited(); });
    addCommand(Cut, ids::kCmdCut,
               {QKeySequence(Qt::CTRL | Qt::Key_X), QKeySequence(Qt::SHIFT | Qt::Key_Delete)},
               [c, edited] { c->cut(); edited(); });
    addCommand(Copy, ids::kCmdCopy,
               {QKeySequence(Qt::CTRL | Qt::Key_C), QKeySequence(Qt::CTRL | Qt::Key_Insert)},
               [c, edited] { c->copy(); edited(); });
    addCommand(Paste, ids::kCmdPaste,
               {QKeySequence(Qt::CTRL | Qt::Key_V), QKeySequence(Qt::SHIFT | Qt::Key_Insert)},
               [c, edited] { c->paste(); edited(); });
    addCommand(Find, ids::kCmdFind, {QKeySequence(Qt::CTRL | Qt::Key_F)}, [v] { v->showFind(); });
    addCommand(FindNext, ids::kCmdFindNext, {QKeySequence(Qt::Key_F3)}, [v] { v->findNext(); });
    addCommand(FindPrevious, ids::kCmdFindPrevious, {QKeySequence(Qt::Key_F4)},
               [v] { v->findPrevious(); });
    addCommand(GoTo, ids::kCmdGoTo, {QKeySequence(Qt::CTRL | Qt::Key_G)}, [v] { v->goToLine(); });
    addCommand(SelectAll, ids::kCmdSelectAll, {QKeySequence(Qt::CTRL | Qt::Key_A)},
               [c, edited] { c->selectAll(); edited(); });
    QAction* numbers = addCommand(LineNumbers, ids::kCmdLineNumbers, {},
                                  [this, v] { v->setLineNumbers(action(LineNumbers)->isChecked()); });
    numbers->setCheckable(true);
    addCommand(DncSend, ids::kCmdDncSend, {QKeySequence(Qt::CTRL | Qt::Key_D)},
               [v] { v->startDnc(); });
    addCommand(StopDnc, ids::kCmdStopDnc, {QKeySequence(Qt::CTRL | Qt::Key_Q)},
               [v] { v->stopDnc(); });
    addCommand(CommSettings, ids::kCmdCommSettings, {}, [v] { v->editCommSettings(); });
    addCommand(About, ids::kCmdAbout, {}, [this] { showAbout(); });
    addCommand(Print, ids::kCmdPrint, {QKeySequence(Qt::CTRL | Qt::Key_P)},
               [this] { m_printing->print(); });
    addCommand(PrintPreview, ids::kCmdPrintPreview, {}, [this] { m_printing->preview(); });
    addCommand(PageSetup, ids::kCmdPageSetup, {}, [this] { m_printing->pageSetup(); });
    // This action belongs to the toolpath link, but is reached through m_actions like the others,
    // so the loop below also gives it a picture.
    m_actions[ToolpathView] = m_toolpath->toggleAction();

    // Every command listed must already have its action in m_actions when the loop runs.
    static constexpr std::pair<Command, icons::Button> kIcons[] = {
        {New, icons::Button::New},         {Open, icons::Button::Open},
        {Save, icons::Button::Save},       {Cut, icons::Button::Cut},
        {Copy, icons::Button::Copy},       {Paste, icons::Button::Paste},
        {Find, icons::Button::Find},       {ToolpathView, icons::Button::Toolpath},
        {DncSend, icons::Button::DncSend},
        {StopDnc, icons::Button::StopDnc}, {About, icons::Button::About}};
    for (const auto& [command, picture] : kIcons)
        action(command)->setIcon(icons::button(picture));
}

void MainWindow::buildMenus()
{
    m_fileMenu = menuBar()->addMenu(ui::res(ids::kMenuFile));
    m_fileMenu->addActions({action(New), action(Open), action(Save), action(SaveAs)});
    m_fileMenu->addSeparator();
    m_fileMenu->addActions({action(Print), action(PrintPreview), action(PageSetup)});
    m_fileMenu->addSeparator();
    // The compare helper supplies its own submenu.
    m_fileMenu->addMenu(m_compare->menu());
    m_fileMenu->addSeparator();
    // Filled from the settings now and rebuilt after each rememberRecent.
    m_recentMenu = m_fileMenu->addMenu(ui::res(ids::kCmdRecentFiles));
    m_recentMenu->setObjectName(QStringLiteral("recentMenu"));
    fillRecentMenu();
    m_fileMenu->addSeparator();
    m_fileMenu->addAction(action(Exit));

    m_editMenu = menuBar()->addMenu(ui::res(ids::kMenuEdit));
    m_editMenu->addActions({action(Undo), action(Redo)});
    m_editMenu->addSeparator();
    m_editMenu->addActions({action(Cut), action(Copy), action(Paste)});
    m_editMenu->addSeparator();
    m_editMenu->addActions({action(Find), action(FindNext), action(FindPrevious), action(GoTo)});
    m_editMenu->addSeparator();
    m_editMenu->addAction(action(SelectAll));

    m_viewMenu = menuBar()->addMenu(ui::res(ids::kMenuView));
    m_toolsMenu = menuBar()->addMenu(ui::res(ids::kMenuTools));
    m_toolsMenu->addActions({action(DncSend), action(StopDnc)});
    m_toolsMenu->addSeparator();
    m_toolsMenu->addAction(action(CommSettings));

    QMenu* help = menuBar()->addMenu(ui::res(ids::kMenuHelp));
    help->addAction(action(About));

    // Every top menu except Help refreshes enabling as it opens.
    for (QMenu* menu : {m_fileMenu, m_editMenu, m_viewMenu, m_toolsMenu})
        connect(menu, &QMenu::aboutToShow, this, &MainWindow::updateCommands);
}

void MainWindow::buildToolBar()
{
    QToolBar* bar = addToolBar(ui::res(ids::kToolBarTitle));
    bar->setObjectName(QStringLiteral("standardToolBar"));
    // 24-pixel icons are requested.
    bar->setIconSize(QSize(24, 24));
    bar->addActions({action(New), action(Open), action(Save)});
    bar->addSeparator();
    bar->addActions({action(Cut), action(Copy), action(Paste)});
    bar->addSeparator();
    bar->addAction(action(Find));
    bar->addAction(action(ToolpathView));
    bar->addSeparator();
    bar->addActions({action(DncSend), action(StopDnc)});
    bar->addSeparator();
    bar->addAction(action(About));

    // The tool bar's own show/hide action goes into the View menu, with its text from the string
    // table.
    QAction* toolBarShown = bar->toggleViewAction();
    toolBarShown->setText(ui::res(ids::kCmdToolBar));
    m_viewMenu->addAction(toolBarShown);
}

void MainWindow::buildLanguageMenu()
{
    // Labels and messages come from the string table, and the menu is given the app's ini path and
    // current language.
    ui::addLanguageMenu(m_viewMenu, this,
                        {ui::res(ids::kCmdLanguage), ui::res(ids::kCmdChinese),
                         ui::res(ids::kCmdEnglish), ui::res(ids::kLanguageNextStart),
                         ui::res(ids::kLanguageNotStored)},
                        m_app.iniPath, m_app.lang);
}

void MainWindow::buildStatusBar()
{
    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("statusBar"));
    // A menu item's empty status tip clears the message; the idle text comes
    // back then.
    connect(bar, &QStatusBar::messageChanged, this, [this](const QString& message) {
        // An empty message brings the idle text back.
        if (message.isEmpty())
            statusBar()->showMessage(m_idleMessage);
    });
    // Stored so that the lambda above can restore it.
    setIdleMessage(ui::res(ids::kStatusReady));

    m_progress = new QProgressBar(bar);
    m_progress->setObjectName(QStringLiteral("dncProgress"));
    // A fixed width keeps the panes beside it from shifting as the bar appears and hides.
    m_progress->setFixedWidth(250);
    m_progress->setTextVisible(false);
    m_progress->hide();
    bar->addPermanentWidget(m_progress);
    m_elapsed = new ElapsedClock(bar);
    m_elapsed->setMinimumWidth(100);
    m_elapsed->setAlignment(Qt::AlignCenter);
    bar->addPermanentWidget(m_elapsed);

    m_mode = new QLabel(bar);
    m_mode->setObjectName(QStringLiteral("modePane"));
    bar->addPermanentWidget(m_mode);
    m_position = new QLabel(bar);
    m_position->setObjectName(QStringLiteral("positionPane"));
    m_position->setMinimumWidth(m_position->fontMetrics().horizontalAdvance(
                                    ui::formatText(ui::res(ids::kCaretPosition), {500000, 254})) +
                                12);
    bar->addPermanentWidget(m_position);
    new ui::LockKeyPanes(bar, ui::res(ids::kStatusCaps), ui::res(ids::kStatusNum),
                         ui::res(ids::kStatusScroll));

    auto* statusShown = new QAction(ui::res(ids::kCmdStatusBar), this);
    statusShown->setCheckable(true);
    statusShown->setChecked(true);
    // The status bar's menu item only hides or shows the bar, starting checked.
    connect(statusShown, &QAction::toggled, bar, &QWidget::setVisible);
    m_viewMenu->addAction(statusShown);
    m_viewMenu->addSeparator();
    m_viewMenu->addAction(action(LineNumbers));
    m_viewMenu->addAction(action(ToolpathView));
    // The language submenu goes last in the View menu.
    buildLanguageMenu();
}

void MainWindow::updateCommands()
{
    // Edit state of the control, read on each refresh.
    const editbuf::EditState& state = m_view->control().state();
    const bool active = m_view->dncBusy();
    const bool loading = m_document->isLoading();
    // Idle means no DNC run or preparation and no load. File, search, DNC start, settings and
    // printing commands need it.
    const bool idle = !active && !loading;
    action(New)->setEnabled(idle);
    action(Open)->setEnabled(idle);
    action(Save)->setEnabled(idle && m_document->isModified());
    // Save As stays disabled for a program of more than kLargeFileLines lines, even when idle.
    action(SaveAs)->setEnabled(idle && state.GetLineCount() <= editbuf::kLargeFileLines);
    // Editing commands are blocked only while loading; during DNC the edit state alone decides
    // them.
    action(Undo)->setEnabled(!loading && state.CanUndo());
    action(Redo)->setEnabled(!loading && state.CanRedo());
    action(Cut)->setEnabled(!loading && state.CanCut());
    action(Copy)->setEnabled(!loading && state.CanCopy());
    action(Paste)->setEnabled(!loading && state.CanPaste());
    for (Command c :
         {Find, FindNext, FindPrevious, GoTo, DncSend, CommSettings, Print, PrintPreview})
        action(c)->setEnabled(idle);
    // Select All is also blocked while the edit state reports a DNC run.
    action(SelectAll)->setEnabled(!loading && !state.isDncRunning());
    action(LineNumbers)->setChecked(m_view->lineNumbers());
    action(StopDnc)->setEnabled(active);
    // Follows idleness, whatever fillRecentMenu set from the list's size.
    m_recentMenu->setEnabled(idle);

    // The mode pane shows the large-file text in large-file mode and is empty otherwise.
    m_mode->setText(state.isLargeFile() ? ui::res(ids::kLargeFileMode) : QString());
    updatePosition();
}

void MainWindow::showLoading(const QString& path)
{
    // The name shortened in its middle, so that the text fits beside the
    // status bar's panes.
    constexpr int kNameWidthChars = 22;
    // The name may take about 22 average characters; a longer one loses its middle.
    const QFontMetrics metrics = statusBar()->fontMetrics();
    const QString name = metrics.elidedText(QFileInfo(path).fileName(), Qt::ElideMiddle,
                                            kNameWidthChars * metrics.averageCharWidth());
    setIdleMessage(ui::formatText(ui::res(ids::kLoading), {name}));
    // A range of 0 to 0 makes a busy bar with no percentage.
    m_progress->setRange(0, 0);
    m_progress->show();
    updateCommands();
}

void MainWindow::updatePosition()
{
    const editbuf::Position caret = m_view->control().state().caret();
    m_position->setText(
        ui::formatText(ui::res(ids::kCaretPosition), {caret.line + 1, caret.column + 1}));
    // The destructor sets this to null after deleting the link.
    if (m_toolpath)
        m_toolpath->showCaretLine(caret.line);
}

void MainWindow::setIdleMessage(const QString& message)
{
    m_idleMessage = message;
    statusBar()->showMessage(message);
}

void MainWindow::updateTitle()
{
    // Qt replaces "[*]" with the modified mark that setWindowModified turns on.
    QString title = m_document->title() + QStringLiteral("[*]");
    const DncSender& dnc = m_view->dnc();
    // The channel prefix is added only while DNC runs on a model with two or more DNC paths.
    if (dnc.active() && m_view->currentDefinition().dncPath >= 2)
        title = ui::formatText(ui::res(ids::kTitleChannelPrefix), {dnc.channel()}) + title;
    setWindowTitle(ui::formatText(ui::res(ids::kWindowTitle), {title}));
    setWindowModified(m_document->isModified());
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    // Releases and focus-in can change the selection, clipboard or caret, so enabling is
    // refreshed.
    switch (event->type()) {
    case QEvent::KeyRelease:
    case QEvent::MouseButtonRelease:
    case QEvent::FocusIn: updateCommands(); break;
    default: break;
    }
    // Nothing is consumed here; the base filter's result is returned.
    return QMainWindow::eventFilter(watched, event);
}

// ---- Files -----------------------------------------------------------------

bool MainWindow::refusedWhileDnc()
{
    // Returns true after telling the user, so callers just return.
    if (!m_view->dncBusy())
        return false;
    ui::showMessage(this, ui::res(ids::kStopDncFirst));
    return true;
}

bool MainWindow::maySaveChanges()
{
    // True means the caller may replace or close the program: nothing changed, the user chose No,
    // or the save succeeded.
    if (!m_document->isModified())
        return true;
    const QMessageBox::StandardButton answer = ui::prompter().message(
        this, QMessageBox::Question, ui::messageCaption(),
        ui::formatText(ui::res(ids::kSaveChangesAsk), {m_document->title()}),
        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes);
    if (answer == QMessageBox::Cancel)
        return false;
    if (answer == QMessageBox::No)
        return true;
    // An untitled program goes through Save As. If that is cancelled or fails, it stays modified
    // and counts as a refusal.
    if (m_document->path().isEmpty()) {
        saveAsCommand();
        return !m_document->isModified();
    }
    return m_document->save();
}

void MainWindow::newFile()
{
    // Each check must pass before anything is asked or done.
    if (refusedWhileDnc() || m_document->isLoading() || !maySaveChanges())
        return;
    m_document->newDocument();
    updateCommands();
}

bool MainWindow::openFile(const QString& path)
{
    if (refusedWhileDnc() || m_document->isLoading() || !maySaveChanges())
        return false;
    // The document's own result is returned.
    return m_document->open(path);
}

void MainWindow::openCommand()
{
    if (refusedWhileDnc())
        return;
    // The chooser opens beside the open program, else in the last folder
    // a program came from, else in the documents folder.
    QSettings layout = layoutSettings();
    // With no open program, the path is empty and the stored folder is tried.
    QString folder = m_document->path().isEmpty() ? QString()
                                                   : QFileInfo(m_document->path()).absolutePath();
    if (folder.isEmpty())
        folder = layout.value(QStringLiteral("MainWindow/lastFolder")).toString();
    // A stored folder that no longer exists also falls back to the documents folder.
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Only one file is chosen, and an empty list means the chooser was cancelled.
    const QStringList files = ui::prompter().openFiles(this, fileFilter(), false, folder);
    if (files.isEmpty())
        return;
    // The folder is remembered before opening, even if the open is then refused.
    layout.setValue(QStringLiteral("MainWindow/lastFolder"), QFileInfo(files.front()).absolutePath());
    openFile(files.front());
}

void MainWindow::saveCommand()
{
    // An untitled program has no path, so Save becomes Save As.
    if (m_document->path().isEmpty()) {
        saveAsCommand();
        return;
    }
    m_document->save();
    updateCommands();
}

void MainWindow::saveAsCommand()
{
    // An untitled program offers its title as the name, otherwise the current path.
    const QString initial =
        m_document->path().isEmpty() ? m_document->title() : m_document->path();
    // "CNC" is the default suffix for a name typed without one.
    const QString path = ui::prompter().saveFile(this, initial, fileFilter(),
                                                 QStringLiteral("CNC"));
    if (path.isEmpty())
        return;
    // Only a successful save goes into the recent list, under the path the document now has.
    if (m_document->save(path))
        rememberRecent(m_document->path());
    updateCommands();
}

void MainWindow::showAbout()
{
    // The suite version comes from the SUITE_VERSION macro.
    AboutDialog dialog(QStringLiteral(SUITE_VERSION), this);
    ui::prompter().exec(dialog);
}

void MainWindow::rememberRecent(const QString& path)
{
    QSettings settings = layoutSettings();
    // A listed path moves to the top. With the list A,B,C,D, remembering C gives C,A,B,D.
    // Remembering a new E gives E,A,B,C, and D drops off.
    QStringList files = settings.value(kRecentGroup + QStringLiteral("/files")).toStringList();
    files.removeAll(path);
    files.prepend(path);
    while (files.size() > kRecentFiles)
        files.removeLast();
    settings.setValue(kRecentGroup + QStringLiteral("/files"), files);
    fillRecentMenu();
}

void MainWindow::fillRecentMenu()
{
    // The menu is rebuilt from the stored list each time.
    m_recentMenu->clear();
    const QStringList files =
        layoutSettings().value(kRecentGroup + QStringLiteral("/files")).toStringList();
    int n = 0;
    for (const QString& file : files) {
        // The &1 to &4 prefixes make the digits mnemonics. The path is shown with native
        // separators but opened as stored.
        QAction* entry = m_recentMenu->addAction(
            QStringLiteral("&%1 %2").arg(++n).arg(QDir::toNativeSeparators(file)));
        // Each entry captures its own path and opens it through openFile, with the usual checks.
        connect(entry, &QAction::triggered, this, [this, file] { openFile(file); });
    }
    // An empty list leaves the submenu disabled until updateCommands runs.
    m_recentMenu->setEnabled(!files.isEmpty());
}

// ---- Window ----------------------------------------------------------------

void MainWindow::closeEvent(QCloseEvent* event)
{
    // Closing is refused while DNC is busy.
    if (refusedWhileDnc()) {
        event->ignore();
        return;
    }
    // A load in progress is waited out before the save prompt.
    m_document->waitForLoad();
    if (!maySaveChanges()) {
        event->ignore();
        return;
    }
    // The layout is saved only once the close goes ahead.
    QSettings layout = layoutSettings();
    layout.setValue(QStringLiteral("MainWindow/geometry"), saveGeometry());
    layout.setValue(QStringLiteral("MainWindow/state"), saveState());
    layout.setValue(QStringLiteral("MainWindow/lineNumbers"), m_view->lineNumbers());
    // The find dialog is hidden with the window.
    m_view->findDialog().hide();
    QMainWindow::closeEvent(event);
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event)
{
    // Only drags carrying URLs are accepted.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    // Only the first dropped item is opened, and only if it is a local file.
    if (!urls.isEmpty() && urls.front().isLocalFile())
        openFile(urls.front().toLocalFile());
}

} // namespace sorlet
