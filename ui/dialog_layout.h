#pragma once

// Layout pieces that the dialogs of both programs share: the OK/Cancel row,
// the focus-and-select of a text field, and a minimum width measured in
// characters of the dialog's font, so that the Chinese and the English
// texts both fit.

#include <QString>

class QDialog;
class QDialogButtonBox;
class QLineEdit;
class QWidget;

namespace ui {

// OK ("okButton", the default button) and, when `cancelText` is not empty,
// Cancel ("cancelButton"), wired to the dialog's accept() and reject().
QDialogButtonBox* makeButtons(QDialog* dialog, const QString& okText,
                              const QString& cancelText = {});

// Gives the field the focus with its whole text selected.
void focusSelected(QLineEdit* edit);

// A width for about `chars` characters of the widget's font; a Chinese
// character counts about two.
int widthForChars(const QWidget* widget, int chars);

} // namespace ui
