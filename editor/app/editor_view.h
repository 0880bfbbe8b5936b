#pragma once

// Sorlet's view: the edit control filling the window, the search and
// go-to-line commands, the communication settings, and DNC sending of the
// open program: from its first line, part way with restart lines first,
// and resuming a run that stopped short.

#include "app_context.h"
#include "dnc_sender.h"

#include "comm_settings.h"
#include "dnc_run_log.h"
#include "edit_control.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

namespace gcode {
struct ReadControl;
}

namespace sorlet {

class FindDialog;
struct ProgramSnapshot;

class EditorView : public QWidget {
    Q_OBJECT
public:
    explicit EditorView(AppContext& app, QWidget* parent = nullptr);
    ~EditorView() override;

    editor::EditControl& control() { return *m_control; }
    DncSender& dnc() { return *m_dnc; }
    cncsys::CommSettings& settings() { return m_settings; }
    FindDialog& findDialog() { return *m_find; }

    // The find dialog, centred over the view, its text selected.
    void showFind();
    // Searches from the caret for the stored text; the dialog when there is
    // none. False when nothing was found (the user told).
    bool findNext() { return find(true); }
    bool findPrevious() { return find(false); }
    bool find(bool forward);
    void setSearch(const QString& text, bool matchCase);
    void goToLine();
    // Puts the caret at the start of line `number` (from 1) in the middle of
    // the window; a number outside the program is refused with a message.
    bool goToLineNumber(unsigned long long number);

    // The CNC definition of the current type, or the first one.
    cncsys::CncSysConfig currentDefinition() const;
    // DNC from the caret line. From any line but the first the program is
    // read (on a worker thread, the progress shown) and the restart dialog
    // shows the restart lines sent first. On a model with two DNC paths the
    // channel is asked next. True when the run started.
    bool startDnc();
    // Resumes the run `record` names from the line after the last one the
    // CNC took, once the program is found to be the one that run sent (its
    // CRC-32); the restart dialog as for startDnc.
    bool resumeDnc(const cncsys::DncRunRecord& record);
    // Asks whether to resume when the last run of the program at `path` on
    // this machine (the CNC model and link of the settings) did not
    // complete.
    void offerResume(const QString& path);
    // Stops the run, or the reading of the program for one.
    bool stopDnc();
    // True while DNC runs, or while a program is read or its restart is
    // chosen before a run.
    bool dncBusy() const { return m_preparing || m_dnc->active(); }
    // The open program's path, empty for a new one: what the run log names.
    void setProgramPath(const QString& path) { m_programPath = path; }
    void editCommSettings();

    bool lineNumbers() const { return m_lineNumbers; }
    void setLineNumbers(bool shown);

signals:
    // Something that the commands' enabling depends on changed.
    void commandsChanged();
    // The program changed on disk and the user asked to open it again.
    void reopenWanted();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void onDncEnded();
    // Checks that a large program's file is still there (its lines are read
    // from it while they are sent).
    bool programReadable();
    // What a run from `startLine` (from 0) sends, chosen by the user; for a
    // resume, after checking the program against the record. Nothing when
    // the user cancelled or the program does not match.
    std::optional<DncRun> prepareRun(int startLine, const cncsys::DncRunRecord* resumed);
    // The program's bytes and CRC-32, with its model when `model`; nothing
    // when cancelled or unreadable (the reason shown).
    std::shared_ptr<ProgramSnapshot> readProgram(bool model);
    bool runDnc(int startLine, const cncsys::DncRunRecord* resumed);
    // Offers to resume the run of `record` when there is a line left to
    // resume from; a damaged record is refused with the reason.
    void askResume(const cncsys::DncRunRecord& record);
    // The machine of the settings, as the run log names it.
    cncsys::DncMachine machine() const;

    AppContext& m_app;
    cncsys::CommSettings m_settings;
    editor::EditControl* m_control = nullptr;
    FindDialog* m_find = nullptr;
    DncSender* m_dnc = nullptr;
    QString m_programPath;
    bool m_preparing = false;
    gcode::ReadControl* m_reading = nullptr; // while the program is read
    QString m_findText;
    bool m_matchCase = false;
    bool m_lineNumbers = true;
};

} // namespace sorlet
