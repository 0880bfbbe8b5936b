#include "platform/user_folders.h"

#include <cstdlib>

namespace platform {
namespace {

// The variable's value, or the home folder with `underHome` appended.
std::string xdgFolder(const char* variable, const char* underHome)
{
    // An empty variable counts as unset, as the base directory rules say.
    if (const char* value = std::getenv(variable); value && *value)
        return value;
    if (const char* home = std::getenv("HOME"); home && *home) {
        std::string folder = home;
        if (folder.back() != '/')
            folder += '/';
        return folder + underHome;
    }
    return {};
}

} // namespace

std::string userConfigFolder() { return xdgFolder("XDG_CONFIG_HOME", ".config"); }

std::string userDataFolder() { return xdgFolder("XDG_DATA_HOME", ".local/share"); }

} // namespace platform
