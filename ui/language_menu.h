#pragma once

// View > Language of both programs: Chinese or English, written to the
// settings file for the next start (the texts, the CNC definitions and the
// language module are read at start-up).

#include <QMenu>
#include <QString>

namespace ui {

struct LanguageTexts {
    QString menu, chinese, english;
    QString nextStart; // the choice is saved, shown from the next start
    QString notStored; // "%s": the settings file could not be written
};

// Adds the submenu (object name "languageMenu") to `parent`, the running
// language checked; messages go to `owner`.
QMenu* addLanguageMenu(QMenu* parent, QWidget* owner, const LanguageTexts& texts,
                       const QString& iniPath, int running);

} // namespace ui
