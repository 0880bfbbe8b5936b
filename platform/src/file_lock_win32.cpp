/*
 * Takes a lock on a byte range that covers the whole file, creating the file when it is absent,
 * and holds the lock through the open handle kept in the FileLock; release() unlocks and closes.
 * The file is opened with full sharing, so others can still open it.
 */
#include "platform/file_lock.h"

#include "win32_support.h"


namespace platform {

FileLock FileLock::acquire(const std::string& path, Mode mode, int& error)
{
    return take(path, mode, true, error);
}

FileLock FileLock::tryAcquire(const std::string& path, Mode mode, int& error)
{
    return take(path, mode, false, error);
}

FileLock FileLock::take(const std::string& path, Mode mode, bool wait, int& error)
{
    HANDLE h =
        ::CreateFileW(detail::widen(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error = detail::errnoFromWin32(::GetLastError());
        return {};
    }
    OVERLAPPED at{};
    // Without the exclusive flag the lock is shared; without fail-immediately the call blocks
    // until the lock is granted.
    const DWORD flags = (mode == Mode::Exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0) |
                        (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
    // Offset zero with MAXDWORD in both halves of the length covers every byte the file could
    // hold.
    if (!::LockFileEx(h, flags, 0, MAXDWORD, MAXDWORD, &at)) {
        error = detail::errnoFromWin32(::GetLastError());
        ::CloseHandle(h);
        return {};
    }
    return FileLock(detail::fromHandle(h));
}

void FileLock::release()
{
    if (m_handle != -1) {
        // Unlocked at once: a close alone leaves it to the system's own time.
        OVERLAPPED at{};
        ::UnlockFileEx(detail::toHandle(m_handle), 0, MAXDWORD, MAXDWORD, &at);
        ::CloseHandle(detail::toHandle(m_handle));
    }
    m_handle = -1;
}

} // namespace platform
