#pragma once

// What Sorlet's start-up found out and its windows read: the program
// directory, the settings file, the language, the CNC definitions and the
// CNC type the program is sent to.

#include "cnc_sys_config.h"

#include <QString>
#include <QStringList>

namespace sorlet {

struct AppContext {
    QString programDir;      // with a trailing "/"
    QString iniPath;         // RUZEZ.ini, beside the program unless installed
    int lang = 0;            // [Language] Lang
    QString definitionsPath; // "../Config/RUZEZ_<lang>.cfg" from programDir
    cncsys::CncSysConfigTable definitions{cncsys::Flavour::Sorlet};
    int cncType = 0;         // a Type of the definitions
};

// The CNC type a "/CNC<n>" (or "-CNC<n>") argument names when a definition
// of that type exists; `current` otherwise. The file to open is the first
// argument that is not such a switch.
int cncTypeFromArguments(const QStringList& arguments, const cncsys::CncSysConfigTable& table,
                         int current);
QString fileFromArguments(const QStringList& arguments);

} // namespace sorlet
