/*
 * Answers the same path questions as stat() and access() do on POSIX, through Win32. fileInfo
 * opens the path for attributes only and reads size, last write time and kind from the handle,
 * while mayWrite and mayReadAndWrite open with the access being asked about and close again at
 * once. Win32 errors become errno values for the caller.
 */
#include "platform/file_info.h"

#include "win32_support.h"

#include <cerrno>

namespace platform {
namespace {

// 100-ns intervals from 1601 to 1970.
constexpr std::int64_t kEpochOffset = 116444736000000000LL;

std::int64_t unixNs(const FILETIME& t)
{
    // The two 32-bit halves of a FILETIME make one 64-bit count of 100-ns ticks.
    const auto ticks = static_cast<std::int64_t>(static_cast<std::uint64_t>(t.dwHighDateTime) << 32 |
                                                 t.dwLowDateTime);
    // Moved to the Unix epoch and scaled to nanoseconds, so the value has the same meaning as the
    // POSIX build's lastWriteNs.
    return (ticks - kEpochOffset) * 100;
}

// Opens the path (following links, as stat does) for the access named, only
// to see whether the system allows it.
bool mayOpen(const std::string& path, DWORD access, int* error)
{
    HANDLE h = ::CreateFileW(detail::widen(path).c_str(), access,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        if (error)
            *error = detail::errnoFromWin32(::GetLastError());
        return false;
    }
    ::CloseHandle(h);
    return true;
}

bool isFolder(const std::string& path)
{
    const DWORD attributes = ::GetFileAttributesW(detail::widen(path).c_str());
    // A path whose attributes cannot be read counts as no folder, so the callers then ask for file
    // access.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

} // namespace

std::optional<FileInfo> fileInfo(const std::string& path, int* error)
{
    // Backup semantics let a folder be opened as well, and the broad sharing keeps this open from
    // failing against other readers and writers.
    HANDLE h = ::CreateFileW(detail::widen(path).c_str(), FILE_READ_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD code = ::GetLastError();
        // A device that someone holds (a serial port) is there all the same.
        if (code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION) {
            const DWORD attributes = ::GetFileAttributesW(detail::widen(path).c_str());
            if (attributes != INVALID_FILE_ATTRIBUTES) {
                FileInfo info;
                info.directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
                // Without a handle there is no size or time, so those fields stay as FileInfo
                // starts them.
                info.regular = !info.directory && !(attributes & FILE_ATTRIBUTE_DEVICE);
                return info;
            }
        }
        if (error)
            *error = detail::errnoFromWin32(code);
        return std::nullopt;
    }
    FileInfo info;
    BY_HANDLE_FILE_INFORMATION by{};
    if (::GetFileInformationByHandle(h, &by)) {
        info.size = static_cast<std::uint64_t>(by.nFileSizeHigh) << 32 | by.nFileSizeLow;
        info.lastWriteNs = unixNs(by.ftLastWriteTime);
        info.directory = (by.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        // Only a disk file is regular; a device or pipe opened this way is not.
        info.regular = !info.directory && ::GetFileType(h) == FILE_TYPE_DISK;
    }
    ::CloseHandle(h);
    // A folder always reports size zero.
    if (info.directory)
        info.size = 0;
    return info;
}

bool mayWrite(const std::string& path, int* error)
{
    // A folder takes files when the user may add one; a read-only file
    // refuses the write access.
    return mayOpen(path, isFolder(path) ? FILE_ADD_FILE : FILE_WRITE_DATA, error);
}

bool mayReadAndWrite(const std::string& path, int* error)
{
    if (isFolder(path))
        return mayOpen(path, FILE_LIST_DIRECTORY | FILE_ADD_FILE, error);
    return mayOpen(path, GENERIC_READ | GENERIC_WRITE, error);
}

} // namespace platform
