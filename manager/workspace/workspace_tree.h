#pragma once

// What the project and workspace code needs of the tree that shows them:
// rows with column texts, an image and an owned data record. The GUI plugs
// in its tree list control; the tests use a tree in memory.

#include <cstdint>
#include <string>
#include <vector>

namespace workspace {

enum class NodeKind : std::uint8_t { File = 1, Folder = 2, Project = 3 };

// The record a row owns; the row's code frees it (FreeNodeData).
struct NodeData
{
    explicit NodeData(NodeKind k) : kind(k) {}
    virtual ~NodeData() = default;
    NodeKind kind;
};

struct ProjectNodeData : NodeData
{
    ProjectNodeData() : NodeData(NodeKind::Project) {}
    std::int32_t cncType = 0;
    std::string projectPath; // as it stood in the workspace list or the dialog
    // The label as the project file holds it. The row shows "label(model)",
    // and model names may hold parentheses themselves, so the label is kept
    // rather than read back from the row.
    std::string label;
};

struct FolderNodeData : NodeData
{
    FolderNodeData() : NodeData(NodeKind::Folder) {}
    std::int32_t value = 0; // read and written back unchanged
};

struct FileNodeData : NodeData
{
    FileNodeData() : NodeData(NodeKind::File) {}
    std::string fullPath;
    std::uint64_t lastWrite = 0; // file time: 100 ns units since 1601 (UTC), 0 unknown
    std::uint32_t size = 0;      // low 32 bits
};

// Image indexes of the rows.
constexpr int kImageRoot = 0;
constexpr int kImageProject = 1;
constexpr int kImageFolder = 2;

class WorkspaceTree
{
public:
    using Node = void*; // null: none

    virtual ~WorkspaceTree() = default;
    virtual Node root() = 0;
    virtual Node insertFirst(Node parent, const std::string& text, int image, NodeData* data) = 0;
    virtual Node insertLast(Node parent, const std::string& text, int image, NodeData* data) = 0;
    virtual void setText(Node node, int column, const std::string& text) = 0;
    virtual std::string text(Node node, int column) const = 0;
    virtual void setData(Node node, NodeData* data) = 0;
    virtual NodeData* data(Node node) const = 0;
    virtual Node firstChild(Node node) const = 0;
    virtual Node nextSibling(Node node) const = 0;
    virtual Node parent(Node node) const = 0;
    virtual int childCount(Node node) const = 0;
    // Removes the node with its subtree (the records must be freed first).
    virtual void remove(Node node) = 0;

    // What the workspace asks of the view around a load.
    virtual bool isExpanded(Node) const { return true; }
    virtual void expand(Node) {}
    virtual void select(Node) {}
    virtual void focus() {}
};

// Messages shown to the user, by string id with their inserts.
class MessageSink
{
public:
    virtual ~MessageSink() = default;
    virtual void show(int id, const std::string& insert = {}) = 0;
    // A Yes/No question with the question icon; true for Yes.
    virtual bool ask(int id, int captionId, const std::string& insert) = 0;
    // The dialog listing files that were deleted.
    virtual void showMissingFiles(const std::vector<std::string>& paths) = 0;
};

namespace msg {
constexpr int kOpenFailed = 15705;     // "打开工程文件 "%s" 出错!"
constexpr int kDataWrong = 15708;      // "文件数据有误"
constexpr int kVersion = 15710;        // "不支持工程文件 "%s" 的版本！"
constexpr int kNotAProject = 15712;    // "文件 "%s" 不属于工程文件类型！"
constexpr int kCncUnsupported = 15716; // "不支持工程"%s"所配置的CNC系统!"
constexpr int kFileMissing = 15728; // "获取文件"%s"的信息出错！文件可能已经删除！"
constexpr int kReloadCaption = 15726;  // "重复加载"
constexpr int kReloadQuestion = 15727; // "工程文件" %s" 已经加载，是否要重新加载？"
} // namespace msg

} // namespace workspace
