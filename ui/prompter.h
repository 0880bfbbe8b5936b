#pragma once

// Everything through which a window asks the user or hands work to the
// desktop: message boxes, modal dialogs, file choosers, starting programs
// and opening folders. The programs use the desktop's; tests install one
// that answers from a script and records what was asked.

#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <map>

class QDialog;
class QWidget;

namespace ui {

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
    // Starts a program without waiting for it; false when it cannot start.
    virtual bool startProgram(const QString& program, const QStringList& arguments);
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
