#include "platform/event.h"

#include "poll_wait.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

namespace platform {

// The eventfd counter is the state: non-zero is signalled. set() adds one,
// reset() reads the counter back to zero; waiting never consumes it.

Event::Event(bool signalled)
    : m_fd(::eventfd(signalled ? 1u : 0u, EFD_NONBLOCK | EFD_CLOEXEC))
{
}

Event::~Event()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void Event::set()
{
    const std::uint64_t one = 1;
    // Fails only when the counter is about to overflow, i.e. it is set anyway.
    [[maybe_unused]] const ssize_t n = ::write(m_fd, &one, sizeof one);
}

void Event::reset()
{
    std::uint64_t value = 0;
    [[maybe_unused]] const ssize_t n = ::read(m_fd, &value, sizeof value);
}

bool Event::isSet() const
{
    return wait(0);
}

bool Event::wait(int timeoutMs) const
{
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
        if (fds[i].revents != 0)
            return static_cast<int>(i);
    }
    return -1;
}

} // namespace platform
