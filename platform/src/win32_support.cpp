/*
 * Helpers for the Windows code: UTF-8 and UTF-16 conversion, Win32 and Winsock codes as errno
 * values and as system text, one Winsock start per process, and a wait on a handle beside wake
 * events. widen and narrow each size their output with one call and fill it with a second.
 * win32Message converts its text with narrow. timeLeft lets a caller spread one timeout over
 * several waitHandle calls.
 */
#include "win32_support.h"

#include "platform/clock.h"

#include <cerrno>
#include <vector>

namespace platform::detail {

// The first call, with a null buffer, returns the length needed. The second converts into a string
// of exactly that length. The input length is passed explicitly, so no terminating null is
// counted.
std::wstring widen(std::string_view utf8)
{
    // Empty input returns at once, with no system call.
    if (utf8.empty())
        return {};
    const int size = static_cast<int>(utf8.size());
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, out.data(), n);
    return out;
}

std::string narrow(std::wstring_view utf16)
{
    if (utf16.empty())
        return {};
    const int size = static_cast<int>(utf16.size());
    const int n =
        ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, out.data(), n, nullptr, nullptr);
    return out;
}

// Win32 and Winsock codes both arrive as DWORD and share one switch. Several codes fold onto one
// errno value, and any code not listed becomes EIO.
int errnoFromWin32(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_DELETE_PENDING: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD:
    case ERROR_CANNOT_MAKE: return EACCES;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_BUSY: return EBUSY;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_DIRECTORY: return ENOTDIR;
    case ERROR_DIR_NOT_EMPTY: return ENOTEMPTY;
    case ERROR_NOT_SAME_DEVICE: return EXDEV;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_PARAMETER: return EINVAL;
    case ERROR_INVALID_HANDLE: return EBADF;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return ENOMEM;
    case ERROR_WRITE_PROTECT: return EROFS;
    case ERROR_TOO_MANY_OPEN_FILES: return EMFILE;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA: return EPIPE;
    case ERROR_CANT_RESOLVE_FILENAME: return ELOOP;
    case ERROR_NOT_SUPPORTED: return ENOTSUP;
    case ERROR_OPERATION_ABORTED: return ECANCELED;
    case WSAEINTR: return EINTR;
    case WSAEACCES: return EACCES;
    case WSAEINVAL: return EINVAL;
    case WSAEMFILE: return EMFILE;
    case WSAEWOULDBLOCK: return EWOULDBLOCK;
    case WSAEINPROGRESS: return EINPROGRESS;
    case WSAEALREADY: return EALREADY;
    case WSAENOTSOCK: return ENOTSOCK;
    case WSAEMSGSIZE: return EMSGSIZE;
    case WSAEADDRINUSE: return EADDRINUSE;
    case WSAEADDRNOTAVAIL: return EADDRNOTAVAIL;
    case WSAENETDOWN: return ENETDOWN;
    case WSAENETUNREACH: return ENETUNREACH;
    case WSAENETRESET: return ENETRESET;
    case WSAECONNABORTED: return ECONNABORTED;
    case WSAECONNRESET: return ECONNRESET;
    case WSAENOBUFS: return ENOBUFS;
    case WSAEISCONN: return EISCONN;
    case WSAENOTCONN: return ENOTCONN;
    case WSAETIMEDOUT: return ETIMEDOUT;
    case WSAECONNREFUSED: return ECONNREFUSED;
    case WSAEHOSTUNREACH: return EHOSTUNREACH;
    case WSAEAFNOSUPPORT: return EAFNOSUPPORT;
    default: return EIO;
    }
}

// The system allocates the text and reports how many characters it wrote. Those characters are
// converted, and the buffer is then released with LocalFree.
std::string win32Message(DWORD error)
{
    wchar_t* text = nullptr;
    const DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                         FORMAT_MESSAGE_IGNORE_INSERTS,
                                     nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0,
                                     nullptr);
    std::string out;
    if (n > 0 && text)
        out = narrow(std::wstring_view(text, n));
    if (text)
        ::LocalFree(text);
    // Trailing line ends, spaces and periods go, so "Access is denied.\r\n" ends as "Access is
    // denied".
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' ||
                            out.back() == '.'))
        out.pop_back();
    // With no text from the system, the result is "system error " and the number.
    if (out.empty())
        out = "system error " + std::to_string(error);
    return out;
}

bool startWinsock()
{
    // Once for the process; the system ends it with the process.
    static const bool started = [] {
        WSADATA data{};
        // The function-local static runs WSAStartup for version 2.2 once, even with many threads.
        // Later calls get the first result, so a failure is not retried.
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

HANDLE toHandle(NativeHandle h)
{
    return reinterpret_cast<HANDLE>(h);
}

NativeHandle fromHandle(HANDLE h)
{
    return reinterpret_cast<NativeHandle>(h);
}

// Gives -1 for no limit, 0 once the time is spent, else the remainder. For example, timeoutMs 500
// started at 1000 and read at 1200 gives 300.
int timeLeft(int timeoutMs, unsigned long long startMs)
{
    if (timeoutMs < 0)
        return -1;
    const auto spent = monotonicMs() - startMs;
    return spent >= static_cast<unsigned long long>(timeoutMs)
               ? 0
               : timeoutMs - static_cast<int>(spent);
}

WaitResult waitHandle(HANDLE handle, std::span<const Event* const> wakes, int timeoutMs)
{
    // An event that is already set returns Woken before any system wait, even if the handle is
    // ready too.
    for (const Event* e : wakes) {
        if (e->isSet())
            return WaitResult::Woken;
    }
    // Up to eight handles fit the stack array and more go to the vector. Beyond
    // MAXIMUM_WAIT_OBJECTS no wait is made.
    HANDLE small[8];
    std::vector<HANDLE> large;
    HANDLE* handles = small;
    const std::size_t count = wakes.size() + 1;
    if (count > MAXIMUM_WAIT_OBJECTS)
        return WaitResult::Failed;
    if (count > std::size(small)) {
        large.resize(count);
        handles = large.data();
    }
    // Wake events take indexes 0 to n-1 and the handle takes index n. WaitForMultipleObjects
    // reports the lowest signalled index, which is how a wake wins.
    for (std::size_t i = 0; i < wakes.size(); ++i)
        handles[i] = toHandle(wakes[i]->descriptor());
    handles[wakes.size()] = handle;
    const DWORD rc = ::WaitForMultipleObjects(static_cast<DWORD>(count), handles, FALSE,
                                              timeoutMs < 0 ? INFINITE
                                                            : static_cast<DWORD>(timeoutMs));
    if (rc == WAIT_TIMEOUT)
        return WaitResult::TimedOut;
    // An index below wakes.size() is a wake event and the last index is the handle. Any other
    // result is Failed.
    if (rc >= WAIT_OBJECT_0 && rc < WAIT_OBJECT_0 + count)
        return rc - WAIT_OBJECT_0 < wakes.size() ? WaitResult::Woken : WaitResult::Ready;
    return WaitResult::Failed;
}

} // namespace platform::detail
