#pragma once

// Sorlet's view: the edit control filling the window, the search and
// go-to-line commands, the communication settings, and DNC sending of the
// open program.

#include "app_context.h"
#include "dnc_sender.h"

#include "comm_settings.h"
#include "edit_control.h"

#include <QPointer>
#include <QWidget>

namespace sorlet {

class FindDialog;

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
    // DNC from the caret line; on a model with two DNC paths the channel is
    // asked first.
    bool startDnc();
    bool stopDnc();
    void editCommSettings();

    bool lineNumbers() const { return m_lineNumbers; }
    void setLineNumbers(bool shown);

signals:
    // Something that the commands' enabling depends on changed.
    void commandsChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void onDncEnded();

    AppContext& m_app;
    cncsys::CommSettings m_settings;
    editor::EditControl* m_control = nullptr;
    FindDialog* m_find = nullptr;
    DncSender* m_dnc = nullptr;
    QString m_findText;
    bool m_matchCase = false;
    bool m_lineNumbers = true;
};

} // namespace sorlet
