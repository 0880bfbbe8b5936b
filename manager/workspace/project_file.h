#pragma once

// The project file (.ncp): a 48-byte header ("NCPJ", version, item-list
// offset, CNC type, label) and a nested list of folders and files; loading
// it into the workspace tree, writing it back, and making a new one.

#include "workspace_tree.h"

#include "cnc_sys_config.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace workspace {

constexpr std::uint32_t kProjectVersion = 0x00010000;
constexpr std::size_t kHeaderSize = 48;
constexpr std::size_t kLongestLabel = 15;
constexpr std::size_t kNameCapacity = 260;

// The project-file side of the workspace document.
class ProjectFiles {
public:
    ProjectFiles(const cncsys::CncSysConfigTable& definitions, MessageSink& messages)
        : m_defs(definitions), m_messages(messages)
    {
    }

    // The new project node under `parent`, or null after a message.
    WorkspaceTree::Node LoadProject(WorkspaceTree& tree, WorkspaceTree::Node parent,
                                    const std::string& path);
    // Rewrites the project file: beside it first, then renamed over it, so
    // a failure never leaves a half-written project.
    bool SaveProject(WorkspaceTree& tree, WorkspaceTree::Node project);
    bool CreateProjectFile(const std::string& label, const std::string& path, int cncType);

    WorkspaceTree::Node AddFileNode(WorkspaceTree& tree, WorkspaceTree::Node parent,
                                    const std::string& fullPath, bool report);
    WorkspaceTree::Node AddFolderNode(WorkspaceTree& tree, WorkspaceTree::Node parent,
                                      const std::string& name, std::int32_t value);
    static void FreeNodeData(WorkspaceTree& tree, WorkspaceTree::Node node);

    // Set by a load that left out files that no longer exist.
    bool filesDropped = false;
    // Files reported missing by AddFileNode with its report flag.
    std::vector<std::string> missingFiles;

private:
    bool ReadTreeItems(std::FILE* f, const std::string& directory, WorkspaceTree& tree,
                       WorkspaceTree::Node parent);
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

} // namespace workspace
