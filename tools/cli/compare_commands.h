#pragma once

// diff and versions: a local program against the CNC's copy or another
// local file, as a unified difference; and the versions the store kept of
// a file.

#include "connection.h"
#include "options.h"
#include "transfer_items.h"

#include "version_settings.h"

#include "platform/event.h"

#include <string>
#include <vector>

namespace cli {

// diff --local A B, and versions FILE [--show N]: no link. diff's status:
// 0 identical, 1 different, 2 an error, 130 after Ctrl+C; versions': 0, or
// 2 on an error.
int runLocalCompare(const Options& options, const platform::Event& stop);

// diff LOCAL [CNC_NAME]: fetches the CNC's copy (default: the local file's
// name) into a temporary file and compares. `connection` is null over the
// serial-modem protocol.
int runCncDiff(const Options& options, Connection* connection, const platform::Event& stop);

// The [Versions] settings of the settings file the programs share.
cncsys::VersionSettings versionSettings();

// Before a send overwrites files on the CNC, keeps the CNC's copies (up to
// the settings' size, where they ask for it) as versions of the local files
// being sent, origin "cnc", in the version store beside the journal (none
// with --no-journal). A copy that equals the file being sent is not kept:
// the send replaces nothing.
void keepCncCopies(const Options& options, Connection& connection, const platform::Event& stop,
                   const std::vector<TransferItem>& items, const std::string& cnc);

} // namespace cli
