/*
 * Stands in for the window's tree so tests can build rows and compare them as text. Each Node is a
 * Row pointer turned back by row(). A Row owns its children through unique_ptr in a list, so
 * destroying a row destroys the Row objects below it, while the NodeData it points to is only
 * held. Column texts are kept in a map by column number. RecordedMessages keeps each show and ask
 * in call order and answers every ask with its answer field.
 */
#pragma once

// A WorkspaceTree in memory, and a MessageSink that records.

#include "workspace_tree.h"

#include <list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace workspace {

class MemoryTree : public WorkspaceTree {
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
    struct Row {
        Row* parent = nullptr;
        std::map<int, std::string> texts;
        int image = 0;
        // Held, not owned: destroying the Row leaves the record alive, which is why the tests free
        // records with FreeNodeData before rows go.
        NodeData* data = nullptr;
        std::list<std::unique_ptr<Row>> children;
    };
    static Row* row(Node n) { return static_cast<Row*>(n); }
    Node insert(Node parent, const std::string& text, int image, NodeData* data, bool first);

    std::unique_ptr<Row> m_root;
};

class RecordedMessages : public MessageSink {
public:
    void show(int id, const std::string& insert) override { shown.emplace_back(id, insert); }
    bool ask(int id, int, const std::string& insert) override
    {
        asked.emplace_back(id, insert);
        return answer;
    }
    void showMissingFiles(const std::vector<std::string>& paths) override { listed = paths; }

    std::vector<std::pair<int, std::string>> shown;
    std::vector<std::pair<int, std::string>> asked;
    std::vector<std::string> listed;
    bool answer = false;
};

} // namespace workspace
