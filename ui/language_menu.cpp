/*
 * Builds the language submenu from two checkable entries in one action group. Triggering an entry
 * writes the choice with storeLanguage and reports a failed write with showError. A successful
 * choice of a language other than the running one tells the user it applies from the next start.
 * The menu is the parent of the group and of each connection, so they go with it.
 */
#include "language_menu.h"

#include "message_box.h"
#include "program_files.h"
#include "text_format.h"

#include <QActionGroup>

namespace ui {

QMenu* addLanguageMenu(QMenu* parent, QWidget* owner, const LanguageTexts& texts,
                       const QString& iniPath, int running)
{
    parent->addSeparator();
    QMenu* menu = parent->addMenu(texts.menu);
    menu->setObjectName(QStringLiteral("languageMenu"));
    auto* group = new QActionGroup(menu);
    QAction* choices[2] = {};
    const QString names[2] = {texts.chinese, texts.english};
    for (int lang = 0; lang < 2; ++lang) {
        choices[lang] = menu->addAction(names[lang]);
        choices[lang]->setCheckable(true);
        // A `running` other than 0 or 1 leaves both entries unchecked at first.
        choices[lang]->setChecked(lang == running);
        group->addAction(choices[lang]);
    }
    for (int lang = 0; lang < 2; ++lang) {
        QObject::connect(choices[lang], &QAction::triggered, menu,
                         [=, first = choices[0], second = choices[1]] {
                             if (!storeLanguage(iniPath, lang)) {
                                 showError(owner, formatText(texts.notStored, {iniPath}));
                                 // A failed write puts the check back on the running language's
                                 // entry, and the exclusive group then unchecks the clicked one;
                                 // for a `running` outside 0 and 1 the clicked entry stays
                                 // checked.
                                 if (running == 0 || running == 1)
                                     (running == 0 ? first : second)->setChecked(true);
                                 return;
                             }
                             if (lang != running)
                                 showMessage(owner, texts.nextStart);
                         });
    }
    return menu;
}

} // namespace ui
