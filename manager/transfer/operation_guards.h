#pragma once

// What the connection manager holds while an operation waits on the line:
// the busy cursor, and the main window disabled (the waits pump its events,
// so that no second operation may start meanwhile).

#include "busy_cursor.h"

#include <QPointer>
#include <QWidget>

namespace lanvoy {

using ui::BusyCursor;

class WindowDisabled {
public:
    explicit WindowDisabled(QWidget* window) : m_window(window)
    {
        if (m_window)
            m_window->setEnabled(false);
    }
    ~WindowDisabled()
    {
        if (m_window)
            m_window->setEnabled(true);
    }
    WindowDisabled(const WindowDisabled&) = delete;
    WindowDisabled& operator=(const WindowDisabled&) = delete;

private:
    QPointer<QWidget> m_window;
};

// The text of a TFFC result code; a code without a text of its own shows
// its number.
QString codeMessage(int code);

} // namespace lanvoy
