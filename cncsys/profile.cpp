#include "profile.h"
#include "text.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace cncsys {
namespace {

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
    if (t.empty() || t.front() == ';' || t.front() == '[')
        return std::nullopt;
    const auto eq = line.find('=');
    if (eq == std::string_view::npos)
        return std::nullopt;
    return std::make_pair(trim(line.substr(0, eq)), trim(line.substr(eq + 1)));
}

std::string cleanValue(std::string_view v)
{
    if (v.size() >= 2 && ((v.front() == '"' && v.back() == '"') ||
                          (v.front() == '\'' && v.back() == '\'')))
        v = v.substr(1, v.size() - 2);
    return std::string(v.substr(0, kLongestValue));
}

} // namespace

ProfileDocument ProfileDocument::load(const std::string& path)
{
    ProfileDocument doc;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return doc;
    const std::string text(std::istreambuf_iterator<char>(in), {});
    std::size_t pos = 0;
    bool sawLf = false;
    bool sawCrLf = false;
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
    if (sawLf && !sawCrLf)
        doc.m_newline = "\n";
    return doc;
}

std::optional<std::size_t> ProfileDocument::findSection(std::string_view section) const
{
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        const auto name = sectionOf(m_lines[i].text);
        if (name && sameText(*name, section))
            return i;
    }
    return std::nullopt;
}

std::optional<std::size_t> ProfileDocument::findKey(std::size_t sectionLine,
                                                    std::string_view key) const
{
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
    return cleanValue(entryOf(m_lines[*k].text)->second);
}

std::string ProfileDocument::string(std::string_view section, std::string_view key,
                                    std::string_view fallback) const
{
    const auto v = value(section, key);
    return v ? *v : std::string(fallback);
}

long ProfileDocument::integer(std::string_view section, std::string_view key, long fallback) const
{
    const auto v = value(section, key);
    if (!v)
        return fallback;
    std::size_t i = 0;
    bool negative = false;
    if (i < v->size() && ((*v)[i] == '-' || (*v)[i] == '+'))
        negative = (*v)[i++] == '-';
    long n = 0;
    while (i < v->size() && std::isdigit(static_cast<unsigned char>((*v)[i])) && n < 100000000000L)
        n = n * 10 + ((*v)[i++] - '0');
    return negative ? -n : n;
}

void ProfileDocument::set(std::string_view section, std::string_view key, std::string_view value)
{
    const std::string line = std::string(key) + "=" + std::string(value);
    auto s = findSection(section);
    if (!s) {
        if (!m_lines.empty() && !trim(m_lines.back().text).empty())
            m_lines.push_back({""});
        m_lines.push_back({"[" + std::string(section) + "]"});
        m_lines.push_back({line});
        return;
    }
    if (const auto k = findKey(*s, key)) {
        m_lines[*k].text = line;
        return;
    }
    // A new key goes behind the section's last non-blank line.
    std::size_t at = *s + 1;
    for (std::size_t i = *s + 1; i < m_lines.size() && !sectionOf(m_lines[i].text); ++i) {
        if (!trim(m_lines[i].text).empty())
            at = i + 1;
    }
    m_lines.insert(m_lines.begin() + static_cast<long>(at), {line});
}

bool ProfileDocument::save(const std::string& path) const
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path target(path);
    if (target.has_parent_path())
        fs::create_directories(target.parent_path(), ec);
    const std::string temp = path + ".new";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        for (const Line& l : m_lines)
            out << l.text << m_newline;
        out.flush();
        if (!out) {
            fs::remove(temp, ec);
            return false;
        }
    }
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

long getProfileInt(std::string_view section, std::string_view key, long fallback,
                   const std::string& path)
{
    return ProfileDocument::load(path).integer(section, key, fallback);
}

bool writeProfileString(std::string_view section, std::string_view key, std::string_view value,
                        const std::string& path)
{
    ProfileDocument doc = ProfileDocument::load(path);
    doc.set(section, key, value);
    return doc.save(path);
}

} // namespace cncsys
