#pragma once

// What the tests of the windows set up before they start: the CNC
// definitions and the language module.

#include <QString>

#include <functional>

namespace cncsys {
class CncSysConfigTable;
}

namespace ui::test {

// Loads the CNC definitions `text` (the parts given, as
// CncSysConfigTable::Parts) into `table` through a file, as the programs
// read them; false when the file cannot be written.
bool loadDefinitions(cncsys::CncSysConfigTable& table, const char* text, int parts);

// Loads the language module `lang` of `program` ("Sorlet", "Lanvoy") from
// `binDir` and hands it to `apply`, unless it is the one loaded last. What
// the windows keep between runs (their layout) goes to a temporary folder
// of the test's own. False when the module does not load.
bool useLanguage(const QString& binDir, const QString& program, int lang,
                 const std::function<void()>& apply);

} // namespace ui::test
