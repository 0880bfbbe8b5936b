#pragma once

// The string table of a program's language module: texts by numeric id for
// menus, captions, messages and dialogs. A module ("Lanvoy_res<n>.so",
// "Sorlet_res<n>.so" in the program directory) exports one function that
// gives its table as "id<TAB>text" lines; "\n", "\t" and "\\" are escapes.

#include <QHash>
#include <QString>

namespace ui {

class StringTable {
public:
    // Loads the module at `path`; false (and the table unchanged) when it
    // cannot be loaded or holds no table.
    bool load(const QString& path);
    // Reads a table from its text form (what a module holds).
    void parse(const QByteArray& text);

    // The text of `id`, or "???" when the table has none.
    QString text(int id) const;
    bool contains(int id) const { return m_texts.contains(id); }
    int size() const { return static_cast<int>(m_texts.size()); }

private:
    QHash<int, QString> m_texts;
};

// The program's table, loaded once at start-up.
StringTable& strings();
// strings().text(id).
QString res(int id);

// The module file of a program's language: "<dir><base>_res<lang>.so".
QString languageModulePath(const QString& programDir, const QString& base, int lang);

} // namespace ui
