#pragma once

// The rules behind the workspace view's commands, on any WorkspaceTree:
// what a selection acts on, duplicate and name checks, and the changes that
// add, rename and remove rows and write the project files. The view asks
// the user and shows the results; the rules live here.

#include "workspace_document.h"

#include <string>
#include <vector>

namespace workspace {

using Node = WorkspaceTree::Node;

// Kinds of a selection: none, a file, a folder, a project, the root, several.
enum SelectionKind {
    kSelNone = 0,
    kSelFile = 1,
    kSelFolder = 2,
    kSelProject = 3,
    kSelRoot = 4,
    kSelSeveral = 5
};

// The kind byte of a row's record; 0 for the root and rows without one.
int nodeKind(const WorkspaceTree& tree, Node node);
int selectionKind(const WorkspaceTree& tree, const std::vector<Node>& selection);
// The project above or at `node`; null when the walk reaches the root.
Node projectOf(const WorkspaceTree& tree, Node node);
// Where new files and folders go: a folder or project itself, a file's parent.
Node targetFolder(const WorkspaceTree& tree, Node node);
// A project's label (empty for a row that is not a project).
std::string projectLabel(const WorkspaceTree& tree, Node project);
// True when a project of the workspace has this label (exact bytes).
bool labelInUse(const WorkspaceTree& tree, const std::string& label);
// The file row of `project` (at any depth) whose path equals `path`
// without regard to case; null.
Node findFileNode(const WorkspaceTree& tree, Node project, const std::string& path);
// The direct child folder of `parent` named `name` (no regard to case).
Node findChildFolder(const WorkspaceTree& tree, Node parent, const std::string& name);

struct AddedFiles
{
    std::vector<Node> added;
    std::vector<std::string> duplicates;
};
// Adds each path not yet in the project under `target`, reporting missing
// files; the project file is not written here.
AddedFiles addFiles(ProjectFiles& files, WorkspaceTree& tree, Node project, Node target,
                    const std::vector<std::string>& paths);

enum class RenameResult { Renamed, Unchanged, Taken };
// The first folder among `folder` and its siblings, in row order, with the
// new name decides: none renames, the folder itself changes nothing,
// another folder refuses. An empty name changes nothing.
RenameResult renameFolder(WorkspaceTree& tree, Node folder, const std::string& name);

// A file a receive brought: its name on the CNC (the part after the last
// "/" or "\" names the local file in the receive's folder) and the index of
// its species in the CNC definition (-1: none).
struct ReceivedFile
{
    std::string cncName;
    int species = -1;
};
// What placing received files changed: the rows added, in order, and the
// rows that stood for a file of the same name elsewhere and now stand for
// the received one.
struct PlacedFiles
{
    struct Replaced
    {
        Node row;
        std::string oldPath;
        std::string newPath;
    };
    std::vector<Node> added;
    std::vector<Replaced> replaced;
};
// Adds received files to the project: each in the project's top folder of
// its species (by the species' group name, without regard to case), or
// under the project itself when there is none; files the project holds
// already are left out. A project file of the same name in another folder
// would go to the CNC under the same name: its row takes the received
// file's path instead of a second row being added. The project file is not
// written here.
PlacedFiles placeReceivedFiles(ProjectFiles& files, WorkspaceTree& tree, Node project,
                               const cncsys::CncSysConfig& def,
                               const std::vector<ReceivedFile>& received,
                               const std::string& directory);

enum class NewFileResult { Created, InProject, Failed };
// Makes `path` a new file for `project`, a copy of the template. A file the
// project holds already is never replaced (InProject: it is a program of the
// project, not a place for a template). Another file at `path`, which the
// user agreed to replace, is replaced only by a whole copy: the copy is
// written beside it and renamed over it, so that a failed copy leaves it as
// it was, and a link there is replaced, never written through. Failed when
// the template cannot be read, is `path` itself, or the copy cannot be
// written. The row is not added here.
NewFileResult newFileFromTemplate(const WorkspaceTree& tree, Node project,
                                  const std::string& templatePath, const std::string& path);

// Frees the records of `node`'s subtree and removes its rows.
void removeRows(WorkspaceTree& tree, Node node);

// Removes the rows in row order: files and folders, projects from the
// workspace; the root and rows without records stay. Each project that
// lost rows is written once, unless it was removed itself. The projects
// written are returned with the result of their writes.
struct SavedProject
{
    Node project;
    bool written;
};
std::vector<SavedProject> removeItems(WorkspaceDocument& doc, WorkspaceTree& tree,
                                      std::vector<Node> rows);

// Brings the size and date columns of file rows up to date with the disk,
// in expanded branches only; a file gone shows `unknown` once. The number
// of rows that changed.
int refreshFileRows(WorkspaceTree& tree, const std::string& unknown);

} // namespace workspace
