#include "dnc_plan.h"

#include "commands.h"
#include "journal.h"
#include "json.h"
#include "program_reading.h"
#include "shown_text.h"

#include "cnc_dialect.h"
#include "transfer_journal.h"

#include "platform/utf8_path.h"

#include <cstdio>
#include <ctime>
#include <filesystem>

namespace fs = std::filesystem;

namespace cli {
namespace {

bool chinese()
{
    // Calls userLanguage each time, so the locale is read again on every call.
    return userLanguage() == Language::Chinese;
}

std::string absolute(const std::string& path)
{
    std::error_code ec;
    // If the path cannot be made absolute it is kept as given. Otherwise lexically_normal drops
    // "." and ".." parts, so one program reached by different relative paths gets one path, which
    // matters because --resume compares run.path with plan.path as plain strings.
    const fs::path full = fs::absolute(platform::pathFromUtf8(path), ec);
    return ec ? path : platform::utf8Of(full.lexically_normal());
}

// A machine as the messages name it: "QT40 over udp 127.0.0.1:6000".
std::string machineText(const cncsys::DncMachine& m)
{
    // Without --cnc-model the machine can only be named by its link.
    if (m.cnc.empty())
        return shownText(m.link) + " with no CNC model named";
    return shownText(m.cnc) + " over " + shownText(m.link);
}

// The start line of --resume: the line after the last one the run's CNC
// acknowledged, for the same program with the same bytes on the same
// machine. 0 after saying why not, with the exit status in `status`.
std::size_t resumeLine(const Options& o, DncPlan& plan, int& status)
{
    // Failure is the default, so each refusal below returns with it; only the --no-journal case
    // changes it, to kExitUsage.
    status = kExitFailed;
    JsonObject fields;
    fields.text("resume", o.resume);
    const auto log = runLogOf(o);
    if (!log) {
        reportDncRefusal(o, "--resume reads the DNC run log, which --no-journal leaves out",
                         fields);
        status = kExitUsage;
        return 0;
    }
    const std::string logName = shownPath(log->path());
    const std::string chooseLine = "choose the line yourself with --from-line and --restore";
    const cncsys::DncMachine here{o.cncModel, linkText(o)};
    // When no run matches, found.elsewhere is used below to point the user at the machine the
    // program's last run went to.
    const cncsys::DncRunFound found = log->find(o.resume, plan.path, here);
    if (!found.run) {
        std::string why = "the DNC run log " + logName + " has no run " + shownText(o.resume);
        // "last" is not a run name but the latest run of this program on this machine, so the
        // message is worded for that case.
        if (o.resume == "last")
            why = "the DNC run log " + logName + " has no run of " + shownPath(plan.path) +
                  " on this CNC (" + machineText(here) + ")";
        if (found.elsewhere)
            why += "; its last run, " + shownText(found.elsewhere->run) + ", went to " +
                   machineText(found.elsewhere->machine()) +
                   ": resume it on that CNC, with its --cnc-model and link";
        reportDncRefusal(o, why, fields);
        return 0;
    }
    const cncsys::DncRunRecord& run = *found.run;
    const std::string name = shownText(run.run);
    fields.text("run", run.run);
    // Each refusal returns 0, which planDnc takes as "no start line"; its own status stays
    // kExitFailed.
    auto refuse = [&](const std::string& why) {
        reportDncRefusal(o, why, fields);
        return std::size_t{0};
    };
    // The checks run in a fixed order (damaged record, other machine, other path, completed,
    // changed bytes, past the end), so the message names the first mismatch found.
    if (run.fault)
        return refuse("the record of the run " + name + " in the DNC run log " + logName +
                      " is damaged: " + shownText(cncsys::describe(run.fault)) +
                      "; nothing was sent: " + chooseLine);
    if (!run.ranOn(here))
        return refuse("the run " + name + " went to another CNC, " +
                      machineText(run.machine()) + ", not to this one, " + machineText(here) +
                      "; nothing was sent: resume it on its own CNC, or " + chooseLine);
    if (run.path != plan.path)
        return refuse("the run " + name + " sent " + shownPath(run.path) + ", not " +
                      shownPath(plan.path));
    if (run.completed())
        return refuse("the run " + name + " completed: there is nothing to resume");
    // A different CRC means the acknowledged line numbers may point into different text. Both
    // values are printed as eight hex digits.
    if (run.crc32 != plan.crc32) {
        char crcs[64];
        std::snprintf(crcs, sizeof crcs, " (CRC-32 %08x then, %08x now)", run.crc32, plan.crc32);
        return refuse(shownPath(plan.path) + " changed since the run " + name + crcs +
                      ": its lines may not be those the CNC took; " + chooseLine);
    }
    // resumeLine counts from 1. For a 100-line program acknowledged to its end it is 101, which is
    // greater than 100 and so refused.
    if (run.resumeLine() > plan.program->lineCount())
        return refuse("the run " + name + " was acknowledged to the end of " +
                      shownPath(plan.path));
    // resumedRun is set only here, on success, so printDncPlan shows "resumes" only for a resume
    // that went through.
    plan.resumedRun = run.run;
    status = kExitOk;
    return static_cast<std::size_t>(run.resumeLine());
}

} // namespace

std::optional<cncsys::DncRunLog> runLogOf(const Options& o)
{
    if (o.noJournal)
        return std::nullopt;
    // An empty --journal gives a default-constructed log; a named journal puts the log beside it.
    return o.journal.empty() ? cncsys::DncRunLog()
                             : cncsys::DncRunLog::besideJournal(o.journal);
}

std::unique_ptr<DncPlan> planDnc(const Options& o, const platform::Event& stop, int& status)
{
    status = kExitFailed;
    auto plan = std::make_unique<DncPlan>();
    std::string why;
    auto lines = readDncProgram(o.args[0], why);
    if (!lines) {
        reportDncRefusal(o, why);
        return nullptr;
    }
    // The absolute path is taken only after the read succeeds; the read itself uses the argument
    // as given.
    plan->path = absolute(o.args[0]);
    plan->program = std::make_unique<dncfeed::TextLines>(std::move(*lines));
    const std::string& text = plan->program->text();
    // The CRC covers the whole program text. It is stored in the run log and compared on a later
    // --resume.
    plan->crc32 = cncsys::crc32(text.data(), text.size());
    plan->cnc = o.cncModel;

    // --from-line counts from 1. A 0 from resumeLine means the resume was refused and already
    // reported, with status set there.
    std::size_t first = static_cast<std::size_t>(o.fromLine);
    if (!o.resume.empty()) {
        first = resumeLine(o, *plan, status);
        if (first == 0)
            return nullptr;
    }
    if (first > plan->program->lineCount()) {
        reportDncRefusal(o, shownPath(o.args[0]) + " has " +
                                std::to_string(plan->program->lineCount()) +
                                " lines: it has no line " + std::to_string(first));
        status = kExitUsage;
        return nullptr;
    }
    plan->startLine = first - 1;

    std::vector<std::string> preamble;
    // Every start past the first line is checked; its preamble goes only
    // with --restore or --resume.
    if (plan->startLine > 0) {
        const auto model = namedModel(o, why);
        // An unknown --cnc-model is refused. With no model named, the default dialect and the
        // default restart template are used.
        if (!o.cncModel.empty() && !model) {
            reportDncRefusal(o, why);
            status = kExitFailed;
            return nullptr;
        }
        const gcode::Dialect dialect = model ? gcode::dialectFor(*model) : gcode::Dialect{};
        // Reading stops early when `stop` is set; the result is then empty and the plan ends as
        // cancelled.
        const auto program = readUnlessStopped(text, dialect, stop);
        if (!program) {
            status = kExitCancelled;
            return nullptr;
        }
        const gcode::RestartTemplate moves =
            model ? gcode::restartTemplateFor(*model) : gcode::RestartTemplate::defaultFor(dialect);
        gcode::RestartPlan restart =
            gcode::planRestart(*program, text, static_cast<std::uint32_t>(plan->startLine), moves);
        if (o.restore || !o.resume.empty())
            plan->preamble = std::move(restart.preamble);
        plan->risks = std::move(restart.risks);
        for (const gcode::PreambleLine& l : plan->preamble)
            preamble.push_back(l.code);
    }
    // The lines to send are the preamble codes, then the program from startLine.
    plan->lines = std::make_unique<dncfeed::PrefixedLines>(std::move(preamble), *plan->program,
                                                           plan->startLine);
    status = kExitOk;
    return plan;
}

std::unique_ptr<DncPlan> planDncToSend(const Options& o, const platform::Event& stop, int& status)
{
    auto plan = planDnc(o, stop, status);
    // The plan is passed through unchanged when there is none, when it carries no risks, or with
    // --despite-warnings.
    if (!plan || plan->risks.empty() || o.despiteWarnings)
        return plan;
    status = kExitFailed;
    std::fprintf(stderr, "lanvoy-cli: starting %s at line %zu is not safe:\n",
                 shownPath(plan->path).c_str(), plan->startLine + 1);
    std::string risks = "[";
    // Each risk goes to standard error and into a JSON array. The comma test works because the
    // string is just "[" until the first element is added.
    for (const gcode::RestartRisk r : plan->risks) {
        std::fprintf(stderr, "  %s\n", gcode::describe(r, chinese()).c_str());
        risks += (risks.size() > 1 ? "," : "") +
                 JsonObject().text("warning", gcode::describe(r, chinese())).str();
    }
    const char* const what = "nothing was sent; check the machine, then add --despite-warnings "
                             "to send it all the same, or choose another line";
    std::fprintf(stderr, "lanvoy-cli: %s\n", what);
    // With --json, one failure object also goes to standard output, carrying the program, the
    // start line counted from 1 and the warnings array.
    if (o.json) {
        JsonObject j;
        j.text("program", plan->path)
            .number("startLine", static_cast<std::int64_t>(plan->startLine + 1))
            .raw("warnings", risks + "]");
        std::printf("%s\n", jsonFailure(j, 0,
                                        "starting at line " + std::to_string(plan->startLine + 1) +
                                            " is not safe: " + what)
                                .c_str());
    }
    return nullptr;
}

int printDncPlan(const Options& o, const DncPlan& plan)
{
    const bool zh = chinese();
    if (o.json) {
        // Built the same way as the risks array: no comma before the first element.
        std::string preamble = "[";
        for (const gcode::PreambleLine& l : plan.preamble) {
            preamble += (preamble.size() > 1 ? "," : "") +
                        JsonObject()
                            .text("code", l.code)
                            .text("restores", gcode::describe(l.restores, zh))
                            .str();
        }
        std::string risks = "[";
        for (const gcode::RestartRisk r : plan.risks)
            risks += (risks.size() > 1 ? "," : "") + JsonObject().text("warning", gcode::describe(r, zh)).str();
        JsonObject j;
        j.text("program", plan.path)
            .number("startLine", static_cast<std::int64_t>(plan.startLine + 1))
            .number("lines", static_cast<std::int64_t>(plan.program->lineCount()));
        if (!plan.resumedRun.empty())
            j.text("resumes", plan.resumedRun);
        j.raw("preamble", preamble + "]").raw("warnings", risks + "]");
        std::printf("%s\n", j.str().c_str());
        return kExitOk;
    }
    std::printf("program     %s\n", shownPath(plan.path).c_str());
    if (!plan.resumedRun.empty())
        std::printf("resumes     %s\n", plan.resumedRun.c_str());
    std::printf("start line  %zu of %zu\n", plan.startLine + 1, plan.program->lineCount());
    // An empty preamble is printed as "none", so text output always has a preamble entry.
    if (plan.preamble.empty())
        std::printf("preamble    none\n");
    for (const gcode::PreambleLine& l : plan.preamble)
        std::printf("  %-24s ; %s\n", l.code.c_str(), gcode::describe(l.restores, zh).c_str());
    for (const gcode::RestartRisk r : plan.risks)
        std::printf("warning     %s\n", gcode::describe(r, zh).c_str());
    return kExitOk;
}

DncStart dncStartsNow(const Options& o)
{
    // A single clock reading serves both the run name and the start time.
    const std::time_t now = std::time(nullptr);
    const auto log = runLogOf(o);
    // Without a run log the run name is empty.
    return {log ? log->newRunName(now) : std::string(), cncsys::localTimeText(now)};
}

void logDncRun(const Options& o, const DncPlan& plan, const DncEnd& end, int channel,
               std::size_t acknowledgedNext, const DncStart& start)
{
    const auto log = runLogOf(o);
    // With --no-journal nothing is recorded.
    if (!log)
        return;
    cncsys::DncRunRecord r;
    r.run = start.run;
    r.started = start.time;
    r.ended = cncsys::localTimeText(std::time(nullptr));
    r.program = "lanvoy-cli";
    r.cnc = plan.cnc;
    r.link = linkText(o);
    r.channel = channel;
    r.path = plan.path;
    r.crc32 = plan.crc32;
    r.lines = plan.program->lineCount();
    // startLine and the preamble count let a reader of the log see where the run began;
    // `acknowledged` counts from 0 as the next line.
    r.startLine = plan.startLine + 1;
    r.preamble = plan.preamble.size();
    r.acknowledged = acknowledgedNext;
    const bool completed = end.ending == dncfeed::Ending::Completed;
    // Completed maps to "completed" and StoppedByUser to "cancelled"; every other ending maps to
    // "failed".
    r.result = completed ? "completed"
               : end.ending == dncfeed::Ending::StoppedByUser ? "cancelled"
                                                              : "failed";
    if (!completed)
        r.cause = !end.cause.empty()
                      ? end.cause
                      : dncEndingText(end.ending, Language::English, end.unacknowledged);
    // A failed append is only warned about on standard error; the caller's exit status is not
    // changed here.
    if (!log->append(r))
        std::fprintf(stderr, "lanvoy-cli: cannot write the DNC run log %s\n",
                     shownPath(log->path()).c_str());
}

} // namespace cli
