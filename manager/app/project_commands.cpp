// The workspace view's commands: each asks the user what the command
// needs, lets the workspace model do the work, and shows the result.

#include "workspace_view.h"

#include "dialogs/cnc_name_dialog.h"
#include "dialogs/create_project_dialog.h"
#include "dialogs/file_list_dialog.h"
#include "dialogs/file_properties_dialog.h"
#include "dialogs/new_folder_dialog.h"
#include "dialogs/programs_dialog.h"
#include "dialogs/project_properties_dialog.h"
#include "dialogs/receive_dialog.h"
#include "dialogs/rename_project_dialog.h"
#include "dialogs/send_dialog.h"
#include "message_box.h"
#include "paths.h"
#include "prompter.h"
#include "string_ids.h"
#include "string_table.h"
#include "text_format.h"
#include "tool_command.h"
#include "transfer_rules.h"

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

#include <filesystem>
#include <functional>

namespace fs = std::filesystem;

namespace lanvoy {

using workspace::Node;

namespace {

// Looks for the last '/' in cncsys::withSlashes(path) and returns the path up to and including
// that position, so "jobs/a.nc" gives "jobs/". A path with no slash gives "./", so the caller
// always has a folder to open.
std::string directoryOf(const std::string& path)
{
    const auto slash = cncsys::withSlashes(path).find_last_of('/');
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

// The file-type number that addFilesFilter and dncCommunication compare against the definitions'
// rules and FindFileType results.
constexpr int kPartProgram = 5;

// The add-files chooser's filters in the system's form: the part programs
// of the definitions' file types, the files the project's model keeps on
// the CNC, then all files.
QString addFilesFilter(const cncsys::CncSysConfigTable& defs, const cncsys::CncSysConfig* def)
{
    // Skips "*.*" because the last pair of the filter already covers all files. It also skips
    // patterns already listed in another letter case, so "*.nc" and "*.NC" from two rules appear
    // once.
    const auto addPattern = [](QStringList& list, const std::string& pattern) {
        const QString p = QString::fromStdString(pattern);
        if (p != QStringLiteral("*.*") && !list.contains(p, Qt::CaseInsensitive))
            list << p;
    };
    QStringList programs;
    for (const cncsys::FileTypeRule& rule : defs.fileTypes()) {
        if (rule.type == kPartProgram) {
            for (const std::string& pattern : rule.patterns)
                addPattern(programs, pattern);
        }
    }
    // Used when the definitions give no part-program patterns, so the first choice of the chooser
    // is never empty.
    if (programs.isEmpty())
        programs = {QStringLiteral("*.CNC"), QStringLiteral("*.NC")};
    // Each choice is a "label|patterns|" pair with ';' between patterns, e.g.
    // "Programs|*.CNC;*.NC|".
    QString filter = ui::res(ids::kFilterPrograms) + u'|' + programs.join(u';') + u'|';
    QStringList model;
    // def is null when the project has no definition; the model's group is then left out.
    if (def) {
        for (const cncsys::FileSpecies& species : def->species) {
            for (const std::string& pattern : species.patterns)
                addPattern(model, pattern);
        }
    }
    // def is non-null here, because model can only be filled inside the branch above.
    if (!model.isEmpty())
        filter +=
            ui::formatText(ui::res(ids::kFilterModelFiles), {QString::fromStdString(def->name)}) +
            u'|' + model.join(u';') + u'|';
    // The closing pair always offers every file, whatever the groups before it held.
    return filter + ui::res(ids::kFilterAllFiles) + QStringLiteral("|*.*|");
}

} // namespace

// A null project is ignored, and a successful save needs nothing more; only a failed save reports
// and restores through saveFailed.
void WorkspaceView::saveProject(Node project)
{
    if (!project || m_doc.SaveProject(*m_adapter, project))
        return;
    saveFailed(projectPathOf(project));
}

void WorkspaceView::saveFailed(const QString& path)
{
    ui::showError(this, ui::formatText(ui::res(ids::kProjectSaveFailed), {path}));
    // The project goes back to what its file holds, once the command that
    // changed it has finished with its rows.
    QTimer::singleShot(0, this, [this, path] {
        // Runs from the event loop after the current command returns, and being tied to this view
        // it does not run if the view is gone first. A negative FindProject result means the
        // project is no longer listed, so there is nothing to restore.
        const int listed = m_doc.FindProject(path.toStdString());
        if (listed < 0 || m_doc.Reload(*m_adapter, listed))
            return;
        // Its file no longer loads (its message was shown): it leaves the list.
        m_doc.RemoveProjectPath(path.toStdString());
        // Writes the shortened project list, so the unloadable file is not listed again at the
        // next start.
        m_doc.WriteWorkspace();
    });
}

// The dialog gets a check that rejects labels already used by another project, and the documents
// folder as its starting place.
void WorkspaceView::createProject()
{
    CreateProjectDialog dialog(
        m_app.definitions,
        [this](const QString& label) {
            return workspace::labelInUse(*m_adapter, label.toStdString());
        },
        m_app.documentsDir, this);
    if (ui::prompter().exec(dialog) != QDialog::Accepted) {
        focusTree();
        return;
    }
    const std::string path = dialog.path().toStdString();
    // The project file is written first, and it is added to the tree only once it exists. On
    // failure the error names the path the user chose.
    if (!m_doc.CreateProjectFile(dialog.label().toStdString(), path, dialog.cncType())) {
        ui::showError(this, ui::formatText(ui::res(ids::kCreateFailed), {dialog.path()}));
        focusTree();
        return;
    }
    m_doc.AddProject(*m_adapter, path);
    fitNameColumn();
}

// Only the first chosen file is imported, and its folder is remembered as the starting folder for
// the next chooser.
void WorkspaceView::importProject()
{
    const QStringList chosen =
        ui::prompter().openFiles(this, ui::res(ids::kProjectFilter), false, startFolder());
    if (chosen.isEmpty()) {
        focusTree();
        return;
    }
    rememberFolder(chosen.front());
    importProjectFile(chosen.front());
}

// Takes project files from the command line or from a second launch. Each file is imported after
// the user agrees, or its row is shown if it is already listed.
void WorkspaceView::openProjectFiles(const QStringList& files)
{
    if (m_loading) {
        // The workspace's own projects come first.
        m_pendingFiles += files;
        return;
    }
    // FindProject gives a negative result for a file the workspace does not list.
    for (const QString& file : files) {
        if (m_doc.FindProject(file.toStdString()) < 0) {
            // Opening a project file does not change the workspace unless
            // the user says so.
            if (ui::askYesNo(this, ui::formatText(ui::res(ids::kImportGivenAsk),
                                                  {file, m_app.iniPath}),
                             QStringLiteral("Lanvoy")))
                importProjectFile(file);
            else
                focusTree();
            continue;
        }
        // Finds the already listed project's row by comparing paths case-insensitively, then
        // expands, selects and focuses the first match only.
        for (Node n = m_adapter->firstChild(m_root); n; n = m_adapter->nextSibling(n)) {
            const auto* record = static_cast<workspace::ProjectNodeData*>(m_adapter->data(n));
            if (record && QString::fromStdString(record->projectPath)
                                  .compare(file, Qt::CaseInsensitive) == 0) {
                m_adapter->expand(n);
                m_adapter->select(n);
                focusTree();
                break;
            }
        }
    }
}

void WorkspaceView::importProjectFile(const QString& file)
{
    const std::string path = file.toStdString();
    // A file that is already listed goes to AddProject rather than being loaded as a second copy.
    if (m_doc.FindProject(path) >= 0) {
        m_doc.AddProject(*m_adapter, path); // asks whether to load it again
        return;
    }
    // LoadProject adds the project under the root row; a null result means it could not be loaded,
    // and the workspace list stays as it was.
    Node project = m_doc.LoadProject(*m_adapter, m_root, path);
    if (!project) {
        focusTree();
        return;
    }
    // The model's filesDropped flag from this load is read before later model calls. If it is set,
    // the project is saved at the end so that its file matches what is shown.
    const bool dropped = m_doc.filesDropped;
    bool renamed = false;
    const QString text = TreeAdapter::item(project)->text(0);
    // Another top-level row showing the same text makes the user pick a new label. The dialog's
    // check rejects labels already in use, and the project keeps its CNC type. Only the first
    // clash is handled, and it is followed by a save.
    for (Node n = m_adapter->firstChild(m_root); n; n = m_adapter->nextSibling(n)) {
        if (n == project || TreeAdapter::item(n)->text(0) != text)
            continue;
        RenameProjectDialog dialog(
            QString::fromStdString(workspace::projectLabel(*m_adapter, project)),
            [this](const QString& l) { return workspace::labelInUse(*m_adapter, l.toStdString()); },
            this);
        ui::prompter().exec(dialog);
        const auto* record = static_cast<workspace::ProjectNodeData*>(m_adapter->data(project));
        m_doc.SetProjectIdentity(*m_adapter, project, dialog.label().toStdString(),
                                 record->cncType);
        renamed = true;
        break;
    }
    // The path is recorded and the workspace written only after the label is settled.
    m_doc.AddProjectPath(path);
    m_doc.WriteWorkspace();
    if (renamed || dropped)
        saveProject(project);
    fitNameColumn();
    m_adapter->expand(project);
    m_adapter->select(project);
    focusTree();
}

// Acts only when exactly one project row is selected, and removes it after the user confirms.
void WorkspaceView::removeProject()
{
    if (selectionKind() != workspace::kSelProject)
        return;
    Node project = single();
    const QString label = QString::fromStdString(workspace::projectLabel(*m_adapter, project));
    if (ui::confirm(this, ui::formatText(ui::res(ids::kRemoveProjectAsk), {label}),
                    ui::res(ids::kRemoveProjectCaption)))
        m_doc.RemoveProject(*m_adapter, project);
    focusTree();
}

// The file chooser allows several files and offers patterns from the project's own definition. The
// files go into the folder that targetFolder derives from the selection.
void WorkspaceView::addFiles()
{
    if (!inProject())
        return;
    Node selected = single();
    Node project = workspace::projectOf(*m_adapter, selected);
    Node target = workspace::targetFolder(*m_adapter, selected);
    const QStringList chosen = ui::prompter().openFiles(
        this, addFilesFilter(m_app.definitions, definitionOf(project)), true, startFolder());
    if (chosen.isEmpty()) {
        focusTree();
        return;
    }
    rememberFolder(chosen.front());
    // Clearing the selection and expanding the target leaves only the new rows selected and
    // visible.
    m_tree->clearSelection();
    m_adapter->expand(target);
    std::vector<std::string> paths;
    for (const QString& p : chosen)
        paths.push_back(p.toStdString());
    // Returns the rows that were added and the paths that the project already held.
    const workspace::AddedFiles result =
        workspace::addFiles(m_doc, *m_adapter, project, target, paths);
    m_doc.missingFiles.clear();
    selectNodes(result.added);
    // The project is saved even when every chosen file was a duplicate.
    saveProject(project);
    // One duplicate is named in a message; several are listed in a dialog; none shows nothing.
    if (result.duplicates.size() == 1) {
        ui::showMessage(this, ui::formatText(ui::res(ids::kFileInProject),
                                             {QString::fromStdString(result.duplicates.front())}));
    } else if (result.duplicates.size() > 1) {
        QStringList list;
        for (const std::string& d : result.duplicates)
            list << QString::fromStdString(d);
        FileListDialog dialog(FileListDialog::Kind::AlreadyPresent, list, this);
        ui::prompter().exec(dialog);
    }
    focusTree();
}

// Removes the one selected file row from the project, not the file from disk, after the user
// confirms its full path.
void WorkspaceView::removeFile()
{
    if (selectionKind() != workspace::kSelFile)
        return;
    Node file = single();
    const auto* record = static_cast<workspace::FileNodeData*>(m_adapter->data(file));
    if (ui::confirm(this,
                    ui::formatText(ui::res(ids::kRemoveFileAsk),
                                   {QString::fromStdString(record->fullPath)}),
                    ui::res(ids::kRemoveFileCaption))) {
        // The project is looked up while the row is still in the tree, because the save after
        // removal needs it.
        Node project = workspace::projectOf(*m_adapter, file);
        workspace::removeRows(*m_adapter, file);
        saveProject(project);
    }
    focusTree();
}

void WorkspaceView::startTool(const QString& program, const QStringList& arguments,
                              const QString& file)
{
    // A tool that gives up at once says why in its first line; without this
    // the command would end in silence.
    const QPointer<WorkspaceView> view(this);
    const auto failed = [view, program, file](const ui::Prompter::EarlyExit& exit) {
        if (!view)
            return;
        // A crash and an early exit get different texts; the exit status is only shown for the
        // early exit.
        QStringList lines{exit.crashed ? ui::formatText(ui::res(ids::kToolCrashed), {program})
                                       : ui::formatText(ui::res(ids::kToolEndedAtOnce),
                                                        {program, exit.status})};
        if (!exit.firstLine.isEmpty())
            lines << exit.firstLine;
        // The last line points at the file's tool when a file was given, else at the DNC tool.
        lines << (file.isEmpty() ? ui::res(ids::kCheckDncTool)
                                 : ui::formatText(ui::res(ids::kCheckFileTool), {file}));
        ui::showError(view, lines.join(u'\n'));
    };
    // A false result means the program did not start at all, which is a different case from the
    // early-exit callback.
    if (!ui::prompter().startProgram(program, arguments, failed))
        ui::showError(this, ui::formatText(ui::res(ids::kToolStartFailed), {program, file}));
}

// The definitions pick an edit tool by the file's path. The tool is used only if its program
// exists as a file; otherwise the desktop opener opens the file.
void WorkspaceView::editFile()
{
    if (selectionKind() != workspace::kSelFile)
        return;
    Node file = single();
    const auto* record = static_cast<workspace::FileNodeData*>(m_adapter->data(file));
    const auto* project = static_cast<workspace::ProjectNodeData*>(
        m_adapter->data(workspace::projectOf(*m_adapter, file)));
    const QString path = QString::fromStdString(record->fullPath);
    const cncsys::EditTool* tool = m_app.definitions.FindEditTool(record->fullPath);
    if (tool && QFileInfo(QString::fromStdString(tool->program)).isFile()) {
        const QString program = QString::fromStdString(tool->program);
        // The project's CNC type goes to the tool's arguments, or 0 when the project row has no
        // record.
        startTool(program, toolArguments(program, path, project ? project->cncType : 0), path);
    } else if (!ui::prompter().openWithDesktop(path)) {
        // The desktop's opener takes the file alone; the CNC type cannot go with it.
        ui::showError(this, ui::formatText(ui::res(ids::kOpenFailed), {path}));
    }
}

// Only the modem and TFFC protocols are accepted. A null definition is refused too, so callers may
// dereference def after a true result.
bool WorkspaceView::protocolSupported(const cncsys::CncSysConfig* def)
{
    if (def && (def->protocol == cncsys::kProtocolModem || def->protocol == cncsys::kProtocolTffc))
        return true;
    ui::showMessage(this, ui::res(ids::kProtocolUnsupported));
    return false;
}

// Sends files chosen from the whole project's tree. The protocol check comes first in the
// condition, so CheckLink is never reached with a null def.
void WorkspaceView::sendProject()
{
    if (!inProject())
        return;
    Node project = workspace::projectOf(*m_adapter, single());
    const cncsys::CncSysConfig* def = definitionOf(project);
    if (!protocolSupported(def) || !m_comm->CheckLink(*def, this))
        return;
    // The project below its node, in row order, as the send dialog lists it.
    std::vector<SendTreeRow> rows;
    // A std::function is used so that the lambda can call itself. A row whose data is FileNodeData
    // is a file; any other row counts as a folder, and its children follow it one level deeper.
    std::function<void(Node, int)> collect = [&](Node parent, int depth) {
        for (Node n = m_adapter->firstChild(parent); n; n = m_adapter->nextSibling(n)) {
            SendTreeRow row;
            row.depth = depth;
            row.name = m_adapter->text(n, 0);
            if (const auto* file = dynamic_cast<const workspace::FileNodeData*>(m_adapter->data(n)))
                row.localPath = file->fullPath;
            else
                row.folder = true;
            rows.push_back(row);
            if (row.folder)
                collect(n, depth + 1);
        }
    };
    collect(project, 0);
    SendDialog dialog(TreeAdapter::item(project)->text(0), rows, m_app.definitions, *def, this);
    // Nothing is sent on cancel or when no file was chosen.
    if (ui::prompter().exec(dialog) != QDialog::Accepted || dialog.jobs().empty()) {
        focusTree();
        return;
    }
    // The dialog's overwrite choice applies to every file, and skipAll starts out false for each
    // new transfer.
    m_comm->overwriteAll = dialog.overwrite();
    m_comm->skipAll = false;
    m_comm->SendFiles(dialog.jobs(), *def);
}

void WorkspaceView::sendFile()
{
    if (selectionKind() != workspace::kSelFile)
        return;
    Node file = single();
    const cncsys::CncSysConfig* def = definitionOf(workspace::projectOf(*m_adapter, file));
    if (!protocolSupported(def) || !m_comm->CheckLink(*def, this))
        return;
    const auto* record = static_cast<workspace::FileNodeData*>(m_adapter->data(file));
    // The definitions map the file's path to a type number, and types 1 and 3 are refused before a
    // CNC name is proposed.
    const int type = m_app.definitions.FindFileType(record->fullPath);
    if (type == 1 || type == 3) {
        ui::showMessage(this, ui::res(ids::kTypeNotForCnc));
        return;
    }
    const CncName proposed = CncNameFor(record->fullPath, *def);
    const QString localName =
        QString::fromStdString(std::string(cncsys::baseName(record->fullPath)));
    // The proposed name is computed before this check, but the dialog only opens for a sendable
    // file.
    if (!IsSendable(record->fullPath, *def)) {
        ui::showMessage(this, ui::formatText(ui::res(ids::kFileNotSendable), {localName}));
        return;
    }
    // The user can edit the proposed CNC name, up to the definition's tfNameLen characters.
    CncNameDialog dialog(localName, proposed, def->tfNameLen, this);
    if (ui::prompter().exec(dialog) != QDialog::Accepted) {
        focusTree();
        return;
    }
    // A single file starts with neither overwrite nor skip preset.
    m_comm->overwriteAll = false;
    m_comm->skipAll = false;
    m_comm->SendFiles({SendJob{record->fullPath, dialog.name().toStdString()}}, *def);
}

void WorkspaceView::receiveFiles()
{
    if (!inProject())
        return;
    Node project = workspace::projectOf(*m_adapter, single());
    const cncsys::CncSysConfig* def = definitionOf(project);
    if (!protocolSupported(def) || !m_comm->CheckLink(*def, this))
        return;
    std::vector<CncFileEntry> listing;
    // A negative result ends the command; no dialog is shown.
    if (m_comm->ListCncFiles(listing, *def) < 0)
        return;
    ReceiveDialog dialog(m_app.definitions, *def, listing, this);
    // The received files are offered the project file's folder as their destination.
    dialog.setStartDirectory(
        QString::fromStdString(workspace::ProjectDirectory(projectPathOf(project).toStdString())));
    if (ui::prompter().exec(dialog) != QDialog::Accepted || dialog.choices().empty()) {
        focusTree();
        return;
    }
    // The choices and folder are copied out of the dialog before the transfer starts, for use in
    // placing the files.
    const std::vector<ReceiveChoice> choices = dialog.choices();
    const std::string directory = dialog.directory().toStdString();
    m_comm->overwriteAll = dialog.overwrite();
    m_comm->skipAll = false;
    m_comm->ReceiveFiles(choices, directory, *def);
    // Waits for the transfer to end, so that doneFiles holds every received file before placement
    // reads it.
    m_comm->WaitForResult(-1);
    placeReceivedFiles(project, choices, directory);
}

void WorkspaceView::placeReceivedFiles(Node project, const std::vector<ReceiveChoice>& choices,
                                       const std::string& directory)
{
    const cncsys::CncSysConfig* def = definitionOf(project);
    if (!def)
        return;
    // Each received file finds its choice by name, so that files skipped on
    // the way do not move later ones into other folders.
    std::vector<workspace::ReceivedFile> received;
    for (const CncFileEntry& done : m_comm->doneFiles()) {
        // Species -1 stays when no choice has the same base name.
        workspace::ReceivedFile r{done.name, -1};
        const std::string_view name = cncsys::baseName(done.name);
        for (const ReceiveChoice& c : choices) {
            if (cncsys::baseName(c.file.name) == name) {
                r.species = c.species;
                break;
            }
        }
        received.push_back(r);
    }
    const workspace::PlacedFiles placed =
        workspace::placeReceivedFiles(m_doc, *m_adapter, project, *def, received, directory);
    // Replaced rows are selected along with the new ones, so that every row this transfer changed
    // is shown.
    std::vector<Node> shown = placed.added;
    for (const auto& r : placed.replaced)
        shown.push_back(r.row);
    // The tree is touched and saved only when some row was added or replaced.
    if (!shown.empty()) {
        selectNodes(shown);
        m_adapter->expand(project);
        saveProject(project);
    }
    // One CNC name stands for one file of the project: a file of the same
    // name elsewhere gave its row to the received one.
    QStringList notes;
    // One note for each replaced row, giving its name and its old and new paths.
    for (const auto& r : placed.replaced)
        notes << ui::formatText(ui::res(ids::kReceivedReplaced),
                                {TreeAdapter::item(r.row)->text(0),
                                 QString::fromStdString(r.oldPath),
                                 QString::fromStdString(r.newPath)});
    if (!notes.isEmpty())
        ui::showMessage(this, notes.join(u'\n'));
    focusTree();
}

// Opens a dialog that lists the CNC's part programs and deletes them through the communication
// object, for the project's definition.
void WorkspaceView::manageParts()
{
    if (!inProject())
        return;
    const cncsys::CncSysConfig* def = definitionOf(workspace::projectOf(*m_adapter, single()));
    if (!protocolSupported(def) || !m_comm->CheckLink(*def, this))
        return;
    ProgramsDialog dialog(
        [this, def](std::vector<CncFileEntry>& out) { return m_comm->ListPartPrograms(out, *def); },
        [this, def](const std::vector<std::string>& names) {
            return m_comm->DeleteCncFiles(names, *def);
        },
        this);
    // The project is looked up once here, for the compare callback to use.
    const Node project = workspace::projectOf(*m_adapter, single());
    // The dialog is captured by reference; the callback can only run while exec below is showing
    // it inside this method. The chooser starts in the project's folder.
    dialog.setCompare([this, def, project, &dialog](const std::string& cncName) {
        const QStringList chosen = ui::prompter().openFiles(
            &dialog, addFilesFilter(m_app.definitions, def), false,
            QString::fromStdString(workspace::ProjectDirectory(projectPathOf(project).toStdString())));
        if (!chosen.isEmpty())
            compareCncCopy(*def, cncName, QFile::encodeName(chosen.front()).toStdString(), &dialog);
    });
    // The dialog is shown only when its first listing succeeded.
    if (dialog.listed())
        ui::prompter().exec(dialog);
    focusTree();
}

// Starts the definition's DNC tool for the project of a single selection; a selection of several
// rows does nothing.
void WorkspaceView::dncCommunication()
{
    if (selectionKind() == workspace::kSelSeveral)
        return;
    const cncsys::CncSysConfig* def = definitionOf(workspace::projectOf(*m_adapter, single()));
    // A negative indexDncTool means the model has no DNC tool, and the command ends without a
    // message.
    if (!def || def->indexDncTool < 0)
        return;
    const auto& tools = m_app.definitions.tools();
    // An index past the end of the tools list is reported with the model's name.
    if (static_cast<std::size_t>(def->indexDncTool) >= tools.size()) {
        ui::showError(
            this, ui::formatText(ui::res(ids::kNoDncTool), {QString::fromStdString(def->name)}));
        return;
    }
    // A part program selected goes to the tool, as Edit gives it.
    QString file;
    if (selectionKind() == workspace::kSelFile) {
        const auto* record = static_cast<workspace::FileNodeData*>(m_adapter->data(single()));
        if (m_app.definitions.FindFileType(record->fullPath) == kPartProgram)
            file = QString::fromStdString(record->fullPath);
    }
    const QString program =
        QString::fromStdString(tools[static_cast<std::size_t>(def->indexDncTool)].program);
    // Without a part program selected, file stays empty, and the tool starts with no file.
    startTool(program, toolArguments(program, file, def->type), file);
}

// Works from any row of a project; with no project record the command ends without a dialog.
void WorkspaceView::projectProperties()
{
    Node project = workspace::projectOf(*m_adapter, single());
    auto* record =
        project ? static_cast<workspace::ProjectNodeData*>(m_adapter->data(project)) : nullptr;
    if (!record)
        return;
    const QString label = QString::fromStdString(workspace::projectLabel(*m_adapter, project));
    ProjectPropertiesDialog dialog(
        label, QFileInfo(QString::fromStdString(record->projectPath)).absoluteFilePath(),
        record->cncType, m_app.definitions,
        [this](const QString& l) { return workspace::labelInUse(*m_adapter, l.toStdString()); },
        this);
    // The project is changed and saved only if the label or CNC type really changed.
    if (ui::prompter().exec(dialog) == QDialog::Accepted &&
        (dialog.label() != label || dialog.cncType() != record->cncType)) {
        m_doc.SetProjectIdentity(*m_adapter, project, dialog.label().toStdString(),
                                 dialog.cncType());
        saveProject(project);
    }
    focusTree();
}

// Shows path, size and time for the one selected file row; a file missing from disk shows nothing.
void WorkspaceView::fileProperties()
{
    if (selectionKind() != workspace::kSelFile)
        return;
    const auto* record = static_cast<workspace::FileNodeData*>(m_adapter->data(single()));
    std::error_code ec;
    if (!fs::exists(record->fullPath, ec))
        return;
    // If reading the size fails, ec is set and the dialog shows a size of 0.
    const auto size = static_cast<std::uint32_t>(fs::file_size(record->fullPath, ec) & 0xFFFFFFFFu);
    FilePropertiesDialog dialog(
        QString::fromStdString(record->fullPath),
        QString::fromStdString(workspace::FormatFileSize(ec ? 0 : size)).trimmed(),
        QString::fromStdString(workspace::FormatFileTime(workspace::fileTimeOf(record->fullPath))),
        this);
    ui::prompter().exec(dialog);
    focusTree();
}

// Adds a folder under the folder that targetFolder derives from the selection; a name already used
// there is refused.
void WorkspaceView::newFolder()
{
    if (!inProject())
        return;
    Node target = workspace::targetFolder(*m_adapter, single());
    NewFolderDialog dialog(this);
    if (ui::prompter().exec(dialog) != QDialog::Accepted) {
        focusTree();
        return;
    }
    const std::string name = dialog.name().toStdString();
    if (workspace::findChildFolder(*m_adapter, target, name)) {
        ui::showMessage(this, ui::formatText(ui::res(ids::kFolderExists), {dialog.name()}));
        focusTree();
        return;
    }
    Node folder = m_doc.AddFolderNode(*m_adapter, target, name, 0);
    saveProject(workspace::projectOf(*m_adapter, target));
    // A null treeWidget() means the row is not shown in the tree, so it is neither expanded nor
    // selected.
    if (TreeAdapter::item(folder)->treeWidget()) {
        m_adapter->expand(target);
        m_adapter->select(folder);
    }
    focusTree();
}

// The project is looked up before the folder's rows are removed, for the save that follows.
void WorkspaceView::removeFolder()
{
    if (selectionKind() != workspace::kSelFolder)
        return;
    Node folder = single();
    if (ui::confirm(
            this,
            ui::formatText(ui::res(ids::kRemoveFolderAsk), {TreeAdapter::item(folder)->text(0)}),
            QStringLiteral("Lanvoy"))) {
        Node project = workspace::projectOf(*m_adapter, folder);
        workspace::removeRows(*m_adapter, folder);
        saveProject(project);
    }
    focusTree();
}

// The row is remembered so that onEditFinished acts only on this edit.
void WorkspaceView::renameFolder()
{
    if (selectionKind() != workspace::kSelFolder)
        return;
    m_renaming = TreeAdapter::item(single());
    m_tree->editRow(m_renaming);
}

void WorkspaceView::onEditFinished(QTreeWidgetItem* row, int column, const QString& text)
{
    // Edits of other rows, or of columns other than the name, are ignored.
    if (row != m_renaming || column != 0)
        return;
    // Cleared before the rename, so the same edit is not handled twice.
    m_renaming = nullptr;
    switch (workspace::renameFolder(*m_adapter, row, text.toStdString())) {
    case workspace::RenameResult::Renamed:
        saveProject(workspace::projectOf(*m_adapter, row));
        break;
    case workspace::RenameResult::Taken:
        ui::showMessage(this, ui::formatText(ui::res(ids::kFolderExists), {text}));
        break;
    case workspace::RenameResult::Unchanged:
        break;
    }
    focusTree();
}

// Removes several selected rows at once; projects whose file could not be written go back to their
// file through saveFailed.
void WorkspaceView::removeSelection()
{
    if (selectionKind() != workspace::kSelSeveral)
        return;
    if (ui::confirm(this, ui::res(ids::kRemoveSelectionAsk),
                    ui::res(ids::kRemoveSelectionCaption))) {
        for (const workspace::SavedProject& saved :
             workspace::removeItems(m_doc, *m_adapter, selection())) {
            if (!saved.written)
                saveFailed(projectPathOf(saved.project));
        }
        m_tree->clearSelection();
    }
    focusTree();
}

void WorkspaceView::openProjectDir()
{
    Node project = workspace::projectOf(*m_adapter, single());
    if (!project)
        return;
    // Opens the project file's folder with the desktop opener.
    const std::string path = workspace::ProjectDirectory((projectPathOf(project)).toStdString());
    if (!ui::prompter().openWithDesktop(QString::fromStdString(path)))
        ui::showError(this,
                      ui::formatText(ui::res(ids::kOpenFailed), {QString::fromStdString(path)}));
}

void WorkspaceView::openFileDir()
{
    if (selectionKind() != workspace::kSelFile)
        return;
    const auto* record = static_cast<workspace::FileNodeData*>(m_adapter->data(single()));
    // Opens the folder of the file's own path, not of the project.
    const QString dir = QString::fromStdString(directoryOf(record->fullPath));
    if (!ui::prompter().openWithDesktop(dir))
        ui::showError(this, ui::formatText(ui::res(ids::kOpenFailed), {dir}));
}

// Creates a file from the index-th template of the project's definition; an index out of range or
// a missing definition does nothing.
void WorkspaceView::newFileFromTemplate(int index)
{
    Node selected = single();
    Node project = workspace::projectOf(*m_adapter, selected);
    const cncsys::CncSysConfig* def = definitionOf(project);
    if (!def || index < 0 || static_cast<std::size_t>(index) >= def->newFiles.size())
        return;
    const cncsys::NewFileTemplate& tmpl = def->newFiles[static_cast<std::size_t>(index)];
    Node target = workspace::targetFolder(*m_adapter, selected);
    // The save dialog starts at the template's default name in the project's folder, with that
    // name's suffix as the default.
    const std::string initial = cncsys::CombinePath(
        workspace::ProjectDirectory((projectPathOf(project)).toStdString()), tmpl.defaultName);
    const QString suffix = QFileInfo(QString::fromStdString(tmpl.defaultName)).suffix();
    const QString chosen = ui::prompter().saveFile(
        this, QString::fromStdString(initial),
        QString::fromStdString(cncsys::CncSysConfigTable::NewFileFilter(tmpl)), suffix);
    if (chosen.isEmpty()) {
        focusTree();
        return;
    }
    const std::string path = chosen.toStdString();
    // A program of the project is never overwritten by a template; another
    // file the user chose to replace is replaced whole or not at all.
    switch (workspace::newFileFromTemplate(*m_adapter, project, tmpl.templatePath, path)) {
    case workspace::NewFileResult::InProject:
        ui::showMessage(this, ui::formatText(ui::res(ids::kFileInProject), {chosen}));
        focusTree();
        return;
    case workspace::NewFileResult::Failed:
        ui::showError(this, ui::res(ids::kNewFileFailed), QStringLiteral("Lanvoy"));
        focusTree();
        return;
    case workspace::NewFileResult::Created:
        break;
    }
    // AddFileNode may return null, and then nothing is saved or selected.
    if (Node file = m_doc.AddFileNode(*m_adapter, target, path, false)) {
        saveProject(project);
        if (TreeAdapter::item(file)->treeWidget()) {
            m_adapter->expand(target);
            m_adapter->select(file);
        }
    }
    focusTree();
}

void WorkspaceView::openJournalFolder()
{
    const QString folder = QString::fromStdString(m_comm->journal().folder());
    // The folder is created first, with any parents, so that the opener finds it.
    QDir().mkpath(folder);
    if (!ui::prompter().openWithDesktop(folder))
        ui::showError(this, ui::formatText(ui::res(ids::kOpenFailed), {folder}));
}

void WorkspaceView::editCommSettings()
{
    // The communication object shows its own settings dialog, and focus returns to the tree
    // afterwards.
    m_comm->EditSettings(this);
    focusTree();
}

} // namespace lanvoy
