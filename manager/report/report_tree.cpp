/*
 * A QTreeWidget that keeps branch rows ahead of leaf rows and sorts cells by optional sort keys.
 * It lists the selection in tree order and offers key presses to its receivers before handling
 * them. Renaming runs on a fixed path: editRow makes one row editable, the delegate passes the
 * typed text to finishEdit, which emits editFinished without changing the row, and closeEditor
 * takes the editable flag away again.
 */
#include "report_tree.h"

#include <QCollator>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStyledItemDelegate>

namespace report {
namespace {

// The sort key is set per column; the branch flag is kept on column 0 only.
constexpr int kSortKeyRole = Qt::UserRole + 64;
constexpr int kBranchRole = Qt::UserRole + 65;

// A flagged row counts as a branch even with no children, so an empty folder still sorts among the
// branches.
bool isBranch(const QTreeWidgetItem& row)
{
    return row.childCount() > 0 || row.data(0, kBranchRole).toBool();
}

int compareTexts(const QString& a, const QString& b)
{
    // Built once and then reused. In numeric mode "file2" sorts before "file10", and case is
    // ignored.
    static const QCollator collator = [] {
        QCollator c;
        c.setNumericMode(true);
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    return collator.compare(a, b);
}

} // namespace

void ReportRow::setSortKey(int column, const QVariant& key)
{
    setData(column, kSortKeyRole, key);
}

void ReportRow::setBranch(bool branch)
{
    setData(0, kBranchRole, branch);
}

bool ReportRow::operator<(const QTreeWidgetItem& other) const
{
    const QTreeWidget* tree = treeWidget();
    const int column = tree ? tree->sortColumn() : 0;
    const bool branch = isBranch(*this);
    // Branches come first in either order. In a descending sort Qt asks leaf < branch; here that
    // returns true, so the branch still sorts ahead.
    if (branch != isBranch(other)) {
        // Qt asks "other < this" for a descending sort.
        const bool ascending = !tree || tree->header()->sortIndicatorOrder() == Qt::AscendingOrder;
        return ascending == branch;
    }
    const QVariant mine = data(column, kSortKeyRole);
    const QVariant theirs = other.data(column, kSortKeyRole);
    if (mine.isValid() != theirs.isValid())
        return !mine.isValid(); // nothing known sorts first
    // Rows with no key on either side compare by their shown text; string keys use the collator,
    // and any other key compares as a 64-bit integer.
    if (!mine.isValid() || mine.typeId() == QMetaType::QString)
        return compareTexts(mine.isValid() ? mine.toString() : text(column),
                            theirs.isValid() ? theirs.toString() : other.text(column)) < 0;
    return mine.toLongLong() < theirs.toLongLong();
}

// Hands the edited text to the tree's receivers instead of writing it into
// the row: the view decides whether the new name is taken.
class EditDelegate : public QStyledItemDelegate {
public:
    explicit EditDelegate(ReportTree* tree) : QStyledItemDelegate(tree), m_tree(tree) {}

    // Nothing is written to the model: only a QLineEdit's text is reported, and the row's text
    // changes only if a receiver sets it.
    void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override
    {
        if (auto* edit = qobject_cast<QLineEdit*>(editor))
            m_tree->finishEdit(index, edit->text());
    }

private:
    ReportTree* m_tree;
};

ReportTree::ReportTree(QWidget* parent) : QTreeWidget(parent)
{
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    // With no edit triggers, editRow is the only way to start an edit.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setContextMenuPolicy(Qt::CustomContextMenu);
    // A double-click does not expand a branch; it emits rowActivated instead.
    setExpandsOnDoubleClick(false);
    header()->setStretchLastSection(false);
    header()->setSectionsMovable(true);
    setItemDelegate(new EditDelegate(this));
    connect(this, &QTreeWidget::itemDoubleClicked, this, &ReportTree::rowActivated);
}

std::vector<QTreeWidgetItem*> ReportTree::selectedRows() const
{
    std::vector<QTreeWidgetItem*> rows;
    const QList<QTreeWidgetItem*> chosen = selectedItems();
    if (chosen.isEmpty())
        return rows;
    // A single selected row needs no walk through the tree.
    if (chosen.size() == 1)
        return {chosen.front()};
    QSet<QTreeWidgetItem*> wanted(chosen.begin(), chosen.end());
    // Row order is the tree's pre-order, whether or not a branch is open.
    std::vector<QTreeWidgetItem*> stack;
    for (int i = topLevelItemCount() - 1; i >= 0; --i)
        stack.push_back(topLevelItem(i));
    // The walk is depth-first with children pushed in reverse, so the first child comes out first,
    // and it stops once every selected row is found. With top rows A (children A1, A2) and B, and
    // A2 and B selected, the result is A2 then B.
    while (!stack.empty() && static_cast<qsizetype>(rows.size()) < wanted.size()) {
        QTreeWidgetItem* item = stack.back();
        stack.pop_back();
        if (wanted.contains(item))
            rows.push_back(item);
        for (int i = item->childCount() - 1; i >= 0; --i)
            stack.push_back(item->child(i));
    }
    return rows;
}

void ReportTree::selectRow(QTreeWidgetItem* row, bool add)
{
    if (!row)
        return;
    // With `add` the row joins the selection; without it the row replaces it.
    const auto flags = add ? QItemSelectionModel::Select | QItemSelectionModel::Rows
                           : QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows;
    setCurrentItem(row, 0, flags);
    scrollToItem(row);
}

void ReportTree::editRow(QTreeWidgetItem* row)
{
    if (!row)
        return;
    selectRow(row, false);
    // Editable only while this edit runs, so that no other trigger starts one.
    row->setFlags(row->flags() | Qt::ItemIsEditable);
    editItem(row, 0);
}

void ReportTree::sortByHeaderClicks()
{
    // No column is sorted until a header is clicked.
    header()->setSortIndicator(-1, Qt::AscendingOrder);
    setSortingEnabled(true);
}

void ReportTree::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint)
{
    QTreeWidget::closeEditor(editor, hint);
    // The flag is cleared on the selected rows and on the current row, whichever one editRow
    // marked.
    for (QTreeWidgetItem* row : selectedItems())
        row->setFlags(row->flags() & ~Qt::ItemIsEditable);
    if (QTreeWidgetItem* row = currentItem())
        row->setFlags(row->flags() & ~Qt::ItemIsEditable);
}

void ReportTree::finishEdit(const QModelIndex& index, const QString& text)
{
    if (QTreeWidgetItem* row = itemFromIndex(index))
        emit editFinished(row, index.column(), text);
}

void ReportTree::keyPressEvent(QKeyEvent* event)
{
    bool handled = false;
    // While an editor is open, keys go straight to the base class. Otherwise a receiver can
    // consume a key by setting *handled to true.
    if (state() != QAbstractItemView::EditingState)
        emit keyPressed(event->key(), event->modifiers(), &handled);
    if (handled)
        event->accept();
    else
        QTreeWidget::keyPressEvent(event);
}

} // namespace report
