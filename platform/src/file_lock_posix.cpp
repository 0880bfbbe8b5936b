#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

// flock() rather than fcntl() locks: they belong to the open file, so that
// two threads of one process exclude each other too, and closing another
// descriptor of the same file does not drop them.
FileLock FileLock::tryAcquire(const std::string& path, Mode mode, int& error)
{
    return take(path, mode, false, error);
}

FileLock FileLock::acquire(const std::string& path, Mode mode, int& error)
{
    return take(path, mode, true, error);
}

FileLock FileLock::take(const std::string& path, Mode mode, bool wait, int& error)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) {
        error = errno;
        return {};
    }
    const int how = (mode == Mode::Shared ? LOCK_SH : LOCK_EX) | (wait ? 0 : LOCK_NB);
    while (::flock(fd, how) != 0) {
        if (errno == EINTR)
            continue;
        error = errno;
        ::close(fd);
        return {};
    }
    return FileLock(fd);
}

void FileLock::release()
{
    if (m_handle != -1)
        ::close(m_handle); // closing the only descriptor drops the lock
    m_handle = -1;
}

} // namespace platform
