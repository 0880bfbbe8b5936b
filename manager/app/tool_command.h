#pragma once

// The command line of a tool that the CNC definitions name for a file
// ([MAIN] Tool<i>) or for DNC (IndexDncTool).
//
// Only the suite's own programs read the CNC type from a "/CNC<n>" switch
// after the file. Any other program gets the file alone: the desktop's
// opener (xdg-open) takes one argument and refuses a second, and a viewer or
// editor of another maker would take the switch for a second file. gio opens
// a file with its "open" command.

#include <QString>
#include <QStringList>

namespace lanvoy {

// True for the suite's programs that take "/CNC<n>" (Sorlet), by the name
// of the program file.
bool takesCncSwitch(const QString& program);

// The arguments of `program` for `file` (empty: none) in a project of CNC
// type `cncType`.
QStringList toolArguments(const QString& program, const QString& file, int cncType);

} // namespace lanvoy
