/*
 * Compares two line lists by first giving each distinct line a number, then running a linear-space
 * Myers search that splits each range at a middle snake and recurses on both sides, collecting
 * changed runs in A's order and merging touching ones into hunks. Each search round is charged to
 * a step budget and may be stopped by a callback; after either, every range still to compare is
 * reported whole and the result is marked cut. inlineChange trims a shared prefix and suffix, and
 * splitLines picks LF or CR as a file's line end.
 */
#include "line_diff.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>

namespace compare {
namespace {

// Lines become numbers, equal for equal text, so that comparing two lines
// costs one integer compare.
void number(const std::vector<std::string_view>& a, const std::vector<std::string_view>& b,
            std::vector<std::uint32_t>& na, std::vector<std::uint32_t>& nb)
{
    // One map serves both lists, so a line in A and the same text in B get the same number.
    std::unordered_map<std::string_view, std::uint32_t> ids;
    ids.reserve(a.size() + b.size());
    auto id = [&](std::string_view line) {
        // ids.size() is read before the insert, so a new line gets the next free number and a
        // known line keeps its old one.
        return ids.emplace(line, static_cast<std::uint32_t>(ids.size())).first->second;
    };
    na.resize(a.size());
    nb.resize(b.size());
    for (std::size_t i = 0; i < a.size(); ++i)
        na[i] = id(a[i]);
    for (std::size_t i = 0; i < b.size(); ++i)
        nb[i] = id(b[i]);
}

class Myers {
public:
    Myers(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b,
          const DiffLimits& limits)
        : m_a(a), m_b(b), m_budget(limits.maxSteps), m_stopped(limits.stopped)
    {
        // Diagonal indices reach from offset - d - 1 to offset + d + 1, with offset = n + m + 1
        // and d at most (n + m + 1) / 2, which stays below 2(n + m) + 3; sub-ranges are smaller,
        // so these two arrays serve every call.
        const std::size_t size = 2 * (a.size() + b.size()) + 3;
        m_forward.assign(size, 0);
        m_backward.assign(size, 0);
    }

    void run(Difference& out)
    {
        compareRange(0, static_cast<long>(m_a.size()), 0, static_cast<long>(m_b.size()));
        // Changes arrive in order; touching ones become one hunk.
        for (const Hunk& h : m_changes) {
            if (!out.hunks.empty()) {
                Hunk& last = out.hunks.back();
                if (last.aStart + last.aCount == h.aStart && last.bStart + last.bCount == h.bStart) {
                    last.aCount += h.aCount;
                    last.bCount += h.bCount;
                    continue;
                }
            }
            out.hunks.push_back(h);
        }
        out.cut = m_cut;
        out.cutAt = m_cutAt;
    }

private:
    void change(long aStart, long aEnd, long bStart, long bEnd)
    {
        // A range empty on both sides is no change and is dropped.
        if (aEnd > aStart || bEnd > bStart)
            m_changes.push_back({static_cast<std::size_t>(aStart), static_cast<std::size_t>(aEnd - aStart),
                                 static_cast<std::size_t>(bStart), static_cast<std::size_t>(bEnd - bStart)});
    }

    void compareRange(long aLo, long aHi, long bLo, long bHi)
    {
        // Stripping equal lines at both ends leaves a range whose first and last lines differ.
        while (aLo < aHi && bLo < bHi && m_a[static_cast<std::size_t>(aLo)] == m_b[static_cast<std::size_t>(bLo)]) {
            ++aLo;
            ++bLo;
        }
        while (aLo < aHi && bLo < bHi &&
               m_a[static_cast<std::size_t>(aHi - 1)] == m_b[static_cast<std::size_t>(bHi - 1)]) {
            --aHi;
            --bHi;
        }
        // One empty side means a pure insertion or deletion; after a cut, every remaining range is
        // taken whole without searching.
        if (aLo == aHi || bLo == bHi || m_cut) {
            // Keeps cutAt no greater than the start of any non-empty range reported after the cut.
            if (m_cut && (aLo < aHi || bLo < bHi) && m_cutAt > static_cast<std::size_t>(aLo))
                m_cutAt = static_cast<std::size_t>(aLo);
            change(aLo, aHi, bLo, bHi);
            return;
        }
        long x, y, u, v;
        if (!middleSnake(aLo, aHi, bLo, bHi, x, y, u, v)) {
            // Out of budget: this run and every later one go whole.
            m_cut = true;
            m_cutAt = static_cast<std::size_t>(aLo);
            change(aLo, aHi, bLo, bHi);
            return;
        }
        // The snake from (x, y) to (u, v) is matched lines; the left part goes first, so changes
        // are recorded in A's order.
        compareRange(aLo, x, bLo, y);
        compareRange(u, aHi, v, bHi);
    }

    // The middle snake of the shortest script from (aLo, bLo) to (aHi, bHi):
    // its start (x, y) and end (u, v). False when the budget ran out.
    bool middleSnake(long aLo, long aHi, long bLo, long bHi, long& x, long& y, long& u, long& v)
    {
        const long n = aHi - aLo, m = bHi - bLo;
        const long delta = n - m;
        // With delta odd the two paths can first meet during a forward step, with delta even
        // during a backward one, so only that direction tests for overlap.
        const bool odd = (delta & 1) != 0;
        const long offset = n + m + 1; // diagonals k = x - y range over -m..n
        long* fw = m_forward.data();
        long* bw = m_backward.data();
        const long maxD = (n + m + 1) / 2;
        // Seeding diagonal 1 with 0 makes round 0's only diagonal, k = 0, start at x = 0.
        fw[offset + 1] = 0;
        bw[offset + 1] = 0;
        for (long d = 0; d <= maxD; ++d) {
            // Each round costs 2d + 1 steps; if the remaining budget cannot pay for it, or the
            // callback asks to stop, the search gives up before the round.
            if (m_budget < static_cast<std::size_t>(2 * d + 1) || (m_stopped && m_stopped()))
                return false;
            m_budget -= static_cast<std::size_t>(2 * d + 1);
            // Forward: furthest x on diagonal k = x - y after d edits.
            for (long k = -d; k <= d; k += 2) {
                // Step down from diagonal k + 1 (a line of B inserted, x unchanged) or right from
                // k - 1 (a line of A deleted, x + 1), whichever reaches further; the edge
                // diagonals have one choice only.
                long fx = (k == -d || (k != d && fw[offset + k - 1] < fw[offset + k + 1]))
                              ? fw[offset + k + 1]
                              : fw[offset + k - 1] + 1;
                long fy = fx - k;
                const long sx = fx, sy = fy;
                while (fx < n && fy < m &&
                       m_a[static_cast<std::size_t>(aLo + fx)] == m_b[static_cast<std::size_t>(bLo + fy)]) {
                    ++fx;
                    ++fy;
                }
                fw[offset + k] = fx;
                const long c = delta - k; // the backward diagonal that meets it
                // Backward diagonal c counts from the range's end, so forward reach on k and
                // backward reach on delta - k overlap once together they cover n; c must be one of
                // the previous round's diagonals, since this round's backward pass has not run
                // yet.
                if (odd && c >= -(d - 1) && c <= d - 1 && fx + bw[offset + c] >= n) {
                    x = aLo + sx;
                    y = bLo + sy;
                    u = aLo + fx;
                    v = bLo + fy;
                    return true;
                }
            }
            // Backward: furthest reach from the end on diagonal c = x - y of
            // the reversed sequences.
            for (long c = -d; c <= d; c += 2) {
                long bx = (c == -d || (c != d && bw[offset + c - 1] < bw[offset + c + 1]))
                              ? bw[offset + c + 1]
                              : bw[offset + c - 1] + 1;
                long by = bx - c;
                const long ex = bx, ey = by;
                while (bx < n && by < m &&
                       m_a[static_cast<std::size_t>(aHi - 1 - bx)] ==
                           m_b[static_cast<std::size_t>(bHi - 1 - by)]) {
                    ++bx;
                    ++by;
                }
                bw[offset + c] = bx;
                const long k = delta - c;
                // Here forward diagonal k was filled this round, so d bounds it.
                if (!odd && k >= -d && k <= d && bx + fw[offset + k] >= n) {
                    // Backward reaches become forward positions by subtracting them from aHi and
                    // bHi.
                    x = aHi - bx;
                    y = bHi - by;
                    u = aHi - ex;
                    v = bHi - ey;
                    return true;
                }
            }
        }
        return false;
    }

    const std::vector<std::uint32_t>& m_a;
    const std::vector<std::uint32_t>& m_b;
    std::size_t m_budget;
    std::function<bool()> m_stopped;
    std::vector<long> m_forward, m_backward;
    std::vector<Hunk> m_changes;
    bool m_cut = false;
    std::size_t m_cutAt = 0;
};

} // namespace

Difference diffLines(const std::vector<std::string_view>& a, const std::vector<std::string_view>& b,
                     const DiffLimits& limits)
{
    std::vector<std::uint32_t> na, nb;
    number(a, b, na, nb);
    Difference out;
    // na and nb stay alive until run returns, as Myers holds them by reference.
    Myers(na, nb, limits).run(out);
    return out;
}

InlineChange inlineChange(std::string_view a, std::string_view b)
{
    std::size_t start = 0;
    while (start < a.size() && start < b.size() && a[start] == b[start])
        ++start;
    std::size_t ea = a.size(), eb = b.size();
    // The suffix may not reach into the prefix: "aa" against "a" gives start 1, aLength 1, bLength
    // 0; "G01 X10" against "G01 X20" gives start 5 and both lengths 1.
    while (ea > start && eb > start && a[ea - 1] == b[eb - 1]) {
        --ea;
        --eb;
    }
    return {start, ea - start, eb - start};
}

std::vector<std::string_view> splitLines(std::string_view text)
{
    std::vector<std::string_view> lines;
    // Any LF makes LF the line end; only a file with CR and no LF splits at CR.
    const char end = text.find('\n') != std::string_view::npos || text.find('\r') == std::string_view::npos
                         ? '\n'
                         : '\r';
    std::size_t start = 0;
    // The loop stops at the end of the text, so a final line end adds no empty line and empty text
    // gives no lines.
    while (start < text.size()) {
        std::size_t stop = text.find(end, start);
        const std::size_t next = stop == std::string_view::npos ? text.size() : stop + 1;
        if (stop == std::string_view::npos)
            stop = text.size();
        std::size_t length = stop - start;
        // A CR just before the LF is dropped; any other CR stays in the line.
        if (end == '\n' && length > 0 && text[start + length - 1] == '\r')
            --length;
        lines.push_back(text.substr(start, length));
        start = next;
    }
    return lines;
}

} // namespace compare
