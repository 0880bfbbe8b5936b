#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// What one look at a file tells: its size and last-write time.
struct FileInfo {
    std::uint64_t size = 0;
    std::int64_t lastWriteNs = 0; // nanoseconds since 1970 (UTC)
    bool regular = false;
};

// Nothing when the path names nothing (or cannot be looked at).
std::optional<FileInfo> fileInfo(const std::string& path);

} // namespace platform
