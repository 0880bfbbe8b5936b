/*
 * Turns the libraries' post, send and pump callbacks into Qt event handling on the adapter's
 * thread. post appends to a mutex-guarded queue and posts one wake event while none is pending.
 * event, send and pump drain that queue through deliverQueued before anything else, so a send
 * never overtakes earlier posts. The handler is always called outside the lock.
 */
#include "owner_window_adapter.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

namespace ui {
namespace {

const QEvent::Type kWakeEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

} // namespace

OwnerWindowAdapter::OwnerWindowAdapter(Handler handler, QObject* parent)
    : QObject(parent), m_handler(std::move(handler))
{
    // The three trampolines recover the adapter from `context`, so the target is usable only while
    // the adapter lives.
    m_target.context = this;
    m_target.post = [](void* c, unsigned m, std::uintptr_t w, std::intptr_t l) {
        static_cast<OwnerWindowAdapter*>(c)->post(m, w, l);
    };
    m_target.send = [](void* c, unsigned m, std::uintptr_t w, std::intptr_t l) {
        return static_cast<OwnerWindowAdapter*>(c)->send(m, w, l);
    };
    m_target.pump = [](void* c) { static_cast<OwnerWindowAdapter*>(c)->pump(); };
}

OwnerWindowAdapter::~OwnerWindowAdapter() = default;

void OwnerWindowAdapter::setProgressMessages(QSet<unsigned> messages)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_progress = std::move(messages);
}

void OwnerWindowAdapter::post(unsigned message, std::uintptr_t wParam, std::intptr_t lParam)
{
    bool wake = false;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_queue.push_back({message, wParam, lParam});
        // Only the first post after a drain posts a wake event; later posts ride on it until
        // deliverQueued finds the queue empty and clears the flag.
        wake = !m_wakePending;
        m_wakePending = true;
    }
    if (wake)
        QCoreApplication::postEvent(this, new QEvent(kWakeEvent));
}

std::intptr_t OwnerWindowAdapter::send(unsigned message, std::uintptr_t wParam,
                                       std::intptr_t lParam)
{
    if (QThread::currentThread() == thread()) {
        deliverQueued(); // what was posted before the question comes first
        return m_handler ? m_handler(message, wParam, lParam) : 0;
    }
    std::intptr_t answer = 0;
    // From another thread the caller blocks until the adapter's thread has run the lambda, which
    // keeps the captured references valid while it runs.
    QMetaObject::invokeMethod(
        this,
        [&] {
            deliverQueued();
            answer = m_handler ? m_handler(message, wParam, lParam) : 0;
        },
        Qt::BlockingQueuedConnection);
    return answer;
}

void OwnerWindowAdapter::pump()
{
    deliverQueued();
    // This also runs any pending wake event and queued sends from other threads; a wake event then
    // finds little or nothing left to deliver.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

bool OwnerWindowAdapter::event(QEvent* e)
{
    if (e->type() != kWakeEvent)
        return QObject::event(e);
    deliverQueued();
    return true;
}

void OwnerWindowAdapter::deliverQueued()
{
    for (;;) {
        Posted next{};
        {
            std::lock_guard<std::mutex> hold(m_lock);
            // Skip progress reports that a newer one of the same kind follows.
            while (m_queue.size() > 1 && m_progress.contains(m_queue.front().message) &&
                   m_queue[1].message == m_queue.front().message)
                m_queue.pop_front();
            // Example: with progress message 7 named, a queue of 7, 7, 7, 5 drops the first two 7s
            // and delivers the last 7, then 5. A queue of 7, 5, 7 delivers all three, because only
            // adjacent runs collapse.
            if (m_queue.empty()) {
                // The flag is cleared under the same lock that post checks, so a post arriving
                // after this sees it false and wakes the adapter again.
                m_wakePending = false;
                return;
            }
            next = m_queue.front();
            m_queue.pop_front();
        }
        // The handler runs outside the lock, so it may post again without deadlock; such posts are
        // picked up by this same loop.
        if (m_handler)
            m_handler(next.message, next.wParam, next.lParam);
    }
}

} // namespace ui
