/*
 * Prepares window tests. loadDefinitions writes the text to a file in a temporary folder that is
 * removed on return, for the table to read as the programs do. useLanguage points the config home
 * at a folder kept for the whole process and loads a module only when it differs from the last one
 * loaded.
 */
#include "test_setup.h"

#include "cnc_sys_config.h"
#include "string_table.h"

#include <QFile>
#include <QTemporaryDir>

namespace ui::test {

bool loadDefinitions(cncsys::CncSysConfigTable& table, const char* text, int parts)
{
    QTemporaryDir dir;
    if (!dir.isValid())
        return false;
    QFile cfg(dir.filePath(QStringLiteral("RUZEZ_0.cfg")));
    if (!cfg.open(QIODevice::WriteOnly) || cfg.write(text) < 0)
        return false;
    cfg.close();
    table.Load(cfg.fileName().toStdString(), parts);
    return true;
}

bool useLanguage(const QString& binDir, const QString& program, int lang,
                 const std::function<void()>& apply)
{
    static QTemporaryDir settings;
    qputenv("XDG_CONFIG_HOME", settings.path().toLocal8Bit());
    static QString loaded;
    const QString module = ui::languageModulePath(binDir, program, lang);
    if (module == loaded)
        return true;
    if (!ui::strings().load(module))
        return false;
    apply();
    loaded = module;
    return true;
}

} // namespace ui::test
