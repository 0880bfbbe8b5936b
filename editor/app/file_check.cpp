#include "file_check.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sys/stat.h>

namespace sorlet {

FileCheck checkProgramFile(const std::string& path, int maxLine)
{
    FileCheck check;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        check.error = errno;
        return check;
    }
    if (!S_ISREG(info.st_mode)) {
        check.error = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
        return check;
    }
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        check.error = errno;
        return check;
    }
    constexpr std::size_t kChunk = std::size_t(1) << 20;
    const auto buffer = std::make_unique<char[]>(kChunk);
    std::int64_t line = 1;
    std::int64_t length = 0; // bytes of the current line, CR not counted
    bool counted = false;
    std::size_t n;
    while ((n = std::fread(buffer.get(), 1, kChunk, file)) > 0) {
        if (std::memchr(buffer.get(), '\0', n))
            check.binary = true;
        const char* p = buffer.get();
        const char* end = p + n;
        while (p < end) {
            const auto* lf = static_cast<const char*>(std::memchr(p, '\n', std::size_t(end - p)));
            const char* stop = lf ? lf : end;
            if (!counted) {
                // Carriage returns are counted out only when they could
                // matter: most lines are far shorter than the limit.
                auto add = static_cast<std::int64_t>(stop - p);
                if (length + add > maxLine)
                    add -= std::count(p, stop, '\r');
                length += add;
            }
            if (length > maxLine && !counted) {
                counted = true;
                if (check.longLines++ == 0)
                    check.firstLongLine = line;
            }
            if (!lf)
                break;
            ++line;
            length = 0;
            counted = false;
            p = lf + 1;
        }
    }
    check.readable = !std::ferror(file);
    if (!check.readable)
        check.error = EIO;
    std::fclose(file);
    return check;
}

} // namespace sorlet
