#pragma once

// A prompter for tests of the windows: message boxes answered from a flag,
// dialogs run by handlers in the order they open, file choices from
// prepared answers; everything asked is recorded.

#include "prompter.h"

#include <QDialog>
#include <QStringList>

#include <deque>
#include <functional>
#include <utility>
#include <vector>

namespace ui::test {

class ScriptedPrompter : public ui::Prompter {
public:
    struct Message {
        QMessageBox::Icon icon;
        QString caption;
        QString text;
        QMessageBox::StandardButtons buttons = QMessageBox::Ok;
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    };

    QMessageBox::StandardButton message(QWidget*, QMessageBox::Icon icon, const QString& caption,
                                        const QString& text, QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton) override;
    int exec(QDialog& dialog) override;
    QStringList openFiles(QWidget*, const QString& filter, bool several,
                          const QString& startDir) override;
    QString saveFile(QWidget*, const QString& initialPath, const QString& filter,
                     const QString& suffix) override;
    QString chooseDirectory(QWidget*, const QString& title, const QString& startDir) override;
    bool startProgram(const QString& program, const QStringList& arguments,
                      const EarlyExitHandler& failed) override;
    bool openWithDesktop(const QString& path) override;

    // Forgets what was asked and drops the answers and handlers not used
    // yet, for the next test.
    void reset();

    // Answers: OK/Yes when true, Cancel/No when false.
    bool agree = true;
    // When set, the answer to the next message box instead.
    QMessageBox::StandardButton nextAnswer = QMessageBox::NoButton;
    std::vector<Message> messages;
    // Called with each message box as it opens, before it is answered.
    std::function<void(const Message&)> onMessage;
    // The texts of `messages`.
    QStringList messageTexts() const;
    // Handlers for the dialogs in the order they open; a dialog without
    // one is cancelled.
    std::deque<std::function<int(QDialog&)>> dialogs;
    QStringList dialogTitles;
    QStringList nextFiles;
    // Each open-files question: the filter and the folder it opens in.
    QList<QStringList> openRequests;
    QString nextSave;
    QString nextDirectory;
    QString lastSaveInitial;
    // Each save-file question: the initial path, the filter, the suffix.
    QList<QStringList> saveRequests;
    QStringList directoryTitles;
    QStringList directoryStarts; // the folder each folder chooser opens in
    std::vector<std::pair<QString, QStringList>> started;
    bool startSucceeds = true;
    // Programs are really started (and watched) instead of answered by
    // startSucceeds.
    bool runPrograms = false;
    std::vector<QString> opened;
    bool openSucceeds = true;
};

} // namespace ui::test
