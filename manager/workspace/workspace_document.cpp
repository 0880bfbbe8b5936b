/*
 * Keeps the workspace's ordered list of project paths in step with the settings file and with the
 * project rows under the tree's root. ReadWorkspace and WriteWorkspace move the list to and from
 * the [WorkSpace] section. The add, reload and remove operations change the list, the rows, or
 * both. Start-up loading must be called as begin, then steps until one answers false, then finish,
 * because m_loadIndex, m_loading and m_loadChanged carry its state between the calls.
 */
#include "workspace_document.h"

#include "paths.h"
#include "profile.h"
#include "text.h"

#include "platform/utf8_path.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace workspace {
namespace {

constexpr const char* kSection = "WorkSpace";
// Each entry read from the settings file is cut to its first 259 characters.
constexpr std::size_t kPathChars = 259;

// Turns slashes into the path separator, makes the path absolute against the current directory and
// folds "." and ".." lexically, so "a/../b.prj" and "b.prj" compare equal. Errors from
// fs::absolute are dropped into ec.
std::string fullPath(const std::string& path)
{
    std::error_code ec;
    return platform::utf8Of(
        fs::absolute(platform::pathFromUtf8(cncsys::withSlashes(path)), ec).lexically_normal());
}

void showAndFocus(WorkspaceTree& tree, WorkspaceTree::Node node)
{
    tree.expand(node);
    tree.select(node);
    tree.focus();
}

} // namespace

// Also empties missingFiles. A count of zero or less reads nothing, and at most 100000 keys are
// read. An absent ProjectN key still adds an empty entry, so ProjectCount=3 always yields three
// entries.
int WorkspaceDocument::ReadWorkspace()
{
    missingFiles.clear();
    projectPaths.clear();
    const cncsys::ProfileDocument ini = cncsys::ProfileDocument::load(iniPath);
    const std::int64_t count = ini.integer(kSection, "ProjectCount", 0);
    for (std::int64_t i = 1; i <= count && i <= 100000; ++i)
        projectPaths.push_back(
            ini.string(kSection, "Project" + std::to_string(i), "").substr(0, kPathChars));
    return static_cast<int>(projectPaths.size());
}

void WorkspaceDocument::WriteWorkspace()
{
    // The file is loaded before it is set, so other sections and keys survive the save.
    cncsys::ProfileDocument ini = cncsys::ProfileDocument::load(iniPath);
    ini.set(kSection, "ProjectCount", std::to_string(projectPaths.size()));
    for (std::size_t i = 0; i < projectPaths.size(); ++i)
        ini.set(kSection, "Project" + std::to_string(i + 1), projectPaths[i]);
    ini.save(iniPath);
}

int WorkspaceDocument::FindProject(const std::string& path) const
{
    // Both sides are normalized on every call, so a relative and an absolute spelling of one file
    // match.
    const std::string wanted = fullPath(path);
    for (std::size_t i = 0; i < projectPaths.size(); ++i) {
        if (cncsys::sameText(fullPath(projectPaths[i]), wanted))
            return static_cast<int>(i);
    }
    return -1;
}

bool WorkspaceDocument::RemoveProjectPath(const std::string& path)
{
    const int i = FindProject(path);
    if (i < 0)
        return false;
    // Only the first matching entry is removed.
    projectPaths.erase(projectPaths.begin() + i);
    return true;
}

int WorkspaceDocument::AddProjectPath(const std::string& path)
{
    projectPaths.push_back(path);
    return static_cast<int>(projectPaths.size()) - 1;
}

void WorkspaceDocument::LoadAtStartUp(WorkspaceTree& tree)
{
    BeginStartUpLoad();
    while (LoadNextAtStartUp(tree)) {
    }
    FinishStartUpLoad(tree);
}

void WorkspaceDocument::BeginStartUpLoad()
{
    ReadWorkspace();
    m_loadIndex = 0;
    m_loadChanged = false;
    m_loading.reset();
}

// Returns true while work remains. A project that fails to read is erased without advancing
// m_loadIndex, so the next entry is read at the same index on the next call.
bool WorkspaceDocument::LoadNextAtStartUp(WorkspaceTree& tree, std::size_t most)
{
    if (!m_loading) {
        if (m_loadIndex >= projectPaths.size())
            return false;
        m_loading = ReadProjectFile(projectPaths[m_loadIndex]);
        if (!m_loading) {
            // Its message has been shown; the next entry moves up to this place.
            projectPaths.erase(projectPaths.begin() + static_cast<long>(m_loadIndex));
            m_loadChanged = true;
            return true;
        }
        BeginRows(tree, tree.root(), *m_loading);
    }
    // False means BuildRows has rows left for this project, so m_loading is kept for the next
    // call.
    if (!BuildRows(tree, *m_loading, most))
        return true;
    if (m_loading->filesDropped)
        SaveProject(tree, m_loading->node); // the vanished files leave the project file too
    filesDropped = m_loading->filesDropped;
    m_loading.reset();
    ++m_loadIndex;
    return true;
}

void WorkspaceDocument::FinishStartUpLoad(WorkspaceTree& tree)
{
    if (m_loadChanged)
        WriteWorkspace();
    m_loadChanged = false;
    // One missing file gets a single message, and several get the list dialog.
    if (missingFiles.size() == 1)
        m_messages.show(msg::kFileMissing, missingFiles.front());
    else if (missingFiles.size() > 1)
        m_messages.showMissingFiles(missingFiles);
    missingFiles.clear();
    tree.expand(tree.root());
    tree.focus();
}

WorkspaceTree::Node WorkspaceDocument::AddProject(WorkspaceTree& tree, const std::string& path)
{
    const int listed = FindProject(path);
    // A failed load leaves the list and the settings file untouched.
    if (listed < 0) {
        const WorkspaceTree::Node project = LoadProject(tree, tree.root(), path);
        if (!project)
            return nullptr;
        AddProjectPath(path);
        WriteWorkspace();
        showAndFocus(tree, project);
        return project;
    }
    if (!m_messages.ask(msg::kReloadQuestion, msg::kReloadCaption, path)) {
        tree.focus();
        return nullptr;
    }
    return Reload(tree, listed);
}

WorkspaceTree::Node WorkspaceDocument::Reload(WorkspaceTree& tree, int index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= projectPaths.size())
        return nullptr;
    const std::string& path = projectPaths[static_cast<std::size_t>(index)];
    // Matches the row by comparing its stored projectPath text, ignoring case, without normalizing
    // either path. When no row matches, the project is only loaded.
    for (WorkspaceTree::Node n = tree.firstChild(tree.root()); n; n = tree.nextSibling(n)) {
        const auto* data = dynamic_cast<const ProjectNodeData*>(tree.data(n));
        if (data && cncsys::sameText(data->projectPath, path)) {
            FreeNodeData(tree, n);
            tree.remove(n);
            break;
        }
    }
    const WorkspaceTree::Node project = LoadProject(tree, tree.root(), path);
    if (project)
        showAndFocus(tree, project);
    return project;
}

void WorkspaceDocument::RemoveProject(WorkspaceTree& tree, WorkspaceTree::Node project)
{
    const auto* data = dynamic_cast<const ProjectNodeData*>(tree.data(project));
    if (!data)
        return;
    RemoveProjectPath(data->projectPath);
    // The record is freed before remove, which expects the subtree's records to be freed already.
    FreeNodeData(tree, project);
    tree.remove(project);
    WriteWorkspace();
}

} // namespace workspace
