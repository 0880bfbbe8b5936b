/*
 * Answers questions about a path with stat() and access(); each failure leaves errno in *error
 * when the caller passes a place for it.
 */
#include "platform/file_info.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

std::optional<FileInfo> fileInfo(const std::string& path, int* error)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (error)
            *error = errno;
        return std::nullopt;
    }
    FileInfo info;
    info.size = static_cast<std::uint64_t>(st.st_size);
    // The seconds and nanoseconds of the last change are joined into one count, e.g. 2 s and 5 ns
    // give 2000000005.
    info.lastWriteNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 +
                       static_cast<std::int64_t>(st.st_mtim.tv_nsec);
    info.regular = S_ISREG(st.st_mode);
    info.directory = S_ISDIR(st.st_mode);
    return info;
}

namespace {

bool mayAccess(const std::string& path, int mode, int* error)
{
    // access() checks with the real user and group IDs.
    if (::access(path.c_str(), mode) == 0)
        return true;
    if (error)
        *error = errno;
    return false;
}

} // namespace

bool mayWrite(const std::string& path, int* error) { return mayAccess(path, W_OK, error); }

bool mayReadAndWrite(const std::string& path, int* error)
{
    return mayAccess(path, R_OK | W_OK, error);
}

} // namespace platform
