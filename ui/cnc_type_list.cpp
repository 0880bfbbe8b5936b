/*
 * Fills a combo box from the CNC definition table and reads the chosen definition's type back from
 * the selected item's data.
 */
#include "cnc_type_list.h"

#include "cnc_sys_config.h"

#include <QComboBox>
#include <QString>
#include <QVariant>

namespace ui {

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
    // An empty list has no current item and so no valid data, which yields the fallback.
    return data.isValid() ? data.toInt() : fallback;
}

} // namespace ui
