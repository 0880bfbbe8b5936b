/*
 * Carries out lanvoy-cli commands through the lanvoyd service. runServiceCommand gets the token
 * and builds a ServiceClient. File and DNC commands become a job request, which is posted to the
 * machine's queue and polled every kPoll until it ends; "service" runs the status table or a
 * machine subcommand. While a job runs, ProgressShown draws its progress as a terminal line or as
 * JSON lines. reportJobEnd then shows the result in the form the command uses on its own and picks
 * the exit status. Set once, the stop event leads to a single cancel request. The small json
 * readers treat missing or mistyped fields as empty, zero or null.
 */
#include "service_commands.h"

#include "commands.h"
#include "dnc_command.h"
#include "json.h"
#include "reporter.h"
#include "service_client.h"
#include "shown_text.h"
#include "transfer_items.h"

#include "platform/terminal.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace cli {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

// How often a job followed is asked for.
constexpr std::chrono::milliseconds kPoll{200};

// Returns an empty string when the key is missing or its value is not a string.
std::string textOf(const json& j, const char* key)
{
    const auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Floats are cut toward zero, so 3.9 gives 3; a missing or non-number value gives 0.
std::int64_t numberOf(const json& j, const char* key)
{
    const auto it = j.find(key);
    if (it == j.end() || !it->is_number())
        return 0;
    return it->is_number_float() ? static_cast<std::int64_t>(it->get<double>())
                                 : it->get<std::int64_t>();
}

// Returns any number as a double, and 0.0 for anything else.
double realOf(const json& j, const char* key)
{
    const auto it = j.find(key);
    return it != j.end() && it->is_number() ? it->get<double>() : 0.0;
}

// Returns a reference to a function-local static null when the key is missing. The reference stays
// valid after return, and callers can test the result without adding the key, as a non-const
// operator[] would.
const json& fieldOf(const json& j, const char* key)
{
    static const json kNull;
    const auto it = j.find(key);
    return it != j.end() ? *it : kNull;
}

void printJsonValue(const json& j)
{
    // The -1 indent writes the value on one line; the replace handler writes invalid UTF-8 as
    // replacement characters instead of throwing.
    std::printf("%s\n", j.dump(-1, ' ', false, json::error_handler_t::replace).c_str());
    std::fflush(stdout);
}

// A failure of the command as a whole: on standard error, and with --json
// as its one JSON value too.
int failure(const Options& o, const std::string& why)
{
    // With --json, stdout still gets exactly one JSON value, the failure. The stderr line is
    // written in every case.
    if (o.json) {
        std::printf("%s\n", jsonFailure(JsonObject(), 0, why).c_str());
        std::fflush(stdout);
    }
    std::fprintf(stderr, "lanvoy-cli: %s\n", why.c_str());
    return kExitFailed;
}

// ---- the job's request ----------------------------------------------------------

// The job the command asks for (service/API.md), or nothing with why.
std::optional<json> jobRequest(const Options& o, std::string& why)
{
    // The request is later serialized with json::dump's default strict handler, which throws on
    // invalid UTF-8, so every name, including to and resume, is checked first.
    std::vector<std::string> texts = o.args;
    texts.insert(texts.end(), {o.to, o.resume});
    for (const std::string& text : texts) {
        if (!isValidUtf8(text)) {
            why = shownText(text) + " is not UTF-8 text: the service takes names as JSON text";
            return std::nullopt;
        }
    }
    json j;
    // The service gets only a yes or no, so every overwrite mode other than Never sends true.
    const bool overwrite = o.overwrite != Overwrite::Never;
    // Maps put, get, ls, rm and diff to their job kinds; any other command becomes a dnc job. diff
    // and dnc read args[0], so the options must already have required a file.
    if (o.command == "put") {
        j = {{"kind", "put"}, {"files", o.args}, {"overwrite", overwrite}};
        if (!o.to.empty())
            j["to"] = o.to;
    } else if (o.command == "get") {
        j = {{"kind", "get"}, {"files", o.args}, {"overwrite", overwrite}};
    } else if (o.command == "ls") {
        j = {{"kind", "list"}};
        if (!o.args.empty())
            j["dir"] = o.args[0];
    } else if (o.command == "rm") {
        j = {{"kind", "delete"}, {"files", o.args}};
    } else if (o.command == "diff") {
        j = {{"kind", "verify"}, {"file", o.args[0]}};
        if (o.args.size() > 1)
            j["cncName"] = o.args[1];
    } else {
        j = {{"kind", "dnc"},           {"file", o.args[0]},
             {"restore", o.restore},    {"despiteWarnings", o.despiteWarnings},
             {"channel", o.channel}};
        // resume and fromLine are never sent together: a resume point replaces the start line.
        if (!o.resume.empty())
            j["resume"] = o.resume;
        else
            j["fromLine"] = o.fromLine;
    }
    return j;
}

// ---- what a job answered, as the command here would say it ------------------------

Outcome outcomeNamed(const std::string& name)
{
    // A name that matches no known outcome, or a missing one, counts as Failed.
    for (const Outcome out : {Outcome::NotTried, Outcome::Done, Outcome::Skipped,
                              Outcome::Cancelled, Outcome::Failed}) {
        if (name == outcomeName(out))
            return out;
    }
    return Outcome::Failed;
}

void showTransfer(const Options& o, const json& job, const json& files)
{
    std::vector<TransferItem> items;
    for (const json& f : files) {
        TransferItem it;
        it.local = textOf(f, "local");
        it.cnc = textOf(f, "cnc");
        // area is set only when the entry has one, so otherwise the item keeps its default.
        if (f.contains("area"))
            it.area = static_cast<int>(numberOf(f, "area"));
        it.outcome = outcomeNamed(textOf(f, "result"));
        it.code = static_cast<int>(numberOf(f, "code"));
        const std::string message = textOf(f, "message");
        // The message is kept only when it adds something: an entry with outcome Done and message
        // "done" gets no why.
        if (message != outcomeName(it.outcome))
            it.why = message;
        it.note = textOf(f, "note");
        // A negative or missing byte count becomes 0 before it is cast to unsigned.
        it.bytes = static_cast<std::uint64_t>(std::max<std::int64_t>(0, numberOf(f, "bytes")));
        items.push_back(std::move(it));
    }
    TransferTotals totals;
    // The time is endedAt minus startedAt, clamped to 0 when either is missing or they are
    // reversed.
    totals.seconds = static_cast<double>(
        std::max<std::int64_t>(0, numberOf(job, "endedAt") - numberOf(job, "startedAt")));
    Options shown = o;
    shown.json = false;
    printTransfer(shown, items, textOf(job, "kind") == "put", totals);
}

void showListing(const json& entries)
{
    for (const json& e : entries) {
        // An entry counts as a folder only when "directory" is the boolean true; the name then
        // gets a trailing "/".
        const bool folder = fieldOf(e, "directory").is_boolean() && e["directory"].get<bool>();
        // Sizes are right-aligned in ten columns.
        std::printf("%10lld  %s%s\n", static_cast<long long>(numberOf(e, "size")),
                    shownText(textOf(e, "name")).c_str(), folder ? "/" : "");
    }
}

void showDeleted(const json& names)
{
    for (const json& n : names) {
        const std::string result = textOf(n, "result");
        const std::string name = shownText(textOf(n, "cnc"));
        // Done names go to stdout and failed names to stderr; any other result, such as skipped,
        // prints nothing.
        if (result == "done") {
            std::printf("deleted %s\n", name.c_str());
        } else if (result == "failed") {
            const std::string why = textOf(n, "message");
            std::fprintf(stderr, "lanvoy-cli: %s: %s\n", name.c_str(),
                         why.empty() ? "not deleted" : shownMessage(why).c_str());
        }
    }
}

void showComparison(const json& r)
{
    // Like diff, identical files print nothing.
    if (fieldOf(r, "identical").is_boolean() && r["identical"].get<bool>())
        return; // as diff: nothing to show
    std::string how;
    // A text comparison with hunks 2, linesRemoved 3 and linesAdded 5 gives "(2 hunks: 3 lines
    // removed, 5 added)".
    if (r.contains("hunks"))
        how = " (" + std::to_string(numberOf(r, "hunks")) + " hunks: " +
              std::to_string(numberOf(r, "linesRemoved")) + " lines removed, " +
              std::to_string(numberOf(r, "linesAdded")) + " added)";
    else
        how = " (compared by their bytes)";
    std::printf("Files %s and %s differ%s\n", shownDiffName(textOf(r, "a")).c_str(),
                shownDiffName(textOf(r, "b")).c_str(), how.c_str());
}

void showDncEnd(const json& r)
{
    const std::string message = shownMessage(textOf(r, "message"));
    const bool completed = textOf(r, "result") == "completed";
    const double seconds = realOf(r, "seconds");
    const auto lines = static_cast<long long>(numberOf(r, "lines"));
    // For example, 1200 lines in 4.0 s gives 300 lines/s; a time of zero gives a rate of 0 instead
    // of a division by zero.
    const double rate = seconds > 0 ? static_cast<double>(lines) / seconds : 0.0;
    std::printf("%s\n", message.c_str());
    // When the run did not complete, the counts are those the CNC acknowledged, and the message is
    // repeated on stderr below.
    const char* acknowledged = completed ? "" : "acknowledged: ";
    if (r.contains("channel"))
        std::printf("%s%lld lines in %lld blocks on channel %lld, %.1f s (%.0f lines/s)\n",
                    acknowledged, lines, static_cast<long long>(numberOf(r, "blocks")),
                    static_cast<long long>(numberOf(r, "channel")), seconds, rate);
    else
        std::printf("%s%lld lines in %.1f s (%.0f lines/s)\n", acknowledged, lines, seconds, rate);
    std::fflush(stdout);
    if (completed)
        return;
    std::fprintf(stderr, "lanvoy-cli: %s\n", message.c_str());
    // The resume hint is given only when the service reported a positive resumeLine.
    if (const std::int64_t line = numberOf(r, "resumeLine"); line > 0)
        std::fprintf(stderr,
                     "lanvoy-cli: to go on where the CNC stopped acknowledging: --resume last "
                     "(or --from-line %lld --restore)\n",
                     static_cast<long long>(line));
}

// Shows the job's result as the command here shows its own; false when the
// result is none this knows (its message is then said instead).
bool showResult(const Options& o, const json& job)
{
    // Array results are the per-file or per-entry lists of put, get, list and delete. Object
    // results are a comparison, a DNC summary, a listing cut short, or a bare message.
    const json& r = fieldOf(job, "result");
    const std::string kind = textOf(job, "kind");
    if (r.is_array()) {
        if (kind == "put" || kind == "get")
            showTransfer(o, job, r);
        else if (kind == "list")
            showListing(r);
        else if (kind == "delete")
            showDeleted(r);
        else
            return false;
        return true;
    }
    if (!r.is_object())
        return false;
    if (kind == "verify" && r.contains("identical")) {
        showComparison(r);
        return true;
    }
    if (kind == "dnc" && r.contains("lines")) {
        showDncEnd(r);
        return true;
    }
    // Having printed the partial entries, this falls through: with a message it returns true, and
    // without one it returns false although entries were shown.
    if (kind == "list" && fieldOf(r, "entries").is_array())
        showListing(r["entries"]); // a listing cut short: its reason follows
    if (r.contains("message")) {
        std::fprintf(stderr, "lanvoy-cli: %s\n", shownMessage(textOf(r, "message")).c_str());
        return true;
    }
    return false;
}

// Says how the job ended; its exit status.
int reportJobEnd(const Options& o, const json& job)
{
    const std::string state = textOf(job, "state");
    const std::string message = textOf(job, "message");
    const std::int64_t id = numberOf(job, "id");
    const json& exitStatus = fieldOf(job, "exitStatus");
    // Done gives kExitOk, cancelled gives kExitCancelled and interrupted gives kExitFailed. Any
    // other state takes the service's integer exitStatus when one is given, so failed with
    // exitStatus 3 exits 3, and even done can be overridden.
    int status = state == "done" ? kExitOk : kExitFailed;
    if (state == "cancelled")
        status = kExitCancelled;
    else if (state != "interrupted" && exitStatus.is_number_integer())
        status = exitStatus.get<int>();

    bool said = false;
    if (o.json) {
        // With --json, a non-null result is printed as it is. Otherwise one failure object names
        // the job and its state, with the message, or else the state, as its text.
        if (!fieldOf(job, "result").is_null()) {
            printJsonValue(job["result"]);
        } else {
            JsonObject fields;
            fields.number("job", id).text("state", state);
            std::printf("%s\n", jsonFailure(fields, 0, message.empty() ? state : message).c_str());
            std::fflush(stdout);
        }
    } else {
        said = showResult(o, job);
    }
    // An interrupted job always gets its own stderr line, plus the resume hint for dnc, and
    // returns before the general reporting below.
    if (state == "interrupted") {
        std::fprintf(stderr, "lanvoy-cli: job %lld was interrupted: %s\n",
                     static_cast<long long>(id),
                     message.empty() ? "the service stopped while it ran"
                                     : shownMessage(message).c_str());
        if (textOf(job, "kind") == "dnc")
            std::fprintf(stderr, "lanvoy-cli: the run goes on from where the CNC stopped "
                                 "acknowledging with --resume last\n");
        return status;
    }
    // Without --json, the message is said once and only if showResult said nothing: on stdout when
    // done, on stderr otherwise. With --json, a message of a job that is not done goes to stderr,
    // because stdout holds the JSON.
    if (!said && !message.empty() && !o.json) {
        if (state == "done")
            std::printf("%s\n", shownMessage(message).c_str());
        else
            std::fprintf(stderr, "lanvoy-cli: %s\n", shownMessage(message).c_str());
        said = true;
    } else if (o.json && state != "done" && !message.empty()) {
        std::fprintf(stderr, "lanvoy-cli: %s\n", shownMessage(message).c_str());
        said = true;
    }
    // Cancelled always gets its line. Another state that is not done and had nothing said gets a
    // line such as "job 12 failed".
    if (state == "cancelled")
        std::fprintf(stderr, "lanvoy-cli: cancelled\n");
    else if (state != "done" && !said)
        std::fprintf(stderr, "lanvoy-cli: job %lld %s\n", static_cast<long long>(id),
                     state.c_str());
    return status;
}

// ---- following a job ---------------------------------------------------------------

bool ended(const std::string& state)
{
    // Any other state, including one this does not know, keeps the polling going.
    return state == "done" || state == "failed" || state == "cancelled" || state == "interrupted";
}

// A job's progress as a run here gives it with --progress-json, its fields
// in the same order.
std::string progressJson(const json& p)
{
    // A "line" field marks DNC progress. linesPerSecond is copied as the service's own number
    // text, or "0" when it is missing.
    if (p.contains("line")) {
        JsonObject dnc;
        dnc.number("line", numberOf(p, "line"))
            .number("lines", numberOf(p, "lines"))
            .number("blocks", numberOf(p, "blocks"))
            .raw("linesPerSecond", fieldOf(p, "linesPerSecond").is_number()
                                       ? p["linesPerSecond"].dump()
                                       : std::string("0"));
        return JsonObject().raw("progress", dnc.str()).str();
    }
    // Transfer counts are clamped at 0 before they become unsigned.
    const auto count = [&](const char* key) {
        return static_cast<std::uint64_t>(std::max<std::int64_t>(0, numberOf(p, key)));
    };
    return transferProgressJson(textOf(p, "file"), count("fileBytes"), count("bytes"),
                                count("total"));
}

// The progress of a running job: a line on a terminal, or JSON lines with
// --progress-json.
class ProgressShown {
public:
    // --progress-json wins over the terminal line. Without it, progress is drawn only when stderr
    // is a terminal; otherwise nothing is shown.
    explicit ProgressShown(const Options& o)
        : m_json(o.progressJson), m_terminal(!o.progressJson && platform::isTerminal(2))
    {
    }

    void show(const json& progress, bool last)
    {
        // An empty or non-object progress is ignored, so nothing is drawn before the service
        // reports any.
        if (!progress.is_object() || progress.empty())
            return;
        const auto now = Clock::now();
        // Rates are measured from the first progress seen here, not from when the job started.
        if (!m_started)
            m_started = now;
        if (m_json) {
            // A JSON line is skipped when it equals the last one written, or when it comes sooner
            // than kProgressJsonInterval after it. The first line and the final one (last) are not
            // held back by the interval.
            if (progress == m_lastJson || (!last && m_jsonWritten &&
                                           now - m_lastWritten < kProgressJsonInterval))
                return;
            writeProgressJson(progressJson(progress));
            m_lastJson = progress;
            m_lastWritten = now;
            m_jsonWritten = true;
            return;
        }
        if (!m_terminal)
            return;
        const double seconds = std::chrono::duration<double>(now - *m_started).count();
        const int columns = platform::terminalColumns();
        std::string line;
        if (progress.contains("line")) {
            line = dncProgressLine(static_cast<std::size_t>(numberOf(progress, "line")),
                                   static_cast<std::size_t>(numberOf(progress, "lines")),
                                   static_cast<std::size_t>(numberOf(progress, "blocks")),
                                   seconds, columns);
        } else {
            const auto bytes = static_cast<double>(numberOf(progress, "bytes"));
            const auto total = static_cast<double>(numberOf(progress, "total"));
            const double rate = seconds > 0 ? bytes / seconds : 0;
            // A total of 0 means unknown: the fraction and the time left are passed as -1. For
            // example, 1,000,000 of 4,000,000 bytes at 500,000 bytes/s leaves 6 s.
            const bool known = total > 0;
            const std::string amounts =
                humanBytes(bytes) + (known ? " of " + humanBytes(total) : std::string());
            line = progressLine(known ? bytes / total : -1, amounts, humanBytes(rate) + "/s",
                                known && rate > 0 && total > bytes ? (total - bytes) / rate : -1,
                                shownText(textOf(progress, "file")), columns);
        }
        // "\r" returns to the start of the line and "\033[K" clears the rest of it, so a shorter
        // line leaves no old characters behind.
        std::fprintf(stderr, "\r%s\033[K", line.c_str());
        std::fflush(stderr);
        m_lineOpen = true;
    }

    void finish()
    {
        // Ends the drawn line so later messages start on a fresh one; a second call writes
        // nothing.
        if (m_lineOpen)
            std::fputc('\n', stderr);
        m_lineOpen = false;
    }

private:
    bool m_json;
    bool m_terminal;
    bool m_lineOpen = false;
    bool m_jsonWritten = false;
    json m_lastJson;
    std::optional<Clock::time_point> m_started;
    Clock::time_point m_lastWritten;
};

int followJob(const Options& o, ServiceClient& client, json job, const platform::Event& stop)
{
    const std::int64_t id = numberOf(job, "id");
    const std::string path = "/api/v1/jobs/" + std::to_string(id);
    std::fprintf(stderr, "lanvoy-cli: job %lld queued on %s\n", static_cast<long long>(id),
                 shownText(o.machine).c_str());
    ProgressShown progress(o);
    bool cancelAsked = false;
    while (!ended(textOf(job, "state"))) {
        if (textOf(job, "state") == "running")
            progress.show(fieldOf(job, "progress"), false);
        // stop.wait doubles as the pause between polls: it waits up to kPoll and returns true once
        // stop is set. After a cancel has been sent, it is no longer used, because the stop stays
        // set and wait would return at once.
        if (!cancelAsked && stop.wait(static_cast<int>(kPoll.count()))) {
            cancelAsked = true;
            // Cancelling needs the operator role, even though following the job needs only viewer.
            const ServiceAnswer a = client.post(path + "/cancel", json::object(), "operator");
            // 409: it ended meanwhile; what it became is asked next.
            if (!a.ok && a.status != 409) {
                progress.finish();
                return failure(o, "the job " + std::to_string(id) +
                                      " could not be cancelled: " + a.failure);
            }
            // When the cancel answer carries the job, it is taken as the new state and the loop
            // goes on without a GET.
            if (a.ok && a.body.is_object()) {
                job = a.body;
                continue;
            }
        } else if (cancelAsked) {
            // The stop stays set: the service is given the time to end the job.
            std::this_thread::sleep_for(kPoll);
        }
        // A failed poll ends the follow with a failure, but the job on the service is left as it
        // is.
        const ServiceAnswer a = client.get(path);
        if (!a.ok) {
            progress.finish();
            return failure(o, "following job " + std::to_string(id) + ": " + a.failure);
        }
        job = a.body;
    }
    // The final progress is passed with last set, so a JSON reader always gets the closing value.
    progress.show(fieldOf(job, "progress"), true);
    progress.finish();
    return reportJobEnd(o, job);
}

int runJob(const Options& o, ServiceClient& client, const platform::Event& stop)
{
    std::string why;
    // The request is built before stop is checked, so bad input is reported even after a Ctrl+C.
    const auto request = jobRequest(o, why);
    if (!request)
        return failure(o, why);
    if (stop.isSet()) {
        std::fprintf(stderr, "lanvoy-cli: cancelled\n");
        return kExitCancelled; // Ctrl+C before anything was asked
    }
    const ServiceAnswer queued =
        client.post("/api/v1/machines/" + urlPart(o.machine) + "/jobs", *request, "operator");
    if (!queued.ok)
        return failure(o, queued.failure);
    return followJob(o, client, queued.body, stop);
}

// ---- the shop's status and its machines ----------------------------------------------

// Columns of text, each as wide as its widest cell.
void printTable(const std::vector<std::vector<std::string>>& rows)
{
    std::vector<std::size_t> widths;
    for (const auto& row : rows) {
        // The widths grow to the longest row, so rows may have different numbers of cells.
        widths.resize(std::max(widths.size(), row.size()));
        for (std::size_t c = 0; c < row.size(); ++c)
            widths[c] = std::max(widths[c], row[c].size());
    }
    for (const auto& row : rows) {
        std::string line;
        for (std::size_t c = 0; c < row.size(); ++c) {
            line += row[c];
            if (c + 1 < row.size())
                line += std::string(widths[c] - row[c].size() + 2, ' ');
        }
        // Removes trailing spaces; a line of only spaces becomes empty, because npos + 1 wraps to
        // 0.
        line.erase(line.find_last_not_of(' ') + 1);
        std::printf("%s\n", line.c_str());
    }
}

std::string linkText(const json& link)
{
    const std::string kind = textOf(link, "kind");
    // Serial links read as, for example, "serial COM1 9600 baud", with the modem area added when
    // modem is true; any other kind reads as "KIND HOST:PORT".
    if (kind == "serial") {
        std::string text = "serial " + shownText(textOf(link, "serial")) + " " +
                           std::to_string(numberOf(link, "baud")) + " baud";
        if (fieldOf(link, "modem").is_boolean() && link["modem"].get<bool>())
            text += " modem area " + std::to_string(numberOf(link, "area"));
        return text;
    }
    return kind + " " + shownText(textOf(link, "host")) + ":" +
           std::to_string(numberOf(link, "port"));
}

// What a job works on: its files, its file or its folder.
std::string jobSubject(const json& job)
{
    const json& request = fieldOf(job, "request");
    std::string text;
    // Files are joined with spaces and non-string entries shown as "?"; otherwise the single file
    // or the folder is used, and with none of these the result is empty.
    if (fieldOf(request, "files").is_array()) {
        for (const json& f : request["files"])
            text += (text.empty() ? "" : " ") + (f.is_string() ? shownText(f.get<std::string>())
                                                               : std::string("?"));
    } else if (request.contains("file")) {
        text = shownText(textOf(request, "file"));
    } else if (request.contains("dir")) {
        text = shownText(textOf(request, "dir"));
    }
    return text;
}

std::string progressText(const json& p)
{
    // Gives "line L of N" for DNC jobs, and bytes done, with the total when it is known, for
    // transfers.
    if (!p.is_object() || p.empty())
        return "";
    if (p.contains("line"))
        return "line " + std::to_string(numberOf(p, "line")) + " of " +
               std::to_string(numberOf(p, "lines"));
    const std::int64_t total = numberOf(p, "total");
    return humanBytes(static_cast<double>(numberOf(p, "bytes"))) +
           (total > 0 ? " of " + humanBytes(static_cast<double>(total)) : std::string());
}

int status(const Options& o, ServiceClient& client)
{
    // The machines, running jobs and queued jobs are fetched in turn, and the first failure ends
    // the command. Each job list asks for up to 1000 jobs.
    const ServiceAnswer machines = client.get("/api/v1/machines");
    if (!machines.ok)
        return failure(o, machines.failure);
    const ServiceAnswer running = client.get("/api/v1/jobs?state=running&limit=1000");
    if (!running.ok)
        return failure(o, running.failure);
    const ServiceAnswer queued = client.get("/api/v1/jobs?state=queued&limit=1000");
    if (!queued.ok)
        return failure(o, queued.failure);
    // With --json, the three answers are printed unchanged in one object.
    if (o.json) {
        printJsonValue(
            {{"machines", machines.body}, {"running", running.body}, {"queued", queued.body}});
        return kExitOk;
    }
    if (!machines.body.is_array() || machines.body.empty()) {
        std::printf("the service has no machines (lanvoy-cli --service URL service machine add "
                    "...)\n");
        return kExitOk;
    }
    std::vector<std::vector<std::string>> rows = {
        {"MACHINE", "MODEL", "LINK", "RUNNING", "QUEUED"}};
    const json none = json::array();
    // A job answer that is not an array is treated as no jobs.
    const json& busy = running.body.is_array() ? running.body : none;
    const json& waiting = queued.body.is_array() ? queued.body : none;
    for (const json& m : machines.body) {
        const json& state = fieldOf(m, "state");
        const json& runningId = fieldOf(state, "running");
        const std::string name = textOf(m, "name");
        // The columns are name, model, link state ("unknown" when missing), the running job's id
        // ("-" when none) and the queue length.
        rows.push_back({shownText(name), shownText(textOf(m, "model")),
                        textOf(state, "link").empty() ? "unknown" : textOf(state, "link"),
                        runningId.is_number() ? std::to_string(runningId.get<std::int64_t>())
                                              : "-",
                        std::to_string(numberOf(state, "queued"))});
        // Its running job, then its queue in the order it runs (the service
        // answers newest first).
        std::vector<const json*> mine;
        for (const json& j : busy)
            if (textOf(j, "machine") == name)
                mine.push_back(&j);
        for (auto it = waiting.rbegin(); it != waiting.rend(); ++it)
            if (textOf(*it, "machine") == name)
                mine.push_back(&*it);
        for (const json* j : mine) {
            std::string what = textOf(*j, "kind") + " " + jobSubject(*j);
            const std::string by = textOf(*j, "by");
            if (!by.empty())
                what += " (by " + shownText(by) + ")";
            // Job rows go under their machine, indented by two spaces, and reuse the columns for
            // id, state, what and progress.
            rows.push_back({"  " + std::to_string(numberOf(*j, "id")), textOf(*j, "state"),
                            what, progressText(fieldOf(*j, "progress"))});
        }
    }
    printTable(rows);
    return kExitOk;
}

json machineSettings(const Options& o)
{
    json link;
    switch (o.link) {
    case LinkKind::Udp:
    case LinkKind::Tcp: {
        std::string host = o.host;
        if (host.empty())
            for (std::size_t i = 0; i < o.address.size(); ++i)
                host += (i ? "." : "") + std::to_string(o.address[i]);
        link = {{"kind", o.link == LinkKind::Udp ? "udp" : "tcp"}, {"host", host},
                {"port", o.port}};
        break;
    }
    case LinkKind::Serial:
    case LinkKind::None:
    case LinkKind::Ftp: // refused before: a machine of the service has no FTP link yet
        // Serial, None and Ftp all send a serial link built from the serial options.
        link = {{"kind", "serial"}, {"serial", o.serial}, {"baud", o.baud}};
        if (o.modem)
            link.update({{"modem", true}, {"area", o.area}});
        break;
    }
    // A node is sent only for links without a modem; timeoutMs is always sent.
    if (!o.modem)
        link["node"] = o.node;
    link["timeoutMs"] = o.timeoutMs;
    // The machine's name is args[2], which the options must have given for add and change.
    return {{"name", o.args[2]}, {"model", o.cncModel}, {"folder", o.folder}, {"link", link}};
}

int machineCommand(const Options& o, ServiceClient& client)
{
    const std::string what = o.args[1];
    // list prints the machines as a table, or the raw answer with --json.
    if (what == "list") {
        const ServiceAnswer a = client.get("/api/v1/machines");
        if (!a.ok)
            return failure(o, a.failure);
        if (o.json) {
            printJsonValue(a.body);
            return kExitOk;
        }
        std::vector<std::vector<std::string>> rows = {{"NAME", "MODEL", "LINK", "FOLDER", "STATE"}};
        for (const json& m : a.body.is_array() ? a.body : json::array()) {
            const std::string state = textOf(fieldOf(m, "state"), "link");
            rows.push_back({shownText(textOf(m, "name")), shownText(textOf(m, "model")),
                            linkText(fieldOf(m, "link")), shownText(textOf(m, "folder")),
                            state.empty() ? "unknown" : state});
        }
        printTable(rows);
        return kExitOk;
    }
    const std::string& name = o.args[2];
    // These texts go into the JSON body, which would throw on invalid UTF-8 when serialized, so
    // they are checked first.
    for (const std::string* text : {&o.cncModel, &o.folder, &o.serial, &o.host}) {
        if (!isValidUtf8(*text))
            return failure(o, shownText(*text) + " is not UTF-8 text: the service takes it as "
                                                  "JSON text");
    }
    const std::string path = "/api/v1/machines/" + urlPart(name);
    // Any subcommand other than add or change reaches the delete request, so the options must have
    // checked the word. All three need the admin role.
    const ServiceAnswer a = what == "add"      ? client.post("/api/v1/machines",
                                                             machineSettings(o), "admin")
                            : what == "change" ? client.put(path, machineSettings(o), "admin")
                                               : client.remove(path, "admin");
    if (!a.ok)
        return failure(o, a.failure);
    if (o.json)
        printJsonValue(a.body);
    else
        std::printf("%s machine %s\n",
                    what == "add" ? "added" : what == "change" ? "changed" : "removed",
                    name.c_str());
    return kExitOk;
}

} // namespace

int runServiceCommand(const Options& o, const platform::Event& stop)
{
    std::string why;
    // The token comes first, so a missing token fails before any request is made.
    const auto token = serviceToken(o.tokenFile, why);
    if (!token)
        return failure(o, why);
    ServiceClient client(o.service, *token);
    // Every command other than "service" is run as a job; under "service", "status" shows the
    // table and anything else goes to machineCommand.
    if (o.command != "service")
        return runJob(o, client, stop);
    if (o.args[0] == "status")
        return status(o, client);
    return machineCommand(o, client);
}

} // namespace cli
