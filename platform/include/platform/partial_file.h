#pragma once

#include <cstdio>
#include <optional>
#include <string>

namespace platform {

// A file that collects the bytes of `target` before they may carry its
// name: it lies beside the target, is hidden (".NAME.<random>.part") and is
// created anew, never replacing or opening a file that was there, so that
// it cannot meet a file of the user's.
struct PartialFile {
    std::FILE* file = nullptr; // open for binary writing
    std::string path;
};

// The new file, or nothing with the system's error number in `error`.
std::optional<PartialFile> createPartialFile(const std::string& target, int& error);

} // namespace platform
