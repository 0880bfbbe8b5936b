#pragma once

// Sorlet's start-up: the communication library, the settings file and
// language, the language module, the CNC definitions (two built-in models
// when none are read), the CNC type from the settings and the command
// line, then the main window with the file the command line names.

#include "app_context.h"

namespace sorlet {

// Fills the paths and the language of `app` for a program in `programDir`.
void prepareContext(AppContext& app, const QString& programDir);
// Loads the language module; false when it cannot be loaded.
bool loadLanguage(const AppContext& app, QString* modulePath);
// The definitions' CNC-system part, and the CNC type from [CommSet].
void loadDefinitions(AppContext& app);
// Message captions and button texts in the program's language.
void applyLanguage();

// The whole program; its exit status.
int runSorlet(int argc, char** argv);

} // namespace sorlet
