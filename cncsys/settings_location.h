#pragma once

// Where the programs keep their settings file (RUZEZ.ini) and their logs.
// Beside the program while its folder can be written, as in the build tree
// or a tree copied by hand; an installed program, whose folder it may not
// write, keeps them in the user's folders: the settings in
// $XDG_CONFIG_HOME/cnccommsuite/RUZEZ.ini (~/.config when unset), copied
// from the program folder's copy at the first start, the logs beside the
// transfer journal. The variable RUZEZ_INI names the settings file
// outright (scripts and the demonstration use it).

#include <string>

namespace cncsys {

struct SettingsLocation {
    std::string iniPath;
    std::string logDirectory; // empty: the current directory
};

// `programDir` with its trailing "/". May create the user's configuration
// folder and copy the settings file into it.
SettingsLocation settingsLocation(const std::string& programDir);
// The same with the folder's writability given (tests).
SettingsLocation settingsLocation(const std::string& programDir, bool programDirWritable);

} // namespace cncsys
