/*
 * Answers journal queries by reading the transfer journal line by line, splitting each entry into
 * fields, keeping those that pass the filter and returning the newest matches first as JSON
 * objects. Only the last `limit` matches are held while reading.
 */
#include "api/journal_query.h"

#include "transfer_journal.h"

#include <charconv>
#include <fstream>
#include <deque>

namespace service {
namespace {

// A field that is not a number gives 0, since from_chars leaves n unchanged when it fails.
std::uint64_t number(std::string_view field)
{
    std::uint64_t n = 0;
    std::from_chars(field.data(), field.data() + field.size(), n);
    return n;
}

} // namespace

nlohmann::json journalLines(const std::string& journalPath, const JournalFilter& filter)
{
    // A missing or unreadable journal gives no lines and so an empty array.
    std::ifstream in(journalPath, std::ios::binary);
    // The newest `limit` matches only: a journal of years stays out of memory.
    std::deque<nlohmann::json> found;
    std::string line;
    // The trailing slash keeps folder "/m/a" from matching files under "/m/ab".
    const std::string folder = filter.folder.empty() ? std::string() : filter.folder + "/";
    while (std::getline(in, line)) {
        if (line.empty() || line.front() == '#')
            continue;
        const auto f = cncsys::splitFields(line);
        // Entries with fewer than 10 fields are skipped.
        if (f.size() < 10)
            continue;
        const std::string local = cncsys::unescapedField(f[5]);
        const std::string cncName = cncsys::unescapedField(f[6]);
        const std::string result = cncsys::unescapedField(f[9]);
        const std::string time(f[0]);
        if (!folder.empty() && local.compare(0, folder.size(), folder) != 0)
            continue;
        // The file filter matches a substring of either the local name or the CNC name.
        if (!filter.file.empty() && local.find(filter.file) == std::string::npos &&
            cncName.find(filter.file) == std::string::npos)
            continue;
        // Result matches by prefix; time is compared as a plain string against since.
        if (!filter.result.empty() && result.compare(0, filter.result.size(), filter.result) != 0)
            continue;
        if (!filter.since.empty() && time < filter.since)
            continue;
        found.push_back({{"time", time},
                         {"program", cncsys::unescapedField(f[1])},
                         {"cnc", cncsys::unescapedField(f[2])},
                         {"link", cncsys::unescapedField(f[3])},
                         {"direction", std::string(f[4])},
                         {"local", local},
                         {"cncName", cncName},
                         {"bytes", number(f[7])},
                         {"crc32", std::string(f[8])},
                         {"result", result}});
        // Holds at most `limit` entries by dropping the oldest. With limit 2 and matches A, B, C,
        // the deque ends as B, C.
        if (found.size() > filter.limit)
            found.pop_front();
    }
    nlohmann::json out = nlohmann::json::array();
    // Walks backwards so the newest comes first: B, C is answered as [C, B].
    for (auto it = found.rbegin(); it != found.rend() && out.size() < filter.limit; ++it)
        out.push_back(std::move(*it));
    return out;
}

} // namespace service
