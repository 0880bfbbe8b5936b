#pragma once

// A WorkspaceTree in memory: the rows of projects loaded, changed and
// written without a window (lanvoy-cli, the tests, the benchmarks). Like
// every tree, it does not own the records of its rows: whoever made them
// frees them (ProjectFiles::FreeNodeData) before the tree goes.

#include "workspace_tree.h"

#include <list>
#include <map>
#include <memory>
#include <string>

namespace workspace {

class MemoryTree : public WorkspaceTree
{
public:
    MemoryTree();
    ~MemoryTree() override;

    Node root() override { return m_root.get(); }
    Node insertFirst(Node parent, const std::string& text, int image, NodeData* data) override;
    Node insertLast(Node parent, const std::string& text, int image, NodeData* data) override;
    void setText(Node node, int column, const std::string& text) override;
    std::string text(Node node, int column) const override;
    void setData(Node node, NodeData* data) override;
    NodeData* data(Node node) const override;
    Node firstChild(Node node) const override;
    Node nextSibling(Node node) const override;
    Node parent(Node node) const override;
    int childCount(Node node) const override;
    void remove(Node node) override;

    int image(Node node) const;
    // "text[children]" of the subtree, for comparing whole trees.
    std::string describe(Node node) const;

private:
    struct Row
    {
        Row* parent = nullptr;
        std::map<int, std::string> texts;
        int image = 0;
        NodeData* data = nullptr;
        std::list<std::unique_ptr<Row>> children;
        // Where the row stands among its parent's children (not the root).
        std::list<std::unique_ptr<Row>>::iterator self;
    };
    static Row* row(Node n) { return static_cast<Row*>(n); }
    Node insert(Node parent, const std::string& text, int image, NodeData* data, bool first);

    std::unique_ptr<Row> m_root;
};

} // namespace workspace
