#pragma once

// lanvoy-cli's part of the transfer journal: a line for every file that a
// transfer moves, skips or fails on, written as the file ends.

#include "options.h"
#include "transfer_items.h"

#include "transfer_journal.h"
#include "version_store.h"

#include "platform/event.h"

#include <optional>
#include <string>

namespace cli {

// The link as the journal names it: "udp 192.168.0.100:6000",
// "tcp ...", "serial /dev/ttyUSB0 115200" (a port number as given).
std::string linkText(const Options& options);

// The journal's result text of an item: "ok", "skipped", "cancelled",
// "failed: <why>" ("failed: not reached" for a file the transfer did not
// get to).
std::string journalResult(const TransferItem& item);

class Journal {
public:
    // The journal the options choose (--journal, the user's, or none with
    // --no-journal); `cnc` names the CNC model in every line.
    Journal(const Options& options, std::string cnc);

    // Appends the item's line once: the absolute local path, and for a file
    // that arrived or went whole the size and CRC-32 of the local file. A
    // journal that cannot be written is reported on standard error once;
    // the transfer goes on.
    void record(bool sending, TransferItem& item);

    // Before a receive replaces the item's local file, keeps its bytes in
    // the version store beside the journal (none with --no-journal); its
    // pruning stops at `stop`. When they cannot be kept, the file stays as
    // it is and the received one goes beside it: `local` becomes that name
    // and `besideOf` the file, and standard error says why and where each
    // file is.
    void keepReplaced(TransferItem& item, const platform::Event& stop);

    bool enabled() const { return m_journal.has_value(); }

private:
    std::optional<cncsys::TransferJournal> m_journal;
    std::string m_cnc;
    std::string m_link;
    bool m_reported = false;
    cncsys::VersionLimits m_versionLimits; // the settings', read once
};

} // namespace cli
