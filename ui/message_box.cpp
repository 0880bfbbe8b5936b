/*
 * Puts a caption and localized buttons on the prompter's message box for five kinds of box. The
 * caption is a static string set by setMessageCaption. setButtonTexts fills the shared buttonTexts
 * map, which the prompter reads each time it builds a box. Boxes shown before these calls get an
 * empty caption and Qt's own button texts.
 */
#include "message_box.h"

#include "prompter.h"

namespace ui {
namespace {

QString& caption()
{
    static QString text;
    return text;
}

QString orDefault(const QString& c)
{
    // An empty caption argument means the program's caption, so showWarning(w, t) and showError(w,
    // t, {}) both use it.
    return c.isEmpty() ? caption() : c;
}

} // namespace

void setMessageCaption(const QString& text)
{
    caption() = text;
}

QString messageCaption()
{
    return caption();
}

void setButtonTexts(const QString& ok, const QString& cancel, const QString& yes,
                    const QString& no)
{
    // Replaces the whole map; an empty text leaves that button with Qt's own label.
    buttonTexts() = {{QMessageBox::Ok, ok},
                     {QMessageBox::Cancel, cancel},
                     {QMessageBox::Yes, yes},
                     {QMessageBox::No, no}};
}

void showMessage(QWidget* parent, const QString& text)
{
    // showMessage always uses the program's caption and has no argument to override it.
    prompter().message(parent, QMessageBox::Information, caption(), text, QMessageBox::Ok,
                       QMessageBox::Ok);
}

void showWarning(QWidget* parent, const QString& text, const QString& c)
{
    prompter().message(parent, QMessageBox::Warning, orDefault(c), text, QMessageBox::Ok,
                       QMessageBox::Ok);
}

void showError(QWidget* parent, const QString& text, const QString& c)
{
    prompter().message(parent, QMessageBox::Critical, orDefault(c), text, QMessageBox::Ok,
                       QMessageBox::Ok);
}

bool confirm(QWidget* parent, const QString& text, const QString& c)
{
    return prompter().message(parent, QMessageBox::Question, orDefault(c), text,
                              QMessageBox::Ok | QMessageBox::Cancel,
                              QMessageBox::Cancel) == QMessageBox::Ok;
}

bool askYesNo(QWidget* parent, const QString& text, const QString& c, bool defaultYes)
{
    return prompter().message(parent, QMessageBox::Question, orDefault(c), text,
                              QMessageBox::Yes | QMessageBox::No,
                              defaultYes ? QMessageBox::Yes : QMessageBox::No) == QMessageBox::Yes;
}

} // namespace ui
