#pragma once

// The words of one block (a program line): letters with their numbers, the
// G and M codes in the order given, comments and block delete left out.

#include <cstdint>
#include <string_view>

namespace gcode {

struct BlockWords {
    static constexpr int kMaxCodes = 8;

    double values[26];        // by letter, 'A' at 0; the last one given counts
    std::uint32_t present = 0; // bit per letter
    std::uint32_t pointed = 0; // the value had a decimal point
    // G and M codes in tenths (G54.1 is 541), as many as kMaxCodes each.
    int g[kMaxCodes];
    int m[kMaxCodes];
    int gCount = 0, mCount = 0;
    bool tapeMark = false;     // a "%" line
    std::string_view badWord;  // the first word that is no letter with a number
    // The first number past what a control reads (more than 9 digits before
    // the point, 18 significant digits or 18 decimals): its word is left out.
    std::string_view outOfRange;
    bool unclosedComment = false; // a "(" with no ")" before the line's end
    bool nestedComment = false;   // a "(" inside a comment

    static std::uint32_t bit(char letter) { return 1u << (letter - 'A'); }
    bool has(char letter) const { return (present & bit(letter)) != 0; }
    double value(char letter) const { return values[letter - 'A']; }
    bool hadPoint(char letter) const { return (pointed & bit(letter)) != 0; }
    bool hasAny(const char* letters) const
    {
        for (; *letters; ++letters)
            if (has(*letters))
                return true;
        return false;
    }
};

// Splits a line into its words. Spaces and tabs may stand anywhere, inside
// a number too ("X 1 0." is X10.); letters may be small; comments run from
// "(" to ")" (they do not nest) and from ";" to the line end; a "/" before
// the first word marks block delete and is passed over.
void parseBlock(std::string_view line, BlockWords& out);

} // namespace gcode
