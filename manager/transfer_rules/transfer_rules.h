#pragma once

// The transfer manager's rules without a window: the names files get on the
// CNC, which files may go there, the entry names of a TFFC transfer, the
// serial-modem file class, and the text ids of TFFC result codes and of the
// serial-modem library's error reports.

#include "cnc_sys_config.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace lanvoy {

// A part-program name "O<digits>.cnc": "O" or "o" first, at least 6
// characters, ".cnc" (any case) last and only decimal digits in between.
bool IsONumberName(std::string_view name);

// The name cut to at most `limit` characters. A name that is too long keeps
// its extension (from the last ".") when the extension fits, and loses
// characters before it; otherwise its first `limit` characters are kept.
std::string FitNameLength(std::string_view name, std::size_t limit);

// The name a file gets on the CNC; `forced` when the CNC imposes it (one of
// the definition's forced names), so that the user may not change it.
struct CncName
{
    std::string name;
    bool forced = false;
};

// The CNC name of a local file (the part of `localPath` after the last "/"
// or "\"): a forced name for its extension, "O%04d.CNC" for a ".CNC" file,
// else the name itself; then fitted to the definition's name length.
CncName CncNameFor(std::string_view localPath, const cncsys::CncSysConfig& def);

// Whether a file has a place on the CNC: a file area under the serial-modem
// protocol, a directory under TFFC; never under another protocol.
bool IsSendable(std::string_view fileName, const cncsys::CncSysConfig& def);

// The text id of a TFFC result code (its low 16 bits are looked up): a
// text of its own for a code of the result table, ids::kUnknownError for
// 0xFFFF, ids::kUnknownCode for any other code; that text takes
// ResultCodeInsert(code) as its one insert.
int CodeMessageId(int resultCode);
// True when the code's text needs no insert (not ids::kUnknownCode).
bool CodeHasOwnMessage(int resultCode);
// The number the unknown-code text shows: the low 16 bits of the code.
unsigned ResultCodeInsert(int resultCode);

// The text id of a serial-modem error code, or -1 for a code without text
// (the report then shows an empty text).
int ModemErrorMessageId(int code);
// Whether an error report ends the transfer: severities 1 to 3, and codes
// 20 and 22 at any severity.
bool ModemErrorIsFatal(int code, int severity);

// Entry names of a TFFC transfer. Send: the source is the local path and
// the destination "<CNC directory of the local file>/<CNC name>".
std::string TffcSendDestination(std::string_view localPath, std::string_view cncName,
                                const cncsys::CncSysConfig& def);
// Receive: the source "<CNC directory of the name>/<CNC name>" ...
std::string TffcReceiveSource(std::string_view cncName, const cncsys::CncSysConfig& def);
// ... and the destination, the target directory (ending in a separator)
// followed by the CNC name.
std::string TffcReceiveDestination(std::string_view receiveDir, std::string_view cncName);

// The local target of a serial-modem receive: the target directory followed
// by the CNC name's part after the last "\".
std::string ModemReceiveTarget(std::string_view receiveDir, std::string_view cncName);

// The class byte of a serial-modem file descriptor, by the extension of the
// file's name: 32 for ".CNC", 4 for ".BIN", else 1 (case ignored).
int ModemFileClass(std::string_view name);

} // namespace lanvoy
