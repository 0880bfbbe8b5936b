#pragma once

// What diff prints of two files: the unified difference of their lines, with
// control characters shown escaped; for binary files and files past the
// line bound, only whether they differ, as diff(1) says it.

#include "options.h"

#include "platform/event.h"

#include <cstdint>
#include <string>

namespace cli {

// Files larger than this are compared by their bytes, not line by line.
constexpr std::uint64_t kLargestLineDiff = 64ull << 20;

// Compares the files at `pathA` and `pathB`, shown as `nameA` and `nameB`:
// 0 identical, 1 different, 2 an error (said on standard error), 130 when
// `stop` came first.
int diffFiles(const Options& options, const std::string& pathA, const std::string& pathB,
              const std::string& nameA, const std::string& nameB, const platform::Event& stop);

} // namespace cli
