#pragma once

// The differences between two programs, line by line: the shortest edit
// script (Myers' algorithm in linear space) over lines compared by content,
// with a bound on the work so that two unrelated large files finish; and
// where two paired lines differ inside.

#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

namespace compare {

// A run of lines of A replaced by a run of lines of B; either run may be
// empty (lines removed, or added). Lines count from 0.
struct Hunk {
    std::size_t aStart = 0, aCount = 0;
    std::size_t bStart = 0, bCount = 0;
};

struct Difference {
    std::vector<Hunk> hunks; // in order, none touching another
    // The work bound was reached: the hunks after `cutAt` (in A's lines)
    // are whole runs replaced, not the shortest script.
    bool cut = false;
    std::size_t cutAt = 0;
    bool identical() const { return hunks.empty(); }
};

struct DiffLimits {
    // Steps of the search before the rest is given up as replaced runs:
    // about a second's work.
    std::size_t maxSteps = 400'000'000;
    // Asked as the search goes on; true gives up the rest as when the bound
    // is reached (Ctrl+C).
    std::function<bool()> stopped;
};

Difference diffLines(const std::vector<std::string_view>& a, const std::vector<std::string_view>& b,
                     const DiffLimits& limits = {});

// The changed middle of two lines that pair up: bytes [start, start+aLength)
// of a against [start, start+bLength) of b; the rest is the same.
struct InlineChange {
    std::size_t start = 0, aLength = 0, bLength = 0;
};
InlineChange inlineChange(std::string_view a, std::string_view b);

// Splits a file's bytes into lines as the programs read them: at LF (a CR
// before it dropped), or at CR in a file with no LF.
std::vector<std::string_view> splitLines(std::string_view text);

} // namespace compare
