/*
 * Confines file work to one folder. RootedDir holds a directory descriptor and resolves every name
 * against it with the *at calls, after refused has turned away anything that is not a single name.
 * RootedFile holds a file descriptor and reads and writes at explicit offsets. Both use -1 as the
 * empty handle: moves hand the descriptor over and leave -1 behind, and the destructor closes
 * whatever is still held. Failures come back as errno values in the error out-parameter.
 */
#include "platform/rooted_dir.h"

#include "rooted_name.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace platform {
namespace {

// A name that would leave the folder ("..", "a/b") is refused, as EINVAL.
bool refused(const std::string& name, int& error)
{
    if (detail::isOneName(name, "/"))
        return false;
    error = EINVAL;
    return true;
}

// O_NOFOLLOW: a link in the last part is refused (ELOOP), a dangling one is
// never followed to create its target.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// O_NONBLOCK: a FIFO put in the folder cannot hold the program up.
constexpr int kFileFlags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;

int fdOf(std::intptr_t handle) { return static_cast<int>(handle); }

void closeQuietly(std::intptr_t& handle)
{
    // The result of close is ignored and -1 is left behind, so a second call does nothing.
    if (handle != -1)
        ::close(fdOf(std::exchange(handle, -1)));
}

// The result of a call that sets errno on failure.
bool succeeded(int rc, int& error)
{
    if (rc == 0)
        return true;
    error = errno;
    return false;
}

} // namespace

RootedFile::~RootedFile() { closeQuietly(m_handle); }

RootedFile::RootedFile(RootedFile&& other) noexcept : m_handle(std::exchange(other.m_handle, -1))
{
}

RootedFile& RootedFile::operator=(RootedFile&& other) noexcept
{
    if (this != &other) {
        closeQuietly(m_handle);
        m_handle = std::exchange(other.m_handle, -1);
    }
    return *this;
}

std::int64_t RootedFile::readAt(std::uint64_t offset, void* data, std::size_t size)
{
    auto* bytes = static_cast<unsigned char*>(data);
    std::size_t got = 0;
    // Loops until the buffer is full or the file ends. EINTR retries at the same offset, and a
    // read error returns -1 even after some bytes came.
    while (got < size) {
        const ssize_t r = ::pread(fdOf(m_handle), bytes + got, size - got,
                                  static_cast<off_t>(offset + got));
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return -1;
        if (r == 0)
            break;
        got += static_cast<std::size_t>(r);
    }
    return static_cast<std::int64_t>(got);
}

bool RootedFile::writeAt(std::uint64_t offset, const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::size_t put = 0;
    while (put < size) {
        const ssize_t w = ::pwrite(fdOf(m_handle), bytes + put, size - put,
                                   static_cast<off_t>(offset + put));
        if (w < 0 && errno == EINTR)
            continue;
        // A write of zero bytes counts as failure, so the loop cannot spin without progress.
        if (w <= 0)
            return false;
        put += static_cast<std::size_t>(w);
    }
    return true;
}

std::optional<std::uint64_t> RootedFile::size() const
{
    struct stat st {};
    if (::fstat(fdOf(m_handle), &st) != 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

bool RootedFile::close()
{
    if (m_handle == -1)
        return true;
    const int rc = ::close(fdOf(std::exchange(m_handle, -1)));
    // The handle is cleared before close, so an interrupted close counts as done and the
    // descriptor is never closed a second time.
    return rc == 0 || errno == EINTR;
}

RootedDir::~RootedDir() { closeQuietly(m_handle); }

RootedDir::RootedDir(RootedDir&& other) noexcept : m_handle(std::exchange(other.m_handle, -1)) {}

RootedDir& RootedDir::operator=(RootedDir&& other) noexcept
{
    if (this != &other) {
        closeQuietly(m_handle);
        m_handle = std::exchange(other.m_handle, -1);
    }
    return *this;
}

RootedDir RootedDir::open(const std::string& path, int& error)
{
    RootedDir dir(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir) {
        error = errno;
        return {};
    }
    // A folder that opens but lacks read, write or search permission for this process is refused
    // with that errno. The descriptor opened above is closed when dir goes out of scope.
    if (::access(path.c_str(), R_OK | W_OK | X_OK) != 0) {
        error = errno;
        return {};
    }
    return dir;
}

RootedDir RootedDir::again(int& error) const
{
    // Opening "." through the descriptor gives a second, independent descriptor for the same
    // folder, even if its path has since changed.
    RootedDir dir(::openat(fdOf(m_handle), ".", kFolderFlags));
    if (!dir)
        error = errno;
    return dir;
}

RootedDir RootedDir::folder(const std::string& name, int& error) const
{
    if (refused(name, error))
        return {};
    RootedDir dir(::openat(fdOf(m_handle), name.c_str(), kFolderFlags));
    if (!dir) {
        error = errno;
        // With O_DIRECTORY a link says "not a folder"; it is told as a link.
        if (error == ENOTDIR && info(name).kind == NodeInfo::Kind::Link)
            error = ELOOP;
    }
    return dir;
}

bool RootedDir::makeFolder(const std::string& name, int& error) const
{
    if (refused(name, error))
        return false;
    // mkdirat never follows a link in its last part.
    return succeeded(::mkdirat(fdOf(m_handle), name.c_str(), 0777), error);
}

NodeInfo RootedDir::info(const std::string& name) const
{
    NodeInfo info;
    struct stat st {};
    // A refused name or a failed fstatat gives the default NodeInfo. AT_SYMLINK_NOFOLLOW reports a
    // link itself, not what it points to.
    if (!detail::isOneName(name, "/") || ::fstatat(fdOf(m_handle), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return info;
    info.kind = S_ISREG(st.st_mode)   ? NodeInfo::Kind::File
              : S_ISDIR(st.st_mode) ? NodeInfo::Kind::Directory
              : S_ISLNK(st.st_mode) ? NodeInfo::Kind::Link
                                    : NodeInfo::Kind::Other;
    info.size = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
    // Seconds and nanoseconds are combined into one count: 2 s and 5 ns give 2000000005.
    info.lastWriteNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 +
                       static_cast<std::int64_t>(st.st_mtim.tv_nsec);
    return info;
}

std::vector<std::string> RootedDir::names(int& error) const
{
    std::vector<std::string> out;
    // fdopendir owns the descriptor it is given.
    const int fd = ::dup(fdOf(m_handle));
    DIR* stream = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!stream) {
        error = errno;
        if (fd >= 0)
            ::close(fd);
        return out;
    }
    // The copy shares the position with the folder's descriptor: start over.
    ::rewinddir(stream);
    while (const dirent* d = ::readdir(stream)) {
        const std::string name = d->d_name;
        // The entries for the folder itself and for its parent are left out.
        if (name != "." && name != "..")
            out.push_back(name);
    }
    ::closedir(stream);
    return out;
}

RootedFile RootedDir::openFile(const std::string& name, Access access, int& error) const
{
    if (refused(name, error))
        return {};
    // Replace creates the file or truncates it to empty, open for reading and writing, with mode
    // 0666 less the umask. Any other access opens it read-only and never creates it.
    const int flags =
        access == Access::Replace ? O_RDWR | O_CREAT | O_TRUNC | kFileFlags : O_RDONLY | kFileFlags;
    RootedFile file(::openat(fdOf(m_handle), name.c_str(), flags, 0666));
    if (!file)
        error = errno;
    return file;
}

bool RootedDir::removeFile(const std::string& name, int& error) const
{
    if (refused(name, error))
        return false;
    // With flags 0 only non-folders are removed; removeFolder passes AT_REMOVEDIR, which needs an
    // empty folder.
    return succeeded(::unlinkat(fdOf(m_handle), name.c_str(), 0), error);
}

bool RootedDir::removeFolder(const std::string& name, int& error) const
{
    if (refused(name, error))
        return false;
    return succeeded(::unlinkat(fdOf(m_handle), name.c_str(), AT_REMOVEDIR), error);
}

bool RootedDir::rename(const std::string& from, const std::string& to, int& error) const
{
    // Both names are checked, and the error comes from whichever is refused first.
    if (refused(from, error) || refused(to, error))
        return false;
    // renameat replaces a link named `to`, never what it points to.
    return succeeded(::renameat(fdOf(m_handle), from.c_str(), fdOf(m_handle), to.c_str()), error);
}

} // namespace platform
