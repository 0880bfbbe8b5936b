// Line differences from a table of edits, a property test (the edits turn
// one side into the other, and are the fewest), the bound, and the changes
// inside a line.

#include "line_diff.h"
#include "unified_diff.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace compare;

namespace {

// The views point into the strings of text, so the vector must stay alive while the views are
// used; each test keeps its vectors for the whole diffLines call.
std::vector<std::string_view> lines(const std::vector<std::string>& text)
{
    return {text.begin(), text.end()};
}

// A with the hunks applied, taking B's lines for the runs they replace.
std::vector<std::string> apply(const std::vector<std::string>& a, const std::vector<std::string>& b,
                               const Difference& d)
{
    // Rebuilds B from A: the unchanged lines of A between hunks are copied, then each hunk's run
    // of B lines. Hunks must come in rising aStart and must not overlap, which the EXPECT_GE
    // checks.
    std::vector<std::string> out;
    std::size_t at = 0;
    for (const Hunk& h : d.hunks) {
        EXPECT_GE(h.aStart, at);
        out.insert(out.end(), a.begin() + static_cast<long>(at), a.begin() + static_cast<long>(h.aStart));
        out.insert(out.end(), b.begin() + static_cast<long>(h.bStart),
                   b.begin() + static_cast<long>(h.bStart + h.bCount));
        at = h.aStart + h.aCount;
    }
    out.insert(out.end(), a.begin() + static_cast<long>(at), a.end());
    return out;
}

// Counts removed plus added lines; a changed line, hunk {1, 1, 1, 1}, counts 2.
std::size_t edits(const Difference& d)
{
    std::size_t n = 0;
    for (const Hunk& h : d.hunks)
        n += h.aCount + h.bCount;
    return n;
}

} // namespace

TEST(LineDiff, ATableOfEdits)
{
    struct Case {
        const char* name;
        std::vector<std::string> a, b;
        std::vector<Hunk> hunks;
    };
    // Expected hunks are {aStart, aCount, bStart, bCount}. In "added in the middle", N goes before
    // C, so nothing is removed at A's index 2 and one line is added at B's index 2. In "repeated
    // lines", the one G1 removed is expected to be the last.
    const Case cases[] = {
        {"identical", {"G1", "G2"}, {"G1", "G2"}, {}},
        {"both empty", {}, {}, {}},
        {"all added", {}, {"G1", "G2"}, {{0, 0, 0, 2}}},
        {"all removed", {"G1", "G2"}, {}, {{0, 2, 0, 0}}},
        {"one changed", {"G1", "X1", "G2"}, {"G1", "X2", "G2"}, {{1, 1, 1, 1}}},
        {"added in the middle", {"A", "B", "C"}, {"A", "B", "N", "C"}, {{2, 0, 2, 1}}},
        {"removed at the start", {"A", "B", "C"}, {"B", "C"}, {{0, 1, 0, 0}}},
        {"two apart", {"A", "B", "C", "D", "E"}, {"A", "X", "C", "D", "Y"}, {{1, 1, 1, 1}, {4, 1, 4, 1}}},
        {"repeated lines", {"G1", "G1", "G1"}, {"G1", "G1"}, {{2, 1, 2, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Difference d = diffLines(lines(c.a), lines(c.b));
        ASSERT_EQ(d.hunks.size(), c.hunks.size());
        for (std::size_t i = 0; i < d.hunks.size(); ++i) {
            EXPECT_EQ(d.hunks[i].aStart, c.hunks[i].aStart) << i;
            EXPECT_EQ(d.hunks[i].aCount, c.hunks[i].aCount) << i;
            EXPECT_EQ(d.hunks[i].bStart, c.hunks[i].bStart) << i;
            EXPECT_EQ(d.hunks[i].bCount, c.hunks[i].bCount) << i;
        }
        // Each case must also rebuild B and must finish without hitting the bound.
        EXPECT_EQ(apply(c.a, c.b, d), c.b);
        EXPECT_FALSE(d.cut);
    }
}

TEST(LineDiff, TheEditsTurnOneSideIntoTheOtherAndAreTheFewest)
{
    // A fixed seed keeps the 300 rounds the same on every run.
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> word(0, 5); // few distinct lines: many repeats
    for (int round = 0; round < 300; ++round) {
        std::vector<std::string> a(static_cast<std::size_t>(rng() % 40));
        for (std::string& l : a)
            l = "G0" + std::to_string(word(rng));
        std::vector<std::string> b = a;
        const int changes = static_cast<int>(rng() % 8);
        for (int i = 0; i < changes; ++i) {
            // at may equal b.size(): an insert then appends, and an erase or a replace does
            // nothing.
            const std::size_t at = b.empty() ? 0 : rng() % (b.size() + 1);
            switch (rng() % 3) {
            // New lines start with N or X, which never occur in A, so they can never match a line
            // of A.
            case 0: b.insert(b.begin() + static_cast<long>(at), "N" + std::to_string(i)); break;
            case 1:
                if (at < b.size())
                    b.erase(b.begin() + static_cast<long>(at));
                break;
            default:
                if (at < b.size())
                    b[at] = "X" + std::to_string(i);
            }
        }
        const Difference d = diffLines(lines(a), lines(b));
        ASSERT_EQ(apply(a, b, d), b) << "round " << round;
        // The script is the shortest: its length is that of the longest
        // common subsequence, found here by the textbook table.
        std::vector<std::vector<std::size_t>> lcs(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
        // lcs[i][j] is the length of the longest common subsequence of a[i..] and b[j..], filled
        // from the ends backwards.
        for (std::size_t i = a.size(); i-- > 0;)
            for (std::size_t j = b.size(); j-- > 0;)
                lcs[i][j] = a[i] == b[j] ? lcs[i + 1][j + 1] + 1 : std::max(lcs[i + 1][j], lcs[i][j + 1]);
        // The fewest edits are |A| + |B| - 2 * LCS; for example, A of 3 lines and B of 2 lines
        // with an LCS of 2 gives 1.
        EXPECT_EQ(edits(d), a.size() + b.size() - 2 * lcs[0][0]) << "round " << round;
    }
}

TEST(LineDiff, TheBoundCutsUnrelatedFilesAndSaysSo)
{
    std::vector<std::string> a(3000), b(3000);
    for (std::size_t i = 0; i < a.size(); ++i) {
        a[i] = "A" + std::to_string(i);
        b[i] = "B" + std::to_string(i);
    }
    a[0] = b[0] = "%";
    DiffLimits tight;
    tight.maxSteps = 1000;
    const Difference d = diffLines(lines(a), lines(b), tight);
    EXPECT_TRUE(d.cut);
    EXPECT_EQ(d.cutAt, 1u);
    EXPECT_EQ(apply(a, b, d), b); // still a true script, only not the shortest
    // With the default limits the same pair finishes without a cut.
    EXPECT_FALSE(diffLines(lines(a), lines(b)).cut);

    // A stop (Ctrl+C) ends the search as the bound does, at its first ask.
    int asked = 0;
    DiffLimits stopping;
    // The callback counts its calls and says stop on the first one; asked == 1 shows the search
    // asks once and then ends.
    stopping.stopped = [&asked] { return ++asked > 0; };
    const Difference stopped = diffLines(lines(a), lines(b), stopping);
    EXPECT_TRUE(stopped.cut);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(apply(a, b, stopped), b);
}

TEST(LineDiff, ChangesInsideALineAndLineEnds)
{
    // The common prefix "G01 X1" is 6 bytes and ".5 Y2" is a common suffix, so one byte differs on
    // each side.
    const InlineChange c = inlineChange("G01 X10.5 Y2", "G01 X12.5 Y2");
    EXPECT_EQ(c.start, 6u);
    EXPECT_EQ(c.aLength, 1u);
    EXPECT_EQ(c.bLength, 1u);
    // A is all prefix of B, so nothing is removed and " F100" (5 bytes) is added at byte 6.
    const InlineChange added = inlineChange("G01 X1", "G01 X1 F100");
    EXPECT_EQ(added.start, 6u);
    EXPECT_EQ(added.aLength, 0u);
    EXPECT_EQ(added.bLength, 5u);
    // CR LF, LF and a lone CR all end a line; a final line end adds no empty line, and empty text
    // gives no lines.
    EXPECT_EQ(splitLines("A\r\nB\nC"), (std::vector<std::string_view>{"A", "B", "C"}));
    EXPECT_EQ(splitLines("A\rB\r"), (std::vector<std::string_view>{"A", "B"}));
    EXPECT_TRUE(splitLines("").empty());
}

TEST(UnifiedDiff, HunksWithTheirContextAsDiffWritesThem)
{
    std::vector<std::string> a, b;
    for (int i = 1; i <= 12; ++i)
        a.push_back("L" + std::to_string(i));
    b = a;
    b[1] = "X2";                           // line 2 changed
    b.erase(b.begin() + 10);               // line 11 removed
    const Difference d = diffLines(lines(a), lines(b));
    EXPECT_EQ(unifiedDiff(lines(a), lines(b), d, "a.nc", "b.nc", 1),
              "--- a.nc\n+++ b.nc\n"
              "@@ -1,3 +1,3 @@\n L1\n-L2\n+X2\n L3\n"
              "@@ -10,3 +10,2 @@\n L10\n-L11\n L12\n");
    // No hunks means an empty string, without even the --- and +++ header.
    EXPECT_EQ(unifiedDiff(lines(a), lines(a), diffLines(lines(a), lines(a)), "a", "a"), "");
}
