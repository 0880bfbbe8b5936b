/*
 * Reads and writes INI-style profile files by holding each file as a list of raw lines. load
 * splits the bytes into lines and remembers the line ending. Lookups first find a section header
 * and then scan for a key up to the next header. set rewrites or inserts a single line, so every
 * other line is saved exactly as read, and save writes to a side file that is then renamed over
 * the target. Numbers pass through leadingInteger and integerIn, which turn unreadable or
 * out-of-range values into warnings that each document collects once and passes to
 * reportFileWarning. The free getProfile and writeProfile calls load a fresh document every time.
 */
#include "profile.h"
#include "text.h"

#include "platform/utf8_path.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>

namespace cncsys {
namespace {

// The limit applies after the quotes are removed, so a value of 2000 characters reads back as its
// first 1023.
constexpr std::size_t kLongestValue = 1023;

std::string_view trim(std::string_view s)
{
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    return s;
}

// The section name of a "[name]" line.
std::optional<std::string_view> sectionOf(std::string_view line)
{
    line = trim(line);
    // A lone "[" is rejected. "[]" yields an empty name, and any text after "]" is ignored.
    if (line.size() < 2 || line.front() != '[')
        return std::nullopt;
    const auto close = line.find(']');
    if (close == std::string_view::npos)
        return std::nullopt;
    return trim(line.substr(1, close - 1));
}

// The key and value of a "key=value" line.
std::optional<std::pair<std::string_view, std::string_view>> entryOf(std::string_view line)
{
    const std::string_view t = trim(line);
    // Comment and section lines never count as entries. The key is cut from the untrimmed line and
    // trimmed afterwards, so "  Baud =  9600  " gives "Baud" and "9600".
    if (t.empty() || t.front() == ';' || t.front() == '[')
        return std::nullopt;
    const auto eq = line.find('=');
    if (eq == std::string_view::npos)
        return std::nullopt;
    return std::make_pair(trim(line.substr(0, eq)), trim(line.substr(eq + 1)));
}

std::string cleanValue(std::string_view v)
{
    // Only one pair is removed, and only when both ends carry the same quote character, so "'x\""
    // stays as written.
    if (v.size() >= 2 && ((v.front() == '"' && v.back() == '"') ||
                          (v.front() == '\'' && v.back() == '\'')))
        v = v.substr(1, v.size() - 2);
    return std::string(v.substr(0, kLongestValue));
}

// A value as a warning shows it: quoted, and cut when long.
std::string shownValue(std::string_view v)
{
    // A value of 10240 nines shows as its first 24 digits followed by "...", which keeps the
    // warning on one readable line.
    constexpr std::size_t kShown = 24;
    if (v.size() <= kShown)
        return "\"" + std::string(v) + "\"";
    return "\"" + std::string(v.substr(0, kShown)) + "...\"";
}

} // namespace

std::optional<std::int64_t> leadingInteger(std::string_view text)
{
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    std::uint64_t magnitude = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    // No digits at all, as in "abc", "" or "-", reads as 0 the way the classic calls do. Text
    // after the digits is ignored, so "3,*.CNC" reads as 3.
    if (ec == std::errc::invalid_argument)
        return 0;
    // More digits than an unsigned 64-bit value holds.
    if (ec == std::errc::result_out_of_range)
        return std::nullopt;
    constexpr auto kMost = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (!negative)
        return magnitude <= kMost
                   ? std::optional<std::int64_t>(static_cast<std::int64_t>(magnitude))
                   : std::nullopt;
    // The magnitude may be one more than INT64_MAX only when negative: "-9223372036854775808"
    // gives INT64_MIN directly, because negating that magnitude as int64 would overflow, while
    // "-9223372036854775809" gives nothing.
    if (magnitude > kMost + 1)
        return std::nullopt;
    return magnitude == kMost + 1 ? std::numeric_limits<std::int64_t>::min()
                                  : -static_cast<std::int64_t>(magnitude);
}

ProfileDocument ProfileDocument::load(const std::string& path)
{
    ProfileDocument doc;
    doc.m_path = path;
    // Binary mode keeps each "\r", so the CRLF check below can see it and save can write the same
    // ending back.
    std::ifstream in(platform::pathFromUtf8(path), std::ios::binary);
    if (!in)
        return doc;
    const std::string text(std::istreambuf_iterator<char>(in), {});
    std::size_t pos = 0;
    bool sawLf = false;
    bool sawCrLf = false;
    // A final line without "\n" is kept but plays no part in choosing the line ending. A trailing
    // "\n" adds no empty last line, because pos then reaches text.size().
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        std::string line = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        if (end != std::string::npos) {
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
                sawCrLf = true;
            } else {
                sawLf = true;
            }
        }
        doc.m_lines.push_back({std::move(line)});
        pos = end == std::string::npos ? text.size() : end + 1;
    }
    // "\n" is used only when every terminated line ended in a bare LF. Any CRLF line, or a file
    // with no line ending at all, keeps the "\r\n" default.
    if (sawLf && !sawCrLf)
        doc.m_newline = "\n";
    return doc;
}

std::optional<std::size_t> ProfileDocument::findSection(std::string_view section) const
{
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        // The first header that matches wins, and later duplicate sections are never read.
        const auto name = sectionOf(m_lines[i].text);
        if (name && sameText(*name, section))
            return i;
    }
    return std::nullopt;
}

std::optional<std::size_t> ProfileDocument::findKey(std::size_t sectionLine,
                                                    std::string_view key) const
{
    // The scan stops at the next header, and the first matching key in the section wins.
    for (std::size_t i = sectionLine + 1; i < m_lines.size(); ++i) {
        if (sectionOf(m_lines[i].text))
            break;
        const auto entry = entryOf(m_lines[i].text);
        if (entry && sameText(entry->first, key))
            return i;
    }
    return std::nullopt;
}

std::optional<std::string> ProfileDocument::value(std::string_view section,
                                                  std::string_view key) const
{
    const auto s = findSection(section);
    if (!s)
        return std::nullopt;
    const auto k = findKey(*s, key);
    if (!k)
        return std::nullopt;
    // entryOf cannot fail here, because findKey matched this line through the same call.
    return cleanValue(entryOf(m_lines[*k].text)->second);
}

std::string ProfileDocument::string(std::string_view section, std::string_view key,
                                    std::string_view fallback) const
{
    const auto v = value(section, key);
    return v ? *v : std::string(fallback);
}

std::int64_t ProfileDocument::integer(std::string_view section, std::string_view key,
                                      std::int64_t fallback, std::int64_t low,
                                      std::int64_t high) const
{
    const auto v = value(section, key);
    if (!v)
        return fallback;
    return integerIn(*v, section, key, fallback, low, high);
}

std::int64_t ProfileDocument::integer(std::string_view section, std::string_view key,
                                      std::int64_t fallback) const
{
    return integer(section, key, fallback, std::numeric_limits<std::int64_t>::min(),
                   std::numeric_limits<std::int64_t>::max());
}

std::int64_t ProfileDocument::integerIn(std::string_view text, std::string_view section,
                                        std::string_view key, std::int64_t fallback,
                                        std::int64_t low, std::int64_t high) const
{
    const std::optional<std::int64_t> n = leadingInteger(text);
    // 99999999999 fits in 64 bits but lies outside the int range that getProfileInt passes, so it
    // is reported and the fallback is returned.
    if (n && *n >= low && *n <= high)
        return *n;
    warn(section, key,
         shownValue(text) + " is not a number from " + std::to_string(low) + " to " +
             std::to_string(high) + "; " + std::to_string(fallback) + " is kept");
    return fallback;
}

void ProfileDocument::warn(std::string_view section, std::string_view key, std::string text) const
{
    FileWarning w{m_path, std::string(section), std::string(key), std::move(text)};
    // Warnings are deduplicated within this document by comparing whole FileWarning values.
    // m_warnings is mutable so that const readers can record them.
    if (std::find(m_warnings.begin(), m_warnings.end(), w) != m_warnings.end())
        return;
    m_warnings.push_back(w);
    reportFileWarning(w);
}

void ProfileDocument::set(std::string_view section, std::string_view key, std::string_view value)
{
    // The value is written as given, without quotes, yet reading strips surrounding blanks and one
    // pair of quotes, so such a value does not read back as it was written.
    const std::string line = std::string(key) + "=" + std::string(value);
    auto s = findSection(section);
    if (!s) {
        // A new section goes at the end, separated from the rest by one blank line unless the last
        // line is already blank.
        if (!m_lines.empty() && !trim(m_lines.back().text).empty())
            m_lines.push_back({""});
        m_lines.push_back({"[" + std::string(section) + "]"});
        m_lines.push_back({line});
        return;
    }
    // An existing line is replaced in full, so the caller's spelling of the key replaces the
    // file's ("Baud =  9600" becomes "baud=19200").
    if (const auto k = findKey(*s, key)) {
        m_lines[*k].text = line;
        return;
    }
    // A new key goes behind the section's last non-blank line.
    std::size_t at = *s + 1;
    // at moves past each non-blank line of the section, so trailing blank lines stay between the
    // new key and the next header.
    for (std::size_t i = *s + 1; i < m_lines.size() && !sectionOf(m_lines[i].text); ++i) {
        if (!trim(m_lines[i].text).empty())
            at = i + 1;
    }
    m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(at), {line});
}

bool ProfileDocument::save(const std::string& path) const
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path target = platform::pathFromUtf8(path);
    // A failure to create the folder is ignored here, because the write below then fails and
    // reports it.
    if (target.has_parent_path())
        fs::create_directories(target.parent_path(), ec);
    const fs::path temp = platform::pathFromUtf8(path + ".new");
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        for (const Line& l : m_lines)
            out << l.text << m_newline;
        out.flush();
        // Checking only after flush also catches write errors that were still held in the buffer.
        // The partial side file is removed.
        if (!out) {
            fs::remove(temp, ec);
            return false;
        }
    }
    // rename replaces an existing target. On failure the side file is removed so that no stray
    // copy is left behind.
    fs::rename(temp, target, ec);
    if (ec) {
        fs::remove(temp, ec);
        return false;
    }
    return true;
}

std::string getProfileString(std::string_view section, std::string_view key,
                             std::string_view fallback, const std::string& path)
{
    return ProfileDocument::load(path).string(section, key, fallback);
}

int getProfileInt(std::string_view section, std::string_view key, int fallback,
                  const std::string& path)
{
    // The INT_MIN to INT_MAX range means a value reaching the cast always fits, so it never wraps.
    return static_cast<int>(
        ProfileDocument::load(path).integer(section, key, fallback, INT_MIN, INT_MAX));
}

bool writeProfileString(std::string_view section, std::string_view key, std::string_view value,
                        const std::string& path)
{
    // A missing file loads as an empty document, so the first write creates both the file and its
    // section.
    ProfileDocument doc = ProfileDocument::load(path);
    doc.set(section, key, value);
    return doc.save(path);
}

} // namespace cncsys
