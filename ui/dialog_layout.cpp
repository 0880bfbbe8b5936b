/*
 * Builds the OK/Cancel row wired to a dialog, focuses and selects a text field, and turns a
 * character count into a pixel width.
 */
#include "dialog_layout.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QLineEdit>
#include <QPushButton>

namespace ui {

QDialogButtonBox* makeButtons(QDialog* dialog, const QString& okText, const QString& cancelText)
{
    auto* box = new QDialogButtonBox(dialog);
    QPushButton* ok = box->addButton(okText, QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("okButton"));
    // As the default button, OK is pressed by Enter anywhere in the dialog.
    ok->setDefault(true);
    if (!cancelText.isEmpty()) {
        QPushButton* cancel = box->addButton(cancelText, QDialogButtonBox::RejectRole);
        cancel->setObjectName(QStringLiteral("cancelButton"));
    }
    QObject::connect(box, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return box;
}

void focusSelected(QLineEdit* edit)
{
    edit->setFocus(Qt::OtherFocusReason);
    // With everything selected after the focus, typing replaces the old text.
    edit->selectAll();
}

int widthForChars(const QWidget* widget, int chars)
{
    // For example, 64 characters at an average width of 7 pixels give 448.
    return QFontMetrics(widget->font()).averageCharWidth() * chars;
}

} // namespace ui
