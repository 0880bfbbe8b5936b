#pragma once

// Splitting text into lines for SetText and paste: a line ends at "\n" (a
// "\r" directly before it is dropped, any other "\r" kept) or after 254 bytes,
// 253 in double-byte mode when the 254th would be the first byte of a pair.
// Text ending with "\n" gives an empty last line.

#include <string_view>
#include <vector>

namespace editbuf {

// The lines of text; each is a piece of text itself, since nothing inside a
// line is dropped.
std::vector<std::string_view> splitText(std::string_view text, bool doubleByte);

} // namespace editbuf
