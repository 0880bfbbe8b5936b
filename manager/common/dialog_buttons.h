#pragma once

// The button rows of Lanvoy's dialogs in its own texts: OK/Cancel, and the
// start row under a file-choice tree. The width in characters and the
// focus-and-select are the suite's (dialog_layout.h).

#include "dialog_layout.h"

#include <QString>

class QCheckBox;
class QHBoxLayout;
class QDialog;
class QDialogButtonBox;

namespace lanvoy {

using ui::focusSelected;
using ui::widthForChars;

// "确定" ("okButton") and, when asked, "取消" ("cancelButton"), wired to the
// dialog's accept() and reject().
QDialogButtonBox* makeButtons(QDialog* dialog, bool withCancel);

// The row under a file-choice tree: the dialog's check box on the left, a
// start button ("startButton", default, accept()) with the given text and
// "取消" ("cancelButton", reject()) on the right.
QHBoxLayout* makeStartRow(QDialog* dialog, QCheckBox* box, const QString& startText);

} // namespace lanvoy
