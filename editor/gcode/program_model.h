#pragma once

// What an ISO part program does: the modal state line by line, the motion it
// commands as segments, what a careful reader would flag, and its figures.
// No GUI code and no system calls; a program is read from its bytes.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gcode {

// How the CNC family writes and reads its programs.
struct Dialect {
    bool lathe = false;           // G18 at the start, U/W incremental X/Z, T selects the tool
    bool diameterX = false;       // X (and U) are diameters: the tool moves X/2
    bool decimalPointless = false; // X100 means 100 least increments, not 100 mm
    double leastIncrementMm = 0.001;
    double rapidRateMmPerMin = 10000;
    double arcToleranceMm = 0.01; // an arc end further off its circle is flagged
    // How far a peck drilling cycle backs off: G73 retracts by it after each
    // peck, G83 comes back down to it above the last peck's depth.
    double peckClearanceMm = 0.254;
    bool toolChangeStopsSpindle = false; // M06 leaves the spindle stopped
    // The work the model does for a program, whatever its bytes: calls nest
    // this deep (the next call is refused on its line), and the moves made
    // by calls, repeats and pecks are at most this many (past it the read
    // stops, with a warning on the line).
    int maxCallDepth = 8;
    std::size_t expandedMoveBudget = 5000000;
};

enum class Motion : std::uint8_t { Rapid, Linear, ArcCw, ArcCcw };
enum class Plane : std::uint8_t { XY, ZX, YZ };          // G17, G18, G19
enum class Units : std::uint8_t { Unset, Mm, Inch };     // G21, G20
enum class Distance : std::uint8_t { Unset, Absolute, Incremental }; // G90, G91
enum class FeedMode : std::uint8_t { PerMinute, PerRevolution };     // G94, G95
enum class Spindle : std::uint8_t { Stopped, Clockwise, CounterClockwise }; // M05, M03, M04
enum class Coolant : std::uint8_t { Off, Mist, Flood, MistAndFlood }; // M09, M07, M08
enum class RadiusComp : std::uint8_t { Off, Left, Right }; // G40, G41, G42
enum class CycleReturn : std::uint8_t { Initial, RLevel }; // G98, G99

// The modal state in force after a line, in the program's own units
// (positions in millimetres, machine-independent of G20/G21).
struct ModalState {
    Motion motion = Motion::Rapid;
    Plane plane = Plane::XY;
    Units units = Units::Unset;
    Distance distance = Distance::Unset;
    int workOffset = 0; // 54..59; 0 until one is named
    FeedMode feedMode = FeedMode::PerMinute;
    double feed = 0;    // in the program's units (per minute or per revolution)
    double spindleSpeed = 0;
    Spindle spindle = Spindle::Stopped;
    bool constantSurface = false; // G96 (lathe): surfaceSpeed in force, G97: spindleSpeed
    double surfaceSpeed = 0;      // S under G96, m/min or ft/min
    double spindleClamp = 0;      // G50 S (lathe): the highest speed, 0 when never set
    int toolCalled = -1; // the last T word
    int tool = -1;       // the tool in the spindle (after M06; on a lathe the T word)
    Coolant coolant = Coolant::Off;
    bool lengthComp = false; // G43 (G49 off)
    int lengthOffset = 0;    // H
    RadiusComp radiusComp = RadiusComp::Off;
    int radiusOffset = 0;    // D
    int cycle = 0;           // 73..89 while a drilling cycle is modal; 0 after G80
    CycleReturn cycleReturn = CycleReturn::Initial;
    // The cycle's words as given, mm (R and the depth along the plane's
    // normal: Z in G17, Y in G18, X in G19; Q the peck), and the levels
    // along the normal they gave the last hole, mm in the drawing's frame.
    double cycleRWord = 0, cycleDepthWord = 0, cyclePeck = 0;
    double cycleInitialZ = 0; // the level along the normal when the cycle began
    bool ended = false;      // M02 or M30 seen
    // X Y Z of the tool, mm, in the drawing's frame: machine coordinates,
    // taking the work offsets the program does not set as zero.
    double position[3] = {0, 0, 0};
    // The offsets between the drawing's frame and the program's: G54..G59
    // (as G10 L2 set them), the local shift of G52 and the shift of G92.
    double workOffsets[6][3] = {};
    double localShift[3] = {0, 0, 0};
    double positionShift[3] = {0, 0, 0};
    bool localShiftSet = false; // a G52 was given
    // Axes (bit 0 X, 1 Y, 2 Z) whose position in the program's frame is
    // known: all at the start, none after a change of work offset until an
    // absolute move names them.
    std::uint8_t knownAxes = 7;
    // Axes at the reference point after G28/G30, until they move again.
    std::uint8_t atReference = 0;

    // The offset of the program's frame from the drawing's along `axis`.
    double frameOffset(int axis) const;
    // The tool's position in the program's frame, mm.
    void programPosition(double out[3]) const;
};

// One piece of motion; 32 bytes. It starts where the one before it ended
// (the first one at the origin, or where `start()` says).
struct Segment {
    enum Kind : std::uint8_t { Rapid, Feed, ArcCw, ArcCcw };
    float end[3];       // X Y Z, mm
    float center[2];    // arcs: the centre in the arc's plane (first, second axis)
    std::uint32_t line; // the program line (from 0) that commands it
    Kind kind;
    Plane plane;
    std::uint8_t flags; // kFromCall: made by a subprogram the line calls
    std::uint8_t reserved = 0;
    std::uint32_t turns = 0; // arcs: whole extra turns (a full circle has end == start)
    static constexpr std::uint8_t kFromCall = 1;
};
static_assert(sizeof(Segment) == 32);

struct Warning {
    enum Code : std::uint8_t {
        ArcEndOffCircle,    // value: the distance off, mm
        ArcRadiusTooSmall,  // value: the radius given, mm
        UnknownWord,        // text: the word
        UnsupportedCode,    // text: the G or M code
        MoveBeforeUnits,    // a move before G20/G21
        MoveBeforeDistance, // a move before G90/G91
        FeedMoveWithoutFeed,
        SubprogramNotFound, // text: the program number called
        NumberOutOfRange,   // text: the word
        UnclosedComment,
        NestedComment,
        CallsItself,        // text: the program number called
        CallsTooDeep,       // value: the depth allowed
        ReadStopped,        // value: the expanded moves allowed; the read ends here
        PeckWithoutDepth,   // a G73/G83 hole without Q: drilled in one feed
    };
    std::uint32_t line;
    Code code;
    double value = 0;
    std::string text;
};

struct Extents {
    double min[3] = {0, 0, 0};
    double max[3] = {0, 0, 0};
    bool empty = true;
};

struct Figures {
    std::size_t lines = 0;
    std::size_t rapidMoves = 0, feedMoves = 0, arcMoves = 0;
    double rapidLengthMm = 0, feedLengthMm = 0;
    double seconds = 0;   // estimated run time, dwells included
    int toolChanges = 0;
    Extents extents;      // every point the tool passes, arcs' extremes included
    Units units = Units::Unset; // the units the program chose last (for showing lengths)
    std::size_t warningsLeftOut = 0; // past the cap, counted only
    // The read stopped on this line (from 0), past the budget of expanded
    // moves: the figures are those of the lines before it and of its moves
    // until then.
    std::optional<std::uint32_t> stoppedAt;
};

// Stops a read from another thread, and tells how far it got.
struct ReadControl {
    std::atomic<bool> stop{false};
    std::atomic<std::size_t> bytesDone{0};
};

// A parsed program. Lines count from 0; a line is a run of bytes ended by LF
// (a CR before it dropped), or by CR in a file with no LF at all.
class Program {
public:
    const std::vector<Segment>& segments() const { return m_segments; }
    const std::vector<Warning>& warnings() const { return m_warnings; }
    const Figures& figures() const { return m_figures; }
    const Dialect& dialect() const { return m_dialect; }

    // The segments of `line`: [first, last) into segments(); empty when the
    // line moves nothing.
    std::pair<std::size_t, std::size_t> segmentsOf(std::uint32_t line) const;
    // The start point of segment `i`.
    void startOf(std::size_t i, double out[3]) const;

    // The modal state after `line` (before the first line: line < 0 gives
    // the initial state). `text` must be the bytes the program was read from.
    ModalState stateAfter(std::string_view text, long line) const;

private:
    friend class Reader;
    friend std::optional<Program> readProgram(std::string_view, const Dialect&, ReadControl*);
    struct Checkpoint {
        std::uint32_t line;   // the state is the state before this line
        std::size_t offset;   // its first byte
        ModalState state;
        std::size_t segments; // segments made before it
        std::size_t expanded; // of the budget of expanded moves, used before it
    };
    Dialect m_dialect;
    std::vector<Segment> m_segments;
    std::vector<Warning> m_warnings;
    std::vector<Checkpoint> m_checkpoints;
    Figures m_figures;
};

// Reads a program. Returns nothing when `control->stop` was set meanwhile.
std::optional<Program> readProgram(std::string_view text, const Dialect& dialect,
                                   ReadControl* control = nullptr);

// The warning in words, English or Chinese, without its line number.
std::string describe(const Warning& warning, bool chinese);

} // namespace gcode
