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
    bool directory = false;
};

// Nothing when the path names nothing (or cannot be looked at); then the
// system's error number goes to `error` when it is given.
std::optional<FileInfo> fileInfo(const std::string& path, int* error = nullptr);

// Whether the user the program runs as may write the file, or add files to
// the folder, that `path` names; when not, the system's error number goes to
// `error` when it is given.
bool mayWrite(const std::string& path, int* error = nullptr);
// Whether that user may both read and write it (a device, say).
bool mayReadAndWrite(const std::string& path, int* error = nullptr);

} // namespace platform
