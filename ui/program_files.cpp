/*
 * Resolves a program's settings file, language and definitions file from the program's folder.
 * When the settings location names a log folder, the communication library's log is pointed there.
 */
#include "program_files.h"

#include "brevix/comm_sock.h"
#include "cnc_sys_config.h"
#include "profile.h"
#include "settings_location.h"

#include "platform/user_locale.h"

#include <string_view>

namespace ui {

ProgramFiles findProgramFiles(const QString& programDir)
{
    const std::string dir = programDir.toStdString();
    const cncsys::SettingsLocation where = cncsys::settingsLocation(dir);
    if (!where.logDirectory.empty())
        CommSock_SetLogDirectory(where.logDirectory.c_str());
    ProgramFiles files;
    files.iniPath = QString::fromStdString(where.iniPath);
    // Presence is tested on the string form because a number read cannot tell a missing key from
    // an explicit 0; when the key is present, its value is then read as a number.
    const bool named = !cncsys::getProfileString("Language", "Lang", "", where.iniPath).empty();
    files.langFromLocale = !named;
    files.lang =
        named ? cncsys::getProfileInt("Language", "Lang", 0, where.iniPath) : localeLanguage();
    files.definitionsPath = QString::fromStdString(cncsys::definitionFilePath(dir, files.lang));
    return files;
}

int localeLanguage()
{
    const std::string locale = platform::userMessagesLocale();
    // Matches "zh" only as a whole language code: "zh", "zh_CN.UTF-8" and "zh@x" give 0, while
    // "zhx" and "en_US" give 1; an empty locale fails the first comparison and gives 1.
    const bool chinese = locale.substr(0, 2) == "zh" &&
                         (locale.size() == 2 ||
                          std::string_view("_.@-").find(locale[2]) != std::string_view::npos);
    return chinese ? 0 : 1;
}

bool storeLanguage(const QString& iniPath, int lang)
{
    return cncsys::writeProfileString("Language", "Lang", std::to_string(lang),
                                      iniPath.toStdString());
}

} // namespace ui
