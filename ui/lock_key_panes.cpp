/*
 * Keeps three status bar labels in step with the lock keys: each label is enabled while its lock
 * is on. refresh reads the source and sets the labels. It runs once at construction, every second
 * from the timer, and queued after the key and activation events that an application-wide event
 * filter sees. m_queued keeps at most one of those queued calls pending.
 */
#include "lock_key_panes.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QStatusBar>

#include <utility>

namespace ui {

std::optional<platform::LockKeys> desktopLockKeys()
{
    // Only a program on an X server asks it; the other platforms keep the
    // state to themselves.
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        return std::nullopt;
    return platform::x11LockKeys();
}

LockKeyPanes::LockKeyPanes(QStatusBar* bar, const QString& caps, const QString& num,
                           const QString& scroll, LockKeySource source)
    : QObject(bar), m_source(std::move(source))
{
    const QString names[] = {caps, num, scroll};
    const char* objectNames[] = {"capsLockPane", "numLockPane", "scrollLockPane"};
    for (std::size_t i = 0; i < m_panes.size(); ++i) {
        auto* pane = new QLabel(names[i], bar);
        pane->setObjectName(QString::fromLatin1(objectNames[i]));
        pane->setAlignment(Qt::AlignCenter);
        // The minimum width is the name's width plus 16 pixels of margin.
        pane->setMinimumWidth(pane->fontMetrics().horizontalAdvance(pane->text()) + 16);
        bar->addPermanentWidget(pane);
        m_panes[i] = pane;
    }
    refresh();
    QCoreApplication::instance()->installEventFilter(this);
    m_timer.setInterval(kRefreshMs);
    connect(&m_timer, &QTimer::timeout, this, &LockKeyPanes::refresh);
    m_timer.start();
}

void LockKeyPanes::refresh()
{
    m_queued = false;
    // With no source, or a source that returns nothing, all three panes are greyed.
    const std::optional<platform::LockKeys> keys = m_source ? m_source() : std::nullopt;
    const bool on[] = {keys && keys->caps, keys && keys->num, keys && keys->scroll};
    for (std::size_t i = 0; i < m_panes.size(); ++i)
        m_panes[i]->setEnabled(on[i]);
}

bool LockKeyPanes::eventFilter(QObject* watched, QEvent* event)
{
    // A key reaches several objects on its way; the state is read once,
    // after it has been handled.
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ApplicationActivate:
        if (!m_queued) {
            m_queued = true;
            // Queued, the call runs only after the event in hand has been dispatched, so the read
            // sees the state the key left behind; m_queued, cleared by refresh, stops further
            // events from stacking more calls until then.
            QMetaObject::invokeMethod(this, &LockKeyPanes::refresh, Qt::QueuedConnection);
        }
        break;
    default: break;
    }
    // Events are only observed: the base filter returns false and they go on to their targets.
    return QObject::eventFilter(watched, event);
}

} // namespace ui
