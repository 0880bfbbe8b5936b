#include "dialogs/dialog_parts.h"

#include "string_ids.h"

#include "message_box.h"
#include "string_table.h"
#include "text_format.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

namespace lanvoy {

QDialogButtonBox* makeButtons(QDialog* dialog, bool withCancel)
{
    return ui::makeButtons(dialog, ui::res(ids::kOk),
                           withCancel ? ui::res(ids::kCancel) : QString());
}

QHBoxLayout* makeStartRow(QDialog* dialog, QCheckBox* box, const QString& startText)
{
    auto* start = new QPushButton(startText, dialog);
    start->setObjectName(QStringLiteral("startButton"));
    start->setDefault(true);
    auto* cancel = new QPushButton(ui::res(ids::kCancel), dialog);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    QObject::connect(start, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    auto* row = new QHBoxLayout;
    row->addWidget(box);
    row->addStretch(1);
    row->addWidget(start);
    row->addWidget(cancel);
    return row;
}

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
    if ((!unchanged.isNull() && label == unchanged) || !inUse || !inUse(label))
        return false;
    ui::showMessage(dialog, ui::formatText(ui::res(ids::kLabelInUse), {label}));
    focusSelected(edit);
    return true;
}

} // namespace lanvoy
