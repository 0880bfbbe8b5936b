#pragma once

// Double-byte text: a byte of 160 or more is one half of a two-byte
// character. Within a run of such bytes the pairs are counted from the run's
// start, so a byte is a first byte when an even number of them stand directly
// before it.

#include <cstddef>
#include <string_view>

namespace editbuf {

inline bool isHighByte(char c) { return static_cast<unsigned char>(c) >= 160; }

// High bytes standing directly before pos.
inline std::size_t highRunBefore(std::string_view text, std::size_t pos)
{
    std::size_t n = 0;
    while (n < pos && isHighByte(text[pos - 1 - n]))
        ++n;
    return n;
}

inline bool isFirstOfPair(std::string_view text, std::size_t pos)
{
    return pos < text.size() && isHighByte(text[pos]) && highRunBefore(text, pos) % 2 == 0;
}

// True when pos falls between the two bytes of a pair.
inline bool splitsPair(std::string_view text, std::size_t pos)
{
    return pos > 0 && pos < text.size() && isHighByte(text[pos]) && isHighByte(text[pos - 1])
           && highRunBefore(text, pos) % 2 == 1;
}

// The largest cut <= pos that leaves every pair whole (pos itself outside
// double-byte mode).
inline std::size_t wholeCharCut(std::string_view text, std::size_t pos, bool doubleByte)
{
    if (pos > text.size())
        pos = text.size();
    if (doubleByte && splitsPair(text, pos))
        return pos - 1;
    return pos;
}

} // namespace editbuf
