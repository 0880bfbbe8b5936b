/*
 * Implements the inspect command. It reads a G-code file in the dialect the options choose, builds
 * its model unless stopped, and prints its figures as text or as one JSON object. The figures are
 * line and move counts, extents, path lengths, estimated time, tool changes and warnings. Lengths
 * are converted through ShownUnits into the program's own units, and numbers go through fixed so
 * that the JSON stays valid. The exit status marks a program with warnings, or one whose read
 * stopped early, as failed even though its figures were printed.
 */
#include "inspect_command.h"

#include "commands.h"
#include "dnc_command.h"
#include "json.h"
#include "local_files.h"
#include "program_reading.h"
#include "project_commands.h"
#include "shown_text.h"

#include "cnc_dialect.h"
#include "program_model.h"

#include <cmath>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace cli {
namespace {

// How lengths are shown: in the program's own units.
struct ShownUnits
{
    // Multiplies a length in millimetres into the shown unit.
    double perMm;
    const char* name; // "mm", "in"
    int decimals;
};

ShownUnits shownUnits(gcode::Units units)
{
    // For inch programs: 1/25.4 with four places, so 25.4 mm is shown as "1.0000 in".
    if (units == gcode::Units::Inch)
        return {1.0 / 25.4, "in", 4};
    return {1.0, "mm", 3};
}

// The number with `decimals` places; never "-0.000", and never a text that
// JSON would refuse.
std::string fixed(double value, int decimals)
{
    // NaN and infinities become "null", which JSON accepts; the text output shows the same word.
    if (!std::isfinite(value))
        return "null";
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    std::string out = text;
    // A small negative can round to zero, for example -0.0001 at three places gives "-0.000", so
    // the sign is dropped. snprintf always writes at least one digit, so out[0] exists.
    if (out[0] == '-' && out.find_first_not_of("-0.") == std::string::npos)
        out.erase(0, 1);
    return out;
}

// 83.4 s, or 3723.0 s (1:02:03) when it runs a minute or more.
std::string timeText(double seconds)
{
    std::string out = fixed(seconds, 1) + " s";
    // The negated comparison also sends NaN down this path. Below 60 s only seconds are shown.
    if (!(seconds >= 60) || !std::isfinite(seconds))
        return out;
    // Rounded to the nearest second. 3723.0 gives 3723, printed as 1, 3723/60%60 = 2 and 3723%60 =
    // 3, i.e. "1:02:03".
    const auto whole = static_cast<long long>(std::llround(seconds));
    char clock[48];
    std::snprintf(clock, sizeof clock, " (%lld:%02lld:%02lld)", whole / 3600, whole / 60 % 60,
                  whole % 60);
    return out + clock;
}

void printText(const std::string& path, const gcode::Program& program, bool chinese)
{
    const gcode::Figures& f = program.figures();
    const ShownUnits u = shownUnits(f.units);
    auto length = [&](double mm) { return fixed(mm * u.perMm, u.decimals) + " " + u.name; };
    std::printf("program         %s\n", shownPath(path).c_str());
    std::printf("lines           %zu\n", f.lines);
    std::printf("moves           %zu: %zu rapid, %zu feed, %zu arc\n",
                f.rapidMoves + f.feedMoves + f.arcMoves, f.rapidMoves, f.feedMoves, f.arcMoves);
    std::printf("units           %s\n", u.name);
    if (f.extents.empty) {
        std::printf("extents         none: nothing moves\n");
    } else {
        // The minimum is printed without a unit and the maximum through length with one, giving "a
        // .. b mm".
        for (int axis = 0; axis < 3; ++axis)
            std::printf("extent %c        %s .. %s\n", "XYZ"[axis],
                        fixed(f.extents.min[axis] * u.perMm, u.decimals).c_str(),
                        length(f.extents.max[axis]).c_str());
    }
    std::printf("rapid path      %s\n", length(f.rapidLengthMm).c_str());
    std::printf("feed path       %s\n", length(f.feedLengthMm).c_str());
    std::printf("estimated time  %s (rapids at %s mm/min)\n", timeText(f.seconds).c_str(),
                fixed(program.dialect().rapidRateMmPerMin, 0).c_str());
    std::printf("tool changes    %d\n", f.toolChanges);
    // stoppedAt counts from 0, so it is shown plus one.
    if (f.stoppedAt)
        std::printf("read            stopped at line %lu: the figures are those up to there\n",
                    static_cast<unsigned long>(*f.stoppedAt) + 1);
    // The count includes warnings that were left out of the listed ones.
    std::printf("warnings        %zu\n", program.warnings().size() + f.warningsLeftOut);
    for (const gcode::Warning& w : program.warnings())
        std::printf("line %lu: %s\n", static_cast<unsigned long>(w.line) + 1,
                    shownText(gcode::describe(w, chinese)).c_str());
    if (f.warningsLeftOut > 0)
        std::printf("... and %zu more warnings, not listed\n", f.warningsLeftOut);
}

void printJson(const std::string& path, const gcode::Program& program, bool chinese)
{
    const gcode::Figures& f = program.figures();
    const ShownUnits u = shownUnits(f.units);
    auto length = [&](double mm) { return fixed(mm * u.perMm, u.decimals); };
    // JsonObject::number takes 64-bit signed values, so counts are cast.
    auto count = [](std::size_t n) { return static_cast<std::int64_t>(n); };
    JsonObject j;
    j.text("file", path)
        .number("lines", count(f.lines))
        .number("rapidMoves", count(f.rapidMoves))
        .number("feedMoves", count(f.feedMoves))
        .number("arcMoves", count(f.arcMoves))
        .text("units", u.name);
    if (f.extents.empty) {
        // A program with no motion gets "extents": null instead of an object.
        j.raw("extents", "null");
    } else {
        JsonObject extents;
        for (int axis = 0; axis < 3; ++axis)
            extents.raw(std::string(1, "xyz"[axis]), JsonObject()
                                                         .raw("min", length(f.extents.min[axis]))
                                                         .raw("max", length(f.extents.max[axis]))
                                                         .str());
        j.raw("extents", extents.str());
    }
    j.raw("rapidLength", length(f.rapidLengthMm))
        .raw("feedLength", length(f.feedLengthMm))
        .raw("estimatedSeconds", fixed(f.seconds, 3))
        .raw("rapidRateMmPerMin", fixed(program.dialect().rapidRateMmPerMin, 0))
        .number("toolChanges", f.toolChanges);
    std::string warnings = "[";
    for (const gcode::Warning& w : program.warnings()) {
        if (warnings.size() > 1)
            warnings += ",";
        warnings += JsonObject()
                        .number("line", static_cast<std::int64_t>(w.line) + 1)
                        .text("message", gcode::describe(w, chinese))
                        .str();
    }
    // warningsLeftOut is always present; stoppedAtLine appears only when the read stopped early.
    j.raw("warnings", warnings + "]").number("warningsLeftOut", count(f.warningsLeftOut));
    if (f.stoppedAt) // the read stopped there: the figures are those up to it
        j.number("stoppedAtLine", static_cast<std::int64_t>(*f.stoppedAt) + 1);
    std::printf("%s\n", j.str().c_str());
}

} // namespace

int runInspect(const Options& o, const platform::Event& stop)
{
    const std::string& path = o.args.front();
    // What stops the command before the program is read: said on standard
    // error, and with --json as its one value too.
    auto refuse = [&](const std::string& message) {
        std::fprintf(stderr, "lanvoy-cli: %s\n", message.c_str());
        if (o.json)
            std::printf("%s\n", jsonFailure(JsonObject().text("file", path), 0, message).c_str());
        // Both an unreadable file and an unknown dialect count as usage errors.
        return kExitUsage;
    };
    std::string why;
    const auto text = readWholeFile(path, why);
    if (!text)
        return refuse(shownPath(path) + ": " + why);
    const auto dialect = dialectOf(o, why);
    if (!dialect)
        return refuse(why);
    // An empty result means `stop` was set while reading. Nothing then goes to standard output,
    // not even under --json.
    const auto program = readUnlessStopped(*text, *dialect, stop);
    if (!program) {
        std::fprintf(stderr, "lanvoy-cli: cancelled\n");
        return kExitCancelled;
    }
    const bool chinese = userLanguage() == Language::Chinese;
    if (o.json)
        printJson(path, *program, chinese);
    else
        printText(path, *program, chinese);
    // A program with listed warnings, left-out warnings or a stopped read returns kExitFailed
    // after its figures are printed.
    const bool warned = !program->warnings().empty() || program->figures().warningsLeftOut > 0 ||
                        program->figures().stoppedAt;
    return warned ? kExitFailed : kExitOk;
}

} // namespace cli
