#pragma once

// Pieces the project dialogs share: the OK/Cancel row in Lanvoy's texts,
// the start row and the label checks. The CNC type list, the
// focus-and-select and the width in characters are the suite's
// (cnc_type_list.h, dialog_layout.h).

#include "cnc_type_list.h"
#include "dialog_layout.h"
#include "label_validator.h"

#include <QString>

class QCheckBox;
class QHBoxLayout;
class QDialog;
class QDialogButtonBox;
class QLineEdit;
class QWidget;

namespace lanvoy {

using ui::focusSelected;
using ui::makeTypeList;
using ui::selectedType;
using ui::widthForChars;

// "确定" ("okButton") and, when asked, "取消" ("cancelButton"), wired to the
// dialog's accept() and reject().
QDialogButtonBox* makeButtons(QDialog* dialog, bool withCancel);

// The row under a file-choice tree: the dialog's check box on the left, a
// start button ("startButton", default, accept()) with the given text and
// "取消" ("cancelButton", reject()) on the right.
QHBoxLayout* makeStartRow(QDialog* dialog, QCheckBox* box, const QString& startText);

// The label checks of the project dialogs. Each shows its message and puts
// the focus on the label when it refuses: an empty label; a label that a
// project of the workspace has (one equal to `unchanged` is not asked about).
bool refuseEmptyLabel(QWidget* dialog, QLineEdit* edit);
bool refuseUsedLabel(QWidget* dialog, QLineEdit* edit, const LabelInUse& inUse,
                     const QString& unchanged = {});

} // namespace lanvoy
