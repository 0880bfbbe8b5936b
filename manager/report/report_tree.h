#pragma once

// The tree list of the workspace and the file-choice dialogs: several
// columns, a tree in column 0, several-row selection read in row order,
// in-place editing of column 0 on request only, and the notices a view
// needs (row activated, edit finished, key pressed before the tree acts).
// Its header's columns can be dragged to other places; sorting by a header
// click is for the trees that ask for it.

#include <QTreeWidget>

#include <vector>

namespace report {

// A row of a sortable ReportTree. A column sorts by the key set for it:
// numbers (sizes, times) in their order, texts in the natural order of the
// user's language (O2 before O10, letter case aside); a column without keys
// sorts by its text the same way. A branch (a row with rows below it, or one
// marked as a branch) stays above the rows beside it whichever way the
// column sorts.
class ReportRow : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;

    void setSortKey(int column, const QVariant& key);
    // An empty folder sorts as the folder it is.
    void setBranch(bool branch);

    bool operator<(const QTreeWidgetItem& other) const override;
};

class ReportTree : public QTreeWidget {
    Q_OBJECT
public:
    explicit ReportTree(QWidget* parent = nullptr);

    // The selected rows from top to bottom, as the tree shows them.
    std::vector<QTreeWidgetItem*> selectedRows() const;
    // Selects `row`, replacing the selection or adding to it, and makes it
    // the current row.
    void selectRow(QTreeWidgetItem* row, bool add);
    // Starts editing column 0 of `row`; the new text arrives through
    // editFinished and the row keeps its text unless the receiver sets it.
    void editRow(QTreeWidgetItem* row);
    // A click on a column's header sorts the rows by that column (ReportRow
    // keys), a second click the other way; until the first click the rows
    // keep the order they were given. Trees that show an order of their own
    // (the workspace's projects) are not made sortable.
    void sortByHeaderClicks();

signals:
    void rowActivated(QTreeWidgetItem* row, int column);
    void editFinished(QTreeWidgetItem* row, int column, const QString& text);
    // Sent before the tree handles a key; a receiver that handles the key
    // sets *handled.
    void keyPressed(int key, Qt::KeyboardModifiers modifiers, bool* handled);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;

private:
    friend class EditDelegate;
    void finishEdit(const QModelIndex& index, const QString& text);
};

} // namespace report
