#pragma once

// The workspace: the ordered list of project files shown at once, kept in
// section [WorkSpace] of RUZEZ.ini, and the operations that load, add,
// reload and remove projects in the tree.

#include "project_file.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace workspace {

class WorkspaceDocument : public ProjectFiles
{
public:
    WorkspaceDocument(const cncsys::CncSysConfigTable& definitions, MessageSink& messages,
                      std::string settingsPath)
        : ProjectFiles(definitions, messages), iniPath(std::move(settingsPath)),
          m_messages(messages)
    {
    }

    // Reads ProjectCount and Project1..N (empty values included); the count.
    int ReadWorkspace();
    // Writes ProjectCount and Project1..N; keys above N stay in the file.
    void WriteWorkspace();
    // The entry with the same full path, compared without regard to case; -1.
    int FindProject(const std::string& path) const;
    bool RemoveProjectPath(const std::string& path);
    int AddProjectPath(const std::string& path);

    // Loads every listed project; drops the ones that no longer load and
    // rewrites projects whose files vanished.
    void LoadAtStartUp(WorkspaceTree& tree);
    // The same in steps, so that a window can paint in between: begin, then
    // rows for at most `most` items of the projects per call until it
    // answers false, then finish.
    void BeginStartUpLoad();
    bool LoadNextAtStartUp(WorkspaceTree& tree, std::size_t most = SIZE_MAX);
    // True while a project is half made.
    bool StartUpLoadInProject() const { return m_loading.has_value(); }
    void FinishStartUpLoad(WorkspaceTree& tree);
    // Adds a created or imported project, or offers to reload it when it is
    // listed already. The project node shown, or null.
    WorkspaceTree::Node AddProject(WorkspaceTree& tree, const std::string& path);
    WorkspaceTree::Node Reload(WorkspaceTree& tree, int index);
    void RemoveProject(WorkspaceTree& tree, WorkspaceTree::Node project);

    std::vector<std::string> projectPaths;
    const std::string iniPath;

private:
    MessageSink& m_messages;
    std::size_t m_loadIndex = 0;
    std::optional<ProjectItems> m_loading;
    bool m_loadChanged = false;
};

} // namespace workspace
