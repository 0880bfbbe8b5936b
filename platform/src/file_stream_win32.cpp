#include "platform/file_stream.h"

#include "win32_support.h"

#include <fcntl.h>
#include <io.h>

#include <cerrno>

namespace platform {

std::FILE* openFile(const std::string& path, const char* mode)
{
    return ::_wfopen(detail::widen(path).c_str(), detail::widen(mode).c_str());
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

std::FILE* writeStreamOn(int descriptor, int& error)
{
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
