#include "platform/file_info.h"

#include <sys/stat.h>

namespace platform {

std::optional<FileInfo> fileInfo(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    FileInfo info;
    info.size = static_cast<std::uint64_t>(st.st_size);
    info.lastWriteNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 +
                       static_cast<std::int64_t>(st.st_mtim.tv_nsec);
    info.regular = S_ISREG(st.st_mode);
    return info;
}

} // namespace platform
