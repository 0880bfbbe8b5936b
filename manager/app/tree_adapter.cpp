/*
 * Implements the workspace model's tree on a QTreeWidget. Each Node is a QTreeWidgetItem, and the
 * row's NodeData pointer is stored as an integer under Qt::UserRole in column 0. make builds rows,
 * and insertFirst or insertLast places them. While a batch is open, rows added straight under the
 * root wait in m_pending until endBatch attaches them together, or until discardPending frees them
 * with their records. nextSibling caches the position it last returned, and remove resets that
 * cache.
 */
#include "tree_adapter.h"

#include "project_file.h"

namespace lanvoy {
namespace {

constexpr int kDataRole = Qt::UserRole;

} // namespace

TreeAdapter::TreeAdapter(report::ReportTree& tree, QTreeWidgetItem* root, ImageSource images)
    : m_tree(tree), m_root(root), m_images(std::move(images))
{
}

QTreeWidgetItem* TreeAdapter::make(const std::string& text, int image, workspace::NodeData* data)
{
    auto* row = new QTreeWidgetItem;
    row->setText(0, QString::fromStdString(text));
    row->setIcon(0, m_images(image));
    // The item holds only the pointer's value, not the record. Records are freed through
    // ProjectFiles::FreeNodeData, as discardPending shows.
    row->setData(0, kDataRole, QVariant::fromValue(reinterpret_cast<quintptr>(data)));
    row->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    return row;
}

TreeAdapter::Node TreeAdapter::insertFirst(Node parent, const std::string& text, int image,
                                           workspace::NodeData* data)
{
    QTreeWidgetItem* row = make(text, image, data);
    item(parent)->insertChild(0, row);
    return row;
}

TreeAdapter::Node TreeAdapter::insertLast(Node parent, const std::string& text, int image,
                                          workspace::NodeData* data)
{
    QTreeWidgetItem* row = make(text, image, data);
    // Only direct children of the root are held back. Deeper rows attach to their pending parent
    // at once and travel with it.
    if (m_batch && parent == m_root)
        m_pending.append(row);
    else
        item(parent)->addChild(row);
    return row;
}

void TreeAdapter::setText(Node node, int column, const std::string& text)
{
    item(node)->setText(column, QString::fromStdString(text));
}

std::string TreeAdapter::text(Node node, int column) const
{
    return (item(node)->text(column)).toStdString();
}

void TreeAdapter::setData(Node node, workspace::NodeData* data)
{
    item(node)->setData(0, kDataRole, QVariant::fromValue(reinterpret_cast<quintptr>(data)));
}

workspace::NodeData* TreeAdapter::data(Node node) const
{
    return reinterpret_cast<workspace::NodeData*>(item(node)->data(0, kDataRole).value<quintptr>());
}

TreeAdapter::Node TreeAdapter::firstChild(Node node) const
{
    return item(node)->childCount() ? item(node)->child(0) : nullptr;
}

TreeAdapter::Node TreeAdapter::nextSibling(Node node) const
{
    QTreeWidgetItem* row = item(node);
    QTreeWidgetItem* up = row->parent();
    if (!up)
        return nullptr; // the root is the only top-level row
    // Walks go sibling after sibling; remembering the last position keeps a
    // walk over a folder of many files linear.
    int at = -1;
    // The cached index is used only while it still names this row under the same parent. An
    // insertion or removal that shifts positions falls back to indexOfChild.
    if (m_walkParent == up && m_walkIndex < up->childCount() && up->child(m_walkIndex) == row)
        at = m_walkIndex;
    else
        at = up->indexOfChild(row);
    if (at + 1 >= up->childCount())
        return nullptr;
    m_walkParent = up;
    m_walkIndex = at + 1;
    return up->child(at + 1);
}

TreeAdapter::Node TreeAdapter::parent(Node node) const
{
    return item(node)->parent();
}

int TreeAdapter::childCount(Node node) const
{
    return item(node)->childCount();
}

void TreeAdapter::remove(Node node)
{
    // Clearing the cache stops a later walk from trusting a position the deletion shifted.
    // Dropping the row from m_pending keeps endBatch from adding a deleted item.
    m_walkParent = nullptr;
    m_pending.removeOne(item(node));
    delete item(node);
}

void TreeAdapter::endBatch()
{
    m_batch = false;
    // std::exchange hands over the rows and leaves m_pending empty for the next batch.
    m_root->addChildren(std::exchange(m_pending, {}));
}

void TreeAdapter::discardPending()
{
    m_batch = false;
    for (QTreeWidgetItem* row : std::exchange(m_pending, {})) {
        workspace::ProjectFiles::FreeNodeData(*this, row);
        delete row;
    }
}

bool TreeAdapter::isExpanded(Node node) const
{
    return item(node)->isExpanded();
}

void TreeAdapter::expand(Node node)
{
    item(node)->setExpanded(true);
}

void TreeAdapter::select(Node node)
{
    m_tree.selectRow(item(node), false);
}

void TreeAdapter::focus()
{
    m_tree.setFocus();
}

} // namespace lanvoy
