/*
 * Shared refusals for a label field: each returns true after telling the user and focusing the
 * field, so the dialog's accept() can return and stay open.
 */
#include "dialogs/dialog_parts.h"

#include "string_ids.h"

#include "message_box.h"
#include "string_table.h"
#include "text_format.h"

#include <QLineEdit>

namespace lanvoy {

bool refuseEmptyLabel(QWidget* dialog, QLineEdit* edit)
{
    if (!edit->text().isEmpty())
        return false;
    ui::showMessage(dialog, ui::res(ids::kEnterLabel));
    edit->setFocus(Qt::OtherFocusReason);
    return true;
}

bool refuseUsedLabel(QWidget* dialog, QLineEdit* edit, const LabelInUse& inUse,
                     const QString& unchanged)
{
    const QString label = edit->text();
    // Not refused when the label equals a non-null `unchanged` (a project keeping its own label)
    // or when there is no callback to ask.
    if ((!unchanged.isNull() && label == unchanged) || !inUse || !inUse(label))
        return false;
    ui::showMessage(dialog, ui::formatText(ui::res(ids::kLabelInUse), {label}));
    focusSelected(edit);
    return true;
}

} // namespace lanvoy
