#pragma once

// Settings and definition files of the classic private-profile kind:
// "[Section]" lines, "key=value" lines and ";" comments. Sections and keys
// are found without regard to case; values lose surrounding blanks and one
// pair of surrounding quotes. Writing one key leaves every other line of the
// file as it was, and creates the file and its folder when missing.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cncsys {

// A whole profile file in memory, for readers that ask many keys.
class ProfileDocument {
public:
    // The file's lines; an empty document when it cannot be read.
    static ProfileDocument load(const std::string& path);

    std::optional<std::string> value(std::string_view section, std::string_view key) const;
    std::string string(std::string_view section, std::string_view key,
                       std::string_view fallback) const;
    // The leading integer of the value (optional sign, decimal digits), 0
    // when it has none; the fallback when the key is absent.
    long integer(std::string_view section, std::string_view key, long fallback) const;

    void set(std::string_view section, std::string_view key, std::string_view value);
    // Writes beside the file and renames over it; false on failure.
    bool save(const std::string& path) const;

private:
    struct Line {
        std::string text;
    };
    std::optional<std::size_t> findSection(std::string_view section) const;
    std::optional<std::size_t> findKey(std::size_t sectionLine, std::string_view key) const;

    std::vector<Line> m_lines;
    std::string m_newline = "\r\n";
};

// The classic calls, one file access each. Values are cut to 1023 bytes.
std::string getProfileString(std::string_view section, std::string_view key,
                             std::string_view fallback, const std::string& path);
long getProfileInt(std::string_view section, std::string_view key, long fallback,
                   const std::string& path);
bool writeProfileString(std::string_view section, std::string_view key, std::string_view value,
                        const std::string& path);

} // namespace cncsys
