#pragma once

// The folders where programs keep what belongs to the user who runs them, as
// the desktop names them: here the XDG base directories, on Windows the
// known folders (the roaming and the local application data). Asked anew at
// each call; the folder may not exist yet. Empty when the system names none
// (no home folder).

#include <string>

namespace platform {

// Settings: $XDG_CONFIG_HOME, else ~/.config.
std::string userConfigFolder();
// Data the programs write, journals and logs: $XDG_DATA_HOME, else
// ~/.local/share.
std::string userDataFolder();

} // namespace platform
