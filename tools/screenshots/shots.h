#pragma once

// What the screenshot tools share: the command line "<outdir> <lang>" and a
// temporary folder for everything but the pictures, waiting for the window
// system, pictures saved with a drawn title strip (the pictures would not
// show the window's title without a window manager), the look at the texts
// for untranslated or cut-off ones, and the scenes every program has:
// windows, menus of the menu bar, dialogs and message boxes.

#include "prompter.h"
#include "serial_ports.h"

#include <QPixmap>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <vector>

class QDialog;
class QMainWindow;
class QMenu;
class QWidget;

namespace screens {

// Runs the event loop for `ms` milliseconds.
void spin(int ms);

// Long enough for the layouts, the first paint and the widgets' timers.
void settle();

// The pictures of one run and what was said about them.
class Shots
{
public:
    // `programName` names the pictures, <dir>/<program>-<name>-<tag>.png, and
    // the tool in its messages, "<program>_screens: ...".
    explicit Shots(const QString& programName);

    // Takes "<outdir> <lang>" from the command line, makes the picture
    // folder and the temporary folder, and points the settings that the
    // program keeps between runs (window layout, recent files) there, never
    // to the user's. Answers 0, or the status to exit with after saying why
    // on stderr.
    int start(int argc, char** argv);

    // A remark on stderr about the picture `name`.
    void remark(const QString& name, const QString& text);
    // A picture that could not be taken: a remark and a failure.
    void miss(const QString& name, const QString& text);
    void save(const QPixmap& picture, const QString& name);

    // Prints how many pictures were saved and remarks made; the status to
    // exit with, 1 when a picture is missing.
    int finish() const;

    QString program;
    QString tool; // "<program>_screens"
    int lang = 0; // 0 Chinese, 1 English
    QString dir;  // of the pictures
    QString tag;  // "zh", "en"
    QTemporaryDir temp;
    int saved = 0;
    int failed = 0;
    int remarks = 0;
};

// The picture with a title strip drawn above it, with the application's
// icon and the title as a window manager shows it ("[*]" stands for the
// modified mark and is not shown).
QPixmap withCaption(const QPixmap& body, const QString& title);

// Top-level widgets (a window and its open menus) as they lie on the screen.
QPixmap composite(const std::vector<QWidget*>& windows);

// Reports texts that the language module lacks ("???") and single-line
// texts that get less room than they ask for, in `top` and its children.
void checkTexts(Shots& shots, const QString& name, QWidget* top);

// Opens `sub`, an entry of the open `menu`, as hovering it does.
void openSubmenu(QMenu* menu, QMenu* sub);

// The window as it is, its texts checked.
void shootWindow(Shots& shots, QWidget& window, const QString& name);

// One of the menu bar's menus opened over the window, and the submenu
// `sub` of it when given.
void shootBarMenu(Shots& shots, QMainWindow& window, int index, const QString& name,
                  QMenu* sub = nullptr);

// The dialog shown, taken and closed again.
void shootDialog(Shots& shots, QDialog& dialog, const QString& name);

// Message boxes and dialogs that the program would open while the tool sets
// the scene up are logged and answered at once; only the boxes the tool
// means to show (while `live`) are real.
class ShotPrompter : public ui::Prompter
{
public:
    explicit ShotPrompter(const Shots& shots) : m_shots(shots) {}

    QMessageBox::StandardButton message(QWidget* parent, QMessageBox::Icon icon,
                                        const QString& caption, const QString& text,
                                        QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton) override;
    int exec(QDialog& dialog) override;
    QStringList openFiles(QWidget*, const QString&, bool, const QString&) override { return {}; }
    QString saveFile(QWidget*, const QString&, const QString&, const QString&) override
    {
        return {};
    }
    QString chooseDirectory(QWidget*, const QString&, const QString&) override { return {}; }
    bool startProgram(const QString&, const QStringList&, const EarlyExitHandler&) override
    {
        return false;
    }
    bool openWithDesktop(const QString&) override { return false; }

    bool live = false;

private:
    const Shots& m_shots;
};

// A modal box that `open` runs through the program's own calls, taken as
// soon as it is up and closed.
void shootModal(Shots& shots, ShotPrompter& prompter, const QString& name,
                const std::function<void()>& open);

// The serial ports the communication dialogs offer in the pictures: the
// four built-in ones and a USB adapter.
std::vector<cncsys::SerialPortChoice> samplePorts();

} // namespace screens
