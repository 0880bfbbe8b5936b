#pragma once

// The workspace model's tree on the report tree: rows are tree items, a
// row's record pointer rides in the item's data.

#include "report_tree.h"
#include "workspace_tree.h"

#include <QIcon>
#include <functional>

namespace lanvoy {

class TreeAdapter : public workspace::WorkspaceTree
{
public:
    using ImageSource = std::function<QIcon(int image)>;

    TreeAdapter(report::ReportTree& tree, QTreeWidgetItem* root, ImageSource images);

    static QTreeWidgetItem* item(Node node) { return static_cast<QTreeWidgetItem*>(node); }

    Node root() override { return m_root; }
    Node insertFirst(Node parent, const std::string& text, int image,
                     workspace::NodeData* data) override;
    Node insertLast(Node parent, const std::string& text, int image,
                    workspace::NodeData* data) override;
    void setText(Node node, int column, const std::string& text) override;
    std::string text(Node node, int column) const override;
    void setData(Node node, workspace::NodeData* data) override;
    workspace::NodeData* data(Node node) const override;
    Node firstChild(Node node) const override;
    Node nextSibling(Node node) const override;
    Node parent(Node node) const override;
    int childCount(Node node) const override;
    void remove(Node node) override;

    // Between these, projects made under the root are built apart from the
    // tree and join it at the end in one step, so that the view is not told
    // of each of their rows.
    void beginBatch() { m_batch = true; }
    void endBatch();
    // Frees the rows of a batch that never joined the tree, records and all.
    void discardPending();

    bool isExpanded(Node node) const override;
    void expand(Node node) override;
    void select(Node node) override;
    void focus() override;

private:
    QTreeWidgetItem* make(const std::string& text, int image, workspace::NodeData* data);

    report::ReportTree& m_tree;
    QTreeWidgetItem* m_root;
    ImageSource m_images;
    bool m_batch = false;
    QList<QTreeWidgetItem*> m_pending;
    mutable QTreeWidgetItem* m_walkParent = nullptr;
    mutable int m_walkIndex = 0;
};

} // namespace lanvoy
