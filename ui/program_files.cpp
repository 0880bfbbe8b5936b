#include "program_files.h"

#include "brevix/comm_sock.h"
#include "cnc_sys_config.h"
#include "profile.h"
#include "settings_location.h"

namespace ui {

ProgramFiles findProgramFiles(const QString& programDir)
{
    const std::string dir = programDir.toStdString();
    const cncsys::SettingsLocation where = cncsys::settingsLocation(dir);
    if (!where.logDirectory.empty())
        CommSock_SetLogDirectory(where.logDirectory.c_str());
    ProgramFiles files;
    files.iniPath = QString::fromStdString(where.iniPath);
    files.lang = static_cast<int>(cncsys::getProfileInt("Language", "Lang", 0, where.iniPath));
    files.definitionsPath = QString::fromStdString(cncsys::definitionFilePath(dir, files.lang));
    return files;
}

} // namespace ui
