/*
 * The first non-empty of LC_ALL, LC_MESSAGES and LANG, in that order; empty when none is set.
 */
#include "platform/user_locale.h"

#include <cstdlib>

namespace platform {

std::string userMessagesLocale()
{
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (const char* value = std::getenv(variable); value && *value)
            return value;
    }
    return {};
}

} // namespace platform
