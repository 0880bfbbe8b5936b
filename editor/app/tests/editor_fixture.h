#pragma once

// Sorlet's main window over a program directory in a temporary folder
// (settings file and CNC definitions of the test's own), with a prompter
// that answers from a script.

#include "app_context.h"
#include "document.h"
#include "editor_view.h"
#include "main_window.h"
#include "scripted_prompter.h"

#include <QTemporaryDir>

#include <memory>
#include <string>

namespace sorlet::test {

// Definitions: QT40 (type 1, DNC blocks, one DNC path), QM20 (type 2,
// serial modem) and QT60 (type 3, DNC blocks, two DNC paths).
// The DNC run log is the one in the folder's "data" (XDG_DATA_HOME).
class Editor {
public:
    Editor();
    ~Editor();

    QString path(const QString& name) const { return m_dir.filePath(name); }
    // Writes the bytes to a file of the folder; its path.
    QString write(const QString& name, const std::string& bytes) const;

    MainWindow& open();
    MainWindow& window() { return *m_window; }
    EditorView& view() { return m_window->view(); }
    editor::EditControl& control() { return m_window->view().control(); }
    editbuf::EditState& state() { return control().state(); }
    Document& document() { return m_window->document(); }

    // Opens the file through the window and waits until it is shown.
    bool load(const QString& file);
    // The texts of the message boxes shown so far, then forgets them.
    QStringList takeMessages();

    AppContext app;
    ui::test::ScriptedPrompter prompts;

private:
    QTemporaryDir m_dir;
    std::unique_ptr<ui::ScopedPrompter> m_scope;
    std::unique_ptr<MainWindow> m_window;
};

// Loads the real language module once; the window layout and recent files
// go to a folder of the test's own.
void loadLanguage(int lang);
QString text(int id);

// "N1\r\nN2\r\n..." of `count` numbered lines.
std::string numberedLines(int count, int first = 1);

} // namespace sorlet::test
