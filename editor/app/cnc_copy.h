#pragma once

// The CNC's copy of the open program, read over TFFC with Sorlet's link
// settings for a comparison. The call returns when the copy is read; the
// window stays alive meanwhile (the library pumps it) under a busy cursor.
// A DNC run must not hold the link.

#include "cnc_sys_config.h"
#include "comm_settings.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <string>

class QWidget;

namespace sorlet {

struct CncCopy {
    QByteArray bytes;
    QString cncName; // the program's name on the CNC
    QString model;   // the definition's name
};

// The copy of the program at `programPath`, by the name a send gives it on
// `definition`'s CNC; nothing after a message to `parent` saying why.
std::optional<CncCopy> fetchCncCopy(const cncsys::CncSysConfig& definition,
                                    const cncsys::CommSettings& settings,
                                    const std::string& iniPath, const QString& programPath,
                                    QWidget* parent);

} // namespace sorlet
