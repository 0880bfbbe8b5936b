/*
 * Builds the OK/Cancel box and the start row for Lanvoy's dialogs from the language module's
 * texts, handing the box to the suite's ui::makeButtons and laying out the start row here.
 */
#include "dialog_buttons.h"

#include "string_ids.h"

#include "string_table.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QPushButton>

namespace lanvoy {

QDialogButtonBox* makeButtons(QDialog* dialog, bool withCancel)
{
    // Without a Cancel button, an empty text is passed in its place.
    return ui::makeButtons(dialog, ui::res(ids::kOk),
                           withCancel ? ui::res(ids::kCancel) : QString());
}

QHBoxLayout* makeStartRow(QDialog* dialog, QCheckBox* box, const QString& startText)
{
    auto* start = new QPushButton(startText, dialog);
    start->setObjectName(QStringLiteral("startButton"));
    // As the default button, the start button is what Enter presses.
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

} // namespace lanvoy
