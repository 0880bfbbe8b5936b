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
    const QString label = m_labelEdit->text();
    if (label.isEmpty()) {
        ui::showMessage(this, ui::res(ids::kEnterLabel));
        m_labelEdit->setFocus(Qt::OtherFocusReason);
        return;
    }
    if (m_labelInUse && m_labelInUse(label)) {
        ui::showMessage(this, ui::formatText(ui::res(ids::kLabelInUse), {label}));
        focusSelected(m_labelEdit);
        return;
    }
    m_label = label;
    QDialog::accept();
}

} // namespace lanvoy
