#pragma once

// A transfer's message followed by its notes (what became of a file cut
// short, which folder the CNC refused), a line each; empty notes are left out.

#include <QString>
#include <QStringList>

namespace lanvoy {

inline QString withNotes(QString message, const QStringList& notes)
{
    for (const QString& note : notes) {
        if (!note.isEmpty())
            message += u'\n' + note;
    }
    return message;
}

} // namespace lanvoy
