#pragma once

// ls, put, get, rm and dnc for CNCs of the serial-modem protocol, through
// Halvern.

#include "journal.h"
#include "options.h"
#include "transfer_items.h"

#include "platform/event.h"

#include <vector>

namespace cli {

// Runs the command of the options; the exit status.
int runModemCommand(const Options& options, const platform::Event& stop);

// Opens the link of the options and moves the items one file at a time:
// sends each local file as its CNC name (item.cnc) into its file area
// (item.area), or receives each CNC file from its area into item.local,
// then closes the link. A file refused ends only itself; a dead line, a
// CNC that forbids the work or a stop end the rest. Each file is
// journalled as it ends. 0, or the exit status when the link does not open
// (nothing moved, nothing journalled).
int modemTransfer(const Options& options, const platform::Event& stop, bool sending,
                  std::vector<TransferItem>& items, Journal& journal, TransferTotals& totals);

} // namespace cli
