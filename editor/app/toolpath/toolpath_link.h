#pragma once

// The toolpath view in Sorlet's window: a dock beside the text, shown from
// the View menu and the tool bar, its place kept with the window's layout.
// It follows the document: the program is read again after a load and a
// moment after typing stops, from a snapshot of its bytes, in the dialect
// of the CNC definition in use; the caret's line is marked in the view, a
// click on the path or a warning takes the caret to its line, and during
// DNC the acknowledged part of the path is drawn apart.

#include "app_context.h"
#include "program_reader.h"
#include "toolpath_panel.h"

#include "program_model.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

class QAction;
class QDockWidget;
class QMainWindow;

namespace sorlet {

class Document;
class EditorView;

class ToolpathLink : public QObject {
    Q_OBJECT
public:
    // Adds the dock to `window`, hidden until the user shows it.
    ToolpathLink(AppContext& app, EditorView& view, Document& document, QMainWindow& window);
    ~ToolpathLink() override;

    QDockWidget* dock() const { return m_dock; }
    toolpath::ToolpathPanel& panel() { return *m_panel; }
    toolpath::ProgramReader& reader() { return m_reader; }
    // Shows and hides the dock.
    QAction* toggleAction() const;

    void showCaretLine(int line);
    // Reads the program now when it changed since it was last read.
    void readNow();
    // True while the view shows the document as it is.
    bool upToDate() const { return !m_stale && !m_reader.busy(); }

    // The read waits this long after the last keystroke.
    static constexpr int kEditPauseMs = 500;

private:
    void programChanged(bool immediately, bool fit);
    void readFinished(std::shared_ptr<const toolpath::Toolpath> toolpath);
    void showProgress();
    void checkDialect();
    void goToLine(int line);

    EditorView& m_view;
    Document& m_document;
    QDockWidget* m_dock = nullptr;
    toolpath::ToolpathPanel* m_panel = nullptr;
    toolpath::ProgramReader m_reader;
    gcode::Dialect m_dialect;
    bool m_stale = true;
    bool m_fitNext = true;
    QTimer m_pause;
    QTimer m_progress;
    QElapsedTimer m_readClock;
};

} // namespace sorlet
