#pragma once

// A lock that programs sharing files (Lanvoy, Sorlet, lanvoy-cli and the
// service at once) take on a lock file of their own: shared holders exclude
// only an exclusive one, an exclusive holder excludes everyone. It holds
// between threads of one process as between processes, and the system
// drops it when its process ends, however it ends.

#include "platform/native_handle.h"

#include <string>
#include <utility>

namespace platform {

class FileLock
{
public:
    enum class Mode { Shared, Exclusive };

    FileLock() = default;
    ~FileLock() { release(); }
    FileLock(FileLock&& other) noexcept : m_handle(std::exchange(other.m_handle, -1)) {}
    FileLock& operator=(FileLock&& other) noexcept
    {
        if (this != &other) {
            release();
            m_handle = std::exchange(other.m_handle, -1);
        }
        return *this;
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Waits for the lock on the file at `path`, created when missing. An
    // invalid lock, with the system's error number in `error`, when the file
    // cannot be opened or locked.
    static FileLock acquire(const std::string& path, Mode mode, int& error);
    // The same without waiting: invalid when another holder has it.
    static FileLock tryAcquire(const std::string& path, Mode mode, int& error);

    explicit operator bool() const { return m_handle != -1; }
    // Releases it before its owner goes.
    void release();

private:
    explicit FileLock(NativeHandle handle) : m_handle(handle) {}
    static FileLock take(const std::string& path, Mode mode, bool wait, int& error);
    NativeHandle m_handle = -1;
};

} // namespace platform
