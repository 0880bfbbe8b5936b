#pragma once

// The transfer journal's lines as the API shows them, newest first.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace service {

struct JournalFilter {
    std::string folder;  // lines of files in this folder ("": any)
    std::string file;    // lines whose local or CNC name holds this text
    std::string result;  // "ok", "failed", "cancelled", "skipped" ("": any)
    std::string since;   // "YYYY-MM-DD HH:MM:SS": at or after ("": any)
    std::size_t limit = 100;
};

nlohmann::json journalLines(const std::string& journalPath, const JournalFilter& filter);

} // namespace service
