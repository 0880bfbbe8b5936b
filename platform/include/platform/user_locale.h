#pragma once

#include <string>

namespace platform {

// The locale the user chose for messages, as the system names it: here the
// first of LC_ALL, LC_MESSAGES and LANG that is set ("zh_CN.UTF-8"), on
// Windows the same when one is set, else the user's interface language
// ("zh-CN"). Empty when none is set.
std::string userMessagesLocale();

} // namespace platform
