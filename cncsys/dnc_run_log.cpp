/*
 * Writes and reads the tab-separated DNC run log. append turns a DncRunRecord into one escaped
 * line, with the header first when the file is new. read and both find overloads stream the file
 * through scan, which hands each line of at least kFields fields to a caller that parses it into a
 * record with its fault. parse catches fields that are not numbers, then checkRecord catches
 * values out of range, so a record carries at most one fault: the first one found. newRunName
 * hands out run names through claim files in a folder beside the log, together with a process-wide
 * counter.
 */
#include "dnc_run_log.h"

#include "text.h"
#include "transfer_journal.h"

#include "platform/file_stream.h"
#include "platform/host.h"
#include "platform/utf8_path.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace cncsys {
namespace {

// The count of fields that header() names. A line with fewer fields is no record; a line with more
// is read by its first 15.
constexpr std::size_t kFields = 15;

// True only when the whole of text is a number in base. Empty text, a sign on an unsigned type, or
// trailing characters all fail, and base 16 takes no "0x" prefix.
template <class T> bool number(std::string_view text, T& out, int base = 10)
{
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out, base);
    return ec == std::errc() && end == text.data() + text.size();
}

// The fields of a record's line; none for a line that is no record.
std::vector<std::string_view> recordFields(std::string_view line)
{
    // Drops a carriage return, so a log saved with CRLF line ends splits into the same fields.
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    // Blank lines and the "#" header line are passed over.
    if (line.empty() || line[0] == '#')
        return {};
    auto f = splitFields(line);
    if (f.size() < kFields)
        f.clear();
    return f;
}

// Takes fields that recordFields has already counted as at least kFields. Only the first field
// that fails to parse is kept as the fault. checkRecord runs only when every number parsed, so its
// ranges never judge values that were not read.
DncRunRecord parse(const std::vector<std::string_view>& f)
{
    DncRunRecord r;
    r.run = unescapedField(f[0]);
    r.started = unescapedField(f[1]);
    r.ended = unescapedField(f[2]);
    r.program = unescapedField(f[3]);
    r.cnc = unescapedField(f[4]);
    r.link = unescapedField(f[5]);
    r.path = unescapedField(f[7]);
    r.result = unescapedField(f[13]);
    r.cause = unescapedField(f[14]);
    auto unreadable = [&](const char* field, std::string_view text) {
        if (!r.fault)
            r.fault = {DncRecordFault::Kind::Unreadable, field, unescapedField(text)};
    };
    if (!number(f[6], r.channel))
        unreadable("channel", f[6]);
    // append writes the CRC as exactly 8 hex digits, so a field of any other length is unreadable
    // even when it parses as hex.
    if (f[8].size() != 8 || !number(f[8], r.crc32, 16))
        unreadable("crc32", f[8]);
    if (!number(f[9], r.lines))
        unreadable("lines", f[9]);
    if (!number(f[10], r.startLine))
        unreadable("startLine", f[10]);
    if (!number(f[11], r.preamble))
        unreadable("preamble", f[11]);
    if (!number(f[12], r.acknowledged))
        unreadable("acknowledged", f[12]);
    if (!r.fault)
        r.fault = checkRecord(r);
    return r;
}

// Calls `take` with the fields of each record's line, oldest first, one
// line in memory at a time.
template <class Take> void scan(const std::string& path, Take take)
{
    std::ifstream in(platform::pathFromUtf8(path), std::ios::binary);
    std::string line;
    // A log that cannot be opened gives no lines, so read and find return nothing rather than
    // failing.
    while (std::getline(in, line)) {
        const auto f = recordFields(line);
        if (!f.empty())
            take(f);
    }
}

} // namespace

// Builds the text from the fault's kind. An OutOfRange fault with low equal to high names one
// value, and one whose high is UINT64_MAX names only its floor: a lines field of 0 gives "lines
// reads 0, which is not at least 1".
std::string describe(const DncRecordFault& fault)
{
    using Kind = DncRecordFault::Kind;
    const std::string& field = fault.field;
    switch (fault.kind) {
    case Kind::None: return {};
    case Kind::Missing: return field + " is empty";
    case Kind::Unreadable:
        return field + " reads \"" + fault.value + "\", which is not " +
               (field == "crc32" ? "8 hex digits" : "a number");
    case Kind::OutOfRange: {
        const std::string low = std::to_string(fault.low);
        const std::string said = field + " reads " + fault.value + ", which is not ";
        if (fault.low == fault.high)
            return said + low;
        if (fault.high == UINT64_MAX)
            return said + "at least " + low;
        return said + "between " + low + " and " + std::to_string(fault.high);
    }
    case Kind::UnknownResult:
        return field + " reads \"" + fault.value +
               "\", which is none of completed, cancelled and failed";
    }
    return {};
}

bool DncRunRecord::ranOn(const DncMachine& m) const
{
    return sameText(cnc, m.cnc) && link == m.link;
}

DncRecordFault checkRecord(const DncRunRecord& r)
{
    using Kind = DncRecordFault::Kind;
    auto range = [](const char* field, std::uint64_t value, std::uint64_t low,
                    std::uint64_t high) -> DncRecordFault {
        if (value >= low && value <= high)
            return {};
        return {Kind::OutOfRange, field, std::to_string(value), low, high};
    };
    for (const auto& [field, text] : {std::pair<const char*, const std::string*>{"run", &r.run},
                                      {"link", &r.link},
                                      {"path", &r.path}}) {
        if (text->empty())
            return {Kind::Missing, field, {}};
    }
    if (r.channel < 0 || r.channel > 2)
        return {Kind::OutOfRange, "channel", std::to_string(r.channel), 0, 2};
    if (auto f = range("lines", r.lines, 1, UINT64_MAX))
        return f;
    if (auto f = range("startLine", r.startLine, 1, r.lines))
        return f;
    if (auto f = range("acknowledged", r.acknowledged, r.startLine - 1, r.lines))
        return f;
    if (r.result != "completed" && r.result != "cancelled" && r.result != "failed")
        return {Kind::UnknownResult, "result", r.result};
    if (r.completed())
        return range("acknowledged", r.acknowledged, r.lines, r.lines);
    return {};
}

// Delegates to besideJournal with the default journal path, so the log sits in the journal's
// folder as "dnc-runs.tsv".
DncRunLog::DncRunLog() : DncRunLog(besideJournal(defaultJournalPath())) {}

DncRunLog DncRunLog::besideJournal(const std::string& journalPath)
{
    return DncRunLog(
        platform::utf8Of(platform::pathFromUtf8(journalPath).parent_path() / "dnc-runs.tsv"));
}

const char* DncRunLog::header()
{
    return "#run\tstarted\tended\tprogram\tcnc\tlink\tchannel\tpath\tcrc32\tlines\tstartLine"
           "\tpreamble\tacknowledged\tresult\tcause";
}

std::string DncRunLog::newRunName(std::time_t start) const
{
    // "2026-12-13 10:31:12" becomes "20261213-103112".
    std::string stamp;
    for (const char c : localTimeText(start)) {
        if (c == ' ')
            stamp += '-';
        else if (c != '-' && c != ':')
            stamp += c;
    }
    // The process id keeps apart two programs that start in the same second; the count keeps apart
    // the runs of one process.
    const std::string base = stamp + "-" + std::to_string(platform::processId()) + "-";
    const fs::path claims = platform::pathFromUtf8(m_path).parent_path() / "dnc-run-names";
    std::error_code ec;
    fs::create_directories(claims, ec);
    // A name of this second never meets a claim of another one.
    for (fs::directory_iterator claim(claims, ec), end; !ec && claim != end;
         claim.increment(ec)) {
        // Only claims whose names begin with this second's stamp survive, so the folder holds at
        // most one second's claims. A listing that fails stops the cleanup without error.
        if (platform::utf8Of(claim->path().filename()).rfind(stamp + "-", 0) != 0)
            platform::removeFile(platform::utf8Of(claim->path()));
    }
    // Shared by every DncRunLog in the process, so counts keep rising across log objects and
    // threads.
    static std::atomic<unsigned> runs{0};
    for (;;) {
        const std::string name = base + std::to_string(++runs);
        int error = 0;
        // An error of EEXIST means the name is already claimed, by a program with the same process
        // id in the same second, so the loop tries the next count.
        if (std::FILE* f = platform::createFileExclusive(platform::utf8Of(claims / name), error)) {
            std::fclose(f);
            return name;
        }
        // A folder that cannot be written leaves the process id and count.
        if (error != EEXIST)
            return name;
    }
}

bool DncRunLog::append(const DncRunRecord& r) const
{
    std::error_code ec;
    fs::create_directories(platform::pathFromUtf8(m_path).parent_path(), ec);
    // The header test comes before the file is opened for appending, so only the first record of a
    // new log writes the header line.
    const bool fresh = !fs::exists(platform::pathFromUtf8(m_path), ec);
    char crc[16];
    // Lowercase, zero-padded to 8 digits: the one form that parse accepts back. The fields that
    // follow go out in header() order.
    std::snprintf(crc, sizeof crc, "%08x", r.crc32);
    std::string line;
    for (const std::string& field :
         {r.run, r.started, r.ended, r.program, r.cnc, r.link, std::to_string(r.channel), r.path,
          std::string(crc), std::to_string(r.lines), std::to_string(r.startLine),
          std::to_string(r.preamble), std::to_string(r.acknowledged), r.result, r.cause})
        line += (line.empty() ? "" : "\t") + escapedField(field);
    // One write per record: records of two programs never interleave.
    const std::string text = (fresh ? std::string(header()) + "\n" : std::string()) + line + "\n";
    std::FILE* f = platform::openFile(m_path, "ab");
    if (!f)
        return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // A failing close can mean buffered bytes never reached the file, so it also counts as a
    // failed append.
    return std::fclose(f) == 0 && written;
}

std::vector<DncRunRecord> DncRunLog::read() const
{
    std::vector<DncRunRecord> out;
    // Every record line is parsed, faulty or not; callers decide by each record's fault.
    scan(m_path, [&](const std::vector<std::string_view>& f) { out.push_back(parse(f)); });
    return out;
}

std::optional<DncRunRecord> DncRunLog::find(const std::string& run,
                                            const std::string& programPath) const
{
    // The name and path are escaped once, so each line's raw fields can be compared without
    // unescaping them, and only matching lines are parsed.
    const bool last = run == "last";
    const std::string name = escapedField(run);
    const std::string path = escapedField(programPath);
    std::optional<DncRunRecord> found;
    // Later lines overwrite found, so the newest match wins. "last" matches every line that passes
    // the path test, and an empty programPath matches every path.
    scan(m_path, [&](const std::vector<std::string_view>& f) {
        if ((programPath.empty() || f[7] == path) && (last || f[0] == name))
            found = parse(f);
    });
    return found;
}

DncRunFound DncRunLog::find(const std::string& run, const std::string& programPath,
                            const DncMachine& machine) const
{
    // A named run is found wherever it ran: the machine is not compared, and elsewhere stays
    // empty.
    if (run != "last")
        return {find(run), std::nullopt};
    const std::string path = escapedField(programPath);
    DncRunFound found;
    // The newest run on the machine and the newest run elsewhere are tracked separately, each
    // later match replacing the one before.
    scan(m_path, [&](const std::vector<std::string_view>& f) {
        if (f[7] != path)
            return;
        DncRunRecord r = parse(f);
        if (r.ranOn(machine))
            found.run = std::move(r);
        else
            found.elsewhere = std::move(r);
    });
    // elsewhere is reported only when the machine has no run of the program.
    if (found.run)
        found.elsewhere.reset();
    return found;
}

} // namespace cncsys
