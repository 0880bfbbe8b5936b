/*
 * Assembles the main window around a WorkspaceView whose command actions are shared by the menus
 * and the tool bar, so each command has one enabled state. The build steps must run in the order
 * shown, because buildMenus creates the View menu and the About action that the later builders add
 * to. Geometry and tool bar state are read from QSettings in the constructor and written back in
 * closeEvent under the same two keys.
 */
#include "main_frame.h"

#include "dialogs/about_dialog.h"
#include "icons.h"
#include "language_menu.h"
#include "lock_key_panes.h"
#include "message_box.h"
#include "program_files.h"
#include "prompter.h"
#include "string_ids.h"
#include "string_table.h"
#include "text_format.h"
#include "workspace_view.h"

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMenuBar>
#include <QSettings>
#include <QShortcut>
#include <QStatusBar>
#include <QToolBar>

namespace lanvoy {

MainFrame::MainFrame(AppContext& app, QWidget* parent) : QMainWindow(parent), m_app(app)
{
    setObjectName(QStringLiteral("mainFrame"));
    setWindowIcon(icons::program());
    m_view = new WorkspaceView(app, this);
    setCentralWidget(m_view);
    buildMenus();
    buildToolBar();
    buildStatusBar();
    buildLanguageMenu();
    // The title follows the view's titleChanged signal, and updateCommands is called only once
    // every menu and bar holds the shared actions.
    connect(m_view, &WorkspaceView::titleChanged, this, &QWidget::setWindowTitle);
    m_view->updateCommands();

    // F6 and Shift+F6 go to the next and previous pane; the workspace tree
    // is the only one.
    for (const QKeySequence& key : {QKeySequence(Qt::Key_F6), QKeySequence(Qt::SHIFT | Qt::Key_F6)})
        connect(new QShortcut(key, this), &QShortcut::activated, this,
                [this] { m_view->tree().setFocus(Qt::ShortcutFocusReason); });

    // This default size stays when no geometry is stored, because restoreGeometry fails on an
    // empty value and changes nothing. restoreState finds the tool bar by the object name set in
    // buildToolBar.
    resize(760, 520);
    QSettings layout(QString::fromLatin1(kSettingsOrganisation),
                     QString::fromLatin1(kSettingsApplication));
    restoreGeometry(layout.value(QStringLiteral("MainFrame/geometry")).toByteArray());
    restoreState(layout.value(QStringLiteral("MainFrame/state")).toByteArray());
}

MainFrame::~MainFrame() = default;

void MainFrame::buildMenus()
{
    const WorkspaceView::Commands& c = m_view->commands();
    // The bar's name, as the tool bar has one: what assistive tools read out.
    menuBar()->setObjectName(QStringLiteral("menuBar"));
    menuBar()->setWindowTitle(ui::res(ids::kMenuBarTitle));
    menuBar()->setAccessibleName(ui::res(ids::kMenuBarTitle));
    QMenu* file = menuBar()->addMenu(ui::res(ids::kMenuFile));
    file->addAction(c.createProject);
    file->addAction(c.importProject);
    file->addAction(c.removeProject);
    file->addSeparator();
    file->addAction(c.addFiles);
    file->addAction(c.removeFile);
    file->addSeparator();
    QAction* exit = file->addAction(ui::res(ids::kCmdExit));
    exit->setObjectName(QStringLiteral("exitAction"));
    // QKeySequence::Quit gives the platform's quit keys, and close() runs closeEvent, which stores
    // the layout.
    exit->setShortcut(QKeySequence::Quit);
    connect(exit, &QAction::triggered, this, &QWidget::close);

    // The View menu starts empty here and is filled by the tool bar, status bar and language
    // builders.
    m_viewMenu = menuBar()->addMenu(ui::res(ids::kMenuView));

    QMenu* comm = menuBar()->addMenu(ui::res(ids::kMenuComm));
    comm->addAction(c.sendProject);
    comm->addSeparator();
    comm->addAction(c.sendFile);
    comm->addAction(c.receiveFiles);
    comm->addSeparator();
    comm->addAction(c.dnc);
    comm->addAction(c.managePrograms);
    comm->addSeparator();
    comm->addAction(c.commSettings);
    comm->addAction(c.openJournal);

    QMenu* help = menuBar()->addMenu(ui::res(ids::kMenuHelp));
    m_about = help->addAction(icons::button(icons::Button::About), ui::res(ids::kCmdAbout));
    connect(m_about, &QAction::triggered, this, &MainFrame::showAbout);
}

void MainFrame::buildToolBar()
{
    const WorkspaceView::Commands& c = m_view->commands();
    QToolBar* bar = addToolBar(ui::res(ids::kToolBarTitle));
    bar->setObjectName(QStringLiteral("standardToolBar"));
    bar->setIconSize(QSize(24, 24));
    bar->addActions({c.createProject, c.importProject, c.removeProject});
    bar->addSeparator();
    bar->addActions({c.addFiles, c.removeFile});
    bar->addSeparator();
    bar->addActions({c.sendProject, c.sendFile, c.receiveFiles});
    bar->addSeparator();
    bar->addActions({c.dnc, c.managePrograms});
    bar->addSeparator();
    bar->addAction(m_about);

    // toggleViewAction is checkable and follows the bar's visibility, so hiding the bar from its
    // context menu also unticks this item.
    QAction* toolBarShown = bar->toggleViewAction();
    toolBarShown->setText(ui::res(ids::kCmdToolBar));
    m_viewMenu->addAction(toolBarShown);
}

void MainFrame::buildStatusBar()
{
    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("statusBar"));
    // A menu or menu item under the pointer puts its status tip, mostly
    // empty, into the message pane; the idle text comes back then.
    connect(bar, &QStatusBar::messageChanged, this, [bar](const QString& message) {
        if (message.isEmpty())
            bar->showMessage(ui::res(ids::kStatusIdle));
    });
    bar->showMessage(ui::res(ids::kStatusIdle));
    auto* lockPanes = new ui::LockKeyPanes(bar, ui::res(ids::kStatusCaps), ui::res(ids::kStatusNum),
                                           ui::res(ids::kStatusScroll));
    for (QLabel* pane : {lockPanes->caps(), lockPanes->num(), lockPanes->scroll()})
        pane->setFrameShape(QFrame::StyledPanel);

    // The tick starts on because the status bar starts visible. saveState covers tool bars and
    // docks only, so the status bar is shown again at each start.
    auto* statusShown = new QAction(ui::res(ids::kCmdStatusBar), this);
    statusShown->setCheckable(true);
    statusShown->setChecked(true);
    connect(statusShown, &QAction::toggled, bar, &QWidget::setVisible);
    m_viewMenu->addAction(statusShown);
}

void MainFrame::buildLanguageMenu()
{
    // The five texts label the menu and its notices, and the settings file path and current
    // language let the choice be written out.
    ui::addLanguageMenu(m_viewMenu, this,
                        {ui::res(ids::kCmdLanguage), ui::res(ids::kCmdChinese),
                         ui::res(ids::kCmdEnglish), ui::res(ids::kLanguageNextStart),
                         ui::res(ids::kLanguageNotStored)},
                        m_app.iniPath, m_app.lang);
}

void MainFrame::bringToFront()
{
    // showNormal restores a minimised window, while a visible one only needs show. raise and
    // activateWindow then bring it forward and give it focus.
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    activateWindow();
}

void MainFrame::showAbout()
{
    // The version text comes from the SUITE_VERSION macro.
    AboutDialog dialog(QStringLiteral(SUITE_VERSION), this);
    ui::prompter().exec(dialog);
}

void MainFrame::closeEvent(QCloseEvent* event)
{
    QSettings layout(QString::fromLatin1(kSettingsOrganisation),
                     QString::fromLatin1(kSettingsApplication));
    // Geometry and tool bar state are saved on every close, under the keys the constructor reads.
    layout.setValue(QStringLiteral("MainFrame/geometry"), saveGeometry());
    layout.setValue(QStringLiteral("MainFrame/state"), saveState());
    QMainWindow::closeEvent(event);
}

} // namespace lanvoy
