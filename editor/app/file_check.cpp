#include "file_check.h"

#include "platform/file_info.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace sorlet {

namespace {

// Lines of more than maxLine bytes, with the lines split as loading splits
// them: at lineBreak, the dropped bytes not counted.
class LongLines {
public:
    LongLines(char lineBreak, char dropped, int maxLine)
        : m_break(lineBreak), m_dropped(dropped), m_maxLine(maxLine)
    {
    }

    void feed(const char* p, const char* end)
    {
        while (p < end) {
            const auto* found =
                static_cast<const char*>(std::memchr(p, m_break, std::size_t(end - p)));
            const char* stop = found ? found : end;
            if (!m_counted) {
                // Dropped bytes are counted out only when they could matter:
                // most lines are far shorter than the limit.
                auto add = static_cast<std::int64_t>(stop - p);
                if (m_length + add > m_maxLine)
                    add -= std::count(p, stop, m_dropped);
                m_length += add;
            }
            if (m_length > m_maxLine && !m_counted) {
                m_counted = true;
                if (m_count++ == 0)
                    m_first = m_line;
            }
            if (!found)
                break;
            ++m_line;
            m_length = 0;
            m_counted = false;
            p = found + 1;
        }
    }
    std::int64_t count() const { return m_count; }
    std::int64_t first() const { return m_first; }

private:
    const char m_break;
    const char m_dropped;
    const int m_maxLine;
    std::int64_t m_line = 1;
    std::int64_t m_length = 0; // bytes of the current line, dropped ones not counted
    bool m_counted = false;
    std::int64_t m_count = 0;
    std::int64_t m_first = 0;
};

} // namespace

FileCheck checkProgramFile(const std::string& path, int maxLine)
{
    FileCheck check;
    const auto info = platform::fileInfo(path, &check.error);
    if (!info)
        return check;
    if (!info->regular) {
        check.error = info->directory ? EISDIR : EINVAL;
        return check;
    }
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        check.error = errno;
        return check;
    }
    constexpr std::size_t kChunk = std::size_t(1) << 20;
    const auto buffer = std::make_unique<char[]>(kChunk);
    // Lines end at "\n"; in a file without any "\n" they end at "\r". Both
    // are counted until a "\n" shows which.
    LongLines byLf('\n', '\r', maxLine);
    LongLines byCr('\r', '\n', maxLine);
    bool lf = false;
    std::size_t n;
    while ((n = std::fread(buffer.get(), 1, kChunk, file)) > 0) {
        if (std::memchr(buffer.get(), '\0', n))
            check.binary = true;
        byLf.feed(buffer.get(), buffer.get() + n);
        lf = lf || std::memchr(buffer.get(), '\n', n);
        if (!lf)
            byCr.feed(buffer.get(), buffer.get() + n);
    }
    const LongLines& lines = lf ? byLf : byCr;
    check.longLines = lines.count();
    check.firstLongLine = lines.first();
    check.readable = !std::ferror(file);
    if (!check.readable)
        check.error = EIO;
    std::fclose(file);
    return check;
}

} // namespace sorlet
