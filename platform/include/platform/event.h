#pragma once

#include "platform/native_handle.h"

#include <atomic>
#include <mutex>
#include <span>

namespace platform {

// A manual-reset event: once set it stays signalled, for every waiter, until
// reset. It is a descriptor as well (an event handle on Windows), so that
// reads of a port or a socket can wait on it together with their own
// descriptor. The state is mirrored in
// memory, so that asking and resetting an unsignalled event cost no call into
// the kernel.
class Event {
public:
    explicit Event(bool signalled = false);
    ~Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    // False when the operating system refused the descriptor.
    bool valid() const { return m_fd >= 0; }

    void set();
    void reset();
    bool isSet() const;

    // Waits until signalled; timeoutMs < 0 waits without limit.
    // Returns true when signalled, false on time-out.
    bool wait(int timeoutMs) const;

    NativeHandle descriptor() const { return m_fd; }

private:
    NativeHandle m_fd = -1;
    std::mutex m_change; // keeps the descriptor and the mirror in step
    std::atomic<bool> m_signalled{false};
};

// Waits until one of the events is signalled. Returns the index of the first
// signalled event, or -1 on time-out (timeoutMs < 0 waits without limit).
int waitAny(std::span<const Event* const> events, int timeoutMs);

} // namespace platform
