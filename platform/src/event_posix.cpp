/*
 * Wraps a non-blocking eventfd as a manual-reset event. An atomic flag mirrors the counter, so
 * set(), reset() and isSet() skip system calls when nothing would change, and waits poll the
 * descriptor. waitAny() polls several events at once and reports the first ready one.
 */
#include "platform/event.h"

#include "poll_wait.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

namespace platform {

// The eventfd counter is the state seen by poll(): non-zero is signalled.
// set() makes it one, reset() reads it back to zero; waiting never consumes it.

Event::Event(bool signalled)
    : m_fd(::eventfd(signalled ? 1u : 0u, EFD_NONBLOCK | EFD_CLOEXEC)), m_signalled(signalled)
{
}

Event::~Event()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void Event::set()
{
    // Checked twice: the lock-free test skips the common repeat, and the test under the lock keeps
    // two setters from writing the counter twice.
    if (m_signalled.load(std::memory_order_acquire))
        return;
    std::lock_guard lock(m_change);
    if (m_signalled.load(std::memory_order_relaxed))
        return;
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(m_fd, &one, sizeof one);
    m_signalled.store(true, std::memory_order_release);
}

void Event::reset()
{
    if (!m_signalled.load(std::memory_order_acquire))
        return;
    std::lock_guard lock(m_change);
    if (!m_signalled.load(std::memory_order_relaxed))
        return;
    std::uint64_t value = 0;
    // Reading an eventfd returns its whole count and sets it to zero, so the descriptor stops
    // polling readable.
    [[maybe_unused]] const ssize_t n = ::read(m_fd, &value, sizeof value);
    m_signalled.store(false, std::memory_order_release);
}

bool Event::isSet() const
{
    return m_signalled.load(std::memory_order_acquire);
}

bool Event::wait(int timeoutMs) const
{
    if (isSet())
        return true;
    pollfd fd{m_fd, POLLIN, 0};
    return detail::pollRetrying(&fd, 1, timeoutMs) > 0;
}

int waitAny(std::span<const Event* const> events, int timeoutMs)
{
    std::vector<pollfd> fds;
    fds.reserve(events.size());
    for (const Event* e : events)
        fds.push_back(pollfd{e->descriptor(), POLLIN, 0});
    if (detail::pollRetrying(fds.data(), static_cast<nfds_t>(fds.size()), timeoutMs) <= 0)
        return -1;
    for (std::size_t i = 0; i < fds.size(); ++i) {
        // Several events may be ready at once; the lowest index wins.
        if (fds[i].revents != 0)
            return static_cast<int>(i);
    }
    return -1;
}

} // namespace platform
