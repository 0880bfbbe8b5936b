/*
 * Turns a tool's program path and a file into its argument list: the file comes first, then a
 * "/CNC<n>" switch for sorlet, or a leading "open" for gio when there is a file.
 */
#include "tool_command.h"

#include <QFileInfo>

namespace lanvoy {
namespace {

// The program's file name without a ".exe", as definitions written on
// Windows name it.
QString programName(const QString& program)
{
    // Backslashes become slashes first, so C:\Tools\Sorlet.EXE splits to Sorlet.EXE and then chops
    // to Sorlet.
    QString name = QFileInfo(QString(program).replace(u'\\', u'/')).fileName();
    if (name.endsWith(QStringLiteral(".exe"), Qt::CaseInsensitive))
        name.chop(4);
    return name;
}

} // namespace

bool takesCncSwitch(const QString& program)
{
    return programName(program).compare(QStringLiteral("sorlet"), Qt::CaseInsensitive) == 0;
}

QStringList toolArguments(const QString& program, const QString& file, int cncType)
{
    QStringList arguments;
    if (!file.isEmpty())
        arguments << file;
    if (takesCncSwitch(program)) {
        arguments << QStringLiteral("/CNC") + QString::number(cncType);
    } else if (!file.isEmpty() && programName(program) == QStringLiteral("gio")) {
        arguments.prepend(QStringLiteral("open"));
    }
    return arguments;
}

} // namespace lanvoy
