// The naming, sending and message rules of the transfer manager.

#include "transfer_rules.h"

#include "transfer_ids.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace lanvoy {
namespace {

// Compares without regard to case. Each char goes through unsigned char because std::tolower on a
// negative char value is undefined. Views of different lengths never match.
bool sameText(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Returns the whole path when it holds none of the separators. For example, "a\b/c.nc" with "/\\"
// gives "c.nc", and "c.nc" gives itself.
std::string_view afterLastOf(std::string_view path, std::string_view separators)
{
    const auto cut = path.find_last_of(separators);
    return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

// The extension of a name from its last "." on, or an empty view.
std::string_view extensionOf(std::string_view name)
{
    const auto dot = name.find_last_of('.');
    return dot == std::string_view::npos ? std::string_view() : name.substr(dot);
}

// "O%04d.CNC" for a ".CNC" name: the O-number's digits without leading
// zeros, or O0000.CNC for a name that is not an O-number.
std::string partProgramName(std::string_view name)
{
    // Worked examples: "O00123.cnc" loses its leading zeros to "123" and becomes O0123.CNC, while
    // "O0000.cnc" strips to nothing, leaves value 0 and also gives O0000.CNC.
    if (!IsONumberName(name))
        return "O0000.CNC";
    std::string_view digits = name.substr(1, name.size() - 5);
    while (!digits.empty() && digits.front() == '0')
        digits.remove_prefix(1);
    // Five or more significant digits keep only their first four, so "O123456.CNC" becomes
    // "O1234.CNC". Taking this branch also keeps the int loop below from overflowing on a long run
    // of digits.
    if (digits.size() >= 5)
        return "O" + std::string(digits.substr(0, 4)) + ".CNC";
    int value = 0;
    for (char c : digits)
        value = value * 10 + (c - '0');
    char text[16];
    std::snprintf(text, sizeof text, "O%04d.CNC", value % 10000);
    return text;
}

// The forced name for a name whose extension is not ".CNC", if any.
const std::string* forcedName(std::string_view name, const cncsys::CncSysConfig& def)
{
    // Whole-name matches are tried in a pass of their own so that they win over any extension
    // match.
    for (const std::string& item : def.forceNames) {
        if (sameText(item, name))
            return &item;
    }
    // Only entries containing a dot can match by extension, and the whole entry is returned: name
    // "x.dat" with entry "PARAM.DAT" gives "PARAM.DAT". The pointer points into def.forceNames and
    // is valid as long as def is.
    const std::string_view ext = extensionOf(name);
    for (const std::string& item : def.forceNames) {
        if (item.find('.') != std::string::npos && sameText(extensionOf(item), ext))
            return &item;
    }
    return nullptr;
}

bool inCodeTable(unsigned code)
{
    if (code >= 0x8001 && code <= 0x801E)
        return code != 0x8013 && code != 0x8015;
    return code >= 0x8100 && code <= 0x8109;
}

} // namespace

bool IsONumberName(std::string_view name)
{
    // The size floor of 6 leaves room for "O", one digit and ".cnc", so "O.cnc" fails and "O1.cnc"
    // is the shortest name that passes.
    if (name.size() < 6 || (name.front() != 'O' && name.front() != 'o'))
        return false;
    if (!sameText(name.substr(name.size() - 4), ".cnc"))
        return false;
    const std::string_view digits = name.substr(1, name.size() - 5);
    return std::all_of(digits.begin(), digits.end(), isDigit);
}

std::string FitNameLength(std::string_view name, std::size_t limit)
{
    const std::size_t length = name.size();
    if (length <= limit)
        return std::string(name);
    const auto dot = name.find_last_of('.');
    // The test holds when the extension's length (length - dot) is at most limit, so limit - ext
    // is never negative. Example: "program.cnc" (11 characters) with limit 8 has dot 7 ≥ 3 and ext
    // 4, giving "prog.cnc".
    if (dot != std::string_view::npos && dot >= length - limit) {
        const std::size_t ext = length - dot;
        return std::string(name.substr(0, limit - ext)) + std::string(name.substr(dot));
    }
    return std::string(name.substr(0, limit));
}

CncName CncNameFor(std::string_view localPath, const cncsys::CncSysConfig& def)
{
    const std::string_view name = afterLastOf(localPath, "/\\");
    CncName result{std::string(name), false};
    // A name without "." keeps itself: neither the ".CNC" rule nor a forced name applies to it.
    if (name.find('.') != std::string_view::npos) {
        if (sameText(extensionOf(name), ".CNC")) {
            result.name = partProgramName(name);
        } else if (const std::string* forced = forcedName(name, def)) {
            result.name = *forced;
            result.forced = true;
        }
    }
    // A negative tfNameLen counts as 0, and FitNameLength then cuts any name to an empty one.
    const std::size_t limit = static_cast<std::size_t>(std::max(0, def.tfNameLen));
    result.name = FitNameLength(result.name, limit);
    return result;
}

bool IsSendable(std::string_view fileName, const cncsys::CncSysConfig& def)
{
    switch (def.protocol) {
    case cncsys::kProtocolModem:
        return cncsys::CncSysConfigTable::FindPathArea(fileName, def) >= 0;
    case cncsys::kProtocolTffc:
        return !cncsys::CncSysConfigTable::FindPathDir(fileName, def).empty();
    default:
        return false;
    }
}

int CodeMessageId(int resultCode)
{
    // Traced: -1 masks to 0xFFFF and gives kUnknownError, 0x8005 gives kCncCodeBase + 5, 0x8103
    // gives kLibraryCodeBase + 3, and 0x8013 gives kUnknownCode.
    const unsigned code = ResultCodeInsert(resultCode);
    if (code == 0xFFFF)
        return ids::kUnknownError;
    if (!inCodeTable(code))
        return ids::kUnknownCode;
    // The two ranges share their low bytes (0x8005 and 0x8105 both give 5), so the base keeps
    // their ids apart.
    const int base = code < 0x8100 ? ids::kCncCodeBase : ids::kLibraryCodeBase;
    return base + static_cast<int>(code & 0xFF);
}

bool CodeHasOwnMessage(int resultCode)
{
    return CodeMessageId(resultCode) != ids::kUnknownCode;
}

unsigned ResultCodeInsert(int resultCode)
{
    return static_cast<unsigned>(resultCode) & 0xFFFFu;
}

int ModemErrorMessageId(int code)
{
    const bool hasText = (code >= 1 && code <= 10) || code == 12 || code == 13 || code == 15 ||
                         (code >= 19 && code <= 22);
    return hasText ? ids::kModemErrorBase + code : -1;
}

bool ModemErrorIsFatal(int code, int severity)
{
    return (severity >= 1 && severity <= 3) || code == 20 || code == 22;
}

std::string TffcSendDestination(std::string_view localPath, std::string_view cncName,
                                const cncsys::CncSysConfig& def)
{
    return cncsys::CncSysConfigTable::FindPathDir(localPath, def) + "/" + std::string(cncName);
}

std::string TffcReceiveSource(std::string_view cncName, const cncsys::CncSysConfig& def)
{
    return cncsys::CncSysConfigTable::FindPathDir(cncName, def) + "/" + std::string(cncName);
}

std::string TffcReceiveDestination(std::string_view receiveDir, std::string_view cncName)
{
    return std::string(receiveDir) + std::string(cncName);
}

std::string ModemReceiveTarget(std::string_view receiveDir, std::string_view cncName)
{
    // Only "\" splits the CNC name here, so a "/" inside it stays in the local file name.
    return std::string(receiveDir) + std::string(afterLastOf(cncName, "\\"));
}

int ModemFileClass(std::string_view name)
{
    // The directory is cut off first so that a dot in a folder name is not taken for an extension:
    // "v1.BIN/prog" gives class 1, not 4.
    const std::string_view ext = extensionOf(afterLastOf(name, "/\\"));
    if (sameText(ext, ".CNC"))
        return 32;
    if (sameText(ext, ".BIN"))
        return 4;
    return 1;
}

} // namespace lanvoy
