#pragma once

// Lanvoy's only view: the workspace tree of projects, folders and files,
// and every command on them. The view asks the user, the workspace model
// does the work, and the tree shows it.

#include "app_context.h"
#include "comm_manager.h"
#include "message_sink.h"
#include "report_tree.h"
#include "tree_adapter.h"
#include "workspace_commands.h"

#include <QTimer>
#include <QWidget>

#include <memory>

class QAction;
class QMenu;

namespace lanvoy {

class WorkspaceView : public QWidget {
    Q_OBJECT
public:
    WorkspaceView(AppContext& app, QWidget* parent = nullptr);
    ~WorkspaceView() override;

    // The commands, for the frame's menus and tool bar.
    struct Commands {
        QAction* createProject;
        QAction* importProject;
        QAction* removeProject;
        QAction* addFiles;
        QAction* removeFile;
        QAction* editFile;
        QAction* sendProject;
        QAction* sendFile;
        QAction* receiveFiles;
        QAction* dnc;
        QAction* managePrograms;
        QAction* commSettings;
        QAction* openJournal;
        // Context menus only.
        QAction* ctxReceiveFiles;
        QAction* ctxSendProject;
        QAction* ctxSendFile;
        QAction* projectProperties;
        QAction* fileProperties;
        QAction* newFolder;
        QAction* removeFolder;
        QAction* renameFolder;
        QAction* removeSelection;
        QAction* openProjectDir;
        QAction* openFileDir;
        QAction* versions;   // a file's kept versions
        QAction* compareCnc; // a file beside the CNC's copy
    };
    const Commands& commands() const { return m_cmd; }

    // Loads the workspace list's projects, one per turn of the event loop;
    // `finished` is emitted at the end.
    void startLoading();
    // Projects named on the command line or by a later start: one the
    // workspace lists is selected; another is imported as the Import
    // command does when the user agrees, else the workspace stays as it
    // is. Waits for a running load.
    void openProjectFiles(const QStringList& files);
    bool isLoading() const { return m_loading; }

    report::ReportTree& tree() { return *m_tree; }
    QTreeWidgetItem* rootRow() const { return m_root; }
    workspace::WorkspaceDocument& document() { return m_doc; }
    CommManager& commManager() { return *m_comm; }

    // The rows selected, in row order, as the model's nodes.
    std::vector<workspace::Node> selection() const;
    int selectionKind() const;
    // Enables the commands for the selection and updates the title.
    void updateCommands();
    // The menu the context-menu key or right button would show now.
    std::unique_ptr<QMenu> contextMenu();
    // One pass of the file rows' refresh (the timer's work).
    void refreshFiles();

signals:
    void titleChanged(const QString& title);
    void loadingFinished();

private:
    QAction* makeAction(int textId, void (WorkspaceView::*slot)());
    void loadNext();
    void onKey(int key, Qt::KeyboardModifiers modifiers, bool* handled);
    void onActivated(QTreeWidgetItem* row, int column);
    void onEditFinished(QTreeWidgetItem* row, int column, const QString& text);

    // Commands.
    void createProject();
    void importProject();
    void importProjectFile(const QString& file);
    void removeProject();
    void addFiles();
    void removeFile();
    void editFile();
    void sendProject();
    void sendFile();
    void receiveFiles();
    void dncCommunication();
    void manageParts();
    void editCommSettings();
    void openJournalFolder();
    void projectProperties();
    void fileProperties();
    void newFolder();
    void removeFolder();
    void renameFolder();
    void removeSelection();
    void openProjectDir();
    void openFileDir();
    void newFileFromTemplate(int index);
    // The file's kept versions; the file beside the CNC's copy
    // (file_compare.cpp).
    void showVersions();
    void compareWithCnc();
    // The CNC's copy of `cncName` beside the local file, or a message that
    // they are identical; messages go to `owner`.
    void compareCncCopy(const cncsys::CncSysConfig& def, const std::string& cncName,
                        const std::string& localPath, QWidget* owner);

    // Helpers of the commands.
    workspace::Node single() const;
    // One file, folder or project is selected.
    bool inProject() const;
    const cncsys::CncSysConfig* definitionOf(workspace::Node project) const;
    bool protocolSupported(const cncsys::CncSysConfig* def);
    // Adds the files a receive brought to the project, each in the folder of
    // its species.
    void placeReceivedFiles(workspace::Node project, const std::vector<ReceiveChoice>& choices,
                            const std::string& directory);
    // Writes the project file; on failure says so and shows the project as
    // its file has it.
    void saveProject(workspace::Node project);
    void saveFailed(const QString& projectPath);
    void startTool(const QString& program, const QStringList& arguments, const QString& file);
    void selectNodes(const std::vector<workspace::Node>& nodes);
    void focusTree();
    QString projectPathOf(workspace::Node project) const;
    // Widens the name column to its rows, up to a limit.
    void fitNameColumn();
    // Where the file choosers open: the folder last chosen from, else the
    // user's documents; and remembering a file's folder for the next time.
    QString startFolder() const;
    void rememberFolder(const QString& file);

    AppContext& m_app;
    report::ReportTree* m_tree = nullptr;
    QTreeWidgetItem* m_root = nullptr;
    std::unique_ptr<TreeAdapter> m_adapter;
    MessageBoxSink m_sink;
    workspace::WorkspaceDocument m_doc;
    CommManager* m_comm = nullptr;
    QTimer m_refresh;
    Commands m_cmd{};
    bool m_loading = false;
    QStringList m_pendingFiles; // named while the workspace loaded
    QTreeWidgetItem* m_renaming = nullptr;
    QString m_lastFolder;
};

} // namespace lanvoy
