#pragma once

// Lanvoy's start-up: one instance per user, the program directory, the
// settings file and language, the language module, the CNC definitions,
// then the main window with the workspace.

#include "app_context.h"

#include <QString>

namespace lanvoy {

// The instance name that a later start looks for.
inline constexpr const char* kInstanceName = "{FBVKA4.7-CY0D-72P8-5X32-7515B1196EHX}";

// Fills the paths and the language of `app` for a program in `programDir`.
void prepareContext(AppContext& app, const QString& programDir);
// Reads the CNC definitions of the language, whole.
void loadDefinitions(AppContext& app);
// Loads the language module; false when it cannot be loaded.
bool loadLanguage(const AppContext& app, QString* modulePath);
// Hands the language's texts to the workspace model.
void applyLanguageToModel();

// The whole program; its exit status.
int runLanvoy(int argc, char** argv);

} // namespace lanvoy
