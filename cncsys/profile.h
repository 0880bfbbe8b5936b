#pragma once

// Settings and definition files of the classic private-profile kind:
// "[Section]" lines, "key=value" lines and ";" comments. Sections and keys
// are found without regard to case; values lose surrounding blanks and one
// pair of surrounding quotes. Writing one key leaves every other line of the
// file as it was, and creates the file and its folder when missing.

#include "file_warnings.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cncsys {

// A whole profile file in memory, for readers that ask many keys.
class ProfileDocument {
public:
    // The file's lines; an empty document when it cannot be read. The path
    // names the file in warnings.
    static ProfileDocument load(const std::string& path);

    std::optional<std::string> value(std::string_view section, std::string_view key) const;
    std::string string(std::string_view section, std::string_view key,
                       std::string_view fallback) const;
    // The leading integer of the value (optional sign, decimal digits), 0
    // when it has none; the fallback when the key is absent. A number outside
    // `low` to `high`, or too long for 64 bits, never wraps: it keeps the
    // fallback and is named in warnings(). Numbers are 64-bit on every
    // system, so that a file reads the same everywhere.
    std::int64_t integer(std::string_view section, std::string_view key, std::int64_t fallback,
                         std::int64_t low, std::int64_t high) const;
    // The same within the whole 64-bit range.
    std::int64_t integer(std::string_view section, std::string_view key,
                         std::int64_t fallback) const;
    // The same rule for a number that begins a piece of a key's value (the
    // "3" of "Path1=3,*.CNC").
    std::int64_t integerIn(std::string_view text, std::string_view section, std::string_view key,
                           std::int64_t fallback, std::int64_t low, std::int64_t high) const;

    // Names a problem of a key once: kept in warnings() and handed to
    // reportFileWarning().
    void warn(std::string_view section, std::string_view key, std::string text) const;
    const std::vector<FileWarning>& warnings() const { return m_warnings; }

    void set(std::string_view section, std::string_view key, std::string_view value);
    // Writes beside the file and renames over it; false on failure.
    bool save(const std::string& path) const;

private:
    struct Line {
        std::string text;
    };
    std::optional<std::size_t> findSection(std::string_view section) const;
    std::optional<std::size_t> findKey(std::size_t sectionLine, std::string_view key) const;

    std::string m_path;
    std::vector<Line> m_lines;
    std::string m_newline = "\r\n";
    mutable std::vector<FileWarning> m_warnings;
};

// The leading integer of a text as the classic calls read it: blanks, an
// optional sign, decimal digits; 0 when there are no digits; nothing when
// the number is more than 64 bits hold.
std::optional<std::int64_t> leadingInteger(std::string_view text);

// The classic calls, one file access each. Values are cut to 1023 bytes;
// a number an int does not hold keeps the fallback and is reported.
std::string getProfileString(std::string_view section, std::string_view key,
                             std::string_view fallback, const std::string& path);
int getProfileInt(std::string_view section, std::string_view key, int fallback,
                  const std::string& path);
bool writeProfileString(std::string_view section, std::string_view key, std::string_view value,
                        const std::string& path);

} // namespace cncsys
