#pragma once

// Texts that come from a CNC (names, system texts) or from the user, made
// safe to show: a CNC is not trusted to send printable text.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace cli {

// The character at the start of `bytes` if they begin with well-formed
// UTF-8 (no overlong forms, no surrogates, at most U+10FFFF): its code
// point and its length in bytes.
struct Utf8Char {
    char32_t code;
    std::size_t length;
};
std::optional<Utf8Char> utf8CharAt(std::string_view bytes);

bool isValidUtf8(std::string_view bytes);

// The text as it may reach a terminal or a file of plain output: printable
// characters as they are, a backslash doubled, and everything else escaped
// visibly so that it cannot act on the terminal or start a line of its own:
// \n, \r, \t, \xHH for other control bytes and for bytes that are not
// UTF-8, \u{HHHH} for control and direction-changing characters beyond
// ASCII.
std::string shownText(std::string_view bytes);
// A program's text as shownText shows each of its lines, a line end (LF,
// or CR LF) kept as a line end.
std::string shownProgram(std::string_view bytes);
// A local path (or serial device) as shownText shows it, except on Windows:
// there every separator is a backslash, and a backslash stays single.
std::string shownPath(std::string_view path);
// A message that names local paths (and a CNC name or the system's words):
// as shownText, except that on Windows a backslash stays single.
std::string shownMessage(std::string_view text);
// A name of the diff commands: "CNC:NAME" as shownText, a local path as
// shownPath.
std::string shownDiffName(std::string_view name);

// The bytes in lower-case hex, two digits a byte.
std::string hexBytes(std::string_view bytes);

} // namespace cli
