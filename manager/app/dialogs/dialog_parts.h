#pragma once

// Pieces the project dialogs share: Lanvoy's button rows
// (dialog_buttons.h) and the label checks. The CNC type list is the
// suite's (cnc_type_list.h).

#include "cnc_type_list.h"
#include "dialog_buttons.h"
#include "label_validator.h"

#include <QString>

class QLineEdit;
class QWidget;

namespace lanvoy {

using ui::makeTypeList;
using ui::selectedType;

// The label checks of the project dialogs. Each shows its message and puts
// the focus on the label when it refuses: an empty label; a label that a
// project of the workspace has (one equal to `unchanged` is not asked about).
bool refuseEmptyLabel(QWidget* dialog, QLineEdit* edit);
bool refuseUsedLabel(QWidget* dialog, QLineEdit* edit, const LabelInUse& inUse,
                     const QString& unchanged = {});

} // namespace lanvoy
