#pragma once

// Waiting on descriptors together with wake events; shared by the serial,
// socket and event code of this folder.

#include "platform/event.h"

#include <poll.h>

#include <cstddef>
#include <cstdint>
#include <span>

namespace platform::detail {

enum class WaitResult { Ready, Woken, TimedOut, Failed };

// Waits until fd reports one of `what` (POLLIN or POLLOUT), or an event is
// signalled, or timeoutMs passes (< 0: no limit). Wake events win over a
// ready descriptor. Hang-up and error on fd count as Ready, so that the
// following read or write reports them.
WaitResult waitDescriptor(int fd, short what, std::span<const Event* const> wakes,
                          int timeoutMs);

// Writes all bytes to a non-blocking descriptor unless timeoutMs passes
// (< 0: no limit) or a wake event is signalled. Returns the count written
// (maybe short), or -1 when the descriptor failed before any byte went.
int writeAll(int fd, const std::uint8_t* data, std::size_t len, int timeoutMs,
             std::span<const Event* const> wakes);

// poll() that resumes after signals with the time that is left.
int pollRetrying(pollfd* fds, nfds_t count, int timeoutMs);

} // namespace platform::detail
