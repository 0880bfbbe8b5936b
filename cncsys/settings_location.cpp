#include "settings_location.h"

#include "transfer_journal.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace cncsys {
namespace {

fs::path userConfigDir()
{
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config)
        return config;
    if (const char* home = std::getenv("HOME"); home && *home)
        return fs::path(home) / ".config";
    return fs::temp_directory_path();
}

} // namespace

SettingsLocation settingsLocation(const std::string& programDir)
{
    return settingsLocation(programDir, ::access(programDir.c_str(), W_OK) == 0);
}

SettingsLocation settingsLocation(const std::string& programDir, bool programDirWritable)
{
    SettingsLocation where;
    const std::string beside = programDir + "RUZEZ.ini";
    const bool installed = !programDirWritable;
    if (const char* named = std::getenv("RUZEZ_INI"); named && *named)
        where.iniPath = named;
    else if (!installed)
        where.iniPath = beside;
    if (!installed)
        return where;

    where.logDirectory = TransferJournal().folder();
    std::error_code ec;
    fs::create_directories(where.logDirectory, ec);
    if (where.iniPath.empty()) {
        const fs::path dir = userConfigDir() / "cnccommsuite";
        const fs::path ini = dir / "RUZEZ.ini";
        if (!fs::exists(ini, ec)) {
            fs::create_directories(dir, ec);
            if (fs::exists(beside, ec))
                fs::copy_file(beside, ini, ec);
        }
        where.iniPath = ini.string();
    }
    return where;
}

} // namespace cncsys
