#include "platform/user_locale.h"

#include "win32_support.h"

#include <cstdlib>

namespace platform {

std::string userMessagesLocale()
{
    // A Unix-like shell on Windows (MSYS2, Cygwin) names it as elsewhere.
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (const char* value = std::getenv(variable); value && *value)
            return value;
    }
    // Else the first of the user's interface languages ("zh-CN").
    ULONG count = 0;
    ULONG size = 0;
    if (!::GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, nullptr, &size) || size == 0)
        return {};
    std::wstring names(size, L'\0');
    if (!::GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, names.data(), &size) ||
        count == 0)
        return {};
    return detail::narrow(names.c_str());
}

} // namespace platform
