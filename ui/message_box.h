#pragma once

// The message boxes of the programs: plain boxes with the program's
// caption, the communication-error caption, and OK/Cancel questions whose
// default button is Cancel. All go through the prompter.

#include <QString>

class QWidget;

namespace ui {

// The caption of plain boxes: the program's name ("Lanvoy", "Sorlet").
void setMessageCaption(const QString& caption);
QString messageCaption();

// The texts of the boxes' buttons in the program's language.
void setButtonTexts(const QString& ok, const QString& cancel, const QString& yes,
                    const QString& no);

// A plain box with OK; the information icon unless another is named.
void showMessage(QWidget* parent, const QString& text);
void showWarning(QWidget* parent, const QString& text, const QString& caption = {});
void showError(QWidget* parent, const QString& text, const QString& caption = {});
// OK/Cancel with the question icon and Cancel as default; true for OK.
bool confirm(QWidget* parent, const QString& text, const QString& caption);
// Yes/No with the question icon; true for Yes. A dangerous step asks with
// No as the default button.
bool askYesNo(QWidget* parent, const QString& text, const QString& caption,
              bool defaultYes = true);

} // namespace ui
