// Comparing programs: two 500,000-line versions that differ in 100 lines,
// and two unrelated 500,000-line files (which must end, cut, not exhaust
// memory).

#include "line_diff.h"

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

// Builds n distinct lines, since each starts with its own index, and draws their coordinates from
// a Mersenne Twister seeded with seed, so a seed always gives the same program. The tag is
// appended to every line.
std::vector<std::string> program(std::size_t n, const char* tag, unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<std::string> out(n);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = "N" + std::to_string(i) + " G01 X" + std::to_string(rng() % 1000) + "." +
                 std::to_string(rng() % 10) + " Y" + std::to_string(rng() % 500) + tag;
    return out;
}

void time(const char* what, const std::vector<std::string>& a, const std::vector<std::string>& b)
{
    // The views point into a and b, which stay alive for the whole call; building them happens
    // before the clock starts, so only diffLines is timed.
    const std::vector<std::string_view> va(a.begin(), a.end()), vb(b.begin(), b.end());
    const auto start = std::chrono::steady_clock::now();
    const compare::Difference d = compare::diffLines(va, vb);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // d.cut is set when the comparison stopped at its bound instead of finishing, which the
    // unrelated files are expected to show.
    std::printf("  %-42s %8.0f ms  %zu hunks%s\n", what, ms, d.hunks.size(),
                d.cut ? ", cut by the bound" : "");
}

} // namespace

int main()
{
    constexpr std::size_t kLines = 500'000;
    const std::vector<std::string> a = program(kLines, "", 1);
    std::vector<std::string> b = a;
    std::mt19937 rng(2);
    for (int i = 0; i < 100; ++i) { // changes, additions and removals spread over the file
        // The position is drawn from the current size, which changes as lines are inserted or
        // erased, so at is always a valid index. Over i = 0..99 there are 34 changes, 33
        // insertions and 33 removals.
        const std::size_t at = rng() % b.size();
        switch (i % 3) {
        case 0: b[at] += " F200"; break;
        case 1: b.insert(b.begin() + static_cast<long>(at), "M01"); break;
        default: b.erase(b.begin() + static_cast<long>(at)); break;
        }
    }
    std::printf("Line differences of 500,000-line programs (goal: under 1 s for 100 changes)\n");
    time("100 lines changed, added or removed", a, b);
    // Seed 3 and the tag " Z1" make every line differ from a, so no line of the two files can be
    // matched.
    time("unrelated files", a, program(kLines, " Z1", 3));
    return 0;
}
