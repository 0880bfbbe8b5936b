#pragma once

// Where a program of the suite finds its settings and definitions: the
// settings file (see settings_location.h; the library's log folder is set
// to match), the language it names, and the CNC definitions of that
// language ("../Config/RUZEZ_<lang>.cfg" from the program's folder).
//
// The language is [Language] Lang of the settings file (0 Simplified
// Chinese, 1 English). A settings file that names none leaves it to the
// user's locale: Chinese for a Chinese locale, English for any other.

#include <QString>

namespace ui {

struct ProgramFiles {
    QString iniPath;
    int lang = 0;
    bool langFromLocale = false; // the settings file named no language
    QString definitionsPath;
};

// `programDir` with its trailing "/".
ProgramFiles findProgramFiles(const QString& programDir);

// The language of the user's locale: the first of LC_ALL, LC_MESSAGES and
// LANG that is set and not empty decides, 0 (Chinese) for "zh", "zh_CN.UTF-8",
// "zh_TW", "zh@..." and the like, 1 (English) for anything else or when
// none is set.
int localeLanguage();

// Writes [Language] Lang of the settings file; false when it cannot.
bool storeLanguage(const QString& iniPath, int lang);

} // namespace ui
