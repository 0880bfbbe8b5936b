#pragma once

// What start-up found out and every window of Lanvoy reads: the program
// directory, the settings file, the language and the CNC definitions.

#include "cnc_sys_config.h"

#include <QString>

namespace lanvoy {

struct AppContext {
    QString programDir;      // with a trailing "/"
    QString iniPath;         // RUZEZ.ini, beside the program unless installed
    int lang = 0;            // [Language] Lang
    QString definitionsPath; // "../Config/RUZEZ_<lang>.cfg" from programDir
    QString documentsDir;    // where a new project is proposed
    cncsys::CncSysConfigTable definitions{cncsys::Flavour::Lanvoy};
};

} // namespace lanvoy
