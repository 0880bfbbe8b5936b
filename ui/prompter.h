#pragma once

// Everything through which a window asks the user or hands work to the
// desktop: message boxes, modal dialogs, file choosers, starting programs
// and opening folders. The programs use the desktop's; tests install one
// that answers from a script and records what was asked.

#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>

class QDialog;
class QWidget;

namespace ui {

// How long a started program is watched: one that ends with a failure in
// this time did not do what it was started for, and is reported.
inline constexpr int kEarlyExitMs = 2000;

class Prompter {
public:
    virtual ~Prompter() = default;

    virtual QMessageBox::StandardButton message(QWidget* parent, QMessageBox::Icon icon,
                                                const QString& caption, const QString& text,
                                                QMessageBox::StandardButtons buttons,
                                                QMessageBox::StandardButton defaultButton);
    // Runs a modal dialog; QDialog::Accepted or QDialog::Rejected.
    virtual int exec(QDialog& dialog);
    // Filters in the system's form: "name|patterns|name|patterns|", the
    // first one chosen. The chooser opens in `startDir` (empty: the
    // desktop's choice).
    virtual QStringList openFiles(QWidget* parent, const QString& filter, bool several,
                                  const QString& startDir = {});
    virtual QString saveFile(QWidget* parent, const QString& initialPath, const QString& filter,
                             const QString& defaultSuffix);
    // A folder chosen by the user, or empty; the chooser opens in `startDir`.
    virtual QString chooseDirectory(QWidget* parent, const QString& title,
                                    const QString& startDir = {});
    // How a started program ended within kEarlyExitMs: its exit status (the
    // signal's number when it crashed) and the first line it wrote.
    struct EarlyExit {
        int status = 0;
        bool crashed = false;
        QString firstLine;
    };
    using EarlyExitHandler = std::function<void(const EarlyExit&)>;
    // Starts a program without waiting for it; false when it cannot start.
    // A program that ends with a failure within kEarlyExitMs is told to
    // `failed` on this thread. A program that runs on is left to run, also
    // after this one ends.
    virtual bool startProgram(const QString& program, const QStringList& arguments,
                              const EarlyExitHandler& failed);
    // Opens a file or folder with the desktop's application for it.
    virtual bool openWithDesktop(const QString& path);
};

// The texts the message boxes give their buttons; empty keeps Qt's own.
std::map<QMessageBox::StandardButton, QString>& buttonTexts();

// The prompter in use; the desktop's unless a test installed another.
Prompter& prompter();

// Installs a prompter for the lifetime of the object (tests).
class ScopedPrompter {
public:
    explicit ScopedPrompter(Prompter& p);
    ~ScopedPrompter();
    ScopedPrompter(const ScopedPrompter&) = delete;
    ScopedPrompter& operator=(const ScopedPrompter&) = delete;

private:
    Prompter* m_previous;
};

// A filter of the system's form ("所有文件|*.*|程序|*.CNC;*.NC|") as Qt
// writes it ("所有文件 (*);;程序 (*.CNC *.cnc *.NC *.nc)"). Extensions are
// offered in both letter cases, because the names on disk are found by
// case here.
QString qtFileFilter(const QString& systemFilter);

} // namespace ui
