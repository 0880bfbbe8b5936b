#include "cnc_model_check.h"

#include "brevix/tffc.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>

namespace lanvoy {
namespace {

bool sameName(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto x = static_cast<unsigned char>(a[i]);
        const auto y = static_cast<unsigned char>(b[i]);
        if (x != y && !(x < 0x80 && y < 0x80 && std::tolower(x) == std::tolower(y)))
            return false;
    }
    return true;
}

} // namespace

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
    for (std::size_t from = 0; from <= check.stated.size();) {
        const std::size_t to = std::min(check.stated.find('/', from), check.stated.size());
        if (sameName(check.stated.substr(from, to - from), definition.name)) {
            check.answer = CncModelAnswer::Matches;
            break;
        }
        from = to + 1;
    }
    return check;
}

} // namespace lanvoy
