/*
 * Runs a DNC transfer and reports how it ended. runDnc takes the plan of lines to send, builds a
 * feeder that cuts them into blocks sized for the link, registers a DNC channel on the
 * connection's instance, points it at the device that connection opened and starts it. The
 * transfer then runs with a progress callback that draws a terminal line, plain log lines or JSON
 * progress. Afterwards the feeder's line numbers, which count the preamble, are mapped back to
 * program lines for the summary, the run record and the line to resume at. Messages are Chinese or
 * English after the user's locale.
 */
#include "dnc_command.h"

#include "dnc_plan.h"

#include "commands.h"
#include "json.h"
#include "local_files.h"
#include "reporter.h"
#include "session.h"
#include "shown_text.h"

#include "platform/terminal.h"
#include "platform/user_locale.h"
#include "transfer_journal.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace cli {
namespace {

// How a run ended, as the "result" of its JSON.
const char* endingName(dncfeed::Ending e)
{
    // The English names the JSON "result" uses, whatever the user's language.
    switch (e) {
    case dncfeed::Ending::Completed: return "completed";
    case dncfeed::Ending::CncCancelled: return "cancelled by the CNC";
    case dncfeed::Ending::TooManyErrors: return "too many errors";
    case dncfeed::Ending::UnknownData: return "unknown data";
    case dncfeed::Ending::CommError: return "communication error";
    case dncfeed::Ending::StoppedByUser: return "cancelled";
    case dncfeed::Ending::NoAcknowledgement: return "no acknowledgement";
    case dncfeed::Ending::LinkLost: return "port closed";
    }
    // Reached with none of the listed endings.
    return "";
}

const char* startFailedText(Language language)
{
    return language == Language::Chinese ? "启动DNC失败,请检查硬件连接和通信设置!"
                                         : "the DNC start failed: check the link and its settings";
}

// Records the channel's device as the connection opened it, so that the
// start keeps that device instead of opening another.
void recordDevice(const Options& o, CommSockInstance* inst)
{
    // The connection's own device id, so the DNC channel uses the link already open.
    CommDev* dev = CommSock_GetDeviceEx(inst);
    const int id = CommDev_GetID(dev);
    switch (o.link) {
    case LinkKind::Serial: DNC_SelectComPortEx(inst, o.channel, id, o.baud); break;
    case LinkKind::Udp: DNC_SelectNetEx(inst, o.channel, o.address.data(), id, o.port); break;
    case LinkKind::Tcp: DNC_SelectTcpNetEx(inst, o.channel, o.address.data(), id, o.port); break;
    // No DNC device is selected for these kinds.
    case LinkKind::None:
    case LinkKind::Ftp: break;
    }
}

} // namespace

Language userLanguage()
{
    // Chinese only for "zh" alone or followed by '_', '.', '@' or '-': "zh_CN.UTF-8" and "zh-Hans"
    // qualify, "zhx" does not.
    const std::string locale = platform::userMessagesLocale();
    const bool chinese =
        locale.rfind("zh", 0) == 0 &&
        (locale.size() == 2 || locale[2] == '_' || locale[2] == '.' || locale[2] == '@' ||
         locale[2] == '-');
    return chinese ? Language::Chinese : Language::English;
}

std::string dncEndingText(dncfeed::Ending ending, Language language,
                          const dncfeed::Unacknowledged& block)
{
    // These two endings carry details of the unacknowledged block, described by the feed library
    // in either language.
    if (ending == dncfeed::Ending::NoAcknowledgement || ending == dncfeed::Ending::LinkLost)
        return dncfeed::describeEnding(ending, block, language == Language::Chinese);
    if (language == Language::Chinese) {
        // The CNC system's own texts; the user's cancel has none of its own.
        return ending == dncfeed::Ending::StoppedByUser ? "DNC传送已取消!"
                                                        : dncfeed::messageFor(ending).text;
    }
    // The English texts of the remaining endings.
    switch (ending) {
    case dncfeed::Ending::Completed: return "DNC completed: the whole program has been sent";
    case dncfeed::Ending::CncCancelled: return "DNC cancelled by the CNC";
    case dncfeed::Ending::TooManyErrors:
        return "DNC stopped: the CNC's errors exceeded its maximum";
    case dncfeed::Ending::UnknownData: return "DNC stopped: unknown data format";
    case dncfeed::Ending::CommError: return "DNC communication error";
    case dncfeed::Ending::StoppedByUser: return "DNC cancelled";
    case dncfeed::Ending::NoAcknowledgement:
    case dncfeed::Ending::LinkLost: break;
    }
    // Reached with none of the listed endings.
    return {};
}

int reportDncEnd(const Options& o, const DncEnd& end)
{
    const Language language = userLanguage();
    const std::string text = dncEndingText(end.ending, language, end.unacknowledged);
    const bool completed = end.ending == dncfeed::Ending::Completed;
    // Lines per second, 0 for a zero duration: 1200 lines in 4 s give 300.
    const double rate = end.seconds > 0 ? static_cast<double>(end.lines) / end.seconds : 0.0;
    if (o.json) {
        JsonObject j;
        j.text("result", endingName(end.ending)).text("message", text);
        // The message id is written only when it is not 0.
        if (const int id = dncfeed::messageFor(end.ending).id)
            j.number("messageId", id);
        j.number("lines", static_cast<std::int64_t>(end.lines));
        // Blocks and channel are written only for a channel above 0.
        if (end.channel > 0) {
            j.number("blocks", static_cast<std::int64_t>(end.blocks));
            j.number("channel", end.channel);
            if (end.unacknowledged.block > 0)
                j.number("unacknowledgedBlock", static_cast<std::int64_t>(end.unacknowledged.block));
        }
        // A completed run has nothing to resume.
        if (!completed && end.resumeLine > 0)
            j.number("resumeLine", static_cast<std::int64_t>(end.resumeLine));
        if (end.repeats)
            j.boolean("cncRepeatsAnswers", true);
        char seconds[32];
        // The seconds go in as a raw number with three decimals.
        std::snprintf(seconds, sizeof seconds, "%.3f", end.seconds);
        j.raw("seconds", seconds);
        std::printf("%s\n", j.str().c_str());
    } else {
        std::printf("%s\n", text.c_str());
        // An unfinished run counts only the lines the CNC acknowledged, and says so.
        const char* acknowledged = completed ? "" : "acknowledged: ";
        if (end.channel > 0)
            std::printf("%s%zu lines in %zu blocks on channel %d, %.1f s (%.0f lines/s)\n",
                        acknowledged, end.lines, end.blocks, end.channel, end.seconds, rate);
        else
            std::printf("%s%zu lines in %.1f s (%.0f lines/s)\n", acknowledged, end.lines,
                        end.seconds, rate);
    }
    std::fflush(stdout);
    // Only an unfinished run gets notes on standard error.
    if (!completed) {
        std::fprintf(stderr, "lanvoy-cli: %s\n", text.c_str());
        // resumeLine - 1 is the last line acknowledged for certain.
        if (end.repeats && language == Language::Chinese)
            std::fprintf(stderr, "lanvoy-cli: CNC会重复它的应答, 已确认的行数可能含有迟到的重复应答; "
                                 "运行记录只保存确定已确认的行 (到第 %zu 行)\n",
                         end.resumeLine - 1);
        else if (end.repeats)
            std::fprintf(stderr,
                         "lanvoy-cli: the CNC repeats its answers, so the lines counted as "
                         "acknowledged may include a late repeat; the run record keeps only "
                         "the lines acknowledged for certain (up to line %zu)\n",
                         end.resumeLine - 1);
        // A start past the first line wants the machine's state restored.
        if (end.resumeLine > 0 && language == Language::Chinese)
            std::fprintf(stderr,
                         "lanvoy-cli: 从CNC未确认的第 %zu 行重新开始: --from-line %zu --restore\n",
                         end.resumeLine, end.resumeLine);
        else if (end.resumeLine > 0)
            std::fprintf(stderr,
                         "lanvoy-cli: to start again at the first line the CNC did not "
                         "acknowledge: --from-line %zu --restore\n",
                         end.resumeLine);
    }
    // A user's stop is the cancelled status, completion success, any other ending a failure.
    if (end.ending == dncfeed::Ending::StoppedByUser)
        return kExitCancelled;
    return end.ending == dncfeed::Ending::Completed ? kExitOk : kExitFailed;
}

std::string dncProgressLine(std::size_t sent, std::size_t total, std::size_t blocks,
                            double seconds, int columns)
{
    // The time left is -1 when it cannot be known: 300 of 1000 lines in 3 s give 100 lines/s and 7
    // s left.
    const double rate = seconds > 0 ? static_cast<double>(sent) / seconds : 0.0;
    const double left = rate > 0 && total > sent ? static_cast<double>(total - sent) / rate : -1;
    char rateText[32];
    std::snprintf(rateText, sizeof rateText, "%.0f lines/s", rate);
    const std::string amounts = std::to_string(sent) + " of " + std::to_string(total) + " lines";
    // No blocks, no tail text.
    const std::string tail = blocks ? std::to_string(blocks) + " blocks" : std::string();
    // An empty total shows as complete.
    return progressLine(total ? static_cast<double>(sent) / static_cast<double>(total) : 1.0,
                        amounts, rateText, left, tail, columns);
}

std::string dncProgressJson(std::size_t acknowledged, std::size_t total, std::size_t blocks,
                            double seconds)
{
    char rate[32];
    std::snprintf(rate, sizeof rate, "%.1f",
                  seconds > 0 ? static_cast<double>(acknowledged) / seconds : 0.0);
    JsonObject progress;
    progress.number("line", static_cast<std::int64_t>(acknowledged))
        .number("lines", static_cast<std::int64_t>(total))
        .number("blocks", static_cast<std::int64_t>(blocks))
        .raw("linesPerSecond", rate);
    // The counts are wrapped as the object under "progress".
    return JsonObject().raw("progress", progress.str()).str();
}

std::optional<dncfeed::TextLines> readDncProgram(const std::string& path, std::string& why)
{
    auto program = readWholeFile(path, why);
    if (!program) {
        why = shownPath(path) + ": " + why;
        return std::nullopt;
    }
    // An empty program is refused before it is split into lines.
    if (program->empty()) {
        why = shownPath(path) + ": the file is empty; there is nothing to send";
        return std::nullopt;
    }
    dncfeed::TextLines lines(std::move(*program));
    // A NUL would end its line on the wire without a word: such a file is
    // not a part program.
    if (const auto line = dncfeed::firstLineWithNul(lines)) {
        why = shownPath(path) + ": line " + std::to_string(*line + 1) +
              " holds a NUL byte; the file is not a text part program and was not sent";
        return std::nullopt;
    }
    return lines;
}

// Always said on standard error; a JSON failure object, with the program and the extra fields,
// only with --json and a program argument.
void reportDncRefusal(const Options& o, const std::string& message, JsonObject fields)
{
    std::fprintf(stderr, "lanvoy-cli: %s\n", message.c_str());
    if (o.json && !o.args.empty()) {
        JsonObject j;
        j.text("program", o.args[0]);
        std::printf("%s\n", jsonFailure(j.add(fields), 0, message).c_str());
        std::fflush(stdout);
    }
}

int runDnc(const Options& o, Connection& c, const platform::Event& stop)
{
    int status = kExitFailed;
    // On failure the plan leaves its exit status in `status`.
    const auto plan = planDncToSend(o, stop, status);
    if (!plan)
        return status;
    const dncfeed::PrefixedLines& lines = *plan->lines;
    // The block size depends on whether the link is a network one, and for serial on the baud
    // rate.
    const std::size_t blockSize = dncfeed::blockSizeFor(o.link != LinkKind::Serial, o.baud);
    std::unique_ptr<dncfeed::Feeder> feeder;
    try {
        // The feeder refuses the lines with std::invalid_argument; its message is shown after the
        // program's path.
        feeder = std::make_unique<dncfeed::Feeder>(lines, 0, blockSize);
    } catch (const std::invalid_argument& e) {
        reportDncRefusal(o, shownPath(o.args[0]) + ": " + e.what());
        return kExitFailed;
    }

    CommSockInstance* inst = c.instance();
    dncfeed::OwnerQueue queue;
    if (!DNC_RegisterEx(inst, queue.window(), o.channel)) {
        reportDncRefusal(o, "cannot register DNC channel " + std::to_string(o.channel));
        return kExitFailed;
    }
    // After the registration and before the start, so the start keeps the connection's device.
    recordDevice(o, inst);
    // Without a timeout on the command line the channel keeps its own.
    if (o.timeoutGiven)
        DNC_SetOverTimeEx(inst, o.channel, o.timeoutMs);
    // Taken before the start, for the run record.
    const DncStart started = dncStartsNow(o);
    if (!DNC_StartEx(inst, o.channel)) {
        // A failed start closes the registered channel before returning.
        DNC_CloseEx(inst, o.channel);
        reportDncRefusal(o, startFailedText(userLanguage()));
        return kExitFailed;
    }

    // A rewritten progress line only when standard error is a terminal and JSON progress is not
    // asked for.
    const bool terminal = !o.progressJson && platform::isTerminal(2);
    const auto start = std::chrono::steady_clock::now();
    auto elapsed = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    // Progress counts program lines: the preamble goes before the first.
    const std::size_t first = plan->startLine;
    const std::size_t toSend = plan->program->lineCount() - first;
    auto programLines = [&](std::size_t next) {
        return next <= lines.prefixCount() ? 0 : lines.programLine(next - 1) + 1 - first;
    };
    double lastShown = -1;
    dncfeed::RunOptions options;
    options.stop = &stop;
    options.progress = [&](const dncfeed::Feeder& f) {
        const double t = elapsed();
        // JSON every kProgressJsonInterval, a terminal every 0.1 s, other output every 2 s.
        const double interval = o.progressJson ? kProgressJsonInterval.count() / 1000.0
                              : terminal       ? 0.1
                                               : 2.0;
        // lastShown starts at -1, so the first call always shows.
        if (t - lastShown < interval)
            return;
        lastShown = t;
        const std::size_t sent = programLines(f.nextLine());
        if (o.progressJson) {
            // What the CNC has taken for certain, so that the last line is the run's count.
            writeProgressJson(dncProgressJson(programLines(f.acknowledgedLine()), toSend,
                                              f.blocksAcknowledged(), t));
        } else if (terminal) {
            // The carriage return rewrites the line and the escape clears what is left of the old
            // one.
            std::fprintf(stderr, "\r%s\033[K",
                         dncProgressLine(sent, toSend, f.blocksSent(), t,
                                         platform::terminalColumns())
                             .c_str());
        } else {
            std::fprintf(stderr, "%zu of %zu lines, %zu blocks, %.1f s, %.0f lines/s\n", sent,
                         toSend, f.blocksSent(), t, t > 0 ? static_cast<double>(sent) / t : 0.0);
        }
        std::fflush(stderr);
    };
    const dncfeed::RunResult r = dncfeed::runTransfer(inst, o.channel, *feeder, queue, options);
    // Ends the progress line only if one was drawn.
    if (terminal && lastShown >= 0)
        std::fputc('\n', stderr);

    DncEnd end;
    // A user's stop overrides the ending the transfer gave.
    end.ending = stop.isSet() ? dncfeed::Ending::StoppedByUser : r.ending;
    end.lines = programLines(r.nextLine);
    end.blocks = r.blocks;
    end.channel = o.channel;
    end.seconds = elapsed();
    end.unacknowledged = r.unacknowledged;
    // Both ends of the block are mapped from the fed lines, counted from 1, to program lines,
    // counted from 1.
    if (end.unacknowledged.block > 0) { // its lines as the program counts them
        end.unacknowledged.firstLine = lines.programLine(end.unacknowledged.firstLine - 1) + 1;
        end.unacknowledged.lastLine = lines.programLine(end.unacknowledged.lastLine - 1) + 1;
    }
    end.repeats = r.repeatsSeen;
    if (o.progressJson)
        writeProgressJson(dncProgressJson(end.lines, toSend, end.blocks, end.seconds));
    // With repeated answers an unfinished run trusts only the certain line, not the acknowledged
    // count.
    const bool uncertain = r.repeatsSeen && end.ending != dncfeed::Ending::Completed;
    // The index of the next program line to send: starting at 0 with 120 lines acknowledged gives
    // 120, so resumeLine is 121.
    const std::size_t acknowledgedNext = first + (uncertain ? programLines(r.certainLine)
                                                            : end.lines);
    end.resumeLine = acknowledgedNext + 1;
    logDncRun(o, *plan, end, o.channel, acknowledgedNext, started);
    return reportDncEnd(o, end);
}

} // namespace cli
