/*
 * Stands in for the real prompter in window tests. Each question is first recorded in the public
 * fields, then answered either from a prepared value that is cleared when used (nextAnswer,
 * nextFiles, nextSave, nextDirectory) or from the flags agree, startSucceeds and openSucceeds.
 * Dialog handlers come off the front of the queue, one per exec. reset clears the records and
 * pending answers but leaves those flags as they are.
 */
#include "scripted_prompter.h"

namespace ui::test {

QMessageBox::StandardButton ScriptedPrompter::message(QWidget*, QMessageBox::Icon icon,
                                                      const QString& caption, const QString& text,
                                                      QMessageBox::StandardButtons buttons,
                                                      QMessageBox::StandardButton defaultButton)
{
    messages.push_back({icon, caption, text, buttons, defaultButton});
    if (onMessage)
        onMessage(messages.back());
    // nextAnswer is cleared as it is returned, so the following box falls back to agree.
    if (nextAnswer != QMessageBox::NoButton)
        return std::exchange(nextAnswer, QMessageBox::NoButton);
    // With agree, Ok wins over Yes when both are offered. Otherwise Cancel is tried before No, and
    // a box offering none of the four gets Ok. Example: Yes|No with agree false gives No.
    for (auto yes : {QMessageBox::Ok, QMessageBox::Yes}) {
        if (agree && (buttons & yes))
            return yes;
    }
    for (auto no : {QMessageBox::Cancel, QMessageBox::No}) {
        if (buttons & no)
            return no;
    }
    return QMessageBox::Ok;
}

int ScriptedPrompter::exec(QDialog& dialog)
{
    dialogTitles.push_back(dialog.windowTitle());
    // The title is recorded even with no handler left; the dialog then counts as cancelled.
    if (dialogs.empty())
        return QDialog::Rejected;
    // The handler is popped before it runs, so a dialog it opens in turn gets the next handler in
    // the queue.
    auto handler = std::move(dialogs.front());
    dialogs.pop_front();
    // The dialog is shown, not run modally: the handler drives it, and its return value becomes
    // exec's result.
    dialog.show();
    return handler(dialog);
}

void ScriptedPrompter::reset()
{
    nextAnswer = QMessageBox::NoButton;
    messages.clear();
    onMessage = nullptr;
    dialogs.clear();
    dialogTitles.clear();
    nextFiles.clear();
    openRequests.clear();
    nextSave.clear();
    nextDirectory.clear();
    lastSaveInitial.clear();
    saveRequests.clear();
    directoryTitles.clear();
    directoryStarts.clear();
    started.clear();
    opened.clear();
}

QStringList ScriptedPrompter::messageTexts() const
{
    QStringList texts;
    for (const Message& m : messages)
        texts << m.text;
    return texts;
}

QStringList ScriptedPrompter::openFiles(QWidget*, const QString& filter, bool,
                                        const QString& startDir)
{
    openRequests << QStringList{filter, startDir};
    return std::exchange(nextFiles, {});
}

QString ScriptedPrompter::saveFile(QWidget*, const QString& initialPath, const QString& filter,
                                   const QString& suffix)
{
    lastSaveInitial = initialPath;
    saveRequests << QStringList{initialPath, filter, suffix};
    return std::exchange(nextSave, {});
}

QString ScriptedPrompter::chooseDirectory(QWidget*, const QString& title, const QString& startDir)
{
    directoryTitles << title;
    directoryStarts << startDir;
    return std::exchange(nextDirectory, {});
}

bool ScriptedPrompter::startProgram(const QString& program, const QStringList& arguments,
                                    const EarlyExitHandler& failed)
{
    started.emplace_back(program, arguments);
    // Recorded either way; only with runPrograms does the base prompter really start the program
    // and watch it through `failed`.
    if (runPrograms)
        return Prompter::startProgram(program, arguments, failed);
    return startSucceeds;
}

bool ScriptedPrompter::openWithDesktop(const QString& path)
{
    opened.push_back(path);
    return openSucceeds;
}

} // namespace ui::test
