#pragma once

// The tree list of the workspace and the file-choice dialogs: several
// columns, a tree in column 0, several-row selection read in row order,
// in-place editing of column 0 on request only, and the notices a view
// needs (row activated, edit finished, key pressed before the tree acts).

#include <QTreeWidget>

#include <vector>

namespace report {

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
