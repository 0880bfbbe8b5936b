#pragma once

// Live events for whoever listens (the API's event streams): each listener
// has a queue of its own, so that a slow reader never holds up a machine's
// worker; a listener that falls too far behind loses its oldest events and
// is told so once.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace service {

struct Event {
    std::string type; // "job", "progress", "machine", "lost"
    std::string json; // one JSON value, on one line
};

class EventHub {
public:
    class Listener {
    public:
        // The next event, waiting up to `timeoutMs`; nothing on time-out or
        // once the hub closed.
        std::optional<Event> next(int timeoutMs);
        // The hub closed: no event comes any more.
        bool closed();

    private:
        friend class EventHub;
        std::mutex m_lock;
        std::condition_variable m_ready;
        std::deque<Event> m_queue;
        bool m_lost = false;
        bool m_closed = false;
    };

    explicit EventHub(std::size_t queueLimit = 1000) : m_limit(queueLimit) {}

    std::shared_ptr<Listener> listen();
    void forget(const std::shared_ptr<Listener>& listener);
    void publish(const std::string& type, const std::string& json);
    // Wakes every listener for good (the service stops).
    void close();
    std::size_t listeners();

private:
    std::mutex m_lock;
    std::vector<std::shared_ptr<Listener>> m_listeners;
    std::size_t m_limit;
    bool m_closed = false;
};

} // namespace service
