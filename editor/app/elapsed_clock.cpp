/*
 * Keeps a running total of elapsed time in a label. A 100 ms timer calls showNow, which adds the
 * time since the previous reading. stop takes one last reading before it halts the timer.
 */
#include "elapsed_clock.h"

#include "string_ids.h"

#include "string_table.h"
#include "text_format.h"

namespace sorlet {

ElapsedClock::ElapsedClock(QWidget* parent) : QLabel(parent)
{
    setObjectName(QStringLiteral("elapsedTime"));
    setText(format(0));
    m_timer.setInterval(100);
    connect(&m_timer, &QTimer::timeout, this, &ElapsedClock::showNow);
}

QString ElapsedClock::format(qint64 ms)
{
    // Whole seconds are split into hours, minutes and seconds: 3725000 ms is 3725 s, shown as 1, 2
    // and 5.
    const qint64 seconds = ms / 1000;
    return ui::formatText(ui::res(ids::kElapsedTime),
                          {int(seconds / 3600), int(seconds / 60 % 60), int(seconds % 60)});
}

void ElapsedClock::start()
{
    m_totalMs = 0;
    m_since.start();
    setText(format(0));
    m_timer.start();
}

void ElapsedClock::showNow()
{
    // Once stopped, calls leave both the total and the text unchanged.
    if (!m_timer.isActive())
        return;
    m_totalMs += m_since.restart();
    setText(format(m_totalMs));
}

void ElapsedClock::stop()
{
    showNow();
    m_timer.stop();
}

} // namespace sorlet
