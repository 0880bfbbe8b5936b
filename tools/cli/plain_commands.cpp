/*
 * Runs put, get and dnc against a control that takes plain ISO or EIA text over a serial line, and
 * refuses the commands such a control cannot serve. runPlainCommand builds the line settings from
 * the named model's plain-text keys (defaults when no plain model is named), checks them and the
 * port, then hands settings, device and stop to put, get or dnc. put and get wrap each file in a
 * TransferItem, drive a Reporter while plain::sendTape or plain::receiveTape runs, record the item
 * in the journal and print the transfer. dnc streams a planned program as one tape and tracks
 * which lines the control has surely run, so that a cut run can resume.
 */
#include "plain_commands.h"

#include "commands.h"
#include "dnc_command.h"
#include "dnc_plan.h"
#include "journal.h"
#include "json.h"
#include "link_reasons.h"
#include "local_files.h"
#include "project_commands.h"
#include "reporter.h"
#include "shown_text.h"
#include "transfer_items.h"

#include "paths.h"
#include "version_index.h"
#include "plain/receiver.h"
#include "plain/sender.h"
#include "plain/tape_code.h"
#include "platform/terminal.h"
#include "platform/utf8_path.h"

#include <chrono>
#include <deque>
#include <utility>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

namespace fs = std::filesystem;

namespace cli {
namespace {

// The model the options name, when it is a plain-text one.
std::optional<cncsys::CncSysConfig> plainModel(const Options& o)
{
    // No --cnc-model means no plain model. The definitions are loaded afresh on each call, and
    // plainChosen and runPlainCommand each make one.
    if (o.cncModel.empty())
        return std::nullopt;
    cncsys::CncSysConfigTable definitions;
    definitions.Load(definitionsPath(o), cncsys::CncSysConfigTable::kSystems);
    std::string why;
    const cncsys::CncSysConfig* model = modelNamed(definitions, o.cncModel, why);
    // An unknown name and a model of another protocol both give nothing; the reason modelNamed
    // writes into `why` is dropped, so plainChosen then just answers false.
    if (!model || model->protocol != cncsys::kProtocolPlain)
        return std::nullopt;
    return *model;
}

// A program's lines as the sender takes them.
class LinesOf : public plain::Lines {
public:
    // Only a reference is held: the source must outlive the adapter. In dnc it is the plan's
    // lines, which live until dnc returns.
    explicit LinesOf(const dncfeed::LineSource& source) : m_source(source) {}
    std::size_t count() const override { return m_source.lineCount(); }
    std::string_view line(std::size_t i) const override { return m_source.line(i); }

private:
    const dncfeed::LineSource& m_source;
};

// The report's own reason when it gives one, else the bare word "failed".
std::string sendEndingWords(const plain::SendReport& r)
{
    return r.why.empty() ? "failed" : r.why;
}

// With --json the failure also goes to standard output as a JSON object; the words go to standard
// error in either case.
void reportLine(const Options& o, const std::string& why)
{
    if (o.json)
        std::printf("%s\n", jsonFailure(JsonObject(), 0, why).c_str());
    std::fprintf(stderr, "lanvoy-cli: %s\n", why.c_str());
}

// Bytes of the file up to the end of each line, for the progress of a put.
std::vector<std::uint64_t> lineEnds(const plain::TextLines& lines, std::uint64_t fileBytes)
{
    // Entry k is the file's bytes up to the end of line k, and entry 0 is 0. One byte is counted
    // for each line's end, capped at the file's size so that a last line without an end does not
    // overshoot: "G0\nX1" (5 bytes) gives {0, 3, 5}.
    std::vector<std::uint64_t> ends{0};
    std::uint64_t at = 0;
    for (std::size_t i = 0; i < lines.count(); ++i) {
        at += lines.line(i).size() + 1;
        ends.push_back(std::min(at, fileBytes));
    }
    return ends;
}

// Reads the whole file, then sends it as one tape. The item's bytes show how far the send got:
// full size when completed, else the bytes up to the last line the report counts.
void putOne(const Options& o, const plain::Settings& s, const std::string& device,
            const platform::Event& stop, Reporter& reporter, TransferItem& it)
{
    std::string why;
    auto bytes = readWholeFile(it.local, why);
    if (!bytes) {
        it.fail(why);
        return;
    }
    const std::uint64_t size = bytes->size();
    plain::TextLines lines(std::move(*bytes));
    const auto ends = lineEnds(lines, size);
    reporter.setCurrent(it.cnc);
    const auto report = plain::sendTape(device, s, lines, stop,
                                        [&](std::size_t linesLeft, std::uint64_t) {
                                            // The callback's first argument picks the entry of
                                            // ends, clamped to its last entry, so a count past the
                                            // line count cannot read beyond the vector.
                                            const auto done = static_cast<std::uint32_t>(
                                                ends[std::min(linesLeft, ends.size() - 1)]);
                                            reporter.progress(done, done);
                                        });
    reporter.endFile();
    it.bytes = ends[std::min(report.linesLeft, ends.size() - 1)];
    if (report.ending == plain::SendEnding::Completed) {
        // A completed send records the full size, since the capped line ends need not add up to
        // it.
        it.bytes = size;
        it.outcome = Outcome::Done;
    } else if (report.ending == plain::SendEnding::Cancelled) {
        it.outcome = Outcome::Cancelled;
    } else {
        it.fail(sendEndingWords(report));
    }
    (void)o;
}

int put(const Options& o, const plain::Settings& s, const std::string& device,
        const platform::Event& stop)
{
    // Each argument becomes an item whose CNC name is the argument's file name, without its
    // folders.
    std::vector<TransferItem> items;
    for (const std::string& arg : o.args) {
        TransferItem it;
        it.local = arg;
        it.cnc = platform::utf8Of(platform::pathFromUtf8(arg).filename());
        items.push_back(std::move(it));
    }
    Journal journal(o, o.cncModel);
    Reporter reporter(o, stop);
    const auto start = std::chrono::steady_clock::now();
    for (TransferItem& it : items) {
        // Once the stop is set, the items still waiting are marked cancelled without being sent,
        // yet each is still journaled.
        if (stop.isSet())
            it.outcome = Outcome::Cancelled;
        else
            putOne(o, s, device, stop, reporter, it);
        journal.record(true, it);
    }
    reporter.finish();
    TransferTotals totals;
    totals.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    printTransfer(o, items, true, totals);
    if (stop.isSet())
        std::fprintf(stderr, "lanvoy-cli: cancelled\n");
    return transferStatus(items, stop.isSet());
}

// get [NAME]: the program the control punches, stored under NAME or its
// O-number (O1234.CNC) in --to's folder.
int get(const Options& o, const plain::Settings& s, const std::string& device,
        const platform::Event& stop)
{
    // The folder is made before the wait begins, so that a program is never received with nowhere
    // to store it.
    const std::string folder = o.to.empty() ? "." : o.to;
    if (const auto why = makeFolder(folder)) {
        reportLine(o, *why);
        return kExitFailed;
    }
    std::fprintf(stderr, "lanvoy-cli: waiting for the CNC's punch on %s (start it at the "
                         "control's panel)\n",
                 shownPath(device).c_str());
    Reporter reporter(o, stop);
    reporter.setCurrent(o.args.empty() ? std::string("(punch)") : o.args[0]);
    const auto start = std::chrono::steady_clock::now();
    // The receive gets --timeout only when it was given on the command line, else -1, so the
    // default timeoutMs of 3000 is never used here.
    const auto report = plain::receiveTape(device, s, o.timeoutGiven ? o.timeoutMs : -1, stop,
                                           [&](std::uint64_t bytes) {
                                               const auto b = static_cast<std::uint32_t>(bytes);
                                               reporter.progress(b, b);
                                           });
    reporter.endFile();
    reporter.finish();
    TransferItem it;
    const auto number = plain::programNumber(report.text);
    // The item shows the given name, else the program's O-number, else "(punch)". It is stored
    // under the given name, else the O-number plus ".CNC" (O1234 becomes O1234.CNC), else an empty
    // name.
    it.cnc = !o.args.empty() ? o.args[0] : number ? *number : "(punch)";
    const std::string name = !o.args.empty() ? o.args[0] : number ? *number + ".CNC" : "";
    Journal journal(o, o.cncModel);
    // Both the ending % and a long silence count as a program that arrived; only the silence earns
    // a note at the end.
    const bool arrived = report.ending == plain::ReceiveEnding::Percent ||
                         report.ending == plain::ReceiveEnding::Silence;
    if (arrived) {
        if (const auto local = cncsys::localNameFor(name))
            it.local = platform::utf8Of(platform::pathFromUtf8(folder) /
                                        platform::pathFromUtf8(*local));
    }
    if (!arrived) {
        if (report.ending == plain::ReceiveEnding::Cancelled)
            it.outcome = Outcome::Cancelled;
        else
            it.fail(report.why);
    } else if (it.local.empty()) {
        it.fail("the program names no O-number: give get the name to store it under");
    } else {
        // This comes before the write so that the journal can keep the file about to be replaced.
        journal.keepReplaced(it, stop);
        if (std::string why; !cncsys::versions::writeWhole(it.local, report.text, why)) {
            it.fail("cannot be written: " + why);
        } else {
            it.bytes = report.text.size();
            it.outcome = Outcome::Done;
            if (report.ending == plain::ReceiveEnding::Silence)
                it.note = "ended by a silence of " + std::to_string(s.silenceMs / 1000) +
                          " s, without the ending %";
        }
    }
    // Failed and cancelled receives are journaled too.
    journal.record(false, it);
    TransferTotals totals;
    totals.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::vector<TransferItem> items{it};
    printTransfer(o, items, false, totals);
    if (stop.isSet())
        std::fprintf(stderr, "lanvoy-cli: cancelled\n");
    return transferStatus(items, stop.isSet());
}

// DNC: the program (from its start line, behind a restart preamble) as one
// tape; a line counts once its last byte left the computer.
int dnc(const Options& o, const plain::Settings& s, const std::string& device,
        const platform::Event& stop)
{
    int status = kExitFailed;
    // On failure planDncToSend has said why and left the exit status in status.
    const auto plan = planDncToSend(o, stop, status);
    if (!plan)
        return status;
    const dncfeed::PrefixedLines& lines = *plan->lines;
    const std::size_t first = plan->startLine;
    // Only program lines from the start line on count toward progress; the restart preamble's
    // lines do not.
    const std::size_t toSend = plan->program->lineCount() - first;
    auto programLines = [&](std::size_t gone) {
        return gone <= lines.prefixCount() ? 0 : lines.programLine(gone - 1) + 1 - first;
    };
    const DncStart started = dncStartsNow(o);
    const auto start = std::chrono::steady_clock::now();
    auto elapsed = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    // A progress line is drawn only on a terminal's standard error and never together with JSON
    // progress.
    const bool terminal = !o.progressJson && platform::isTerminal(2);
    double lastShown = -1;
    LinesOf tape(lines);
    // Where each recent line ended on the wire, back to what the control may
    // still hold unrun.
    std::deque<std::pair<std::size_t, std::uint64_t>> lineEnds;
    std::size_t certainlyRun = 0;
    const auto report = plain::sendTape(
        device, s, tape, stop, [&](std::size_t gone, std::uint64_t bytesGone) {
            lineEnds.emplace_back(gone, bytesGone);
            // A line counts as run once readAhead more bytes have left after its end. With
            // readAhead 256, a line ending at byte 1000 counts once 1256 bytes have gone.
            while (!lineEnds.empty() && lineEnds.front().second + s.readAhead <= bytesGone) {
                certainlyRun = lineEnds.front().first;
                lineEnds.pop_front();
            }
            const double t = elapsed();
            // JSON progress is throttled to kProgressJsonInterval and terminal progress to every
            // 0.1 s; lastShown stays at -1 until something is shown.
            if (o.progressJson && t - lastShown >= kProgressJsonInterval.count() / 1000.0) {
                lastShown = t;
                writeProgressJson(dncProgressJson(programLines(gone), toSend, 0, t));
            } else if (terminal && t - lastShown >= 0.1) {
                lastShown = t;
                // The carriage return and the erase-to-end sequence redraw one status line in
                // place.
                std::fprintf(stderr, "\r%s\033[K",
                             dncProgressLine(programLines(gone), toSend, 0, t,
                                             platform::terminalColumns())
                                 .c_str());
                std::fflush(stderr);
            }
        });
    // The newline closes the redrawn status line, and is written only if one was ever drawn.
    if (terminal && lastShown >= 0)
        std::fputc('\n', stderr);
    DncEnd end;
    // Every ending other than completed or cancelled counts as a communication error, and its
    // reason is printed and kept as the cause.
    switch (report.ending) {
    case plain::SendEnding::Completed: end.ending = dncfeed::Ending::Completed; break;
    case plain::SendEnding::Cancelled: end.ending = dncfeed::Ending::StoppedByUser; break;
    default: end.ending = dncfeed::Ending::CommError; break;
    }
    if (report.ending != plain::SendEnding::Completed &&
        report.ending != plain::SendEnding::Cancelled) {
        std::fprintf(stderr, "lanvoy-cli: %s\n", sendEndingWords(report).c_str());
        end.cause = sendEndingWords(report);
    }
    const bool completed = report.ending == plain::SendEnding::Completed;
    // A cut run counts what the control has surely run, not what it may
    // still hold in its buffer: a resume starts there and loses no line.
    while (!lineEnds.empty() && lineEnds.front().second + s.readAhead <= report.bytesLeft) {
        certainlyRun = lineEnds.front().first;
        lineEnds.pop_front();
    }
    // A completed run counts every tape line, preamble included; a cut one counts only the lines
    // surely run.
    const std::size_t gone = completed ? lines.lineCount() : certainlyRun;
    const std::size_t acknowledgedNext =
        gone <= lines.prefixCount() ? first : lines.programLine(gone - 1) + 1;
    end.lines = acknowledgedNext - first;
    // A resume line of 0 marks a run that needs no resume.
    end.resumeLine = completed ? 0 : acknowledgedNext + 1;
    end.seconds = elapsed();
    if (o.progressJson)
        writeProgressJson(dncProgressJson(end.lines, toSend, 0, end.seconds));
    logDncRun(o, *plan, end, 0, acknowledgedNext, started);
    return reportDncEnd(o, end);
}

} // namespace

// A model is consulted only on a serial link; on any other link only --plain chooses plain text.
bool plainChosen(const Options& o)
{
    return o.plain || (o.link == LinkKind::Serial && plainModel(o).has_value());
}

// The key letters choose: lineEnd 'l' is LF, 'r' is CR, anything else CR LF; flow 'h' is RTS/CTS,
// 'n' is none, anything else XON/XOFF. Time-outs given in seconds become milliseconds.
plain::Settings plainSettings(const Options& o, const cncsys::PlainTextKeys& k)
{
    plain::Settings s;
    s.baud = static_cast<unsigned>(o.baud);
    s.code = k.eia ? plain::Code::Eia : plain::Code::Iso;
    s.lineEnd = k.lineEnd == 'l'   ? plain::LineEnd::Lf
                : k.lineEnd == 'r' ? plain::LineEnd::Cr
                                   : plain::LineEnd::CrLf;
    s.leaderChar = k.leaderChar;
    s.leaderCount = static_cast<std::size_t>(k.leaderCount);
    s.parity = k.parity;
    s.dataBits = k.dataBits;
    s.stopBits = k.stopBits;
    s.flow = k.flow == 'h'   ? plain::Flow::RtsCts
             : k.flow == 'n' ? plain::Flow::None
                             : plain::Flow::XonXoff;
    s.xoffOverrun = static_cast<std::size_t>(k.xoffOverrun);
    s.xonTimeoutMs = k.xonTimeoutSeconds * 1000;
    s.silenceMs = k.silenceSeconds * 1000;
    s.readAhead = static_cast<std::size_t>(k.readAhead);
    return s;
}

int runPlainCommand(const Options& o, const platform::Event& stop)
{
    // ls and rm fail with kExitFailed; any other unsupported command is a usage error.
    if (o.command == "ls" || o.command == "rm") {
        reportLine(o, "a plain-text control cannot be asked to " +
                          std::string(o.command == "ls" ? "list" : "delete") +
                          " its programs over its serial line: do it at its panel");
        return kExitFailed;
    }
    if (o.command != "put" && o.command != "get" && o.command != "dnc") {
        reportLine(o, o.command + " is not available for a plain-text control");
        return kExitUsage;
    }
    const auto model = plainModel(o);
    // With no plain model, PlainTextKeys' defaults set the line, with --baud's rate.
    const plain::Settings s = plainSettings(o, model ? model->plain : cncsys::PlainTextKeys{});
    if (const auto why = plain::whyUnusable(s)) {
        reportLine(o, "the plain-text settings of the model do not work: " + *why);
        return kExitUsage;
    }
    const std::string device = serialDevice(o.serial);
    // A port given as number 0 is refused before any command opens the line.
    if (const auto number = serialPortNumber(o.serial); number && *number == 0) {
        reportLine(o, "cannot open serial port " + o.serial + ": " + whySerialFails({}, o.baud));
        return kExitUsage;
    }
    if (o.command == "put")
        return put(o, s, device, stop);
    if (o.command == "get")
        return get(o, s, device, stop);
    // Only dnc is left, since any other command was refused above.
    return dnc(o, s, device, stop);
}

} // namespace cli
