#include "platform/user_folders.h"

#include "win32_support.h"

#include <knownfolders.h>
#include <shlobj.h>

#include <algorithm>

namespace platform {
namespace {

// The known folder, with "/" as the rest of the suite separates.
std::string knownFolder(const KNOWNFOLDERID& id)
{
    wchar_t* path = nullptr;
    std::string folder;
    if (::SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &path) == S_OK && path)
        folder = detail::narrow(path);
    ::CoTaskMemFree(path);
    std::replace(folder.begin(), folder.end(), '\\', '/');
    return folder;
}

} // namespace

// Settings roam with the user; journals and logs stay on the computer.
std::string userConfigFolder() { return knownFolder(FOLDERID_RoamingAppData); }

std::string userDataFolder() { return knownFolder(FOLDERID_LocalAppData); }

} // namespace platform
