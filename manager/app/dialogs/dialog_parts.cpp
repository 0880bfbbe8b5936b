#include "dialogs/dialog_parts.h"

#include "string_ids.h"

#include "cnc_sys_config.h"
#include "message_box.h"
#include "string_table.h"
#include "text_format.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

namespace lanvoy {

QDialogButtonBox* makeButtons(QDialog* dialog, bool withCancel)
{
    auto* box = new QDialogButtonBox(dialog);
    QPushButton* ok = box->addButton(ui::res(ids::kOk), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("okButton"));
    ok->setDefault(true);
    if (withCancel) {
        QPushButton* cancel = box->addButton(ui::res(ids::kCancel), QDialogButtonBox::RejectRole);
        cancel->setObjectName(QStringLiteral("cancelButton"));
    }
    QObject::connect(box, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return box;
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

QComboBox* makeTypeList(QWidget* parent, const cncsys::CncSysConfigTable& table)
{
    auto* list = new QComboBox(parent);
    list->setObjectName(QStringLiteral("typeList"));
    list->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    for (const cncsys::CncSysConfig& def : table.systems())
        list->addItem(QString::fromStdString(def.name), def.type);
    return list;
}

int selectedType(const QComboBox* list, int fallback)
{
    const QVariant data = list->currentData();
    return data.isValid() ? data.toInt() : fallback;
}

void focusSelected(QLineEdit* edit)
{
    edit->setFocus(Qt::OtherFocusReason);
    edit->selectAll();
}

int widthForChars(const QWidget* widget, int chars)
{
    return QFontMetrics(widget->font()).averageCharWidth() * chars;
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
