/*
 * Waits on a descriptor together with wake events through poll(), and writes whole buffers to
 * non-blocking descriptors by alternating write() with such waits. pollRetrying sits under both
 * and keeps one overall time limit across signal interruptions.
 */
#include "poll_wait.h"

#include "platform/clock.h"

#include <unistd.h>

#include <cerrno>
#include <vector>

namespace platform::detail {

int pollRetrying(pollfd* fds, nfds_t count, int timeoutMs)
{
    const std::uint64_t start = monotonicMs();
    for (;;) {
        int left = timeoutMs;
        if (timeoutMs > 0) {
            // The time already spent is taken off the original limit: 1000 ms asked and 300 ms
            // gone before an EINTR leave 700 ms for the next poll. Zero and negative limits are
            // passed on unchanged.
            const auto spent = static_cast<int>(monotonicMs() - start);
            left = spent >= timeoutMs ? 0 : timeoutMs - spent;
        }
        const int rc = ::poll(fds, count, left);
        if (rc >= 0 || errno != EINTR)
            return rc;
    }
}

WaitResult waitDescriptor(int fd, short what, std::span<const Event* const> wakes,
                          int timeoutMs)
{
    // Up to three wake events plus the descriptor fit on the stack; more spill into the vector.
    pollfd small[4];
    std::vector<pollfd> large;
    pollfd* fds = small;
    const std::size_t count = wakes.size() + 1;
    if (count > std::size(small)) {
        large.resize(count);
        fds = large.data();
    }
    for (std::size_t i = 0; i < wakes.size(); ++i)
        fds[i] = pollfd{wakes[i]->descriptor(), POLLIN, 0};
    fds[wakes.size()] = pollfd{fd, what, 0};

    const int rc = pollRetrying(fds, static_cast<nfds_t>(count), timeoutMs);
    if (rc < 0)
        return WaitResult::Failed;
    if (rc == 0)
        return WaitResult::TimedOut;
    // The wake events sit before the descriptor in the array, so checking them first makes a
    // signalled event win even when the descriptor is ready too.
    for (std::size_t i = 0; i < wakes.size(); ++i) {
        if (fds[i].revents != 0)
            return WaitResult::Woken;
    }
    return WaitResult::Ready;
}

int writeAll(int fd, const std::uint8_t* data, std::size_t len, int timeoutMs,
             std::span<const Event* const> wakes)
{
    const std::uint64_t deadline = monotonicMs() + static_cast<std::uint64_t>(timeoutMs);
    std::size_t done = 0;
    while (done < len) {
        const ssize_t n = ::write(fd, data + done, len - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return done > 0 ? static_cast<int>(done) : -1;
        int left = -1;
        if (timeoutMs >= 0) {
            const std::uint64_t now = monotonicMs();
            if (now >= deadline)
                break;
            left = static_cast<int>(deadline - now);
        }
        if (waitDescriptor(fd, POLLOUT, wakes, left) != WaitResult::Ready)
            break;
    }
    return static_cast<int>(done);
}

} // namespace platform::detail
