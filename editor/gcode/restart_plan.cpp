/*
 * Builds the preamble for restarting a program part way. The program is asked for the modal state
 * in force before the start line, and that state is written back as G and M code lines, each
 * tagged with what it restores. The order is fixed: units, the retract lines, plane, G90, work
 * offset, G52 shift, tool, spindle, coolant, length compensation and feed, then the approach lines
 * with their placeholders filled, then radius compensation, G91 when incremental, and the motion
 * mode. Positions are held in millimetres, so they are scaled into inches and, where the dialect
 * says so, into diameters. The state before and after the start line is then checked to list the
 * risks.
 */
#include "restart_plan.h"

#include <cmath>
#include <cstdio>

namespace gcode {
namespace {

// A coordinate with a decimal point, so that it reads the same whatever the
// CNC makes of numbers without one: "12.5", "10.", "-0.25".
std::string number(double v)
{
    // Values within 5e-5 are set to zero so they print as "0." and not as "-0.": for example,
    // -0.00003 formats as "-0.0000".
    if (std::fabs(v) < 5e-5)
        v = 0;
    char text[48];
    std::snprintf(text, sizeof text, "%.4f", v);
    std::string s = text;
    // "%.4f" always prints a point, so trimming stops there at the latest: 12.5000 gives "12.5"
    // and 10.0000 gives "10.".
    while (s.back() == '0')
        s.pop_back();
    return s;
}

std::string code(char letter, int value, int width = 2)
{
    char text[24];
    // The width pads with zeros: code('G', 54) gives "G54", code('H', 3) gives "H03", and
    // code('T', 101, 4) gives "T0101".
    std::snprintf(text, sizeof text, "%c%0*d", letter, width, value);
    return text;
}

std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    // The text is split on '|' and each piece is trimmed of spaces and tabs; pieces left empty are
    // dropped, so "G91 G28 Z0 | | G90" gives two lines and an empty text gives none.
    while (start <= text.size()) {
        const std::size_t bar = text.find('|', start);
        // When there is no further bar, npos as the length takes the rest of the text.
        std::string line = text.substr(start, bar == std::string::npos ? bar : bar - start);
        const auto first = line.find_first_not_of(" \t");
        if (first != std::string::npos)
            lines.push_back(line.substr(first, line.find_last_not_of(" \t") - first + 1));
        if (bar == std::string::npos)
            break;
        start = bar + 1;
    }
    return lines;
}

void replaceAll(std::string& s, const std::string& what, const std::string& with)
{
    // The search resumes past the inserted text, so a replacement that contains `what` is not
    // replaced again.
    for (std::size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + with.size()))
        s.replace(at, what.size(), with);
}

} // namespace

RestartTemplate RestartTemplate::defaultFor(const Dialect& dialect)
{
    if (dialect.lathe)
        return {{"G28 U0 W0"}, {"G00 Z{Z}", "G00 X{X}"}};
    return {{"G91 G28 Z0"}, {"G00 X{X} Y{Y}", "G01 Z{Z} F{F}"}};
}

RestartTemplate RestartTemplate::fromText(const std::string& retract, const std::string& approach,
                                          const Dialect& dialect)
{
    // Each text replaces its part of the default only when it yields at least one line.
    RestartTemplate t = defaultFor(dialect);
    if (!splitLines(retract).empty())
        t.retract = splitLines(retract);
    if (!splitLines(approach).empty())
        t.approach = splitLines(approach);
    return t;
}

RestartPlan planRestart(const Program& program, std::string_view text, std::uint32_t startLine,
                        const RestartTemplate& moves)
{
    RestartPlan plan;
    plan.startLine = startLine;
    const ModalState s = program.stateAfter(text, static_cast<long>(startLine) - 1);
    plan.state = s;
    const Dialect& d = program.dialect();
    const bool inch = s.units == Units::Inch;
    auto add = [&](std::string c, PreambleLine::Restores what) {
        plan.preamble.push_back({std::move(c), what});
    };

    // Units come first, so the retract lines after them are read in the program's units.
    if (s.units != Units::Unset)
        add(inch ? "G20" : "G21", PreambleLine::Units);
    for (const std::string& line : moves.retract)
        add(line, PreambleLine::Retract);
    add(s.plane == Plane::XY ? "G17" : s.plane == Plane::ZX ? "G18" : "G19", PreambleLine::Plane);
    // G90 is always written here so that the approach coordinates are absolute; incremental mode,
    // when in force, is restored only after the approach.
    add("G90", PreambleLine::Distance);
    if (s.workOffset != 0)
        add(code('G', s.workOffset), PreambleLine::WorkOffset);
    // For example, X 12.5 mm in inch on a diameter lathe gives 12.5 / 25.4 * 2, which prints as
    // "0.9843".
    const double scale = inch ? 1 / 25.4 : 1.0;
    const double xScale = scale * (d.diameterX ? 2 : 1);
    if (s.localShiftSet) {
        add("G52 X" + number(s.localShift[0] * xScale) +
                (d.lathe ? std::string() : " Y" + number(s.localShift[1] * scale)) + " Z" +
                number(s.localShift[2] * scale),
            PreambleLine::LocalShift);
    }
    // On a lathe the T word selects the tool, so the last T called is given, with four digits from
    // 100 on; a mill restores the tool in the spindle with M06.
    if (d.lathe && s.toolCalled >= 0)
        add(code('T', s.toolCalled, s.toolCalled >= 100 ? 4 : 2), PreambleLine::Tool);
    else if (!d.lathe && s.tool >= 0)
        add(code('T', s.tool) + " M06", PreambleLine::Tool);
    // The spindle is restored whatever a tool change did to it; a lathe's
    // with its speed mode, constant surface speed behind its clamp.
    const char* turning = s.spindle == Spindle::Clockwise ? "M03" : "M04";
    if (d.lathe) {
        if (s.spindleClamp > 0)
            add("G50 S" + number(s.spindleClamp), PreambleLine::SpindleClamp);
        const double speed = s.constantSurface ? s.surfaceSpeed : s.spindleSpeed;
        const std::string mode = std::string(s.constantSurface ? "G96" : "G97") +
                                 (speed > 0 ? " S" + number(speed) : std::string());
        // A stopped lathe spindle still gets its speed mode and S word, so they are in force when
        // it is next started, followed by M05.
        if (s.spindle == Spindle::Stopped) {
            add(mode, PreambleLine::Spindle);
            add("M05", PreambleLine::Spindle);
        } else {
            add(mode + " " + turning, PreambleLine::Spindle);
        }
    } else if (s.spindle == Spindle::Stopped) {
        add("M05", PreambleLine::Spindle);
    } else {
        // The S word is left out when no speed was set.
        add((s.spindleSpeed > 0 ? "S" + number(s.spindleSpeed) + " " : std::string()) + turning,
            PreambleLine::Spindle);
    }
    // Coolant is always written, with off as M09; mist and flood together take two lines.
    switch (s.coolant) {
    case Coolant::Off: add("M09", PreambleLine::Coolant); break;
    case Coolant::Mist: add("M07", PreambleLine::Coolant); break;
    case Coolant::Flood: add("M08", PreambleLine::Coolant); break;
    case Coolant::MistAndFlood:
        add("M07", PreambleLine::Coolant);
        add("M08", PreambleLine::Coolant);
        break;
    }
    // Length compensation is always written, as on with its H word or as off.
    if (s.lengthComp)
        add("G43 " + code('H', s.lengthOffset), PreambleLine::LengthComp);
    else
        add("G49", PreambleLine::LengthComp);
    const bool perRev = s.feedMode == FeedMode::PerRevolution;
    // A lathe writes per-minute and per-revolution feed as G98 and G99, a mill as G94 and G95; F
    // is added only when a feed was set.
    const char* feedMode = d.lathe ? (perRev ? "G99" : "G98") : (perRev ? "G95" : "G94");
    add(std::string(feedMode) + (s.feed > 0 ? " F" + number(s.feed) : std::string()),
        PreambleLine::Feed);

    // The start position in the program's own terms.
    double start[3];
    s.programPosition(start);
    const std::string x = number(start[0] * xScale);
    const std::string y = number(start[1] * scale);
    const std::string z = number(start[2] * scale);
    // Without a feed, {F} falls back to 100 in mm or 4 in inch.
    const std::string f = s.feed > 0 ? number(s.feed) : (inch ? "4." : "100.");
    // Axes at the reference point go back there, never to where they were
    // before it.
    const char* const holders[3] = {"{X}", "{Y}", "{Z}"};
    bool referenced = false;
    // This emits one return to the reference point at most once, however many approach lines named
    // referenced axes. Each axis at the reference gets a zero word, using U V W on a lathe. A mill
    // issues it in G91 and then restores G90.
    auto toReference = [&] {
        if (referenced)
            return;
        referenced = true;
        std::string words;
        for (int i = 0; i < 3; ++i) {
            if (s.atReference & (1u << i))
                words += std::string(" ") + (d.lathe ? "UVW"[i] : "XYZ"[i]) + "0";
        }
        if (d.lathe) {
            add("G28" + words, PreambleLine::Approach);
        } else {
            add("G91 G28" + words, PreambleLine::Approach);
            add("G90", PreambleLine::Approach);
        }
    };
    // Each line is copied so that edits leave the template untouched. If an axis the line names is
    // at the reference point, its word and the space before it are cut out and the return to the
    // reference is emitted instead. For example, with Z at the reference, the mill default "G01
    // Z{Z} F{F}" names only Z, so it is dropped and replaced by "G91 G28 Z0" and "G90".
    for (std::string line : moves.approach) {
        bool named = false, left = false;
        for (int i = 0; i < 3; ++i) {
            if (line.find(holders[i]) == std::string::npos)
                continue;
            named = true;
            if (!(s.atReference & (1u << i))) {
                left = true;
                continue;
            }
            const std::string word = std::string(1, "XYZ"[i]) + holders[i];
            // The search restarts from the beginning after each erase, because the erase shifts
            // the text.
            for (std::size_t p = line.find(word); p != std::string::npos; p = line.find(word)) {
                const std::size_t from = p > 0 && line[p - 1] == ' ' ? p - 1 : p;
                line.erase(from, p + word.size() - from);
            }
            toReference();
        }
        // A line is dropped only when every axis it named was at the reference point; lines that
        // name no axis are kept.
        if (named && !left)
            continue;
        replaceAll(line, "{X}", x);
        replaceAll(line, "{Y}", y);
        replaceAll(line, "{Z}", z);
        replaceAll(line, "{F}", f);
        add(line, PreambleLine::Approach);
    }
    // Radius compensation is restored after the approach, so the approach lines run with the
    // compensation the retract and template leave.
    if (s.radiusComp != RadiusComp::Off)
        add((s.radiusComp == RadiusComp::Left ? "G41 " : "G42 ") + code('D', s.radiusOffset),
            PreambleLine::RadiusComp);
    else
        add("G40", PreambleLine::RadiusComp);
    if (s.distance == Distance::Incremental)
        add("G91", PreambleLine::IncrementalMode);
    // The motion mode comes last, so a start line that names no motion code moves as the program
    // expected.
    add(s.motion == Motion::Rapid    ? "G00"
        : s.motion == Motion::Linear ? "G01"
        : s.motion == Motion::ArcCw  ? "G02"
                                     : "G03",
        PreambleLine::MotionMode);

    if (s.cycle != 0)
        plan.risks.push_back(RestartRisk::InsideCycle);
    // The state after the start line is also read, so that an arc commanded on the start line
    // itself counts.
    const ModalState at = program.stateAfter(text, static_cast<long>(startLine));
    const bool arcs = s.motion == Motion::ArcCw || s.motion == Motion::ArcCcw ||
                      at.motion == Motion::ArcCw || at.motion == Motion::ArcCcw;
    if (s.radiusComp != RadiusComp::Off && arcs)
        plan.risks.push_back(RestartRisk::ArcWithRadiusComp);
    if (s.distance == Distance::Incremental)
        plan.risks.push_back(RestartRisk::Incremental);
    // An M02 or M30 seen before the start line puts that line past the main program.
    if (s.ended)
        plan.risks.push_back(RestartRisk::InsideSubprogram);
    if (s.tool < 0)
        plan.risks.push_back(RestartRisk::BeforeFirstTool);
    // Bits 0 and 2 (X and Z) make 5; all three axes make 7.
    const std::uint8_t axesUsed = d.lathe ? 5 : 7; // a lathe has no Y
    if ((s.knownAxes & axesUsed) != axesUsed)
        plan.risks.push_back(RestartRisk::FrameUnknown);
    // Any nonzero G92 shift on any axis counts as a risk.
    if (std::fabs(s.positionShift[0]) > 1e-9 || std::fabs(s.positionShift[1]) > 1e-9 ||
        std::fabs(s.positionShift[2]) > 1e-9)
        plan.risks.push_back(RestartRisk::PositionShift);
    // A read that stopped before the start line means the state given for that line does not
    // reflect the lines at or past the stop.
    if (program.figures().stoppedAt && *program.figures().stoppedAt < startLine)
        plan.risks.push_back(RestartRisk::NotRead);
    return plan;
}

std::string describe(PreambleLine::Restores what, bool chinese)
{
    switch (what) {
    case PreambleLine::Retract: return chinese ? "安全退刀" : "safe retract";
    case PreambleLine::Units: return chinese ? "单位" : "units";
    case PreambleLine::Plane: return chinese ? "平面" : "plane";
    case PreambleLine::Distance: return chinese ? "绝对方式(接近用)" : "absolute mode for the approach";
    case PreambleLine::WorkOffset: return chinese ? "工件坐标系" : "work offset";
    case PreambleLine::Tool: return chinese ? "刀具及换刀" : "tool and tool change";
    case PreambleLine::Spindle: return chinese ? "主轴转速及方向" : "spindle speed and direction";
    case PreambleLine::Coolant: return chinese ? "冷却液" : "coolant";
    case PreambleLine::LengthComp: return chinese ? "刀具长度补偿" : "length compensation";
    case PreambleLine::Feed: return chinese ? "进给方式及进给速度" : "feed mode and feed";
    case PreambleLine::Approach: return chinese ? "接近起始点" : "approach to the start";
    case PreambleLine::RadiusComp: return chinese ? "刀具半径补偿" : "radius compensation";
    case PreambleLine::IncrementalMode: return chinese ? "增量方式" : "incremental mode";
    case PreambleLine::MotionMode: return chinese ? "当前运动方式" : "the current motion mode";
    case PreambleLine::LocalShift: return chinese ? "局部坐标系(G52)" : "local shift (G52)";
    case PreambleLine::SpindleClamp:
        return chinese ? "主轴最高转速限制" : "the spindle's speed clamp";
    }
    // A value no case names gives an empty string.
    return {};
}

std::string describe(RestartRisk risk, bool chinese)
{
    switch (risk) {
    case RestartRisk::InsideCycle:
        return chinese ? "起始行处于固定循环之中,循环的孔位和深度不会恢复"
                       : "the start line is inside a drilling cycle, whose holes and depths are "
                         "not restored";
    case RestartRisk::ArcWithRadiusComp:
        return chinese ? "起始行处于带刀具半径补偿的圆弧段中,补偿的起刀位置不确定"
                       : "the start line is in a run of arcs with radius compensation on: the "
                         "compensated path cannot be picked up exactly";
    case RestartRisk::Incremental:
        return chinese ? "程序此处为增量方式,程序期望的位置无法确定"
                       : "the program is incremental here: the position it expects is not known";
    case RestartRisk::InsideSubprogram:
        return chinese ? "起始行在子程序中,不在主程序里"
                       : "the start line is inside a subprogram, not the main program";
    case RestartRisk::BeforeFirstTool:
        return chinese ? "起始行在第一次换刀之前,刀具未知"
                       : "the start line comes before the first tool change: the tool is not known";
    case RestartRisk::FrameUnknown:
        return chinese ? "工件坐标系改变后没有对每个轴的绝对移动,刀具在新坐标系中的位置未知"
                       : "the work offset changed and no absolute move named every axis since: "
                         "where the tool is in the new frame is not known";
    case RestartRisk::PositionShift:
        return chinese ? "G92 坐标偏移有效,它取决于设定时机床所在的位置,无法恢复"
                       : "a G92 shift is in force: it depends on where the machine stood when it "
                         "was set, and cannot be restored";
    case RestartRisk::NotRead:
        return chinese ? "程序模型在起始行之前停止读取,此处状态未知"
                       : "the model stopped reading before the start line: the state there is "
                         "not known";
    }
    // A value no case names gives an empty string.
    return {};
}

} // namespace gcode
