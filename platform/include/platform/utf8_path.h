#pragma once

// std::filesystem paths from and to UTF-8 text, on every system. The suite
// keeps paths as UTF-8 text; a path made from a plain string would read it
// in the system's code page on Windows, where a name beyond that page is
// lost, so text becomes a path (and a path text) only through these.

#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

inline std::filesystem::path pathFromUtf8(std::string_view text)
{
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string utf8Of(const std::filesystem::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// With "/" between the names, as a project stores a path.
inline std::string genericUtf8Of(const std::filesystem::path& path)
{
    const std::u8string text = path.generic_u8string();
    return std::string(text.begin(), text.end());
}

} // namespace platform
