/*
 * Reduces a CNC file name to its last component for use as a local file name.
 */
#include "local_name.h"

#include <algorithm>

namespace cli {

std::optional<std::string> localNameFor(const std::string& cncName)
{
    // Slash, backslash and colon all cut: "//CNC_MEM/USER/O1000" gives O1000, and a name ending in
    // a colon leaves nothing.
    const auto cut = cncName.find_last_of("/\\:");
    const std::string name = cut == std::string::npos ? cncName : cncName.substr(cut + 1);
    if (name.empty() || name == "." || name == "..")
        return std::nullopt;
    if (std::any_of(name.begin(), name.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }))
        return std::nullopt;
    return name;
}

} // namespace cli
