/*
 * Gives stdio streams the same file operations as the POSIX build through Win32 handles, turning
 * each handle into a C runtime descriptor with _open_osfhandle and then into a stream with
 * _fdopen. Opens use broad sharing so that other programs can rename or delete files this process
 * holds, as they could on POSIX, and Win32 errors become errno values. Stamps read the volume
 * serial, file index, size and write time from the handle.
 */
#include "platform/file_stream.h"

#include "win32_support.h"

#include <fcntl.h>
#include <io.h>

#include <cerrno>

namespace platform {

std::FILE* openFile(const std::string& path, const char* mode)
{
    const std::string m = mode;
    // Only reads take the sharing path; every other mode goes straight to _wfopen with the path
    // and mode widened.
    if (m != "rb" && m != "r")
        return ::_wfopen(detail::widen(path).c_str(), detail::widen(mode).c_str());
    // Read as on POSIX: another program may still replace or remove the file.
    HANDLE h = ::CreateFileW(detail::widen(path).c_str(), GENERIC_READ,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        errno = detail::errnoFromWin32(::GetLastError());
        return nullptr;
    }
    // "r" opens in text mode, which keeps the runtime's line-ending translation that _wfopen would
    // have given.
    const int fd = ::_open_osfhandle(reinterpret_cast<std::intptr_t>(h),
                                     _O_RDONLY | (m == "rb" ? _O_BINARY : _O_TEXT));
    if (fd < 0) {
        ::CloseHandle(h);
        return nullptr;
    }
    // From here on the descriptor owns the handle, and closing the descriptor closes the handle
    // too.
    std::FILE* file = ::_fdopen(fd, mode);
    if (!file)
        ::_close(fd);
    return file;
}

std::FILE* createFileExclusive(const std::string& path, int& error)
{
    // CREATE_NEW fails for any name that is there; the reparse-point flag
    // keeps a link of that name, dangling or not, from being followed.
    HANDLE h = ::CreateFileW(detail::widen(path).c_str(), GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                             nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error = detail::errnoFromWin32(::GetLastError());
        return nullptr;
    }
    const int fd = ::_open_osfhandle(reinterpret_cast<std::intptr_t>(h), _O_WRONLY | _O_BINARY);
    // The file was created just above, so it is deleted again to leave the name free.
    if (fd < 0) {
        error = errno;
        ::CloseHandle(h);
        ::DeleteFileW(detail::widen(path).c_str());
        return nullptr;
    }
    std::FILE* file = ::_fdopen(fd, "wb");
    if (!file) {
        error = errno;
        ::_close(fd);
        ::DeleteFileW(detail::widen(path).c_str());
    }
    return file;
}

bool seekFile(std::FILE* file, std::int64_t offset)
{
    // A negative offset is refused rather than passed on.
    return offset >= 0 && ::_fseeki64(file, offset, SEEK_SET) == 0;
}

bool seekFileEnd(std::FILE* file) { return ::_fseeki64(file, 0, SEEK_END) == 0; }

std::optional<std::int64_t> filePosition(std::FILE* file)
{
    const std::int64_t at = ::_ftelli64(file);
    if (at < 0)
        return std::nullopt;
    return at;
}

bool replaceFile(const std::string& from, const std::string& to, int& error)
{
    // MOVEFILE_REPLACE_EXISTING lets the move overwrite the target, as rename() does on POSIX.
    if (::MoveFileExW(detail::widen(from).c_str(), detail::widen(to).c_str(),
                      MOVEFILE_REPLACE_EXISTING))
        return true;
    error = detail::errnoFromWin32(::GetLastError());
    return false;
}

bool removeFile(const std::string& path)
{
    return ::DeleteFileW(detail::widen(path).c_str()) != 0;
}

std::FILE* reopenForReading(std::FILE* file)
{
    const auto open = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(file)));
    // ReOpenFile gives a new handle on the same open file with its own position, so reading starts
    // at the beginning even if the name has since moved.
    HANDLE h = ::ReOpenFile(open, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            0);
    if (h == INVALID_HANDLE_VALUE) {
        errno = detail::errnoFromWin32(::GetLastError());
        return nullptr;
    }
    const int fd = ::_open_osfhandle(reinterpret_cast<std::intptr_t>(h), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        ::CloseHandle(h);
        return nullptr;
    }
    std::FILE* stream = ::_fdopen(fd, "rb");
    if (!stream)
        ::_close(fd);
    return stream;
}

namespace {

std::optional<FileStamp> stampOfHandle(HANDLE h)
{
    BY_HANDLE_FILE_INFORMATION i{};
    if (!::GetFileInformationByHandle(h, &i))
        return std::nullopt;
    FileStamp stamp;
    stamp.volume = i.dwVolumeSerialNumber;
    // The file index and the volume serial together name one file, as an inode and a device do.
    stamp.node = (std::uint64_t{i.nFileIndexHigh} << 32) | i.nFileIndexLow;
    stamp.size = (std::uint64_t{i.nFileSizeHigh} << 32) | i.nFileSizeLow;
    // 100-ns ticks since 1601: compared, never shown.
    stamp.lastWriteNs = static_cast<std::int64_t>(
        ((std::uint64_t{i.ftLastWriteTime.dwHighDateTime} << 32) |
         i.ftLastWriteTime.dwLowDateTime) * 100);
    return stamp;
}

} // namespace

std::optional<FileStamp> stampOf(std::FILE* file)
{
    if (!file)
        return std::nullopt;
    // The stream's descriptor leads back to the system handle the stamp is read from.
    return stampOfHandle(reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(file))));
}

std::optional<FileStamp> stampOf(const std::string& path)
{
    // Access zero is enough to read the information and opens a file that others hold; backup
    // semantics admit folders.
    HANDLE h = ::CreateFileW(detail::widen(path).c_str(), 0,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return std::nullopt;
    const auto stamp = stampOfHandle(h);
    ::CloseHandle(h);
    return stamp;
}

std::FILE* writeStreamOn(int descriptor, int& error)
{
    // A negative descriptor is refused before _dup and reported as EBADF.
    const int fd = descriptor >= 0 ? ::_dup(descriptor) : -1;
    std::FILE* stream = fd >= 0 ? ::_fdopen(fd, "wb") : nullptr;
    if (!stream) {
        error = descriptor >= 0 ? errno : EBADF;
        if (fd >= 0)
            ::_close(fd);
    }
    return stream;
}

} // namespace platform
