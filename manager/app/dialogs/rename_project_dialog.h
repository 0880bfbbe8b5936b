#pragma once

// "重命名工程": opened when an imported project has the label of a project
// already in the workspace. Every project's label counts as in use, the
// imported one's too, so OK only takes a label that differs from all of
// them. Escape closes it and label() stays the label passed in.

#include "dialogs/label_validator.h"

#include <QDialog>

class QLineEdit;

namespace lanvoy {

class RenameProjectDialog : public QDialog
{
    Q_OBJECT
public:
    RenameProjectDialog(const QString& label, LabelInUse labelInUse, QWidget* parent = nullptr);

    // The label OK took; the label passed in until then.
    QString label() const { return m_label; }

    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    LabelInUse m_labelInUse;
    QLineEdit* m_labelEdit = nullptr;
    QString m_label;
};

} // namespace lanvoy
