#pragma once

#include <optional>
#include <string>

namespace cli {

// The local file name for a CNC file: its last component only, so that it
// stays inside the target folder. Nothing when no usable name is left
// ("", ".", ".." or a name with a control character).
std::optional<std::string> localNameFor(const std::string& cncName);

} // namespace cli
