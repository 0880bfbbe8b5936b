/*
 * Asks for a line number and hands back the raw figure, leaving every range check to the caller.
 * ask builds the dialog on the stack, runs it through the prompter rather than calling exec
 * directly, and reads lineNumber only after OK.
 */
#include "dialogs/go_to_line_dialog.h"

#include "string_ids.h"

#include "dialog_layout.h"
#include "prompter.h"
#include "string_table.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QRegularExpression>
#include <QRegularExpressionValidator>

#include <limits>

namespace sorlet {

GoToLineDialog::GoToLineDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(ui::res(ids::kGoToTitle));

    m_number = new QLineEdit(QStringLiteral("1"), this);
    m_number->setObjectName(QStringLiteral("lineNumber"));
    // Only digits, at most 20 of them; 20 digits can exceed the 64-bit maximum
    // (18446744073709551615), which lineNumber turns into the largest value.
    m_number->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[0-9]{0,20}")), m_number));

    auto* form = new QFormLayout(this);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->addRow(ui::res(ids::kGoToLine), m_number);
    form->addRow(ui::makeButtons(this, ui::res(ids::kOk), ui::res(ids::kCancel)));

    setMinimumWidth(ui::widthForChars(this, 36));
}

unsigned long long GoToLineDialog::lineNumber() const
{
    const QString text = m_number->text();
    if (text.isEmpty())
        return 0;
    bool ok = false;
    const unsigned long long number = text.toULongLong(&ok);
    // With only digits allowed, conversion fails only on overflow; for example,
    // "99999999999999999999" gives the largest value.
    return ok ? number : std::numeric_limits<unsigned long long>::max();
}

std::optional<unsigned long long> GoToLineDialog::ask(QWidget* parent)
{
    GoToLineDialog dialog(parent);
    // Any result other than Accepted, such as Cancel, yields nullopt.
    if (ui::prompter().exec(dialog) != QDialog::Accepted)
        return std::nullopt;
    return dialog.lineNumber();
}

void GoToLineDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    ui::focusSelected(m_number);
}

} // namespace sorlet
