#include "line_ends.h"

#include "platform/file_stream.h"

#include <cstring>
#include <memory>

namespace editbuf {

std::string_view lineEndBytes(LineEnd end)
{
    switch (end) {
    case LineEnd::Lf:
        return "\n";
    case LineEnd::CrLf:
        return "\r\n";
    case LineEnd::Cr:
        return "\r";
    case LineEnd::None:
        break;
    }
    return {};
}

LineBreak findLineBreak(std::FILE* file)
{
    const std::optional<std::int64_t> start = platform::filePosition(file);
    if (!start)
        return LineBreak::Lf;
    // A program with "\n" line ends shows one in its first chunk: only a file
    // without any is read to its end.
    constexpr std::size_t kChunk = std::size_t(64) << 10;
    const auto buffer = std::make_unique<char[]>(kChunk);
    bool lf = false;
    bool failed = false;
    for (;;) {
        const std::size_t n = std::fread(buffer.get(), 1, kChunk, file);
        if (std::memchr(buffer.get(), '\n', n)) {
            lf = true;
            break;
        }
        if (n < kChunk) {
            failed = std::ferror(file) != 0;
            break;
        }
    }
    std::clearerr(file);
    if (!platform::seekFile(file, *start))
        failed = true;
    return lf || failed ? LineBreak::Lf : LineBreak::Cr;
}

} // namespace editbuf
