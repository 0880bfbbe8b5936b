#include "program_model.h"

#include "block_words.h"
#include "motion_math.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

namespace gcode {
namespace {

constexpr std::uint32_t kCheckpointEvery = 4096;
constexpr std::size_t kMaxWarnings = 10000;
constexpr double kInch = 25.4;
// The moves a line makes itself before the rest count as expanded (a
// drilling cycle's hole makes up to five).
constexpr std::size_t kOwnMoves = 8;

// A word's value as a whole number (tool, offset, count, program number),
// held within what a CNC could mean.
long whole(double v)
{
    return std::lround(std::clamp(v, -1e9, 1e9));
}

std::string codeText(char letter, int tenths)
{
    return letter + std::to_string(tenths / 10) +
           (tenths % 10 ? "." + std::to_string(tenths % 10) : std::string());
}

// A word as shown in a warning: at most 24 bytes of it.
std::string wordText(std::string_view word)
{
    while (!word.empty() && (word.back() == ' ' || word.back() == '\t'))
        word.remove_suffix(1);
    return word.size() <= 24 ? std::string(word) : std::string(word.substr(0, 24)) + "...";
}

} // namespace

double ModalState::frameOffset(int axis) const
{
    const int index = workOffset >= 54 && workOffset <= 59 ? workOffset - 54 : 0;
    return workOffsets[index][axis] + localShift[axis] + positionShift[axis];
}

void ModalState::programPosition(double out[3]) const
{
    for (int i = 0; i < 3; ++i)
        out[i] = position[i] - frameOffset(i);
}

// Walks the lines of a program, keeping the modal state and turning its
// blocks into segments.
class Reader {
public:
    Reader(std::string_view text, Program& out, ReadControl* control)
        : m_text(text), m_out(out), m_control(control),
          m_lineEnd(std::memchr(text.data(), '\n', text.size()) || !std::memchr(text.data(), '\r', text.size())
                        ? '\n'
                        : '\r')
    {
    }

    // Reads lines from `offset` (line number `line`) up to and including
    // `lastLine`; false when stopped.
    bool run(std::size_t offset, std::uint32_t line, std::uint32_t lastLine, bool checkpoints);
    // Takes up the budget of expanded moves where a checkpoint left it.
    void resumeBudget(std::size_t expanded)
    {
        m_expanded = expanded;
        m_stopped = expanded > m_out.m_dialect.expandedMoveBudget;
    }

    ModalState state;

private:
    struct Line {
        std::string_view text;
        std::size_t next; // offset of the line after it
    };
    Line lineAt(std::size_t offset) const
    {
        const char* begin = m_text.data() + offset;
        const std::size_t left = m_text.size() - offset;
        const auto* end = static_cast<const char*>(std::memchr(begin, m_lineEnd, left));
        std::size_t length = end ? static_cast<std::size_t>(end - begin) : left;
        const std::size_t next = offset + length + (end ? 1 : 0);
        if (m_lineEnd == '\n' && length > 0 && begin[length - 1] == '\r')
            --length;
        return {std::string_view(begin, length), next};
    }

    // Interprets one block; `line` is where its segments and warnings go.
    void block(std::string_view text, std::uint32_t line, std::uint32_t segmentLine, int depth);
    void warn(std::uint32_t line, Warning::Code code, double value = 0, std::string text = {});
    // Counts one expanded move or block; false once the budget is spent,
    // when the read stops with a warning on the line being read.
    bool spend();
    // A word for axis `axis` (0 X, 1 Y, 2 Z) in mm; X as a radius.
    double axisWord(const BlockWords& w, int axis) const;
    // Absolute axis words make the axes' positions known.
    void markKnown(const BlockWords& w);
    void setOffsets(const BlockWords& w, std::uint32_t line, bool g10, bool g52, bool g92);
    void toReference(const BlockWords& w, std::uint32_t segmentLine, bool fromCall);
    void machineMove(const BlockWords& w, std::uint32_t segmentLine, bool fromCall);
    void drill(double to[3], int normal, double r, double bottom, std::uint32_t segmentLine,
               bool fromCall);
    void motion(const BlockWords& w, std::uint32_t line, std::uint32_t segmentLine, bool fromCall);
    // Where the block's axis words take the tool, mm.
    void targetOf(const BlockWords& w, double to[3]) const;
    void cycle(const BlockWords& w, std::uint32_t line, std::uint32_t segmentLine, bool fromCall,
               bool named, bool enters);
    void straight(Segment::Kind kind, const double to[3], std::uint32_t line, bool fromCall);
    void arc(bool clockwise, const BlockWords& w, const double to[3], std::uint32_t line,
             std::uint32_t warnLine, bool fromCall);
    void call(const BlockWords& w, std::uint32_t line, std::uint32_t segmentLine, int depth);
    void add(const Segment& s, double lengthMm, bool rapid, bool isArc);
    void include(const double p[3]);
    double toMm(double v, bool hadPoint) const;
    double feedMmPerMinute() const;
    // Where "O<number>" stands, found by scanning ahead once.
    struct Place {
        std::size_t offset; // of the line after it
        std::uint32_t line; // that line's number
    };
    std::optional<Place> subprogram(long number);

    std::string_view m_text;
    Program& m_out;
    ReadControl* m_control;
    const char m_lineEnd;
    bool m_warnedUnits = false, m_warnedDistance = false, m_warnedFeed = false;
    bool m_warnedAxis[26] = {};
    std::unordered_map<long, Place> m_programs; // O number -> the line after it
    std::size_t m_scanned = 0;                  // program lines indexed up to here
    std::uint32_t m_scannedLine = 0;            // the number of the line there
    std::vector<long> m_callStack;              // the programs being called
    std::size_t m_expanded = 0;                 // of the budget of expanded moves
    bool m_stopped = false;                     // past the budget
    std::uint32_t m_topLine = 0;                // the program line being read
    std::size_t m_lineSegments = 0;             // the moves it made
};

double Reader::toMm(double v, bool hadPoint) const
{
    if (!hadPoint && m_out.m_dialect.decimalPointless)
        v *= m_out.m_dialect.leastIncrementMm * (state.units == Units::Inch ? 0.1 : 1.0);
    return state.units == Units::Inch ? v * kInch : v;
}

double Reader::feedMmPerMinute() const
{
    double f = state.units == Units::Inch ? state.feed * kInch : state.feed;
    if (state.feedMode == FeedMode::PerRevolution)
        f *= state.spindleSpeed;
    return f;
}

void Reader::warn(std::uint32_t line, Warning::Code code, double value, std::string text)
{
    if (!m_out.m_warnings.empty()) {
        const Warning& last = m_out.m_warnings.back();
        if (last.line == line && last.code == code && last.text == text && last.value == value)
            return; // a subprogram called again says it once
    }
    if (m_out.m_warnings.size() >= kMaxWarnings) {
        ++m_out.m_figures.warningsLeftOut;
        return;
    }
    m_out.m_warnings.push_back({line, code, value, std::move(text)});
}

bool Reader::spend()
{
    if (m_stopped)
        return false;
    const std::size_t budget = m_out.m_dialect.expandedMoveBudget;
    if (++m_expanded <= budget)
        return true;
    m_stopped = true;
    m_out.m_figures.stoppedAt = m_topLine;
    warn(m_topLine, Warning::ReadStopped, static_cast<double>(budget));
    return false;
}

double Reader::axisWord(const BlockWords& w, int axis) const
{
    const char letter = "XYZ"[axis];
    const double v = toMm(w.value(letter), w.hadPoint(letter));
    return axis == 0 && m_out.m_dialect.diameterX ? v / 2 : v;
}

void Reader::markKnown(const BlockWords& w)
{
    if (state.distance == Distance::Incremental)
        return;
    for (int i = 0; i < 3; ++i)
        if (w.has("XYZ"[i]))
            state.knownAxes |= static_cast<std::uint8_t>(1u << i);
}

void Reader::include(const double p[3])
{
    Extents& e = m_out.m_figures.extents;
    if (e.empty) {
        for (int i = 0; i < 3; ++i)
            e.min[i] = e.max[i] = p[i];
        e.empty = false;
        return;
    }
    for (int i = 0; i < 3; ++i) {
        e.min[i] = std::min(e.min[i], p[i]);
        e.max[i] = std::max(e.max[i], p[i]);
    }
}

void Reader::add(const Segment& s, double lengthMm, bool rapid, bool isArc)
{
    Figures& f = m_out.m_figures;
    if (m_out.m_segments.empty() || f.extents.empty)
        include(state.position);
    m_out.m_segments.push_back(s);
    if ((s.flags & Segment::kFromCall) || ++m_lineSegments > kOwnMoves)
        spend();
    if (state.atReference != 0) {
        for (int i = 0; i < 3; ++i)
            if (s.end[i] != static_cast<float>(state.position[i]))
                state.atReference &= static_cast<std::uint8_t>(~(1u << i));
    }
    if (rapid) {
        ++f.rapidMoves;
        f.rapidLengthMm += lengthMm;
        f.seconds += lengthMm / m_out.m_dialect.rapidRateMmPerMin * 60.0;
    } else {
        ++(isArc ? f.arcMoves : f.feedMoves);
        f.feedLengthMm += lengthMm;
        const double feed = feedMmPerMinute();
        if (feed > 0)
            f.seconds += lengthMm / feed * 60.0;
    }
}

void Reader::straight(Segment::Kind kind, const double to[3], std::uint32_t line, bool fromCall)
{
    Segment s{};
    for (int i = 0; i < 3; ++i)
        s.end[i] = static_cast<float>(to[i]);
    s.line = line;
    s.kind = kind;
    s.plane = state.plane;
    s.flags = fromCall ? Segment::kFromCall : 0;
    const double length = distance(state.position, to);
    add(s, length, kind == Segment::Rapid, false);
    include(to);
    std::copy(to, to + 3, state.position);
}

void Reader::arc(bool clockwise, const BlockWords& w, const double to[3], std::uint32_t line,
                 std::uint32_t warnLine, bool fromCall)
{
    const PlaneAxes ax = axesOf(state.plane);
    const double* from = state.position;
    ArcGeometry g;
    if (w.has('R')) {
        const double r = toMm(w.value('R'), w.hadPoint('R'));
        const auto fit = arcByRadius(from, to, ax, r, clockwise, m_out.m_dialect.arcToleranceMm);
        if (!fit) {
            warn(warnLine, Warning::ArcRadiusTooSmall, std::fabs(r));
            straight(Segment::Feed, to, line, fromCall); // drawn as the chord it cannot make
            return;
        }
        g = *fit;
    } else {
        double offset[2] = {0, 0};
        const char letters[3] = {'I', 'J', 'K'};
        offset[0] = w.has(letters[ax.a]) ? toMm(w.value(letters[ax.a]), w.hadPoint(letters[ax.a])) : 0;
        offset[1] = w.has(letters[ax.b]) ? toMm(w.value(letters[ax.b]), w.hadPoint(letters[ax.b])) : 0;
        g = arcByCentre(from, to, ax, offset, clockwise);
        if (g.endOffCircle > m_out.m_dialect.arcToleranceMm)
            warn(warnLine, Warning::ArcEndOffCircle, g.endOffCircle);
    }
    Segment s{};
    for (int i = 0; i < 3; ++i)
        s.end[i] = static_cast<float>(to[i]);
    s.center[0] = static_cast<float>(g.centre[0]);
    s.center[1] = static_cast<float>(g.centre[1]);
    s.line = line;
    s.kind = clockwise ? Segment::ArcCw : Segment::ArcCcw;
    s.plane = state.plane;
    s.flags = fromCall ? Segment::kFromCall : 0;
    add(s, g.length, false, true);
    double extremes[4][3];
    const int n = arcExtremes(from, to, ax, g, clockwise, extremes);
    for (int i = 0; i < n; ++i)
        include(extremes[i]);
    include(to);
    std::copy(to, to + 3, state.position);
}

void Reader::motion(const BlockWords& w, std::uint32_t line, std::uint32_t segmentLine,
                    bool fromCall)
{
    if (state.units == Units::Unset && !m_warnedUnits) {
        m_warnedUnits = true;
        warn(line, Warning::MoveBeforeUnits);
    }
    if (state.distance == Distance::Unset && !m_warnedDistance) {
        m_warnedDistance = true;
        warn(line, Warning::MoveBeforeDistance);
    }
    double to[3];
    targetOf(w, to);
    markKnown(w);
    switch (state.motion) {
    case Motion::Rapid: straight(Segment::Rapid, to, segmentLine, fromCall); break;
    case Motion::Linear:
    case Motion::ArcCw:
    case Motion::ArcCcw:
        if (state.feed <= 0 && !m_warnedFeed) {
            m_warnedFeed = true;
            warn(line, Warning::FeedMoveWithoutFeed);
        }
        if (state.motion == Motion::Linear)
            straight(Segment::Feed, to, segmentLine, fromCall);
        else
            arc(state.motion == Motion::ArcCw, w, to, segmentLine, line, fromCall);
        break;
    }
}

void Reader::targetOf(const BlockWords& w, double to[3]) const
{
    // Absolute words are in the program's frame; increments move from where
    // the tool is.
    const bool incremental = state.distance == Distance::Incremental;
    for (int i = 0; i < 3; ++i) {
        to[i] = state.position[i];
        if (w.has("XYZ"[i])) {
            const double v = axisWord(w, i);
            to[i] = incremental ? to[i] + v : v + state.frameOffset(i);
        }
    }
    // A lathe's U and W move X and Z by so much, whatever the distance mode.
    const Dialect& d = m_out.m_dialect;
    if (d.lathe && w.has('U')) {
        const double v = toMm(w.value('U'), w.hadPoint('U'));
        to[0] += d.diameterX ? v / 2 : v;
    }
    if (d.lathe && w.has('W'))
        to[2] += toMm(w.value('W'), w.hadPoint('W'));
}

void Reader::setOffsets(const BlockWords& w, std::uint32_t line, bool g10, bool g52, bool g92)
{
    const bool incremental = state.distance == Distance::Incremental;
    const int index = state.workOffset >= 54 && state.workOffset <= 59 ? state.workOffset - 54 : 0;
    for (int i = 0; i < 3; ++i) {
        if (!w.has("XYZ"[i]))
            continue;
        const double v = axisWord(w, i);
        if (g52) {
            // G52: the local origin from the work origin, always absolute.
            state.localShift[i] = v;
            state.localShiftSet = true;
        } else if (g92) {
            // G92: the tool's position is v, also in G91.
            state.positionShift[i] =
                state.position[i] - state.workOffsets[index][i] - state.localShift[i] - v;
            state.knownAxes |= static_cast<std::uint8_t>(1u << i);
        }
    }
    if (!g10)
        return;
    const long l = w.has('L') ? whole(w.value('L')) : -1;
    const long p = w.has('P') ? whole(w.value('P')) : -1;
    if (l == 2 && p >= 1 && p <= 6) {
        // G10 L2 Pn: the work offset G54..G59 itself (added to it in G91).
        for (int i = 0; i < 3; ++i) {
            if (w.has("XYZ"[i])) {
                const double v = axisWord(w, i);
                double& offset = state.workOffsets[p - 1][i];
                offset = incremental ? offset + v : v;
            }
        }
        return;
    }
    // L2 P0 (the external offset), L20 (the added work offsets of G54.1),
    // L1 and L10 to L13 (tool data): nothing the model draws with.
    if (l == 2 || l == 20 || l == 1 || (l >= 10 && l <= 13))
        return;
    warn(line, Warning::UnsupportedCode, 0, l < 0 ? "G10" : "G10 L" + std::to_string(l));
}

void Reader::toReference(const BlockWords& w, std::uint32_t segmentLine, bool fromCall)
{
    const Dialect& d = m_out.m_dialect;
    std::uint8_t axes = 0;
    for (int i = 0; i < 3; ++i)
        if (w.has("XYZ"[i]) || (d.lathe && i != 1 && w.has(i == 0 ? 'U' : 'W')))
            axes |= static_cast<std::uint8_t>(1u << i);
    if (axes == 0)
        return; // a G28 without axes moves none
    // Through the intermediate point the words give, then to the reference
    // point: the origin of the drawing's frame on the axes named.
    double to[3];
    targetOf(w, to);
    if (distance(to, state.position) > 0)
        straight(Segment::Rapid, to, segmentLine, fromCall);
    for (int i = 0; i < 3; ++i)
        if (axes & (1u << i))
            to[i] = 0;
    if (distance(to, state.position) > 0)
        straight(Segment::Rapid, to, segmentLine, fromCall);
    state.atReference |= axes;
    state.knownAxes |= axes;
}

void Reader::machineMove(const BlockWords& w, std::uint32_t segmentLine, bool fromCall)
{
    // G53: machine coordinates, absolute whatever the distance mode.
    double to[3] = {state.position[0], state.position[1], state.position[2]};
    for (int i = 0; i < 3; ++i) {
        if (w.has("XYZ"[i])) {
            to[i] = axisWord(w, i);
            state.knownAxes |= static_cast<std::uint8_t>(1u << i);
        }
    }
    straight(Segment::Rapid, to, segmentLine, fromCall);
}

void Reader::drill(double to[3], int normal, double r, double bottom, std::uint32_t segmentLine,
                   bool fromCall)
{
    const double peck = state.cyclePeck;
    if ((state.cycle != 73 && state.cycle != 83) || peck <= 0) {
        to[normal] = bottom;
        straight(Segment::Feed, to, segmentLine, fromCall);
        return;
    }
    // Pecks of Q each: G83 leaves the hole to R after each and comes back
    // at rapid to the clearance above the depth reached; G73 backs off by
    // the clearance only.
    const double direction = bottom < r ? -1.0 : 1.0;
    const double clearance = m_out.m_dialect.peckClearanceMm;
    double reached = r;
    while (!m_stopped) {
        double next = reached + direction * peck;
        const bool last = (next - bottom) * direction >= 0;
        if (last)
            next = bottom;
        to[normal] = next;
        straight(Segment::Feed, to, segmentLine, fromCall);
        if (last)
            break;
        reached = next;
        if (state.cycle == 83) {
            to[normal] = r;
            straight(Segment::Rapid, to, segmentLine, fromCall);
        }
        to[normal] = reached - direction * clearance;
        straight(Segment::Rapid, to, segmentLine, fromCall);
    }
}

void Reader::cycle(const BlockWords& w, std::uint32_t line, std::uint32_t segmentLine,
                   bool fromCall, bool named, bool enters)
{
    const bool incremental = state.distance == Distance::Incremental;
    // The cycle drills along the plane's normal (Z in G17, Y in G18, X in
    // G19) and places its holes in the plane.
    const PlaneAxes ax = axesOf(state.plane);
    const char a = "XYZ"[ax.a], b = "XYZ"[ax.b], depth = "XYZ"[ax.c];
    if (enters)
        state.cycleInitialZ = state.position[ax.c];
    // R, the depth and Q stay for the holes that follow; in G91 R counts
    // from the initial level and the depth from R.
    if (w.has('R'))
        state.cycleRWord = toMm(w.value('R'), w.hadPoint('R'));
    if (w.has(depth))
        state.cycleDepthWord = axisWord(w, ax.c);
    if (w.has('Q'))
        state.cyclePeck = std::fabs(toMm(w.value('Q'), w.hadPoint('Q')));
    if (!w.has(a) && !w.has(b) && !named)
        return;
    long repeats = w.has('K') ? whole(w.value('K')) : w.has('L') ? whole(w.value('L')) : 1;
    repeats = std::max(repeats, 0L);
    if (state.units == Units::Unset && !m_warnedUnits) {
        m_warnedUnits = true;
        warn(line, Warning::MoveBeforeUnits);
    }
    if (state.feed <= 0 && !m_warnedFeed) {
        m_warnedFeed = true;
        warn(line, Warning::FeedMoveWithoutFeed);
    }
    if ((state.cycle == 73 || state.cycle == 83) && state.cyclePeck <= 0 && repeats > 0)
        warn(line, Warning::PeckWithoutDepth);
    if (!incremental) {
        for (const int i : {ax.a, ax.b})
            if (w.has("XYZ"[i]))
                state.knownAxes |= static_cast<std::uint8_t>(1u << i);
    }
    for (long i = 0; i < repeats && !m_stopped; ++i) {
        double program[3];
        state.programPosition(program);
        for (const int k : {ax.a, ax.b}) {
            if (w.has("XYZ"[k])) {
                const double v = axisWord(w, k);
                program[k] = incremental ? program[k] + v : v;
            }
        }
        double to[3];
        for (int k = 0; k < 3; ++k)
            to[k] = program[k] + state.frameOffset(k);
        to[ax.c] = state.position[ax.c];
        straight(Segment::Rapid, to, segmentLine, fromCall); // over the hole
        const double r = incremental ? state.cycleInitialZ + state.cycleRWord
                                     : state.cycleRWord + state.frameOffset(ax.c);
        const double bottom =
            incremental ? r + state.cycleDepthWord : state.cycleDepthWord + state.frameOffset(ax.c);
        to[ax.c] = r;
        if (state.position[ax.c] != r)
            straight(Segment::Rapid, to, segmentLine, fromCall);
        drill(to, ax.c, r, bottom, segmentLine, fromCall);
        if (w.has('P') && (state.cycle == 82 || state.cycle == 89 || state.cycle == 88))
            m_out.m_figures.seconds += w.value('P') / 1000.0;
        to[ax.c] = state.cycleReturn == CycleReturn::Initial ? state.cycleInitialZ : r;
        // Tapping and boring feed out; the others leave at rapid.
        const bool feedOut = state.cycle == 84 || state.cycle == 74 || state.cycle == 85 ||
                             state.cycle == 89;
        straight(feedOut ? Segment::Feed : Segment::Rapid, to, segmentLine, fromCall);
    }
}

std::optional<Reader::Place> Reader::subprogram(long number)
{
    if (const auto known = m_programs.find(number); known != m_programs.end())
        return known->second;
    // Programs are indexed once, from where the last look stopped.
    while (m_scanned < m_text.size()) {
        const Line l = lineAt(m_scanned);
        m_scanned = l.next;
        ++m_scannedLine;
        std::size_t i = 0;
        while (i < l.text.size() && (l.text[i] == ' ' || l.text[i] == '\t'))
            ++i;
        if (i >= l.text.size() || (l.text[i] != 'O' && l.text[i] != 'o' && l.text[i] != ':'))
            continue;
        long n = 0;
        bool digits = false;
        for (++i; i < l.text.size() && l.text[i] >= '0' && l.text[i] <= '9'; ++i) {
            n = n * 10 + (l.text[i] - '0');
            digits = true;
            if (n > 99999999)
                break;
        }
        if (!digits)
            continue;
        const Place place{l.next, m_scannedLine};
        m_programs.emplace(n, place);
        if (n == number)
            return place;
    }
    return std::nullopt;
}

void Reader::call(const BlockWords& w, std::uint32_t line, std::uint32_t segmentLine, int depth)
{
    if (!w.has('P'))
        return;
    long p = whole(w.value('P'));
    long repeats = w.has('L') ? whole(w.value('L')) : 1;
    if (p > 9999 && !w.has('L')) { // P30010: O0010 three times
        repeats = p / 10000;
        p %= 10000;
    }
    repeats = std::max(repeats, 0L); // L0: not at all
    const auto start = subprogram(p);
    if (!start) {
        warn(line, Warning::SubprogramNotFound, 0, "O" + std::to_string(p));
        return;
    }
    if (std::find(m_callStack.begin(), m_callStack.end(), p) != m_callStack.end()) {
        warn(line, Warning::CallsItself, 0, "O" + std::to_string(p));
        return;
    }
    if (depth >= m_out.m_dialect.maxCallDepth) {
        warn(line, Warning::CallsTooDeep, m_out.m_dialect.maxCallDepth);
        return;
    }
    m_callStack.push_back(p);
    for (long r = 0; r < repeats && !m_stopped; ++r) {
        std::size_t offset = start->offset;
        std::uint32_t subLine = start->line;
        // Its warnings are given on its own lines; its moves belong to the
        // calling line.
        while (offset < m_text.size() && spend()) {
            const Line l = lineAt(offset);
            BlockWords sub;
            parseBlock(l.text, sub);
            bool returns = false;
            for (int i = 0; i < sub.mCount; ++i)
                returns |= sub.m[i] == 990 || sub.m[i] == 20 || sub.m[i] == 300;
            if (sub.has('O') && !returns)
                break; // the next program begins: no M99 was found
            block(l.text, subLine, segmentLine, depth + 1);
            offset = l.next;
            ++subLine;
            if (returns)
                break;
        }
    }
    m_callStack.pop_back();
    state.ended = false; // M99 returns; the caller goes on
}

void Reader::block(std::string_view text, std::uint32_t line, std::uint32_t segmentLine, int depth)
{
    if (m_stopped)
        return;
    BlockWords w;
    parseBlock(text, w);
    if (w.unclosedComment)
        warn(line, Warning::UnclosedComment);
    if (w.nestedComment)
        warn(line, Warning::NestedComment);
    if (!w.outOfRange.empty())
        warn(line, Warning::NumberOutOfRange, 0, wordText(w.outOfRange));
    if (w.tapeMark || (w.present == 0 && w.badWord.empty()))
        return;
    const bool fromCall = depth > 0;
    if (!w.badWord.empty())
        warn(line, Warning::UnknownWord, 0, wordText(w.badWord));
    const Dialect& d = m_out.m_dialect;
    // Letters the model reads; rotary axes and the like are said once.
    constexpr std::uint32_t kKnown = []() {
        std::uint32_t bits = 0;
        for (const char c : {'D', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O', 'P', 'Q', 'R',
                             'S', 'T', 'X', 'Y', 'Z'})
            bits |= 1u << (c - 'A');
        return bits;
    }();
    const std::uint32_t known = kKnown | (d.lathe ? (1u << ('U' - 'A')) | (1u << ('W' - 'A')) : 0);
    if (const std::uint32_t other = w.present & ~known) {
        for (int i = 0; i < 26; ++i) {
            if ((other & (1u << i)) && !m_warnedAxis[i]) {
                m_warnedAxis[i] = true;
                warn(line, Warning::UnknownWord, 0, std::string(1, static_cast<char>('A' + i)));
            }
        }
    }

    bool reference = false; // G28, G30: through the words' point to the reference point
    bool machine = false;   // G53: the words in machine coordinates
    bool dwell = false;
    bool cycleNamed = false;
    bool setPosition = false; // G92 (a lathe's G50 with axes)
    bool g10 = false, g52 = false, clamp = false;
    const int cycleBefore = state.cycle;
    for (int i = 0; i < w.gCount; ++i) {
        const int g = w.g[i];
        switch (g) {
        case 0: state.motion = Motion::Rapid; state.cycle = 0; break;
        case 10: state.motion = Motion::Linear; state.cycle = 0; break;
        case 20: state.motion = Motion::ArcCw; state.cycle = 0; break;
        case 30: state.motion = Motion::ArcCcw; state.cycle = 0; break;
        case 40: dwell = true; break;
        case 100: g10 = true; break;
        case 170: state.plane = Plane::XY; break;
        case 180: state.plane = Plane::ZX; break;
        case 190: state.plane = Plane::YZ; break;
        case 200: state.units = Units::Inch; break;
        case 210: state.units = Units::Mm; break;
        case 280: case 300: reference = true; break;
        case 530: machine = true; break;
        case 520: g52 = true; break;
        case 400: state.radiusComp = RadiusComp::Off; break;
        case 410: state.radiusComp = RadiusComp::Left; break;
        case 420: state.radiusComp = RadiusComp::Right; break;
        case 430: case 440: state.lengthComp = true; break;
        case 490: state.lengthComp = false; break;
        case 540: case 550: case 560: case 570: case 580: case 590: {
            // In another frame the tool's position is not known until an
            // absolute move names every axis.
            const int before = state.workOffset == 0 ? 54 : state.workOffset;
            if (g / 10 != before)
                state.knownAxes = 0;
            state.workOffset = g / 10;
            break;
        }
        case 800: state.cycle = 0; break;
        case 900: state.distance = Distance::Absolute; break;
        case 910: state.distance = Distance::Incremental; break;
        case 920: setPosition = true; break;
        case 940: state.feedMode = FeedMode::PerMinute; break;
        case 950: state.feedMode = FeedMode::PerRevolution; break;
        case 960: state.constantSurface = true; break;
        case 970: state.constantSurface = false; break;
        case 980:
            if (d.lathe)
                state.feedMode = FeedMode::PerMinute;
            else
                state.cycleReturn = CycleReturn::Initial;
            break;
        case 990:
            if (d.lathe)
                state.feedMode = FeedMode::PerRevolution;
            else
                state.cycleReturn = CycleReturn::RLevel;
            break;
        default:
            if (g == 500 && d.lathe) {
                // A lathe's G50: the spindle's highest speed (S), or the
                // position (X, Z) like G92.
                clamp = w.has('S');
                setPosition = w.hasAny("XYZUW");
            } else if (!d.lathe && (g == 730 || g == 740 || g == 760 ||
                                    (g >= 810 && g <= 890 && g % 10 == 0))) {
                state.cycle = g / 10;
                cycleNamed = true;
            } else {
                warn(line, Warning::UnsupportedCode, 0, codeText('G', g));
            }
        }
    }
    if (w.has('F'))
        state.feed = w.value('F');
    if (w.has('S')) {
        if (clamp)
            state.spindleClamp = w.value('S');
        else if (state.constantSurface)
            state.surfaceSpeed = w.value('S');
        else
            state.spindleSpeed = w.value('S');
    }
    if (w.has('H'))
        state.lengthOffset = static_cast<int>(whole(w.value('H')));
    if (w.has('D'))
        state.radiusOffset = static_cast<int>(whole(w.value('D')));
    bool toolChange = false;
    if (w.has('T')) {
        state.toolCalled = static_cast<int>(whole(w.value('T')));
        if (d.lathe) { // T0101: tool 1, offset 1; the turret turns at once
            const int tool = state.toolCalled >= 100 ? state.toolCalled / 100 : state.toolCalled;
            toolChange = tool != state.tool && tool != 0;
            if (tool != 0)
                state.tool = tool;
        }
    }
    bool calls = false;
    for (int i = 0; i < w.mCount; ++i) {
        switch (w.m[i]) {
        case 0: case 10: break; // program stop, optional stop
        case 20: case 300: state.ended = true; break;
        case 30: state.spindle = Spindle::Clockwise; break;
        case 40: state.spindle = Spindle::CounterClockwise; break;
        case 50: state.spindle = Spindle::Stopped; break;
        case 60:
            toolChange = state.toolCalled != state.tool;
            state.tool = state.toolCalled;
            if (d.toolChangeStopsSpindle)
                state.spindle = Spindle::Stopped;
            break;
        case 70: // mist, beside flood when that is on
            state.coolant = state.coolant == Coolant::Off || state.coolant == Coolant::Mist
                                ? Coolant::Mist
                                : Coolant::MistAndFlood;
            break;
        case 80:
            state.coolant = state.coolant == Coolant::Off || state.coolant == Coolant::Flood
                                ? Coolant::Flood
                                : Coolant::MistAndFlood;
            break;
        case 90: state.coolant = Coolant::Off; break;
        case 980: calls = true; break;
        case 990: if (depth == 0) state.ended = true; break;
        default: warn(line, Warning::UnsupportedCode, 0, codeText('M', w.m[i]));
        }
    }
    if (toolChange)
        ++m_out.m_figures.toolChanges;

    const bool axes = w.hasAny("XYZ") || (d.lathe && w.hasAny("UW"));
    const PlaneAxes plane = axesOf(state.plane);
    const bool centreOnly = !axes && state.cycle == 0 &&
                            (state.motion == Motion::ArcCw || state.motion == Motion::ArcCcw) &&
                            (w.has("IJK"[plane.a]) || w.has("IJK"[plane.b]));
    if (dwell) {
        const char unit = w.has('X') ? 'X' : w.has('U') ? 'U' : w.has('P') ? 'P' : 0;
        if (unit == 'P')
            m_out.m_figures.seconds += w.hadPoint('P') ? w.value('P') : w.value('P') / 1000.0;
        else if (unit)
            m_out.m_figures.seconds += w.value(unit);
    } else if (g10 || g52 || setPosition) {
        setOffsets(w, line, g10, g52, setPosition); // they move nothing
    } else if (reference) {
        toReference(w, segmentLine, fromCall);
    } else if (machine) {
        if (axes)
            machineMove(w, segmentLine, fromCall);
    } else if (state.cycle != 0) {
        cycle(w, line, segmentLine, fromCall, cycleNamed, cycleNamed && cycleBefore == 0);
    } else if (axes || centreOnly) {
        // Centre words alone make a full circle back to the start.
        motion(w, line, segmentLine, fromCall);
    }
    if (calls)
        call(w, line, segmentLine, depth);
}

bool Reader::run(std::size_t offset, std::uint32_t line, std::uint32_t lastLine, bool checkpoints)
{
    constexpr std::uint32_t kLookEvery = 16384;
    while (offset < m_text.size() && line <= lastLine) {
        if (checkpoints && line % kCheckpointEvery == 0)
            m_out.m_checkpoints.push_back(
                {line, offset, state, m_out.m_segments.size(), m_expanded});
        if (m_control && line % kLookEvery == 0) {
            m_control->bytesDone.store(offset, std::memory_order_relaxed);
            if (m_control->stop.load(std::memory_order_relaxed))
                return false;
        }
        const Line l = lineAt(offset);
        // Past the program's end only subprograms stand, read when called;
        // past the budget only the lines are counted.
        m_topLine = line;
        m_lineSegments = 0;
        if (!state.ended && !m_stopped)
            block(l.text, line, line, 0);
        offset = l.next;
        ++line;
    }
    m_out.m_figures.lines = std::max<std::size_t>(m_out.m_figures.lines, line);
    return true;
}

std::pair<std::size_t, std::size_t> Program::segmentsOf(std::uint32_t line) const
{
    const auto first = std::lower_bound(m_segments.begin(), m_segments.end(), line,
                                        [](const Segment& s, std::uint32_t l) { return s.line < l; });
    auto last = first;
    while (last != m_segments.end() && last->line == line)
        ++last;
    return {static_cast<std::size_t>(first - m_segments.begin()),
            static_cast<std::size_t>(last - m_segments.begin())};
}

void Program::startOf(std::size_t i, double out[3]) const
{
    if (i == 0 || i > m_segments.size()) {
        out[0] = out[1] = out[2] = 0;
        if (i == 0 && !m_checkpoints.empty())
            std::copy(m_checkpoints.front().state.position, m_checkpoints.front().state.position + 3,
                      out);
        return;
    }
    for (int k = 0; k < 3; ++k)
        out[k] = m_segments[i - 1].end[k];
}

ModalState Program::stateAfter(std::string_view text, long line) const
{
    if (line < 0 || m_checkpoints.empty())
        return m_checkpoints.empty() ? ModalState{} : m_checkpoints.front().state;
    const auto target = static_cast<std::uint32_t>(line);
    auto cp = std::upper_bound(m_checkpoints.begin(), m_checkpoints.end(), target,
                               [](std::uint32_t l, const Checkpoint& c) { return l < c.line; });
    --cp; // the last one at or before the line
    Program scratch;
    scratch.m_dialect = m_dialect;
    Reader reader(text, scratch, nullptr);
    reader.state = cp->state;
    reader.resumeBudget(cp->expanded);
    reader.run(cp->offset, cp->line, target, false);
    return reader.state;
}

std::optional<Program> readProgram(std::string_view text, const Dialect& dialect,
                                   ReadControl* control)
{
    Program program;
    program.m_dialect = dialect;
    // Most lines of a program move once: room for a segment a line spares
    // the copies of regrowing, and is given back at the end when it was
    // much too much.
    std::size_t lines = 1;
    for (const char* p = text.data(); (p = static_cast<const char*>(std::memchr(
                                          p, '\n', text.size() - std::size_t(p - text.data()))));
         ++p)
        ++lines;
    program.m_segments.reserve(lines);
    Reader reader(text, program, control);
    if (dialect.lathe)
        reader.state.plane = Plane::ZX;
    if (!reader.run(0, 0, UINT32_MAX - 1, true))
        return std::nullopt;
    program.m_figures.units = reader.state.units;
    if (program.m_segments.capacity() > program.m_segments.size() + program.m_segments.size() / 4)
        program.m_segments.shrink_to_fit();
    if (control)
        control->bytesDone.store(text.size(), std::memory_order_relaxed);
    return program;
}

} // namespace gcode
