#pragma once

// Where a program of the suite finds its settings and definitions: the
// settings file (see settings_location.h; the library's log folder is set
// to match), the language it names, and the CNC definitions of that
// language ("../Config/RUZEZ_<lang>.cfg" from the program's folder).

#include <QString>

namespace ui {

struct ProgramFiles {
    QString iniPath;
    int lang = 0;
    QString definitionsPath;
};

// `programDir` with its trailing "/".
ProgramFiles findProgramFiles(const QString& programDir);

} // namespace ui
