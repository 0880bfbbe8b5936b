#include "platform/file_info.h"

#include <sys/stat.h>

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
    info.lastWriteNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 +
                       static_cast<std::int64_t>(st.st_mtim.tv_nsec);
    info.regular = S_ISREG(st.st_mode);
    info.directory = S_ISDIR(st.st_mode);
    return info;
}

} // namespace platform
