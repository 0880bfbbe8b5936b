/*
 * Asks for a new label for an imported project whose label clashes. The edit starts with that
 * label. accept() refuses an empty label and every label the check reports as in use, with no
 * exemption for the starting one. m_label changes only on an accepted OK, so Escape leaves label()
 * at the constructor's value.
 */
#include "dialogs/rename_project_dialog.h"

#include "dialogs/dialog_parts.h"
#include "string_ids.h"

#include "message_box.h"
#include "string_table.h"
#include "text_format.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QShowEvent>
#include <QVBoxLayout>

namespace lanvoy {

RenameProjectDialog::RenameProjectDialog(const QString& label, LabelInUse labelInUse,
                                         QWidget* parent)
    : QDialog(parent), m_labelInUse(std::move(labelInUse)), m_label(label)
{
    setWindowTitle(ui::res(ids::kRenameTitle));

    auto* text = new QLabel(ui::res(ids::kRenameText), this);
    text->setWordWrap(true);
    m_labelEdit = makeLabelEdit(this);
    m_labelEdit->setText(label);
    text->setBuddy(m_labelEdit);

    auto* column = new QVBoxLayout(this);
    column->addWidget(text);
    column->addWidget(m_labelEdit);
    column->addSpacing(fontMetrics().height() / 2);
    // The tests find no Cancel button here; Escape still rejects.
    column->addWidget(makeButtons(this, false));

    setMinimumWidth(widthForChars(this, 44));
}

void RenameProjectDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous())
        focusSelected(m_labelEdit);
}

void RenameProjectDialog::accept()
{
    // No unchanged label is passed, so every non-empty label is put to m_labelInUse, the starting
    // "Dup" included in the tests.
    if (refuseEmptyLabel(this, m_labelEdit) || refuseUsedLabel(this, m_labelEdit, m_labelInUse))
        return;
    m_label = m_labelEdit->text();
    QDialog::accept();
}

} // namespace lanvoy
