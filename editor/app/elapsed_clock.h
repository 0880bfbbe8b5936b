#pragma once

// The elapsed time of a DNC transfer in the status bar, "h:mm:ss", brought
// up to date ten times a second while it runs; stopping leaves the last
// value shown.

#include <QElapsedTimer>
#include <QLabel>
#include <QTimer>

namespace sorlet {

class ElapsedClock : public QLabel {
    Q_OBJECT
public:
    explicit ElapsedClock(QWidget* parent = nullptr);

    void start();
    void stop();
    // Shows the time now (also between ticks).
    void showNow();
    bool running() const { return m_timer.isActive(); }
    qint64 totalMs() const { return m_totalMs; }

    static QString format(qint64 ms);

private:
    QTimer m_timer;
    QElapsedTimer m_since;
    qint64 m_totalMs = 0;
};

} // namespace sorlet
