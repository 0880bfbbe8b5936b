#include "dnc_run_log.h"

#include "transfer_journal.h"

#include "platform/file_stream.h"
#include "platform/utf8_path.h"

#include <charconv>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace cncsys {
namespace {

constexpr std::size_t kFields = 15;


template <class T> bool number(std::string_view text, T& out, int base = 10)
{
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out, base);
    return ec == std::errc() && end == text.data() + text.size();
}

std::optional<DncRunRecord> parse(std::string_view line)
{
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    const auto f = splitFields(line);
    if (f.size() != kFields || line.empty() || line[0] == '#')
        return std::nullopt;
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
    if (!number(f[6], r.channel) || !number(f[8], r.crc32, 16) || !number(f[9], r.lines) ||
        !number(f[10], r.startLine) || !number(f[11], r.preamble) ||
        !number(f[12], r.acknowledged) || r.startLine == 0)
        return std::nullopt;
    return r;
}

} // namespace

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

std::string DncRunLog::newRunName() const
{
    // "2026-12-13 10:31:12" becomes "20261213-103112".
    std::string stamp;
    for (const char c : localTimeText(std::time(nullptr))) {
        if (c == ' ')
            stamp += '-';
        else if (c != '-' && c != ':')
            stamp += c;
    }
    const std::vector<DncRunRecord> runs = read();
    for (int n = 1;; ++n) {
        const std::string name = stamp + "-" + std::to_string(n);
        bool taken = false;
        for (const DncRunRecord& r : runs)
            taken |= r.run == name;
        if (!taken)
            return name;
    }
}

bool DncRunLog::append(const DncRunRecord& r) const
{
    std::error_code ec;
    fs::create_directories(platform::pathFromUtf8(m_path).parent_path(), ec);
    const bool fresh = !fs::exists(platform::pathFromUtf8(m_path), ec);
    char crc[16];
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
    return std::fclose(f) == 0 && written;
}

std::vector<DncRunRecord> DncRunLog::read() const
{
    std::vector<DncRunRecord> out;
    std::ifstream in(platform::pathFromUtf8(m_path), std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (auto r = parse(line))
            out.push_back(std::move(*r));
    }
    return out;
}

std::optional<DncRunRecord> DncRunLog::find(const std::string& run,
                                            const std::string& programPath) const
{
    const std::vector<DncRunRecord> runs = read();
    for (auto r = runs.rbegin(); r != runs.rend(); ++r) {
        if (!programPath.empty() && r->path != programPath)
            continue;
        if (run == "last" || r->run == run)
            return *r;
    }
    return std::nullopt;
}

} // namespace cncsys
