/*
 * Hosts the workspace tree and its commands. The constructor builds the three-column tree with its
 * root row and wraps it in a TreeAdapter for the workspace document. It also makes the command
 * actions and starts a timer that refreshes the file rows. startLoading and loadNext fill the tree
 * a slice of rows per event-loop turn, and each finished project joins the tree in one step
 * through the adapter's batch. updateCommands derives the enabled state of the selection-bound
 * actions and the window title from the kind of selection, and contextMenu builds a menu for that
 * same kind.
 */
#include "workspace_view.h"

#include "dialogs/comm_settings_dialog.h"

#include "icons.h"
#include "main_frame.h"
#include "prompter.h"
#include "string_ids.h"
#include "string_table.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QMenu>
#include <QSettings>
#include <QVBoxLayout>

#include <algorithm>

namespace lanvoy {

using workspace::Node;

namespace {

// The period, in milliseconds, of the timer that calls refreshFiles. It runs from construction
// until the destructor stops it.
constexpr int kRefreshMs = 500;
// Rows made per turn of the event loop while the workspace loads: a few
// milliseconds of work, so that the window stays alive.
constexpr std::size_t kRowsPerTurn = 1500;
// The name column's room by default and at most when it widens to its rows,
// in average characters.
constexpr int kNameChars = 40;
constexpr int kWidestNameChars = 90;
// The QSettings key that the constructor reads and rememberFolder writes.
const char* const kLastFolderKey = "Files/lastFolder";

QIcon rowIcon(int image)
{
    // Icons are cached by image number for the life of the program, so icons::rowImage builds each
    // one once however many rows use it.
    static QHash<int, QIcon> cache;
    auto it = cache.find(image);
    if (it == cache.end())
        it = cache.insert(image, icons::rowImage(image));
    return *it;
}

} // namespace

WorkspaceView::WorkspaceView(AppContext& app, QWidget* parent)
    : QWidget(parent), m_app(app), m_sink(this),
      m_doc(app.definitions, m_sink, app.iniPath.toStdString())
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_tree = new report::ReportTree(this);
    m_tree->setObjectName(QStringLiteral("workspaceTree"));
    m_tree->setColumnCount(3);
    m_tree->setHeaderLabels(
        {ui::res(ids::kColumnWorkspace), ui::res(ids::kColumnSize), ui::res(ids::kColumnDate)});
    // The column starts 40 average characters wide. fitNameColumn may widen it after loading, but
    // it never narrows it.
    m_tree->setColumnWidth(0, fontMetrics().averageCharWidth() * kNameChars);
    m_tree->setColumnWidth(1, 200);
    m_tree->setColumnWidth(2, 200);
    m_tree->setIconSize(QSize(16, 16));
    m_tree->header()->setStretchLastSection(true);
    // Room between the right-aligned sizes and the dates beside them.
    m_tree->setStyleSheet(
        QStringLiteral("QTreeView::item { padding-left: 4px; padding-right: 8px; }"));
    layout->addWidget(m_tree);

    // The root row is the single top-level item. TreeAdapter::nextSibling relies on it being the
    // only row without a parent.
    m_root = new QTreeWidgetItem(QStringList{ui::res(ids::kRootText)});
    m_root->setIcon(0, rowIcon(workspace::kImageRoot));
    m_tree->addTopLevelItem(m_root);
    // rowIcon serves as the adapter's ImageSource, so rows the model makes share the cached icons.
    m_adapter = std::make_unique<TreeAdapter>(*m_tree, m_root, rowIcon);

    m_comm = new CommManager(app.iniPath, app.definitions, parent ? parent : this, this);
    // settings is overwritten only when the dialog is accepted, and the return value tells the
    // caller whether it was.
    m_comm->setSettingsEditor([](cncsys::CommSettings& settings,
                                 const std::vector<cncsys::SerialPortChoice>& ports,
                                 QWidget* owner) {
        CommSettingsDialog dialog(settings, owner, ports);
        if (ui::prompter().exec(dialog) != QDialog::Accepted)
            return false;
        settings = dialog.settings();
        return true;
    });

    // Each action runs its slot and then updateCommands, so enabled states follow every command.
    // The ctx actions are context-menu twins that share the main commands' slots.
    m_cmd.createProject = makeAction(ids::kCmdCreateProject, &WorkspaceView::createProject);
    m_cmd.importProject = makeAction(ids::kCmdImportProject, &WorkspaceView::importProject);
    m_cmd.removeProject = makeAction(ids::kCmdRemoveProject, &WorkspaceView::removeProject);
    m_cmd.addFiles = makeAction(ids::kCmdAddFiles, &WorkspaceView::addFiles);
    m_cmd.removeFile = makeAction(ids::kCmdRemoveFile, &WorkspaceView::removeFile);
    m_cmd.editFile = makeAction(ids::kCmdEditFile, &WorkspaceView::editFile);
    m_cmd.sendProject = makeAction(ids::kCmdSendProject, &WorkspaceView::sendProject);
    m_cmd.sendFile = makeAction(ids::kCmdSendFile, &WorkspaceView::sendFile);
    m_cmd.receiveFiles = makeAction(ids::kCmdReceiveFiles, &WorkspaceView::receiveFiles);
    m_cmd.dnc = makeAction(ids::kCmdDnc, &WorkspaceView::dncCommunication);
    m_cmd.managePrograms = makeAction(ids::kCmdManagePrograms, &WorkspaceView::manageParts);
    m_cmd.commSettings = makeAction(ids::kCmdCommSettings, &WorkspaceView::editCommSettings);
    m_cmd.openJournal = makeAction(ids::kCmdOpenJournal, &WorkspaceView::openJournalFolder);
    m_cmd.ctxReceiveFiles = makeAction(ids::kCtxReceiveFiles, &WorkspaceView::receiveFiles);
    m_cmd.ctxSendProject = makeAction(ids::kCtxSendProject, &WorkspaceView::sendProject);
    m_cmd.ctxSendFile = makeAction(ids::kCtxSendFile, &WorkspaceView::sendFile);
    m_cmd.projectProperties =
        makeAction(ids::kCtxProjectProperties, &WorkspaceView::projectProperties);
    m_cmd.fileProperties = makeAction(ids::kCtxFileProperties, &WorkspaceView::fileProperties);
    m_cmd.newFolder = makeAction(ids::kCtxNewFolder, &WorkspaceView::newFolder);
    m_cmd.removeFolder = makeAction(ids::kCtxRemoveFolder, &WorkspaceView::removeFolder);
    m_cmd.renameFolder = makeAction(ids::kCtxRenameFolder, &WorkspaceView::renameFolder);
    m_cmd.removeSelection = makeAction(ids::kCtxRemoveSelection, &WorkspaceView::removeSelection);
    m_cmd.openProjectDir = makeAction(ids::kCtxOpenProjectDir, &WorkspaceView::openProjectDir);
    m_cmd.openFileDir = makeAction(ids::kCtxOpenFileDir, &WorkspaceView::openFileDir);
    m_cmd.versions = makeAction(ids::kCtxVersions, &WorkspaceView::showVersions);
    m_cmd.compareCnc = makeAction(ids::kCtxCompareCnc, &WorkspaceView::compareWithCnc);

    m_cmd.createProject->setIcon(icons::button(icons::Button::CreateProject));
    m_cmd.importProject->setIcon(icons::button(icons::Button::ImportProject));
    m_cmd.removeProject->setIcon(icons::button(icons::Button::RemoveProject));
    m_cmd.addFiles->setIcon(icons::button(icons::Button::AddFile));
    m_cmd.removeFile->setIcon(icons::button(icons::Button::RemoveFile));
    m_cmd.sendProject->setIcon(icons::button(icons::Button::SendProject));
    m_cmd.sendFile->setIcon(icons::button(icons::Button::SendFile));
    m_cmd.receiveFiles->setIcon(icons::button(icons::Button::ReceiveFiles));
    m_cmd.dnc->setIcon(icons::button(icons::Button::Dnc));
    m_cmd.managePrograms->setIcon(icons::button(icons::Button::ManagePrograms));
    // The context twins reuse the icons of their main commands.
    m_cmd.ctxReceiveFiles->setIcon(m_cmd.receiveFiles->icon());
    m_cmd.ctxSendProject->setIcon(m_cmd.sendProject->icon());
    m_cmd.ctxSendFile->setIcon(m_cmd.sendFile->icon());

    connect(m_tree, &report::ReportTree::keyPressed, this, &WorkspaceView::onKey);
    connect(m_tree, &report::ReportTree::rowActivated, this, &WorkspaceView::onActivated);
    connect(m_tree, &report::ReportTree::editFinished, this, &WorkspaceView::onEditFinished);
    connect(m_tree, &QTreeWidget::itemSelectionChanged, this, &WorkspaceView::updateCommands);
    // A null menu means the selection offers nothing, so no menu pops up.
    connect(m_tree, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        if (auto menu = contextMenu())
            menu->exec(m_tree->viewport()->mapToGlobal(at));
    });
    connect(&m_refresh, &QTimer::timeout, this, &WorkspaceView::refreshFiles);
    m_refresh.start(kRefreshMs);
    // Read once here. rememberFolder keeps m_lastFolder and the stored setting in step afterwards.
    m_lastFolder = QSettings(QString::fromLatin1(kSettingsOrganisation),
                             QString::fromLatin1(kSettingsApplication))
                       .value(QString::fromLatin1(kLastFolderKey))
                       .toString();
    // Sets the first enabled states and emits the first title.
    updateCommands();
}

WorkspaceView::~WorkspaceView()
{
    m_refresh.stop();
    delete m_comm; // writes the settings
    // Rows still pending from an interrupted load are not under the root, so they are freed here,
    // records included.
    m_adapter->discardPending();
    // Frees the records of the rows under the root. The items themselves go with the tree widget,
    // which is a child of this view.
    workspace::ProjectFiles::FreeNodeData(*m_adapter, m_root);
}

QAction* WorkspaceView::makeAction(int textId, void (WorkspaceView::*slot)())
{
    // The action's text comes from the string table, and the view is its parent.
    auto* action = new QAction(ui::res(textId), this);
    connect(action, &QAction::triggered, this, [this, slot] {
        (this->*slot)();
        updateCommands();
    });
    return action;
}

// The order matters. m_loading and updateCommands lock the commands before the document starts
// loading. The batch opens before the first slice, so rows under the root are held back.
// singleShot(0) defers the first slice to the event loop, so startLoading returns at once.
void WorkspaceView::startLoading()
{
    m_loading = true;
    updateCommands();
    m_doc.BeginStartUpLoad();
    m_adapter->beginBatch();
    QTimer::singleShot(0, this, &WorkspaceView::loadNext);
}

void WorkspaceView::loadNext()
{
    // Makes up to a slice of kRowsPerTurn rows. A true result means another turn is needed.
    const bool more = m_doc.LoadNextAtStartUp(*m_adapter, kRowsPerTurn);
    // The batch is reopened right away so that the next project collects apart. When a slice ends
    // mid-project, the batch stays open across turns.
    if (!m_doc.StartUpLoadInProject()) {
        // A project is complete: it joins the tree in one step.
        m_adapter->endBatch();
        m_adapter->beginBatch();
    }
    if (more) {
        QTimer::singleShot(0, this, &WorkspaceView::loadNext);
        return;
    }
    // Attaches what the last slice left pending before FinishStartUpLoad works on the full tree.
    m_adapter->endBatch();
    m_doc.FinishStartUpLoad(*m_adapter);
    m_loading = false;
    fitNameColumn();
    updateCommands();
    emit loadingFinished();
    // Files asked for during loading were kept in m_pendingFiles and open only now. std::exchange
    // empties the list before opening.
    if (!m_pendingFiles.isEmpty())
        openProjectFiles(std::exchange(m_pendingFiles, {}));
}

std::vector<Node> WorkspaceView::selection() const
{
    std::vector<Node> nodes;
    for (QTreeWidgetItem* row : m_tree->selectedRows())
        nodes.push_back(row);
    return nodes;
}

int WorkspaceView::selectionKind() const
{
    return workspace::selectionKind(*m_adapter, selection());
}

Node WorkspaceView::single() const
{
    const auto rows = selection();
    // Null unless exactly one row is selected.
    return rows.size() == 1 ? rows.front() : nullptr;
}

bool WorkspaceView::inProject() const
{
    const int kind = selectionKind();
    return kind == workspace::kSelFile || kind == workspace::kSelFolder ||
           kind == workspace::kSelProject;
}

void WorkspaceView::updateCommands()
{
    // While the workspace loads, the tree can be looked at but not changed.
    const int kind = m_loading ? workspace::kSelNone : selectionKind();
    // These commands need no selection, so they follow the loading state alone.
    m_cmd.createProject->setEnabled(!m_loading);
    m_cmd.importProject->setEnabled(!m_loading);
    for (QAction* a :
         {m_cmd.commSettings, m_cmd.projectProperties, m_cmd.fileProperties, m_cmd.newFolder,
          m_cmd.removeFolder, m_cmd.renameFolder, m_cmd.openProjectDir, m_cmd.openFileDir})
        a->setEnabled(!m_loading);
    const bool inProject = kind == workspace::kSelFile || kind == workspace::kSelFolder ||
                           kind == workspace::kSelProject;
    // Project, folder and file selections count as being in a project. The root and several rows
    // do not.
    m_cmd.removeProject->setEnabled(kind == workspace::kSelProject);
    m_cmd.addFiles->setEnabled(inProject);
    m_cmd.removeFile->setEnabled(kind == workspace::kSelFile);
    m_cmd.editFile->setEnabled(kind == workspace::kSelFile);
    for (QAction* a : {m_cmd.sendProject, m_cmd.ctxSendProject, m_cmd.receiveFiles,
                       m_cmd.ctxReceiveFiles, m_cmd.managePrograms})
        a->setEnabled(inProject);
    m_cmd.sendFile->setEnabled(kind == workspace::kSelFile);
    m_cmd.ctxSendFile->setEnabled(kind == workspace::kSelFile);
    m_cmd.versions->setEnabled(kind == workspace::kSelFile);
    m_cmd.compareCnc->setEnabled(kind == workspace::kSelFile);
    m_cmd.removeSelection->setEnabled(kind == workspace::kSelSeveral);

    // Several or no rows give no project. Otherwise projectOf finds the project of the single
    // selected row, which decides the DNC state and the title.
    const Node project = kind == workspace::kSelSeveral || kind == workspace::kSelNone
                             ? nullptr
                             : workspace::projectOf(*m_adapter, single());
    const cncsys::CncSysConfig* def = definitionOf(project);
    // DNC is offered only when the project's definition has an indexDncTool of zero or more.
    m_cmd.dnc->setEnabled(def && def->indexDncTool >= 0);

    // For example, a file inside project Mill1 gives "Lanvoy - Mill1". The root or an empty
    // selection gives the no-project title.
    const QString title = inProject && project
                              ? QStringLiteral("Lanvoy - ") + TreeAdapter::item(project)->text(0)
                              : ui::res(ids::kTitleNoProject);
    emit titleChanged(title);
}

const cncsys::CncSysConfig* WorkspaceView::definitionOf(Node project) const
{
    // dynamic_cast yields null for any record that is not a ProjectNodeData, so only a project row
    // gives a definition.
    const auto* record =
        project ? dynamic_cast<const workspace::ProjectNodeData*>(m_adapter->data(project))
                : nullptr;
    if (!record)
        return nullptr;
    // Looks up the project's CNC type among the loaded definitions. A negative index means the
    // type is unknown, and the result is then null.
    const int i = m_app.definitions.IndexOfType(record->cncType);
    return i < 0 ? nullptr : &m_app.definitions.systems()[static_cast<std::size_t>(i)];
}

QString WorkspaceView::projectPathOf(Node project) const
{
    const auto* record = dynamic_cast<const workspace::ProjectNodeData*>(m_adapter->data(project));
    // Empty for a row that is not a project.
    return record ? QString::fromStdString(record->projectPath) : QString();
}

std::unique_ptr<QMenu> WorkspaceView::contextMenu()
{
    const int kind = m_loading ? workspace::kSelNone : selectionKind();
    if (kind == workspace::kSelNone)
        return nullptr;
    auto menu = std::make_unique<QMenu>(this);
    menu->setObjectName(QStringLiteral("contextMenu"));
    // The root offers only creating and importing projects. Several rows offer only removing them
    // together.
    if (kind == workspace::kSelRoot) {
        menu->addAction(m_cmd.createProject);
        menu->addAction(m_cmd.importProject);
        return menu;
    }
    if (kind == workspace::kSelSeveral) {
        menu->addAction(m_cmd.removeSelection);
        return menu;
    }
    // The New submenu always holds the folder command, then one entry per template in the
    // project's definition. Each entry captures its index i for newFileFromTemplate.
    auto addNewMenu = [&] {
        QMenu* sub = menu->addMenu(ui::res(ids::kCtxNew));
        sub->setObjectName(QStringLiteral("newMenu"));
        sub->addAction(m_cmd.newFolder);
        const cncsys::CncSysConfig* def = definitionOf(workspace::projectOf(*m_adapter, single()));
        if (def && !def->newFiles.empty()) {
            sub->addSeparator();
            for (std::size_t i = 0; i < def->newFiles.size(); ++i) {
                QAction* item = sub->addAction(QString::fromStdString(def->newFiles[i].menuText));
                connect(item, &QAction::triggered, this,
                        [this, i] { newFileFromTemplate(static_cast<int>(i)); });
            }
        }
    };
    if (kind == workspace::kSelProject) {
        menu->addAction(m_cmd.addFiles);
        menu->addAction(m_cmd.ctxReceiveFiles);
        menu->addSeparator();
        menu->addAction(m_cmd.ctxSendProject);
        menu->addAction(m_cmd.removeProject);
        menu->addSeparator();
        addNewMenu();
        menu->addSeparator();
        menu->addAction(m_cmd.openProjectDir);
        menu->addAction(m_cmd.projectProperties);
    } else if (kind == workspace::kSelFolder) {
        menu->addAction(m_cmd.addFiles);
        menu->addSeparator();
        menu->addAction(m_cmd.removeFolder);
        menu->addAction(m_cmd.renameFolder);
        menu->addSeparator();
        addNewMenu();
        menu->addSeparator();
        menu->addAction(m_cmd.openProjectDir);
    } else if (kind == workspace::kSelFile) {
        menu->addAction(m_cmd.addFiles);
        menu->addSeparator();
        menu->addAction(m_cmd.editFile);
        menu->addAction(m_cmd.removeFile);
        menu->addAction(m_cmd.ctxSendFile);
        menu->addAction(m_cmd.compareCnc);
        menu->addAction(m_cmd.versions);
        menu->addSeparator();
        addNewMenu();
        menu->addSeparator();
        menu->addAction(m_cmd.openFileDir);
        menu->addAction(m_cmd.fileProperties);
    } else {
        return nullptr;
    }
    return menu;
}

void WorkspaceView::onKey(int key, Qt::KeyboardModifiers, bool* handled)
{
    // While loading, keys are left unhandled, so the tree keeps its default handling.
    if (m_loading)
        return;
    const int kind = selectionKind();
    // Delete picks the removal by selection kind. The root and no selection fall to default and
    // remove nothing, but the key still counts as handled.
    if (key == Qt::Key_Delete) {
        *handled = true;
        switch (kind) {
        case workspace::kSelFile:
            removeFile();
            break;
        case workspace::kSelFolder:
            removeFolder();
            break;
        case workspace::kSelProject:
            removeProject();
            break;
        case workspace::kSelSeveral:
            removeSelection();
            break;
        default:
            break;
        }
        // Called here because these slots run directly, not through their actions.
        updateCommands();
    } else if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        *handled = true;
        editFile();
    }
}

void WorkspaceView::onActivated(QTreeWidgetItem* row, int)
{
    if (m_loading)
        return;
    // Activating a file selects it alone and edits it. Activating any other row toggles its
    // expansion.
    if (workspace::nodeKind(*m_adapter, row) == workspace::kSelFile) {
        m_tree->selectRow(row, false);
        editFile();
    } else if (row) {
        row->setExpanded(!row->isExpanded());
    }
}

void WorkspaceView::refreshFiles()
{
    workspace::refreshFileRows(*m_adapter, (ui::res(ids::kUnknown)).toStdString());
}

void WorkspaceView::selectNodes(const std::vector<Node>& nodes)
{
    m_tree->clearSelection();
    bool first = true;
    for (Node n : nodes) {
        // Only the first row passes false, like the single-row selections elsewhere. Later rows
        // pass true to join it.
        m_tree->selectRow(TreeAdapter::item(n), !first);
        first = false;
    }
}

void WorkspaceView::focusTree()
{
    m_tree->setFocus();
}

void WorkspaceView::fitNameColumn()
{
    // resizeColumnToContents measures the rows, the width is capped at 90 average characters, and
    // the result never drops below the width before. For example, with 8-pixel characters,
    // contents of 900 px give min(900, 720) = 720, and a prior 320 gives max(320, 720) = 720.
    const int before = m_tree->columnWidth(0);
    m_tree->resizeColumnToContents(0);
    const int wanted =
        std::min(m_tree->columnWidth(0), fontMetrics().averageCharWidth() * kWidestNameChars);
    m_tree->setColumnWidth(0, std::max(before, wanted));
}

QString WorkspaceView::startFolder() const
{
    // A remembered folder that no longer exists falls back to the documents folder.
    if (!m_lastFolder.isEmpty() && QDir(m_lastFolder).exists())
        return m_lastFolder;
    return m_app.documentsDir;
}

void WorkspaceView::rememberFolder(const QString& file)
{
    // Keeps the file's folder, not the file, and writes it to QSettings at once so the next run
    // starts there.
    m_lastFolder = QFileInfo(file).absolutePath();
    QSettings(QString::fromLatin1(kSettingsOrganisation), QString::fromLatin1(kSettingsApplication))
        .setValue(QString::fromLatin1(kLastFolderKey), m_lastFolder);
}

} // namespace lanvoy
