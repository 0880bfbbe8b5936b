/*
 * Operations on the workspace tree built on WorkspaceTree, ProjectFiles and WorkspaceDocument:
 * telling the selection apart by the kind in each row's record, finding a row's project and the
 * folder new items go into, adding and placing files, copying a template to a new file, renaming
 * folders, removing rows and refreshing the size and time columns. Rows are recognised by NodeData
 * kind or by dynamic_cast to FileNodeData, and a file's identity is its full path compared with
 * sameText. removeItems batches saves, so each run of rows from one project is written once.
 */
#include "workspace_commands.h"

#include "paths.h"
#include "text.h"

#include "platform/file_stream.h"
#include "platform/partial_file.h"
#include "platform/utf8_path.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>

namespace workspace {

// The record's kind as an int, matched against the kSel constants; 0 for a null node or a row
// without a record.
int nodeKind(const WorkspaceTree& tree, Node node)
{
    const NodeData* data = node ? tree.data(node) : nullptr;
    return data ? static_cast<int>(data->kind) : 0;
}

int selectionKind(const WorkspaceTree& tree, const std::vector<Node>& selection)
{
    // Two or more rows count as several before any row is looked at; the const_cast below only
    // lets root() be called.
    if (selection.size() >= 2)
        return kSelSeveral;
    if (selection.empty())
        return kSelNone;
    Node row = selection.front();
    if (row == const_cast<WorkspaceTree&>(tree).root())
        return kSelRoot;
    return nodeKind(tree, row);
}

Node projectOf(const WorkspaceTree& tree, Node node)
{
    // Starts at the row itself, so a project row answers itself; null when no row up to the root
    // is a project.
    for (Node n = node; n; n = tree.parent(n)) {
        if (nodeKind(tree, n) == kSelProject)
            return n;
    }
    return nullptr;
}

Node targetFolder(const WorkspaceTree& tree, Node node)
{
    // New items go beside a selected file, so a file answers its parent; any other row is its own
    // target.
    return nodeKind(tree, node) == kSelFile ? tree.parent(node) : node;
}

std::string projectLabel(const WorkspaceTree& tree, Node project)
{
    const auto* data = project ? dynamic_cast<const ProjectNodeData*>(tree.data(project)) : nullptr;
    return data ? data->label : std::string();
}

bool labelInUse(const WorkspaceTree& tree, const std::string& label)
{
    Node root = const_cast<WorkspaceTree&>(tree).root();
    for (Node n = tree.firstChild(root); n; n = tree.nextSibling(n)) {
        if (nodeKind(tree, n) == kSelProject && projectLabel(tree, n) == label)
            return true;
    }
    return false;
}

// Depth first in row order, first match wins; every row is searched, so a path already in any
// folder of the project is found.
Node findFileNode(const WorkspaceTree& tree, Node project, const std::string& path)
{
    for (Node n = tree.firstChild(project); n; n = tree.nextSibling(n)) {
        const auto* file = dynamic_cast<const FileNodeData*>(tree.data(n));
        if (file && cncsys::sameText(file->fullPath, path))
            return n;
        if (Node below = findFileNode(tree, n, path))
            return below;
    }
    return nullptr;
}

Node findChildFolder(const WorkspaceTree& tree, Node parent, const std::string& name)
{
    for (Node n = tree.firstChild(parent); n; n = tree.nextSibling(n)) {
        // Direct children only, compared by sameText; renameFolder relies on this to decide what
        // is taken.
        if (nodeKind(tree, n) == kSelFolder && cncsys::sameText(tree.text(n, 0), name))
            return n;
    }
    return nullptr;
}

AddedFiles addFiles(ProjectFiles& files, WorkspaceTree& tree, Node project, Node target,
                    const std::vector<std::string>& paths)
{
    AddedFiles result;
    for (const std::string& path : paths) {
        // Duplicates are judged against the whole project, not only the target; a path that is
        // neither a duplicate nor added was refused by AddFileNode, which reports it.
        if (findFileNode(tree, project, path)) {
            result.duplicates.push_back(path);
            continue;
        }
        if (Node node = files.AddFileNode(tree, target, path, true))
            result.added.push_back(node);
    }
    return result;
}

namespace {

// Every byte of `from` into `to`; false when reading or writing failed.
bool copyBytes(std::FILE* from, std::FILE* to)
{
    std::array<char, 65536> buffer;
    std::size_t n;
    // fread returning 0 ends the loop on end of file and on error alike; ferror afterwards tells
    // them apart.
    while ((n = std::fread(buffer.data(), 1, buffer.size(), from)) > 0) {
        if (std::fwrite(buffer.data(), 1, n, to) != n)
            return false;
    }
    return !std::ferror(from);
}

} // namespace

NewFileResult newFileFromTemplate(const WorkspaceTree& tree, Node project,
                                  const std::string& templatePath, const std::string& path)
{
    namespace fs = std::filesystem;
    // A path already in the project is refused before the disk is touched.
    if (findFileNode(tree, project, path))
        return NewFileResult::InProject;
    std::error_code ec;
    // Copying the template onto itself is refused; with the error code, a path that does not exist
    // yet makes equivalent answer false, so new names go on.
    if (fs::equivalent(platform::pathFromUtf8(templatePath), platform::pathFromUtf8(path), ec))
        return NewFileResult::Failed;
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(platform::openFile(templatePath, "rb"),
                                                            &std::fclose);
    if (!in)
        return NewFileResult::Failed;
    int error = 0;
    // The copy goes into a separate partial file; the target is touched only by the rename below.
    const std::optional<platform::PartialFile> partial = platform::createPartialFile(path, error);
    if (!partial)
        return NewFileResult::Failed;
    bool copied = copyBytes(in.get(), partial->file);
    // fclose comes first so it always runs, and a failed close, which may lose buffered bytes,
    // counts as a failed copy.
    copied = std::fclose(partial->file) == 0 && copied;
    if (copied) {
        // The rename replaces the entry at path itself, so a symbolic link there is replaced
        // rather than written through.
        fs::rename(platform::pathFromUtf8(partial->path), platform::pathFromUtf8(path), ec);
        copied = !ec;
    }
    if (!copied)
        fs::remove(platform::pathFromUtf8(partial->path), ec);
    return copied ? NewFileResult::Created : NewFileResult::Failed;
}

RenameResult renameFolder(WorkspaceTree& tree, Node folder, const std::string& name)
{
    if (name.empty())
        return RenameResult::Unchanged;
    // The first sibling folder with the name decides: none means the name is free; finding this
    // very folder means it already has the name.
    Node first = findChildFolder(tree, tree.parent(folder), name);
    if (!first) {
        tree.setText(folder, 0, name);
        return RenameResult::Renamed;
    }
    return first == folder ? RenameResult::Unchanged : RenameResult::Taken;
}

namespace {

// The file row of `project` (at any depth) whose file has this name, in
// whatever folder; null.
Node findFileNamed(const WorkspaceTree& tree, Node project, std::string_view name)
{
    for (Node n = tree.firstChild(project); n; n = tree.nextSibling(n)) {
        const auto* file = dynamic_cast<const FileNodeData*>(tree.data(n));
        if (file && cncsys::sameText(cncsys::baseName(file->fullPath), name))
            return n;
        if (Node below = findFileNamed(tree, n, name))
            return below;
    }
    return nullptr;
}

} // namespace

PlacedFiles placeReceivedFiles(ProjectFiles& files, WorkspaceTree& tree, Node project,
                               const cncsys::CncSysConfig& def,
                               const std::vector<ReceivedFile>& received,
                               const std::string& directory)
{
    // One folder per species, looked up by name among the project's direct children and indexed as
    // def.species is; null where the folder is missing.
    std::vector<Node> folders;
    for (const cncsys::FileSpecies& species : def.species)
        folders.push_back(findChildFolder(tree, project, species.name));
    PlacedFiles placed;
    for (const ReceivedFile& r : received) {
        const auto local = cncsys::localNameFor(r.cncName);
        if (!local)
            continue; // it was not received under any name here
        const std::string path = directory + *local;
        if (findFileNode(tree, project, path))
            continue;
        // A file of the same name elsewhere in the project keeps its row and folder but is pointed
        // at the new copy; the old path goes into replaced.
        if (Node same = findFileNamed(tree, project, *local)) {
            const auto look = lookUpFile(path);
            if (!look)
                continue; // nothing arrived to stand for
            auto* file = static_cast<FileNodeData*>(tree.data(same));
            placed.replaced.push_back({same, file->fullPath, path});
            file->fullPath = path;
            file->lastWrite = look->lastWrite;
            file->size = look->size;
            tree.setText(same, 0, *local);
            tree.setText(same, 1, FormatFileSize(file->size));
            tree.setText(same, 2, FormatFileTime(file->lastWrite));
            continue;
        }
        const auto s = static_cast<std::size_t>(r.species);
        // A negative species, one past the folder list, or one without a folder puts the file at
        // the top of the project; species 1 goes to the second species' folder when it exists.
        Node target = r.species >= 0 && s < folders.size() && folders[s] ? folders[s] : project;
        // Without the report flag, a file that is not on disk simply gets no row.
        if (Node file = files.AddFileNode(tree, target, path, false)) {
            tree.expand(project);
            tree.expand(target);
            placed.added.push_back(file);
        }
    }
    return placed;
}

void removeRows(WorkspaceTree& tree, Node node)
{
    ProjectFiles::FreeNodeData(tree, node);
    tree.remove(node);
}

namespace {

bool isWithin(const WorkspaceTree& tree, Node node, Node ancestor)
{
    for (Node n = node; n; n = tree.parent(n)) {
        if (n == ancestor)
            return true;
    }
    return false;
}

} // namespace

// Rows are consumed from the front, and a project is saved when a row of another project comes or
// at the end: rows f1 and f2 of P followed by g of Q save P once and Q once.
std::vector<SavedProject> removeItems(WorkspaceDocument& doc, WorkspaceTree& tree,
                                      std::vector<Node> rows)
{
    std::vector<SavedProject> saved;
    Node pending = nullptr; // the project that lost rows and is not yet written
    auto writePending = [&] {
        if (pending)
            saved.push_back({pending, doc.SaveProject(tree, pending)});
        pending = nullptr;
    };
    while (!rows.empty()) {
        Node row = rows.front();
        rows.erase(rows.begin());
        const int kind = nodeKind(tree, row);
        if (kind != kSelFile && kind != kSelFolder && kind != kSelProject)
            continue; // the root or a row without a record is only deselected
        // Rows inside the one removed go with it.
        rows.erase(std::remove_if(rows.begin(), rows.end(),
                                  [&](Node n) { return isWithin(tree, n, row); }),
                   rows.end());
        if (kind == kSelProject) {
            // A removed project drops its pending write, since its rows are gone.
            if (pending == row)
                pending = nullptr;
            doc.RemoveProject(tree, row);
            continue;
        }
        Node project = projectOf(tree, row);
        if (project != pending)
            writePending();
        pending = project;
        removeRows(tree, row);
    }
    writePending();
    return saved;
}

namespace {

// Counts the rows whose columns changed; only expanded rows are descended into.
int refreshBelow(WorkspaceTree& tree, Node node, const std::string& unknown)
{
    int changed = 0;
    for (Node n = tree.firstChild(node); n; n = tree.nextSibling(n)) {
        if (auto* file = dynamic_cast<FileNodeData*>(tree.data(n))) {
            const auto look = lookUpFile(file->fullPath);
            if (!look) {
                // A vanished file is marked once: setting lastWrite to 0 keeps later passes from
                // counting it again.
                if (file->lastWrite != 0) {
                    tree.setText(n, 1, unknown);
                    tree.setText(n, 2, unknown);
                    file->lastWrite = 0;
                    ++changed;
                }
                continue;
            }
            // A new time rewrites both columns; the same time with another size rewrites only the
            // size.
            if (look->lastWrite != file->lastWrite) {
                file->lastWrite = look->lastWrite;
                file->size = look->size;
                tree.setText(n, 1, FormatFileSize(file->size));
                tree.setText(n, 2, FormatFileTime(file->lastWrite));
                ++changed;
            } else if (look->size != file->size) {
                file->size = look->size;
                tree.setText(n, 1, FormatFileSize(file->size));
                ++changed;
            }
        }
        if (tree.firstChild(n) && tree.isExpanded(n))
            changed += refreshBelow(tree, n, unknown);
    }
    return changed;
}

} // namespace

int refreshFileRows(WorkspaceTree& tree, const std::string& unknown)
{
    return refreshBelow(tree, tree.root(), unknown);
}

} // namespace workspace
