/*
 * Decides where the settings file and the logs live. While the program folder can be written, the
 * ini sits beside the program unless RUZEZ_INI names another file. Otherwise the logs go to the
 * transfer journal's folder, and the ini, when the variable does not name one, goes to the user
 * configuration folder, copied once from the program folder's file.
 */
#include "settings_location.h"

#include "transfer_journal.h"

#include "platform/file_info.h"
#include "platform/user_folders.h"
#include "platform/utf8_path.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace cncsys {
namespace {

fs::path userConfigDir()
{
    const std::string folder = platform::userConfigFolder();
    // With no user configuration folder known, the system temporary folder is used instead.
    return folder.empty() ? fs::temp_directory_path() : platform::pathFromUtf8(folder);
}

} // namespace

SettingsLocation settingsLocation(const std::string& programDir)
{
    return settingsLocation(programDir, platform::mayWrite(programDir));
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
    // A writable program folder leaves logDirectory empty.
    if (!installed)
        return where;

    where.logDirectory = TransferJournal().folder();
    std::error_code ec;
    fs::create_directories(platform::pathFromUtf8(where.logDirectory), ec);
    if (where.iniPath.empty()) {
        const fs::path dir = userConfigDir() / "cnccommsuite";
        const fs::path ini = dir / "RUZEZ.ini";
        // The copy happens only while the user has no file yet, so later edits to the user's file
        // are never overwritten. Copy errors are ignored.
        if (!fs::exists(ini, ec)) {
            fs::create_directories(dir, ec);
            if (fs::exists(platform::pathFromUtf8(beside), ec))
                fs::copy_file(platform::pathFromUtf8(beside), ini, ec);
        }
        where.iniPath = platform::utf8Of(ini);
    }
    return where;
}

} // namespace cncsys
