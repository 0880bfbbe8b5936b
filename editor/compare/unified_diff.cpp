/*
 * Writes a Difference as unified diff text: a header that names both sides, then one @@ group for
 * each run of hunks that lie close together, with the group's ranges in 1-based line numbers and
 * its lines marked ' ' for context, '-' for removed and '+' for added. Hunks whose gap of
 * unchanged A lines is at most twice the context are merged, so context lines shared by two hunks
 * are written once. The B side of each group is worked out from the A side, because the context
 * lines are unchanged and stand at the same distance from the hunk in both files.
 */
#include "unified_diff.h"

#include <algorithm>

namespace compare {
namespace {

// One line is written as a bare number, any other count as "first,count"; for example range(0, 3)
// gives "1,3".
std::string range(std::size_t start, std::size_t count)
{
    // An empty run names the line before it.
    const std::size_t first = count == 0 ? start : start + 1;
    return count == 1 ? std::to_string(first) : std::to_string(first) + "," + std::to_string(count);
}

} // namespace

std::string unifiedDiff(const std::vector<std::string_view>& a,
                        const std::vector<std::string_view>& b, const Difference& d,
                        const std::string& nameA, const std::string& nameB, std::size_t context)
{
    if (d.hunks.empty())
        return {};
    std::string out = "--- " + nameA + "\n+++ " + nameB + "\n";
    std::size_t i = 0;
    while (i < d.hunks.size()) {
        // Hunks whose context would touch go into one group.
        std::size_t j = i;
        while (j + 1 < d.hunks.size() &&
               d.hunks[j + 1].aStart - (d.hunks[j].aStart + d.hunks[j].aCount) <= 2 * context)
            ++j;
        // The leading context is clamped at the file's start, and B backs off by the same number
        // of lines. In the test's second group: aStart 10, so aFrom and bFrom are both 9.
        const std::size_t aFrom = d.hunks[i].aStart - std::min(context, d.hunks[i].aStart);
        const std::size_t bFrom = d.hunks[i].bStart - (d.hunks[i].aStart - aFrom);
        // The trailing context is clamped to A's end, and B gets the same count. In the test: aEnd
        // = min(12, 12) = 12 and bEnd = 10 + 0 + 1 = 11, which gives "-10,3 +10,2".
        const std::size_t aEnd = std::min(a.size(), d.hunks[j].aStart + d.hunks[j].aCount + context);
        const std::size_t bEnd = d.hunks[j].bStart + d.hunks[j].bCount +
                                 (aEnd - (d.hunks[j].aStart + d.hunks[j].aCount));
        out += "@@ -" + range(aFrom, aEnd - aFrom) + " +" + range(bFrom, bEnd - bFrom) + " @@\n";
        std::size_t at = aFrom;
        for (std::size_t k = i; k <= j; ++k) {
            const Hunk& h = d.hunks[k];
            for (; at < h.aStart; ++at)
                out.append(" ").append(a[at]).append("\n");
            for (std::size_t n = 0; n < h.aCount; ++n)
                out.append("-").append(a[h.aStart + n]).append("\n");
            for (std::size_t n = 0; n < h.bCount; ++n)
                out.append("+").append(b[h.bStart + n]).append("\n");
            at = h.aStart + h.aCount;
        }
        for (; at < aEnd; ++at)
            out.append(" ").append(a[at]).append("\n");
        i = j + 1;
    }
    return out;
}

} // namespace compare
