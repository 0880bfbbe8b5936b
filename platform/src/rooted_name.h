#pragma once

// The names a RootedDir takes: one part that stays inside its folder, never
// empty, "." or "..", with none of the system's separators.

#include <string>

namespace platform::detail {

inline bool isOneName(const std::string& name, const char* separators)
{
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(separators) == std::string::npos;
}

} // namespace platform::detail
