/*
 * Gives stdio streams the file operations the suite needs through POSIX calls, passing errno back
 * through the error argument where there is one. Stamps join device, inode, size and change time,
 * so a stamp taken from an open stream can be compared with one taken from a path to see whether
 * the name still leads to the same unchanged file.
 */
#include "platform/file_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace platform {

std::FILE* openFile(const std::string& path, const char* mode)
{
    return std::fopen(path.c_str(), mode);
}

std::FILE* createFileExclusive(const std::string& path, int& error)
{
    // O_EXCL with O_CREAT: a link of that name, dangling or not, is refused
    // as well.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        error = errno;
        return nullptr;
    }
    // On failure the new, empty file is removed again, so a retry with the same name can succeed.
    std::FILE* file = ::fdopen(fd, "wb");
    if (!file) {
        error = errno;
        ::close(fd);
        ::unlink(path.c_str());
    }
    return file;
}

bool seekFile(std::FILE* file, std::int64_t offset)
{
    static_assert(sizeof(off_t) >= sizeof(std::int64_t), "build with 64-bit file offsets");
    // A negative offset is refused before the cast.
    return offset >= 0 && ::fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
}

bool seekFileEnd(std::FILE* file) { return ::fseeko(file, 0, SEEK_END) == 0; }

std::optional<std::int64_t> filePosition(std::FILE* file)
{
    const off_t at = ::ftello(file);
    if (at < 0)
        return std::nullopt;
    return static_cast<std::int64_t>(at);
}

bool replaceFile(const std::string& from, const std::string& to, int& error)
{
    // rename() replaces an existing target in one step, so readers see either the old file or the
    // new one, never neither.
    if (::rename(from.c_str(), to.c_str()) == 0)
        return true;
    error = errno;
    return false;
}

bool removeFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

std::FILE* reopenForReading(std::FILE* file)
{
    // The descriptor's entry in /proc names the open file itself, whatever
    // now has its name; a dup() would share its offset.
    const std::string self = "/proc/self/fd/" + std::to_string(::fileno(file));
    const int fd = ::open(self.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    // The new stream starts at offset zero, apart from the writer's position.
    std::FILE* stream = ::fdopen(fd, "rb");
    if (!stream)
        ::close(fd);
    return stream;
}

namespace {

FileStamp stampFrom(const struct stat& s)
{
    FileStamp stamp;
    stamp.volume = static_cast<std::uint64_t>(s.st_dev);
    stamp.node = static_cast<std::uint64_t>(s.st_ino);
    stamp.size = static_cast<std::uint64_t>(s.st_size);
    stamp.lastWriteNs = static_cast<std::int64_t>(s.st_mtim.tv_sec) * 1'000'000'000 +
                        static_cast<std::int64_t>(s.st_mtim.tv_nsec);
    return stamp;
}

} // namespace

std::optional<FileStamp> stampOf(std::FILE* file)
{
    struct stat s {};
    // A null stream gives no stamp instead of a failed fstat.
    if (!file || ::fstat(::fileno(file), &s) != 0)
        return std::nullopt;
    return stampFrom(s);
}

std::optional<FileStamp> stampOf(const std::string& path)
{
    struct stat s {};
    if (::stat(path.c_str(), &s) != 0)
        return std::nullopt;
    return stampFrom(s);
}

std::FILE* writeStreamOn(int descriptor, int& error)
{
    // The stream owns a duplicate, so closing it leaves the caller's descriptor open.
    const int fd = ::dup(descriptor);
    std::FILE* stream = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
    if (!stream) {
        error = errno;
        if (fd >= 0)
            ::close(fd);
    }
    return stream;
}

} // namespace platform
