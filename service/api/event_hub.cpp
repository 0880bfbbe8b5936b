/*
 * Copies each published event into every listener's own queue, guarded by that listener's lock and
 * condition variable. A full queue drops its oldest event, and the listener's next call to next
 * reports "lost". close marks every listener closed, wakes it and unregisters it, so later events
 * reach none.
 */
#include "api/event_hub.h"

#include <algorithm>
#include <chrono>

namespace service {

std::optional<Event> EventHub::Listener::next(int timeoutMs)
{
    std::unique_lock lock(m_lock);
    m_ready.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                     [this] { return m_closed || m_lost || !m_queue.empty(); });
    // The lost notice goes out once, before the queued events, and the flag is then cleared.
    if (m_lost) {
        m_lost = false;
        return Event{"lost", "{\"why\":\"events came faster than this stream took them\"}"};
    }
    if (m_queue.empty())
        return std::nullopt;
    Event e = std::move(m_queue.front());
    m_queue.pop_front();
    return e;
}

bool EventHub::Listener::closed()
{
    std::lock_guard lock(m_lock);
    // A listener counts as closed only once drained, so events queued before close are still read.
    return m_closed && m_queue.empty();
}

std::shared_ptr<EventHub::Listener> EventHub::listen()
{
    auto listener = std::make_shared<Listener>();
    std::lock_guard lock(m_lock);
    // A listener made after close starts closed and is never registered.
    if (m_closed)
        listener->m_closed = true;
    else
        m_listeners.push_back(listener);
    return listener;
}

void EventHub::forget(const std::shared_ptr<Listener>& listener)
{
    std::lock_guard lock(m_lock);
    m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), listener),
                      m_listeners.end());
}

void EventHub::publish(const std::string& type, const std::string& json)
{
    // The hub lock comes before each listener's lock, as in close. The notify runs after the
    // listener lock is released.
    std::lock_guard lock(m_lock);
    for (const auto& l : m_listeners) {
        {
            std::lock_guard queueLock(l->m_lock);
            if (l->m_queue.size() >= m_limit) {
                l->m_queue.pop_front();
                l->m_lost = true;
            }
            l->m_queue.push_back(Event{type, json});
        }
        l->m_ready.notify_one();
    }
}

void EventHub::close()
{
    std::lock_guard lock(m_lock);
    m_closed = true;
    for (const auto& l : m_listeners) {
        {
            std::lock_guard queueLock(l->m_lock);
            l->m_closed = true;
        }
        l->m_ready.notify_all();
    }
    m_listeners.clear();
}

std::size_t EventHub::listeners()
{
    std::lock_guard lock(m_lock);
    return m_listeners.size();
}

} // namespace service
