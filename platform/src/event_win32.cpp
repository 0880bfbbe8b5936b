/*
 * Backs Event with a manual-reset event object of the system, stored as an integer through
 * fromHandle so the shared header keeps one field type. An atomic flag mirrors its state, so
 * set(), reset() and isSet() avoid system calls when nothing changes. wait() and waitAny() wait on
 * the handles themselves.
 */
#include "platform/event.h"

#include "win32_support.h"

#include <vector>

namespace platform {

// A manual-reset event object of the system: set() and reset() move it,
// waiting never consumes it.

Event::Event(bool signalled) : m_signalled(signalled)
{
    HANDLE h = ::CreateEventW(nullptr, TRUE, signalled ? TRUE : FALSE, nullptr);
    // A failed creation leaves -1, which the destructor checks before closing.
    m_fd = h ? detail::fromHandle(h) : -1;
}

Event::~Event()
{
    if (m_fd != -1)
        ::CloseHandle(detail::toHandle(m_fd));
}

void Event::set()
{
    if (m_signalled.load(std::memory_order_acquire))
        return;
    std::lock_guard lock(m_change);
    if (m_signalled.load(std::memory_order_relaxed))
        return;
    ::SetEvent(detail::toHandle(m_fd));
    m_signalled.store(true, std::memory_order_release);
}

void Event::reset()
{
    if (!m_signalled.load(std::memory_order_acquire))
        return;
    std::lock_guard lock(m_change);
    if (!m_signalled.load(std::memory_order_relaxed))
        return;
    ::ResetEvent(detail::toHandle(m_fd));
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
    // A negative timeout waits without end.
    return ::WaitForSingleObject(detail::toHandle(m_fd),
                                 timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs)) ==
           WAIT_OBJECT_0;
}

int waitAny(std::span<const Event* const> events, int timeoutMs)
{
    // The system waits on at most MAXIMUM_WAIT_OBJECTS handles, and an empty list leaves nothing
    // to wait on; both report no event, as a timeout does.
    if (events.empty() || events.size() > MAXIMUM_WAIT_OBJECTS)
        return -1;
    std::vector<HANDLE> handles;
    handles.reserve(events.size());
    for (const Event* e : events)
        handles.push_back(detail::toHandle(e->descriptor()));
    // The lowest index of the signalled ones, as the system reports it.
    const DWORD rc =
        ::WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE,
                                 timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs));
    // Timeouts and failures fall outside this range and give -1.
    if (rc >= WAIT_OBJECT_0 && rc < WAIT_OBJECT_0 + handles.size())
        return static_cast<int>(rc - WAIT_OBJECT_0);
    return -1;
}

} // namespace platform
