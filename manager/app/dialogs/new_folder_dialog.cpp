/*
 * Asks for a folder name in an edit capped at kFolderNameMaxLength characters. accept() refuses an
 * empty name and leaves the dialog open; otherwise it copies the text into m_name, so name() stays
 * empty after a cancel.
 */
#include "dialogs/new_folder_dialog.h"

#include "dialogs/dialog_parts.h"
#include "string_ids.h"

#include "message_box.h"
#include "string_table.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QShowEvent>
#include <QVBoxLayout>

namespace lanvoy {

NewFolderDialog::NewFolderDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(ui::res(ids::kNewFolderTitle));

    auto* text = new QLabel(ui::res(ids::kNewFolderText), this);
    text->setWordWrap(true);
    m_nameEdit = new QLineEdit(this);
    m_nameEdit->setObjectName(QStringLiteral("nameEdit"));
    // Counts UTF-16 units, so each Chinese character in the tests counts one, the same as a
    // letter.
    m_nameEdit->setMaxLength(kFolderNameMaxLength);
    text->setBuddy(m_nameEdit);

    auto* column = new QVBoxLayout(this);
    column->addWidget(text);
    column->addWidget(m_nameEdit);
    // Half a line of space between the edit and the buttons.
    column->addSpacing(fontMetrics().height() / 2);
    column->addWidget(makeButtons(this, true));

    setMinimumWidth(widthForChars(this, 44));
}

void NewFolderDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous())
        m_nameEdit->setFocus(Qt::OtherFocusReason);
}

void NewFolderDialog::accept()
{
    const QString name = m_nameEdit->text();
    // Only an empty string is refused; a name of blanks passes. QDialog::accept is not reached, so
    // result() keeps its earlier value.
    if (name.isEmpty()) {
        ui::showMessage(this, ui::res(ids::kEnterFolderName));
        m_nameEdit->setFocus(Qt::OtherFocusReason);
        return;
    }
    // Stored before QDialog::accept, so name() already holds it when exec() returns.
    m_name = name;
    QDialog::accept();
}

} // namespace lanvoy
