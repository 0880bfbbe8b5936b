/*
 * Splits one G-code line into letter words in a single left-to-right pass without allocating.
 * Results land in the caller's BlockWords, which is reset first. badWord and outOfRange point into
 * the line itself, so they are valid only while that text lives. Each number is built as an
 * integer mantissa and scaled by a table of negative powers of ten. A word whose number is missing
 * or too large is recorded once and skipped.
 */
#include "block_words.h"

#include <algorithm>

namespace gcode {
namespace {

// Multiplying by the inverse is several times quicker than dividing, and
// differs from the quotient by an ulp at most.
constexpr double kTenths[] = {1,     1e-1,  1e-2,  1e-3,  1e-4,  1e-5,  1e-6,  1e-7,  1e-8,  1e-9,
                              1e-10, 1e-11, 1e-12, 1e-13, 1e-14, 1e-15, 1e-16, 1e-17, 1e-18};

// The largest numbers a control reads: 9 digits before the point, 18
// significant digits, 18 decimals.
constexpr int kMostWhole = 9;
constexpr int kMostSignificant = 18;
constexpr int kMostDecimals = 18;

bool blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

} // namespace

void parseBlock(std::string_view line, BlockWords& out)
{
    // Only the masks, counts and flags are reset; values, g and m keep old entries and are
    // meaningful only through present, gCount and mCount.
    out.present = 0;
    out.pointed = 0;
    out.gCount = out.mCount = 0;
    out.tapeMark = false;
    out.badWord = {};
    out.outOfRange = {};
    out.unclosedComment = out.nestedComment = false;
    const char* p = line.data();
    const char* const end = p + line.size();
    while (p < end && blank(*p))
        ++p;
    if (p < end && *p == '%') {
        out.tapeMark = true;
        return;
    }
    if (p < end && *p == '/')
        ++p;
    while (p < end) {
        const char c = *p;
        if (blank(c)) {
            ++p;
            continue;
        }
        if (c == '(') {
            for (++p; p < end && *p != ')'; ++p)
                out.nestedComment |= *p == '(';
            // Reaching the line's end without ")" marks the comment unclosed; otherwise the ")" is
            // stepped over.
            out.unclosedComment |= p == end;
            p += p < end;
            continue;
        }
        if (c == ';')
            return;
        // Lower-case letters map to upper case by the ASCII gap of 32.
        const char letter = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
        const char* wordStart = p++;
        if (letter < 'A' || letter > 'Z') {
            if (out.badWord.empty())
                out.badWord = std::string_view(wordStart, 1);
            // A non-letter is skipped alone, so parsing resumes at the very next character.
            continue;
        }
        while (p < end && blank(*p))
            ++p;
        bool negative = false;
        if (p < end && (*p == '-' || *p == '+')) {
            negative = *p == '-';
            ++p;
            while (p < end && blank(*p))
                ++p;
        }
        std::uint64_t mantissa = 0;
        int digits = 0, significant = 0, whole = 0, decimals = 0;
        bool point = false;
        for (; p < end; ++p) {
            const char d = *p;
            if (d >= '0' && d <= '9') {
                ++digits;
                decimals += point;
                // Leading zeros count as digits but not as significant or whole, while decimals
                // counts every digit after the point. For example, "007.50" gives mantissa 750,
                // whole 1 and decimals 2, hence 7.5.
                if (mantissa == 0 && d == '0')
                    continue; // a leading zero
                ++significant;
                whole += !point;
                // Past 19 digits it wraps, and the number is refused below.
                mantissa = mantissa * 10 + static_cast<unsigned>(d - '0');
            } else if (d == '.' && !point) {
                point = true;
            } else if (!blank(d)) {
                break;
            }
        }
        // A letter with no digit, as in "X" or "X-", is a bad word covering the letter and
        // whatever was read after it.
        if (digits == 0) {
            if (out.badWord.empty())
                out.badWord = std::string_view(wordStart, static_cast<std::size_t>(p - wordStart));
            continue;
        }
        if (whole > kMostWhole || significant > kMostSignificant || decimals > kMostDecimals) {
            if (out.outOfRange.empty())
                out.outOfRange =
                    std::string_view(wordStart, static_cast<std::size_t>(p - wordStart));
            continue;
        }
        double v = static_cast<double>(mantissa) * kTenths[decimals];
        if (negative)
            v = -v;
        const int index = letter - 'A';
        if (letter == 'G' || letter == 'M') {
            int* codes = letter == 'G' ? out.g : out.m;
            int& count = letter == 'G' ? out.gCount : out.mCount;
            // No code has more than five digits; a longer one stays unknown.
            const double code = std::clamp(v, -99999.0, 99999.0);
            if (count < BlockWords::kMaxCodes)
                codes[count++] = static_cast<int>(code * 10 + (code < 0 ? -0.5 : 0.5));
        }
        // A repeated letter overwrites the earlier value.
        out.values[index] = v;
        out.present |= 1u << index;
        if (point)
            out.pointed |= 1u << index;
    }
}

} // namespace gcode
