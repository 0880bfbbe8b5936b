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
constexpr int kMaxCallDepth = 8;
constexpr long kMaxRepeats = 10000;
constexpr double kInch = 25.4;

// A word's value as a whole number (tool, offset, count, program number),
// held within what a CNC could mean.
long whole(double v)
{
    return std::lround(std::clamp(v, -1e9, 1e9));
}

} // namespace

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
    void motion(const BlockWords& w, std::uint32_t line, std::uint32_t segmentLine, bool fromCall);
    // Where the block's axis words take the tool, mm.
    void targetOf(const BlockWords& w, double to[3]) const;
    void cycle(const BlockWords& w, std::uint32_t line, std::uint32_t segmentLine, bool fromCall,
               bool startsHere);
    void straight(Segment::Kind kind, const double to[3], std::uint32_t line, bool fromCall);
    void arc(bool clockwise, const BlockWords& w, const double to[3], std::uint32_t line,
             std::uint32_t warnLine, bool fromCall);
    void call(const BlockWords& w, std::uint32_t line, int depth);
    void add(const Segment& s, double lengthMm, bool rapid, bool isArc);
    void include(const double p[3]);
    double toMm(double v, bool hadPoint) const;
    double feedMmPerMinute() const;
    // The offset of the line after "O<number>", found by scanning ahead once.
    std::optional<std::size_t> subprogram(long number);

    std::string_view m_text;
    Program& m_out;
    ReadControl* m_control;
    const char m_lineEnd;
    bool m_warnedUnits = false, m_warnedDistance = false, m_warnedFeed = false;
    bool m_warnedAxis[26] = {};
    std::unordered_map<long, std::size_t> m_programs; // O number -> offset after its line
    std::size_t m_scanned = 0;                        // program lines indexed up to here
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
    if (m_out.m_warnings.size() >= kMaxWarnings) {
        ++m_out.m_figures.warningsLeftOut;
        return;
    }
    m_out.m_warnings.push_back({line, code, value, std::move(text)});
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
    const Dialect& d = m_out.m_dialect;
    const bool incremental = state.distance == Distance::Incremental;
    const char letters[3] = {'X', 'Y', 'Z'};
    for (int i = 0; i < 3; ++i) {
        to[i] = state.position[i];
        if (w.has(letters[i])) {
            double v = toMm(w.value(letters[i]), w.hadPoint(letters[i]));
            if (i == 0 && d.diameterX)
                v /= 2;
            to[i] = incremental ? to[i] + v : v;
        }
    }
    // A lathe's U and W move X and Z by so much, whatever the distance mode.
    if (d.lathe && w.has('U')) {
        double v = toMm(w.value('U'), w.hadPoint('U'));
        to[0] += d.diameterX ? v / 2 : v;
    }
    if (d.lathe && w.has('W'))
        to[2] += toMm(w.value('W'), w.hadPoint('W'));
}

void Reader::cycle(const BlockWords& w, std::uint32_t line, std::uint32_t segmentLine,
                   bool fromCall, bool startsHere)
{
    const bool incremental = state.distance == Distance::Incremental;
    if (startsHere)
        state.cycleInitialZ = state.position[2];
    // R and Z stay for the holes that follow; in G91 R counts from the
    // initial level and Z from R.
    if (w.has('R'))
        state.cycleR = toMm(w.value('R'), w.hadPoint('R')) + (incremental ? state.cycleInitialZ : 0);
    if (w.has('Z'))
        state.cycleZ = toMm(w.value('Z'), w.hadPoint('Z')) + (incremental ? state.cycleR : 0);
    if (!w.has('X') && !w.has('Y') && !startsHere)
        return;
    long repeats = w.has('L') ? whole(w.value('L')) : 1;
    repeats = std::clamp(repeats, 0L, kMaxRepeats);
    if (state.units == Units::Unset && !m_warnedUnits) {
        m_warnedUnits = true;
        warn(line, Warning::MoveBeforeUnits);
    }
    if (state.feed <= 0 && !m_warnedFeed) {
        m_warnedFeed = true;
        warn(line, Warning::FeedMoveWithoutFeed);
    }
    for (long i = 0; i < repeats; ++i) {
        double to[3] = {state.position[0], state.position[1], state.position[2]};
        const char letters[2] = {'X', 'Y'};
        for (int k = 0; k < 2; ++k) {
            if (!w.has(letters[k]))
                continue;
            double v = toMm(w.value(letters[k]), w.hadPoint(letters[k]));
            to[k] = incremental ? to[k] + v : v;
        }
        straight(Segment::Rapid, to, segmentLine, fromCall); // over the hole
        to[2] = state.cycleR;
        if (state.position[2] != to[2])
            straight(Segment::Rapid, to, segmentLine, fromCall);
        to[2] = state.cycleZ;
        straight(Segment::Feed, to, segmentLine, fromCall);
        if (w.has('P') && (state.cycle == 82 || state.cycle == 89 || state.cycle == 88))
            m_out.m_figures.seconds += w.value('P') / 1000.0;
        to[2] = state.cycleReturn == CycleReturn::Initial ? state.cycleInitialZ : state.cycleR;
        // Tapping and boring feed out; the others leave at rapid.
        const bool feedOut = state.cycle == 84 || state.cycle == 85 || state.cycle == 89;
        straight(feedOut ? Segment::Feed : Segment::Rapid, to, segmentLine, fromCall);
    }
}

std::optional<std::size_t> Reader::subprogram(long number)
{
    if (const auto known = m_programs.find(number); known != m_programs.end())
        return known->second;
    // Programs are indexed once, from where the last look stopped.
    while (m_scanned < m_text.size()) {
        const Line l = lineAt(m_scanned);
        m_scanned = l.next;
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
        m_programs.emplace(n, l.next);
        if (n == number)
            return l.next;
    }
    return std::nullopt;
}

void Reader::call(const BlockWords& w, std::uint32_t line, int depth)
{
    if (!w.has('P'))
        return;
    long p = whole(w.value('P'));
    long repeats = w.has('L') ? whole(w.value('L')) : 1;
    if (p > 9999 && !w.has('L')) { // P30010: O0010 three times
        repeats = p / 10000;
        p %= 10000;
    }
    repeats = std::clamp(repeats, 1L, kMaxRepeats);
    const auto start = subprogram(p);
    if (!start) {
        warn(line, Warning::SubprogramNotFound, 0, "O" + std::to_string(p));
        return;
    }
    if (depth >= kMaxCallDepth)
        return;
    for (long r = 0; r < repeats; ++r) {
        std::size_t offset = *start;
        // Its lines are counted where they stand; their moves belong to the call.
        while (offset < m_text.size()) {
            const Line l = lineAt(offset);
            BlockWords sub;
            parseBlock(l.text, sub);
            bool returns = false;
            for (int i = 0; i < sub.mCount; ++i)
                returns |= sub.m[i] == 990 || sub.m[i] == 20 || sub.m[i] == 300;
            if (sub.has('O') && !returns)
                break; // the next program begins: no M99 was found
            block(l.text, line, line, depth + 1);
            offset = l.next;
            if (returns)
                break;
        }
    }
    state.ended = false; // M99 returns; the caller goes on
}

void Reader::block(std::string_view text, std::uint32_t line, std::uint32_t segmentLine, int depth)
{
    BlockWords w;
    parseBlock(text, w);
    if (w.tapeMark || (w.present == 0 && w.badWord.empty()))
        return;
    const bool fromCall = depth > 0;
    if (!w.badWord.empty())
        warn(line, Warning::UnknownWord, 0, std::string(w.badWord));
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

    bool moveNonModal = false; // G28, G53, G92 take the axis words themselves
    bool dwell = false;
    bool cycleStarts = false;
    bool setPosition = false;
    for (int i = 0; i < w.gCount; ++i) {
        const int g = w.g[i];
        switch (g) {
        case 0: state.motion = Motion::Rapid; state.cycle = 0; break;
        case 10: state.motion = Motion::Linear; state.cycle = 0; break;
        case 20: state.motion = Motion::ArcCw; state.cycle = 0; break;
        case 30: state.motion = Motion::ArcCcw; state.cycle = 0; break;
        case 40: dwell = true; break;
        case 170: state.plane = Plane::XY; break;
        case 180: state.plane = Plane::ZX; break;
        case 190: state.plane = Plane::YZ; break;
        case 200: state.units = Units::Inch; break;
        case 210: state.units = Units::Mm; break;
        case 280: case 530: moveNonModal = true; break;
        case 400: state.radiusComp = RadiusComp::Off; break;
        case 410: state.radiusComp = RadiusComp::Left; break;
        case 420: state.radiusComp = RadiusComp::Right; break;
        case 430: case 440: state.lengthComp = true; break;
        case 490: state.lengthComp = false; break;
        case 540: case 550: case 560: case 570: case 580: case 590: state.workOffset = g / 10; break;
        case 800: state.cycle = 0; break;
        case 900: state.distance = Distance::Absolute; break;
        case 910: state.distance = Distance::Incremental; break;
        case 920: setPosition = true; break;
        case 940: state.feedMode = FeedMode::PerMinute; break;
        case 950: state.feedMode = FeedMode::PerRevolution; break;
        case 960: case 970: break; // constant surface speed on and off: S is read as given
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
            if (g >= 810 && g <= 890 && g % 10 == 0 && !d.lathe) {
                state.cycle = g / 10;
                cycleStarts = true;
            } else {
                const std::string code = "G" + std::to_string(g / 10) +
                                         (g % 10 ? "." + std::to_string(g % 10) : std::string());
                warn(line, Warning::UnsupportedCode, 0, code);
            }
        }
    }
    if (w.has('F'))
        state.feed = w.value('F');
    if (w.has('S'))
        state.spindleSpeed = w.value('S');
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
            break;
        case 70: state.coolant = Coolant::Mist; break;
        case 80: state.coolant = Coolant::Flood; break;
        case 90: state.coolant = Coolant::Off; break;
        case 980: calls = true; break;
        case 990: if (depth == 0) state.ended = true; break;
        default:
            warn(line, Warning::UnsupportedCode, 0,
                 "M" + std::to_string(w.m[i] / 10) +
                     (w.m[i] % 10 ? "." + std::to_string(w.m[i] % 10) : std::string()));
        }
    }
    if (toolChange)
        ++m_out.m_figures.toolChanges;

    const bool axes = w.hasAny("XYZ") || (d.lathe && w.hasAny("UW"));
    if (dwell) {
        const char unit = w.has('X') ? 'X' : w.has('U') ? 'U' : w.has('P') ? 'P' : 0;
        if (unit == 'P')
            m_out.m_figures.seconds += w.hadPoint('P') ? w.value('P') : w.value('P') / 1000.0;
        else if (unit)
            m_out.m_figures.seconds += w.value(unit);
    } else if (setPosition) {
        if (axes)
            targetOf(w, state.position);
    } else if (moveNonModal) {
        if (axes) {
            double to[3];
            targetOf(w, to);
            straight(Segment::Rapid, to, segmentLine, fromCall);
        }
    } else if (state.cycle != 0) {
        cycle(w, line, segmentLine, fromCall, cycleStarts);
    } else if (axes) {
        motion(w, line, segmentLine, fromCall);
    }
    if (calls)
        call(w, segmentLine, depth);
}

bool Reader::run(std::size_t offset, std::uint32_t line, std::uint32_t lastLine, bool checkpoints)
{
    constexpr std::uint32_t kLookEvery = 16384;
    while (offset < m_text.size() && line <= lastLine) {
        if (checkpoints && line % kCheckpointEvery == 0)
            m_out.m_checkpoints.push_back({line, offset, state, m_out.m_segments.size()});
        if (m_control && line % kLookEvery == 0) {
            m_control->bytesDone.store(offset, std::memory_order_relaxed);
            if (m_control->stop.load(std::memory_order_relaxed))
                return false;
        }
        const Line l = lineAt(offset);
        // Past the program's end only subprograms stand, read when called.
        if (!state.ended)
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
