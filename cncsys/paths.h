#pragma once

// Paths of the definition, settings and project files. "/" is written;
// "\" is read as well, and "..\" like "../", so files written on Windows
// load here.

#include <optional>
#include <string>
#include <string_view>

namespace cncsys {

// The directory of the running program, with a trailing "/".
std::string ProgramDirectory();

// Resolves a path text against a base directory: a text that begins with a
// separator, or is longer than 3 characters with ":" second, is absolute and
// comes back as it is (separators aside); each leading "../" removes one
// component of the base; what follows the last "../" is appended. When the
// base has no component left to remove, the text comes back unchanged.
std::string CombinePath(std::string_view base, std::string_view text);

// The local file name for a file named by a CNC: its last component only
// (after "/", "\" or ":"), so that it stays inside the folder it goes to.
// Nothing when no usable name is left ("", ".", ".." or a name with a
// control character).
std::optional<std::string> localNameFor(const std::string& cncName);

// The name after the last "/" or "\".
std::string_view baseName(std::string_view path);

// The path with every "\" turned into "/".
std::string withSlashes(std::string_view path);

} // namespace cncsys
