#pragma once

// The project file (.ncp): a 48-byte header ("NCPJ", version, item-list
// offset, CNC type, label) and a nested list of folders and files; loading
// it into the workspace tree, writing it back, and making a new one.

#include "workspace_tree.h"

#include "cnc_sys_config.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace workspace {

constexpr std::uint32_t kProjectVersion = 0x00010000;
constexpr std::size_t kHeaderSize = 48;
constexpr std::size_t kLongestLabel = 15;
constexpr std::size_t kNameCapacity = 260;

// A project file as read, before it becomes rows: its items in file order,
// each naming the folder item it belongs to (-1: the project itself).
struct ProjectItems
{
    struct Item
    {
        int parent;
        NodeKind kind;
        std::string name; // folder name or stored file path
        std::int32_t value;
    };
    std::int32_t cncType = 0;
    std::string label;
    std::string text;      // "label (model)"
    std::string path;      // as given
    std::string directory; // ProjectDirectory of the path
    std::vector<Item> items;
    // Items of a kind this program does not know: read past, not kept.
    std::size_t unknownItems = 0;

    // Building the rows: the project's node, the rows made so far by item,
    // the next item, and the files left out because they are gone.
    WorkspaceTree::Node node = nullptr;
    std::vector<WorkspaceTree::Node> rows;
    std::size_t next = 0;
    bool filesDropped = false;
    std::size_t filesGone = 0;
};

// The project-file side of the workspace document.
class ProjectFiles
{
public:
    ProjectFiles(const cncsys::CncSysConfigTable& definitions, MessageSink& messages)
        : m_defs(definitions), m_messages(messages)
    {
    }

    // The new project node under `parent`, or null after a message.
    WorkspaceTree::Node LoadProject(WorkspaceTree& tree, WorkspaceTree::Node parent,
                                    const std::string& path);
    // LoadProject in parts, so that a large project can become rows a few
    // at a time: the file read and checked (a message when it is not
    // right), the project node made, then rows for at most `most` items per
    // call until it answers true.
    std::optional<ProjectItems> ReadProjectFile(const std::string& path);
    WorkspaceTree::Node BeginRows(WorkspaceTree& tree, WorkspaceTree::Node parent,
                                  ProjectItems& project);
    bool BuildRows(WorkspaceTree& tree, ProjectItems& project, std::size_t most);
    // Rewrites the project file: beside it first, then renamed over it, so
    // a failure never leaves a half-written project.
    bool SaveProject(WorkspaceTree& tree, WorkspaceTree::Node project);
    // A new label or CNC model for a project: its record and its row text
    // "label (model)"; the project file is not written here.
    void SetProjectIdentity(WorkspaceTree& tree, WorkspaceTree::Node project,
                            const std::string& label, std::int32_t cncType);
    bool CreateProjectFile(const std::string& label, const std::string& path, int cncType);

    WorkspaceTree::Node AddFileNode(WorkspaceTree& tree, WorkspaceTree::Node parent,
                                    const std::string& fullPath, bool report);
    WorkspaceTree::Node AddFolderNode(WorkspaceTree& tree, WorkspaceTree::Node parent,
                                      const std::string& name, std::int32_t value);
    static void FreeNodeData(WorkspaceTree& tree, WorkspaceTree::Node node);

    // Asked every few thousand items while ReadProjectFile reads the item
    // list; when it answers true the reading ends: ReadProjectFile answers
    // nothing without a message, and `stopped` is set.
    std::function<bool()> stopAsked;
    bool stopped = false;

    // Set by a load that left out files that no longer exist.
    bool filesDropped = false;
    // Files reported missing by AddFileNode with its report flag.
    std::vector<std::string> missingFiles;

private:
    bool ReadTreeItems(std::FILE* f, ProjectItems& out, int parent, int depth);
    bool writeChildren(std::FILE* f, const std::string& directory, WorkspaceTree& tree,
                       WorkspaceTree::Node node);

    const cncsys::CncSysConfigTable& m_defs;
    MessageSink& m_messages;
};

// The directory of the project file's full path, with a trailing "/".
std::string ProjectDirectory(const std::string& projectPath);
// The form a file's path is stored in: relative when it lies in the project
// directory (byte for byte), else the full path.
std::string MakeStoredPath(const std::string& directory, const std::string& fullPath);

// Names: a one-byte length (0..254) or 0xFF and a 16-bit length, then bytes.
// ReadName keeps at most capacity - 1 bytes and skips the rest; nothing on
// a short read.
std::optional<std::string> ReadName(std::FILE* f, std::size_t capacity = kNameCapacity);
bool WriteName(std::FILE* f, const std::string& text);

// "%8u 字节", "%8u 字节 (%0.2f KB)" or "%8u 字节 (%0.2f MB)" by size; the
// program sets the texts of its language (the same two conversions).
std::string FormatFileSize(std::uint32_t size);
void setFileSizeFormats(std::string bytes, std::string kilobytes, std::string megabytes);
// "2026-12-12  21:16:10" in local time; empty when unknown.
std::string FormatFileTime(std::uint64_t fileTime);
// The file time of a file on disk, or 0.
std::uint64_t fileTimeOf(const std::string& path);

// A file's last-write time (file time) and the low 32 bits of its size
// (0 for what is not a regular file), from one look; nothing when missing.
struct FileLook
{
    std::uint64_t lastWrite = 0;
    std::uint32_t size = 0;
};
std::optional<FileLook> lookUpFile(const std::string& path);

} // namespace workspace
