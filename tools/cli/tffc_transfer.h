#pragma once

// Moving files over TFFC: a list of files sent to, or received from, the
// CNC with progress, the overwrite rule and a journal line per file.

#include "connection.h"
#include "journal.h"
#include "options.h"
#include "transfer_items.h"

#include "platform/event.h"

#include <vector>

namespace cli {

// Sends each item's local file to its CNC path, or receives its CNC file
// (item.cnc, the path on the CNC) into item.local. Items decided already
// are only journalled. A file that fails ends only itself unless the link
// is gone (no answer, no connection): then the rest are not reached.
// Received files never stand half-written under their names.
TransferTotals tffcTransfer(const Options& options, Connection& connection,
                            const platform::Event& stop, bool sending,
                            std::vector<TransferItem>& items, Journal& journal);

} // namespace cli
