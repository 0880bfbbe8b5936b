#pragma once

// Sorlet's main window: the menus and tool bar of every command with its
// enabling, the status bar with the DNC progress and elapsed time, the
// title ("[通道n] " first while DNC runs on a model of two DNC paths), the
// recent files, and the questions before a changed program is dropped.

#include "app_context.h"

#include <QMainWindow>

#include <functional>
#include <map>

class QAction;
class QLabel;
class QMenu;
class QProgressBar;

namespace sorlet {

class Document;
class EditorView;
class ElapsedClock;
class ToolpathLink;
class ProgramCompare;
class ProgramPrinting;

// The organisation and application under which layout and recent files
// are kept.
inline constexpr const char* kSettingsOrganisation = "VQZ CNC APLICATIONS";
inline constexpr const char* kSettingsApplication = "Sorlet";

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    enum Command {
        New, Open, Save, SaveAs, Exit, Undo, Redo, Cut, Copy, Paste, Find, FindNext,
        FindPrevious, GoTo, SelectAll, LineNumbers, DncSend, StopDnc, CommSettings, About,
        ToolpathView, Print, PrintPreview, PageSetup
    };

    explicit MainWindow(AppContext& app, QWidget* parent = nullptr);
    ~MainWindow() override;

    EditorView& view() { return *m_view; }
    Document& document() { return *m_document; }
    QAction* action(Command command) const { return m_actions.at(command); }
    QProgressBar* progressBar() const { return m_progress; }
    ElapsedClock* elapsedClock() const { return m_elapsed; }
    QMenu* recentMenu() const { return m_recentMenu; }
    ToolpathLink& toolpath() { return *m_toolpath; }
    ProgramCompare& compare() { return *m_compare; }
    ProgramPrinting& printing() { return *m_printing; }

    // Opens a file unless DNC runs or the user keeps a changed program;
    // loading goes on after the call (Document::loaded).
    bool openFile(const QString& path);
    void updateCommands();
    void updateTitle();
    void updatePosition();
    // The status bar while a program is read: its name and the busy bar.
    void showLoading(const QString& path);

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QAction* addCommand(Command command, int textId, const QList<QKeySequence>& keys,
                        std::function<void()> run);
    void buildActions();
    void buildMenus();
    void buildToolBar();
    void buildStatusBar();
    // View > Language: Chinese or English from the next start.
    void buildLanguageMenu();
    void rememberRecent(const QString& path);
    void fillRecentMenu();
    // The status bar's text while nothing else is shown.
    void setIdleMessage(const QString& message);
    // False when the user cancelled; true when the program may be dropped.
    bool maySaveChanges();
    bool refusedWhileDnc();

    void newFile();
    void openCommand();
    void saveCommand();
    void saveAsCommand();
    void showAbout();

    AppContext& m_app;
    EditorView* m_view = nullptr;
    Document* m_document = nullptr;
    ToolpathLink* m_toolpath = nullptr;
    ProgramCompare* m_compare = nullptr;
    ProgramPrinting* m_printing = nullptr;
    std::map<Command, QAction*> m_actions;
    QMenu* m_fileMenu = nullptr;
    QMenu* m_editMenu = nullptr;
    QMenu* m_viewMenu = nullptr;
    QMenu* m_toolsMenu = nullptr;
    QMenu* m_recentMenu = nullptr;
    QProgressBar* m_progress = nullptr;
    ElapsedClock* m_elapsed = nullptr;
    QLabel* m_position = nullptr;
    QLabel* m_mode = nullptr;
    QString m_idleMessage;
};

} // namespace sorlet
