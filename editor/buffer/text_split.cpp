/*
 * Cuts text into views over its own bytes in one pass: a line ends at LF or CRLF, or when it
 * reaches the maximum length, one byte sooner in double-byte mode if the next byte would start a
 * pair.
 */
#include "text_split.h"

#include "double_byte.h"
#include "line_limits.h"

namespace editbuf {

std::vector<std::string_view> splitText(std::string_view text, bool doubleByte)
{
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        const char c = text[i];
        // Line ends are tested before length, so a full line followed directly by LF or CRLF ends
        // there, with no empty line after it.
        if (c == '\n' || (c == '\r' && i + 1 < n && text[i + 1] == '\n')) {
            lines.push_back(text.substr(start, i - start));
            i += c == '\n' ? 1 : 2;
            start = i;
            continue;
        }
        const std::size_t length = i - start;
        const bool full = length == kMaxLineLength
                          || (doubleByte && length == kMaxLineLength - 1
                              && isFirstOfPair(text.substr(start, length + 1), length));
        if (full) {
            // A full line followed by its own line end takes that end with it.
            lines.push_back(text.substr(start, length));
            // i is not advanced, so the byte that did not fit begins the next line.
            start = i;
            continue;
        }
        ++i;
    }
    lines.push_back(text.substr(start, n - start));
    return lines;
}

} // namespace editbuf
