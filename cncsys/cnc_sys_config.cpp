/*
 * Reads the CNC system definitions file into a CncSysConfigTable and answers file-name lookups
 * against it. Load clears the table and parses the profile once. It then reads the parts chosen by
 * bit flags: the numbered CNCSYS sections (each with its new-file templates, path rules, species
 * and forced names), the [MAIN] tool list and the [MAIN] file-type list. Every numbered list goes
 * through entryCount, which caps the count and warns about a larger one, and every "head,patterns"
 * value goes through headAndPatterns and itemList. The Find functions take the path's base name
 * and scan their rules in order: the first pattern match wins, and some of them fall back to a
 * rule listing "*.*".
 */
#include "cnc_sys_config.h"
#include "text.h"

#include "paths.h"
#include "profile.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <initializer_list>
#include <cstdio>
#include <limits>
#include <utility>

namespace cncsys {
namespace {

// The most entries a model keeps in each of its lists (new files, paths, species); a loop stops
// once its list is this full, even when its count asks for more.
constexpr std::size_t kMaxEntries = 10;
constexpr std::size_t kMaxPatterns = 20;
constexpr std::size_t kMaxForceNames = 10;
// Items longer than this are cut to this length, not rejected.
constexpr std::size_t kItemChars = 49;

std::string upper(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Splits a "|" list into at most `limit` items of at most 49 characters; an
// empty piece ends the list; a last item beginning with "*" is upper-cased.
std::vector<std::string> itemList(std::string_view text, std::size_t limit)
{
    std::vector<std::string> items;
    while (items.size() < limit) {
        const auto bar = text.find('|');
        const std::string_view piece = text.substr(0, bar);
        // An empty piece stops the list, so "a||b" gives only "a", and a value starting with "|"
        // gives nothing.
        if (piece.empty())
            break;
        items.emplace_back(piece.substr(0, kItemChars));
        if (bar == std::string_view::npos)
            break;
        text.remove_prefix(bar + 1);
    }
    // Only the last item is upper-cased, e.g. "x|*.cnc" gives "x" and "*.CNC"; front() has a
    // character because empty pieces are never stored.
    if (!items.empty() && items.back().front() == '*')
        items.back() = upper(items.back());
    return items;
}

// "head,patterns": the head and the pattern list, or nothing when the value
// has no comma or no pattern.
bool headAndPatterns(const std::string& value, std::string& head, Patterns& patterns)
{
    const auto comma = value.find(',');
    if (comma == std::string::npos)
        return false;
    // Everything after the first comma is the pattern list, e.g. "5,*.CNC|*.NC" gives head "5" and
    // patterns "*.CNC" and "*.NC".
    patterns = itemList(std::string_view(value).substr(comma + 1), kMaxPatterns);
    if (patterns.empty())
        return false;
    head = value.substr(0, comma);
    return true;
}

// Key and section names: "CNCSYS%d", "Tool%d", "Path%d", ...
std::string key(const char* stem, int i)
{
    // e.g. key("Path", 3) is "Path3".
    return stem + std::to_string(i);
}

bool extensionMatches(const std::string& pattern, std::string_view name)
{
    if (pattern.empty() || pattern[0] != '*')
        return false;
    // The extension starts at the last dot, so "A.B.CNC" compares ".CNC" with the pattern minus
    // its "*"; "*.*" matches only an extension that is literally ".*", which is why listsCatchAll
    // checks for it separately.
    const auto dot = name.find_last_of('.');
    if (dot == std::string_view::npos)
        return false;
    return sameText(std::string_view(pattern).substr(1), name.substr(dot));
}

bool listsCatchAll(const Patterns& patterns)
{
    // An exact comparison: only an item written exactly "*.*" counts as a catch-all.
    return std::find(patterns.begin(), patterns.end(), "*.*") != patterns.end();
}

bool anyMatches(const Patterns& patterns, std::string_view name)
{
    return std::any_of(patterns.begin(), patterns.end(),
                       [&](const std::string& p) { return patternMatches(p, name); });
}

// An int field of a section; a number an int does not hold keeps the default.
int intField(const ProfileDocument& doc, const std::string& section, const char* name, int fallback)
{
    // The range is that of int, so narrowing the 64-bit result cannot lose anything.
    return static_cast<int>(doc.integer(section, name, fallback, INT_MIN, INT_MAX));
}

// The number that heads an entry's value ("3" of "3,*.CNC"), 0 without one.
int headNumber(const ProfileDocument& doc, const std::string& section, const std::string& name,
               const std::string& head)
{
    return static_cast<int>(doc.integerIn(head, section, name, 0, INT_MIN, INT_MAX));
}

// How many numbered entries a count key asks for, at most `most`; a larger
// count is named once and only the first `most` entries are read. A count
// that is negative or too long for a number reads none.
std::size_t entryCount(const ProfileDocument& doc, const std::string& section, const char* name,
                       std::size_t most)
{
    const std::int64_t n =
        doc.integer(section, name, 0, 0, std::numeric_limits<std::int64_t>::max());
    // The range starts at 0, so n is never negative and the unsigned cast keeps its value; e.g.
    // Supports=5000 with `most` 1000 warns once and returns 1000.
    if (static_cast<std::uint64_t>(n) <= most)
        return static_cast<std::size_t>(n);
    doc.warn(section, name,
             std::to_string(n) + " is more than the " + std::to_string(most) +
                 " entries read; those after " + std::to_string(most) + " are left out");
    return most;
}

// One of the words a key takes (case ignored), as its letter; the default
// when the key is missing, and named once when its value is none of them.
char wordField(const ProfileDocument& doc, const std::string& section, const char* name,
               std::initializer_list<std::pair<const char*, char>> words, char fallback)
{
    const auto value = doc.value(section, name);
    if (!value)
        return fallback;
    std::string text = *value;
    // Trailing spaces are dropped before the comparison; leading spaces are not.
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.pop_back();
    for (const auto& [word, letter] : words) {
        if (sameText(text, word))
            return letter;
    }
    std::string known;
    // The accepted words, joined for the warning, e.g. "ISO, EIA".
    for (const auto& w : words)
        known += (known.empty() ? "" : ", ") + std::string(w.first);
    doc.warn(section, name, "\"" + text + "\" is none of " + known + "; the default is kept");
    return fallback;
}

PlainTextKeys plainKeys(const ProfileDocument& doc, const std::string& section)
{
    PlainTextKeys k;
    k.eia = wordField(doc, section, "PlainCode", {{"ISO", 'i'}, {"EIA", 'e'}}, 'i') == 'e';
    k.lineEnd = wordField(doc, section, "PlainLineEnd", {{"CRLF", 'b'}, {"LF", 'l'}, {"CR", 'r'}},
                          'b');
    k.leaderChar = wordField(doc, section, "PlainLeader", {{"NUL", '\0'}, {"SPACE", ' '}}, '\0');
    k.leaderCount = static_cast<int>(doc.integer(section, "PlainLeaderCount", 20, 0, 1000));
    k.parity = wordField(doc, section, "PlainParity",
                         {{"E", 'e'}, {"O", 'o'}, {"N", 'n'}, {"EVEN", 'e'}, {"ODD", 'o'},
                          {"NONE", 'n'}},
                         'e');
    // The default follows the code read just above: 8 data bits for EIA, 7 for ISO.
    k.dataBits = static_cast<int>(doc.integer(section, "PlainDataBits", k.eia ? 8 : 7, 7, 8));
    k.stopBits = static_cast<int>(doc.integer(section, "PlainStopBits", 2, 1, 2));
    k.flow = wordField(doc, section, "PlainFlow",
                       {{"XONXOFF", 'x'}, {"RTSCTS", 'h'}, {"NONE", 'n'}}, 'x');
    k.xoffOverrun = static_cast<int>(doc.integer(section, "PlainXoffOverrun", 64, 1, 65536));
    k.xonTimeoutSeconds = static_cast<int>(doc.integer(section, "PlainXonTimeout", 120, 1, 86400));
    k.silenceSeconds = static_cast<int>(doc.integer(section, "PlainSilence", 5, 1, 3600));
    k.readAhead = static_cast<int>(doc.integer(section, "PlainReadAhead", 256, 0, 1048576));
    // Checked after every key has been read, so even an explicit PlainDataBits=7 becomes 8 under
    // EIA, with a warning.
    if (k.eia && k.dataBits != 8) {
        doc.warn(section, "PlainDataBits", "EIA needs 8 data bits; 8 are used");
        k.dataBits = 8;
    }
    return k;
}

} // namespace

bool patternMatches(const std::string& pattern, std::string_view name)
{
    // A pattern starting with "*" only ever matches by extension, so "*ABC" never matches anything
    // as an exact name.
    if (!pattern.empty() && pattern[0] == '*')
        return extensionMatches(pattern, name);
    return sameText(pattern, name);
}

std::string definitionFilePath(const std::string& programDir, int lang)
{
    char rel[64];
    // 64 bytes hold the path text with any int.
    std::snprintf(rel, sizeof rel, "../Config/RUZEZ_%d.cfg", lang);
    return CombinePath(programDir, rel);
}

void CncSysConfigTable::Load(const std::string& path, int parts, const std::string& programDir)
{
    // Everything a previous Load produced is cleared first, so a table that is loaded again never
    // mixes two files.
    m_path = path;
    m_systems.clear();
    m_tools.clear();
    m_fileTypes.clear();
    m_warnings.clear();
    m_entriesTried = 0;
    const std::string dir = programDir.empty() ? ProgramDirectory() : programDir;
    const ProfileDocument doc = ProfileDocument::load(path);

    if (parts & kSystems) {
        const std::size_t supports = entryCount(doc, "MAIN", "Supports", kMostModels);
        // A name is cut to 30 characters for Lanvoy and to 14 for Sorlet.
        const std::size_t nameChars = m_flavour == Flavour::Lanvoy ? 30 : 14;
        for (std::size_t i = 1; i <= supports; ++i) {
            ++m_entriesTried;
            const std::string section = key("CNCSYS", static_cast<int>(i));
            CncSysConfig c;
            c.name = doc.string(section, "Name", "").substr(0, nameChars);
            // A section without a Name is skipped, though it still counts in m_entriesTried, so a
            // model's index in m_systems need not match its CNCSYS number.
            if (c.name.empty())
                continue;
            c.type = intField(doc, section, "Type", -1);
            c.protocol = intField(doc, section, "Protocol", 0);
            if (m_flavour == Flavour::Sorlet)
                c.dncPath = intField(doc, section, "DNCPath", 1);
            c.tfNameLen = intField(doc, section, "TFNameLen", 12);
            c.indexDncTool = intField(doc, section, "IndexDncTool", -1);
            c.lathe = sameText(doc.string(section, "Machine", "Mill"), "Lathe");
            // The default is 1 on a lathe and 0 otherwise; only 0 and 1 are accepted.
            c.diameterX = doc.integer(section, "DiameterX", c.lathe ? 1 : 0, 0, 1) != 0;
            c.decimalPointless = doc.integer(section, "NoDecimalPoint", 0, 0, 1) != 0;
            c.rapidRate = static_cast<int>(doc.integer(section, "RapidRate", 10000, 1, 1000000));
            c.toolChangeStopsSpindle =
                doc.integer(section, "ToolChangeStopsSpindle", 0, 0, 1) != 0;
            c.restartRetract = doc.string(section, "RestartRetract", "").substr(0, 500);
            c.restartApproach = doc.string(section, "RestartApproach", "").substr(0, 500);
            // The plain-line keys are read only for protocol 2002, and the FTP keys only for 2003.
            if (c.protocol == kProtocolPlain)
                c.plain = plainKeys(doc, section);
            if (c.protocol == kProtocolFtp) {
                c.ftpAddress = doc.string(section, "FtpAddress", "").substr(0, 255);
                c.ftpPort = static_cast<int>(doc.integer(section, "FtpPort", 21, 1, 65535));
                c.ftpUser = doc.string(section, "FtpUser", "").substr(0, 255);
                c.ftpFolder = doc.string(section, "FtpFolder", "").substr(0, 259);
            }

            const std::size_t newFiles =
                entryCount(doc, section, "NewFileCount", kMostModelEntries);
            // The loop ends at the count or once 10 templates are kept; skipped entries do not
            // fill one of the 10 places, but they do use up the count.
            for (std::size_t j = 1; j <= newFiles && c.newFiles.size() < kMaxEntries; ++j) {
                ++m_entriesTried;
                const std::string v = doc.string(section, key("NewFile", static_cast<int>(j)), "");
                const auto first = v.find('|');
                const auto second = first == std::string::npos ? first : v.find('|', first + 1);
                // e.g. "New program|O0001.CNC|tmpl/a.cnc" gives the menu text "New program", the
                // default name "O0001.CNC" and "tmpl/a.cnc" joined to the program directory, cut
                // to 19, 19 and 259 characters.
                if (second == std::string::npos)
                    continue; // needs two bars
                NewFileTemplate t;
                t.menuText = v.substr(0, std::min<std::size_t>(first, 19));
                t.defaultName = v.substr(first + 1, std::min<std::size_t>(second - first - 1, 19));
                t.templatePath = CombinePath(dir, v.substr(second + 1)).substr(0, 259);
                c.newFiles.push_back(std::move(t));
            }
            const std::size_t pathCount = entryCount(doc, section, "PathCount", kMostModelEntries);
            for (std::size_t j = 1; j <= pathCount && c.paths.size() < kMaxEntries; ++j) {
                ++m_entriesTried;
                const std::string name = key("Path", static_cast<int>(j));
                CncPathRule r;
                if (!headAndPatterns(doc.string(section, name, ""), r.pathText, r.patterns))
                    continue;
                r.pathText = r.pathText.substr(0, 259);
                // Only serial-modem models read the head as an area number; the others keep area 0
                // and use only pathText.
                r.area =
                    c.protocol == kProtocolModem ? headNumber(doc, section, name, r.pathText) : 0;
                c.paths.push_back(std::move(r));
            }
            const std::size_t speciesCount =
                entryCount(doc, section, "SpeciesCount", kMostModelEntries);
            for (std::size_t j = 1; j <= speciesCount && c.species.size() < kMaxEntries; ++j) {
                ++m_entriesTried;
                FileSpecies s;
                if (!headAndPatterns(doc.string(section, key("Species", static_cast<int>(j)), ""),
                                     s.name, s.patterns))
                    continue;
                s.name = s.name.substr(0, 99);
                c.species.push_back(std::move(s));
            }
            c.forceNames = itemList(doc.string(section, "ForceName", ""), kMaxForceNames);
            m_systems.push_back(std::move(c));
        }
        // When no model was kept (a missing file, or no section with a Name), Sorlet gets two
        // built-in models; Lanvoy stays empty.
        if (m_systems.empty() && m_flavour == Flavour::Sorlet) {
            CncSysConfig qm;
            qm.name = "QM20";
            qm.type = 2;
            qm.protocol = kProtocolModem;
            CncSysConfig qt;
            qt.name = "QT40";
            qt.type = 1;
            qt.protocol = kProtocolTffc;
            m_systems = {qm, qt};
        }
    }
    if (parts & kTools) {
        const std::size_t tools = entryCount(doc, "MAIN", "Tools", kMostMainEntries);
        for (std::size_t i = 1; i <= tools; ++i) {
            ++m_entriesTried;
            EditTool t;
            if (!headAndPatterns(doc.string("MAIN", key("Tool", static_cast<int>(i)), ""),
                                 t.program, t.patterns))
                continue;
            // The tool's program is joined to the program directory before it is cut to 259
            // characters.
            t.program = CombinePath(dir, t.program).substr(0, 259);
            m_tools.push_back(std::move(t));
        }
    }
    if (parts & kFileTypes) {
        const std::size_t types = entryCount(doc, "MAIN", "FileTypes", kMostMainEntries);
        for (std::size_t i = 1; i <= types; ++i) {
            ++m_entriesTried;
            const std::string name = key("FileType", static_cast<int>(i));
            FileTypeRule r;
            std::string head;
            if (!headAndPatterns(doc.string("MAIN", name, ""), head, r.patterns))
                continue;
            // A head that is not a number gives type 0.
            r.type = headNumber(doc, "MAIN", name, head);
            m_fileTypes.push_back(std::move(r));
        }
    }
    // The warnings of every part are taken together from the profile document at the end.
    m_warnings = doc.warnings();
}

int CncSysConfigTable::IndexOfType(int type) const
{
    for (std::size_t i = 0; i < m_systems.size(); ++i) {
        if (m_systems[i].type == type)
            return static_cast<int>(i);
    }
    return -1;
}

bool CncSysConfigTable::CopyOfType(int type, CncSysConfig& out) const
{
    // When several models share a type, the first one is used.
    const int i = IndexOfType(type);
    if (i < 0)
        return false;
    out = m_systems[static_cast<std::size_t>(i)];
    return true;
}

const EditTool* CncSysConfigTable::FindEditTool(std::string_view fileName) const
{
    const std::string_view name = baseName(fileName);
    // The first tool whose patterns match is returned; failing that, the last tool that lists
    // "*.*", or null.
    const EditTool* fallback = nullptr;
    for (const EditTool& t : m_tools) {
        if (anyMatches(t.patterns, name))
            return &t;
        if (listsCatchAll(t.patterns))
            fallback = &t;
    }
    return fallback;
}

int CncSysConfigTable::FindFileType(std::string_view fileName) const
{
    const std::string_view name = baseName(fileName);
    for (const FileTypeRule& r : m_fileTypes) {
        if (anyMatches(r.patterns, name))
            return r.type;
    }
    // A name that no rule matches gives 3, a type the header marks as one that cannot go to a CNC.
    return 3;
}

int CncSysConfigTable::FindSpecies(std::string_view fileName, const CncSysConfig& def)
{
    const std::string_view name = baseName(fileName);
    int fallback = -1;
    for (std::size_t i = 0; i < def.species.size(); ++i) {
        if (anyMatches(def.species[i].patterns, name))
            return static_cast<int>(i);
        if (listsCatchAll(def.species[i].patterns))
            fallback = static_cast<int>(i);
    }
    return fallback;
}

bool CncSysConfigTable::PathAccepts(std::string_view fileName, const CncPathRule& rule)
{
    // A catch-all rule accepts any name here, unlike in FindPathDir.
    return listsCatchAll(rule.patterns) || anyMatches(rule.patterns, baseName(fileName));
}

int CncSysConfigTable::FindPathArea(std::string_view fileName, const CncSysConfig& def)
{
    const std::string_view name = baseName(fileName);
    int fallback = -1;
    for (const CncPathRule& r : def.paths) {
        if (anyMatches(r.patterns, name))
            return r.area;
        if (listsCatchAll(r.patterns))
            fallback = r.area;
    }
    // The catch-all's area is used only when it is positive, so an area of 0 (any model that is
    // not serial-modem) gives -1, as does no match at all.
    return fallback > 0 ? fallback : -1;
}

std::string CncSysConfigTable::FindPathDir(std::string_view fileName, const CncSysConfig& def)
{
    const std::string_view name = baseName(fileName);
    for (const CncPathRule& r : def.paths) {
        if (anyMatches(r.patterns, name))
            return r.pathText;
    }
    // Only a real pattern match gives a directory; "*.*" is not a fallback here.
    return {};
}

std::string CncSysConfigTable::NewFileFilter(const NewFileTemplate& t)
{
    // e.g. menu text "Program" with default name "O1.CNC" gives "Program(*.CNC)|*.CNC|"; a name
    // without a dot gives "Program|*.*|".
    const auto dot = t.defaultName.find_last_of('.');
    if (dot == std::string::npos)
        return t.menuText + "|*.*|";
    const std::string ext = t.defaultName.substr(dot);
    return t.menuText + "(*" + ext + ")|*" + ext + "|";
}

} // namespace cncsys
