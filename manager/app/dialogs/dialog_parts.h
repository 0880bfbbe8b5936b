#pragma once

// Pieces the project dialogs share: the OK/Cancel row, the CNC type list,
// the focus-and-select used after a refused field, and a minimum width
// measured in characters of the dialog's font, so that the Chinese and the
// English texts both fit.

#include "label_validator.h"

#include <QString>

class QCheckBox;
class QComboBox;
class QHBoxLayout;
class QDialog;
class QDialogButtonBox;
class QLineEdit;
class QWidget;

namespace cncsys {
class CncSysConfigTable;
}

namespace lanvoy {

// "确定" ("okButton") and, when asked, "取消" ("cancelButton"), wired to the
// dialog's accept() and reject().
QDialogButtonBox* makeButtons(QDialog* dialog, bool withCancel);

// The row under a file-choice tree: the dialog's check box on the left, a
// start button ("startButton", default, accept()) with the given text and
// "取消" ("cancelButton", reject()) on the right.
QHBoxLayout* makeStartRow(QDialog* dialog, QCheckBox* box, const QString& startText);

// One entry per definition in table order: the name shown, the type as the
// item data. Named "typeList".
QComboBox* makeTypeList(QWidget* parent, const cncsys::CncSysConfigTable& table);

// The type carried by the selected entry, or `fallback` when none is.
int selectedType(const QComboBox* list, int fallback);

void focusSelected(QLineEdit* edit);

// The label checks of the project dialogs. Each shows its message and puts
// the focus on the label when it refuses: an empty label; a label that a
// project of the workspace has (one equal to `unchanged` is not asked about).
bool refuseEmptyLabel(QWidget* dialog, QLineEdit* edit);
bool refuseUsedLabel(QWidget* dialog, QLineEdit* edit, const LabelInUse& inUse,
                     const QString& unchanged = {});

// A width for about `chars` characters of the widget's font; a Chinese
// character counts about two.
int widthForChars(const QWidget* widget, int chars);

} // namespace lanvoy
