#pragma once

// Restarting a program part way: the lines that put the machine back into
// the state the program expects at the start line (the restart preamble),
// inside a safe retract and approach, and what makes such a start unsafe.

#include "program_model.h"

#include <string>
#include <vector>

namespace gcode {

// The moves around the restored state. Approach lines may name the start
// position as {X}, {Y}, {Z} and the feed as {F}, in the program's units
// (X as a diameter where the dialect says so). An axis that the program
// left at the reference point (G28, G30) is not approached: its words are
// taken out of the approach and it returns to the reference point instead.
struct RestartTemplate {
    std::vector<std::string> retract;
    std::vector<std::string> approach;

    // A mill retracts Z to its reference point and comes down at feed over
    // the start; a lathe returns to its reference and comes back Z first.
    static RestartTemplate defaultFor(const Dialect& dialect);
    // Lines separated by "|"; an empty text keeps the default's lines.
    static RestartTemplate fromText(const std::string& retract, const std::string& approach,
                                    const Dialect& dialect);
};

struct PreambleLine {
    enum Restores : std::uint8_t {
        Retract, Units, Plane, Distance, WorkOffset, Tool, Spindle, Coolant, LengthComp, Feed,
        Approach, RadiusComp, IncrementalMode, MotionMode, LocalShift, SpindleClamp
    };
    std::string code;
    Restores restores;
};

enum class RestartRisk : std::uint8_t {
    InsideCycle,       // a drilling cycle is in force
    ArcWithRadiusComp, // arcs with radius compensation on
    Incremental,       // G91: the position the program expects is not known
    InsideSubprogram,  // the line lies in a subprogram, past the main program
    BeforeFirstTool,   // no tool has been changed in yet
    FrameUnknown,      // the work offset changed and no absolute move named every axis since
    PositionShift,     // a G92 shift is in force, which depends on where the machine stood
    NotRead,           // the model stopped reading on a line before the start line
};

struct RestartPlan {
    std::uint32_t startLine = 0; // counted from 0
    ModalState state;            // in force before the start line
    std::vector<PreambleLine> preamble;
    std::vector<RestartRisk> risks;
};

// The plan for starting `program` (read from `text`) at `startLine`.
RestartPlan planRestart(const Program& program, std::string_view text, std::uint32_t startLine,
                        const RestartTemplate& moves);

// What a preamble line restores, and a risk, in words.
std::string describe(PreambleLine::Restores what, bool chinese);
std::string describe(RestartRisk risk, bool chinese);

} // namespace gcode
