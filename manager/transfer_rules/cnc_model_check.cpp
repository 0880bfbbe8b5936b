/*
 * Requests the CNC's system information, takes a little-endian type from its first four bytes and
 * up to 31 name characters after them, and compares both with the definition. A failed request
 * returns Unstated, with the low 16 bits of the result kept in code.
 */
#include "cnc_model_check.h"

#include "brevix/tffc.h"
#include "text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace lanvoy {

CncModelCheck checkCncModel(CommSockInstance* instance, const cncsys::CncSysConfig& definition)
{
    CncModelCheck check;
    unsigned char info[TFFC_MAX_REPLY_DATA] = {};
    check.code = TFFC_GetCncSysInfoEx(instance, info) & 0xFFFF;
    if (check.code != 0)
        return check;
    const std::uint32_t type =
        static_cast<std::uint32_t>(info[0]) | (static_cast<std::uint32_t>(info[1]) << 8) |
        (static_cast<std::uint32_t>(info[2]) << 16) | (static_cast<std::uint32_t>(info[3]) << 24);
    check.stated.assign(reinterpret_cast<const char*>(info + 4),
                        strnlen(reinterpret_cast<const char*>(info + 4), 31));
    check.answer = CncModelAnswer::Differs;
    if (type == static_cast<std::uint32_t>(definition.type)) {
        check.answer = CncModelAnswer::Matches;
        return check;
    }
    // Each "/"-separated piece is compared with sameText, including the last one, since from may
    // reach size(). A missing '/' gives npos, which min clips to size(). So "QT40/QT40M" yields
    // "QT40" and then "QT40M".
    for (std::size_t from = 0; from <= check.stated.size();) {
        const std::size_t to = std::min(check.stated.find('/', from), check.stated.size());
        if (cncsys::sameText(std::string_view(check.stated).substr(from, to - from), definition.name)) {
            check.answer = CncModelAnswer::Matches;
            break;
        }
        from = to + 1;
    }
    return check;
}

} // namespace lanvoy
