/*
 * Turns each transfer item into a line of the transfer journal. Before a receive overwrites a
 * local file, it also keeps the old bytes in the version store beside that journal. A Journal
 * built from the options holds the journal (or none with --no-journal), the CNC model, the link
 * text and the version limits. keepReplaced finds the store from the journal's path, and record
 * writes the item's line. The item's journalled flag limits record to at most one line per item,
 * and a failed append is reported once per Journal.
 */
#include "journal.h"

#include "compare_commands.h"
#include "version_store.h"
#include "shown_text.h"
#include "platform/error_text.h"
#include "platform/file_info.h"
#include "platform/utf8_path.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

namespace cli {

std::string linkText(const Options& o)
{
    char address[32];
    std::snprintf(address, sizeof address, "%u.%u.%u.%u:%u", o.address[0], o.address[1],
                  o.address[2], o.address[3], o.port);
    switch (o.link) {
    case LinkKind::Udp: return std::string("udp ") + address;
    case LinkKind::Tcp: return std::string("tcp ") + address;
    case LinkKind::Serial: return "serial " + o.serial + " " + std::to_string(o.baud);
    // An FTP link names the host and port when a host name was given; otherwise it uses the
    // numeric address, whose text already ends in the port.
    case LinkKind::Ftp: return "ftp " + o.ftpUser + "@" + (o.host.empty() ? address : o.host + ":" + std::to_string(o.port));
    case LinkKind::None: break;
    }
    return {};
}

std::string journalResult(const TransferItem& item)
{
    switch (item.outcome) {
    case Outcome::Done: return "ok";
    case Outcome::Skipped: return "skipped";
    case Outcome::Cancelled: return "cancelled";
    // A failure with no reason text is journalled as "failed: error".
    case Outcome::Failed: return "failed: " + (item.why.empty() ? std::string("error") : item.why);
    case Outcome::NotTried: break;
    }
    // NotTried, and any value the switch does not name, both read as a file the transfer never got
    // to.
    return "failed: not reached";
}

Journal::Journal(const Options& o, std::string cnc) : m_cnc(std::move(cnc)), m_link(linkText(o))
{
    // With --no-journal the optional stays empty, so enabled() is false and keepReplaced and
    // record write nothing; the version limits are then not read either.
    if (o.noJournal)
        return;
    if (o.journal.empty())
        m_journal.emplace();
    else
        m_journal.emplace(o.journal);
    m_versionLimits = versionSettings().limits;
}

namespace {

// A free name beside `path` for a received file that may not replace it.
std::string besideName(const std::string& path)
{
    for (int n = 1;; ++n) {
        // Names run PATH.received, PATH.received-2, PATH.received-3 and so on. The first name that
        // no file has is taken, and the thousandth is returned whether or not something has it.
        const std::string name = path + ".received" + (n == 1 ? "" : "-" + std::to_string(n));
        if (!platform::fileInfo(name) || n == 1000)
            return name;
    }
}

} // namespace

void Journal::keepReplaced(TransferItem& item, const platform::Event& stop)
{
    if (!m_journal)
        return;
    std::string error;
    cncsys::VersionStore store =
        cncsys::VersionStore::besideJournal(m_journal->path(), m_versionLimits);
    store.setStop(&stop);
    // A keep that fails without error text leaves the item unchanged, so the receive replaces the
    // file as planned. Only a failure that gives a reason diverts the received file.
    if (store.keepFile(item.local, "received", m_cnc, error) || error.empty())
        return;
    // The replaced bytes are never lost: the new ones wait beside them.
    item.besideOf = item.local;
    item.local = besideName(item.local);
    item.note = "received beside " + shownPath(item.besideOf) +
                ", whose bytes the version store could not keep";
    std::fprintf(stderr, "lanvoy-cli: %s; %s stays as it was and the received file goes to %s\n",
                 shownMessage(error).c_str(), shownPath(item.besideOf).c_str(),
                 shownPath(item.local).c_str());
}

void Journal::record(bool sending, TransferItem& item)
{
    if (item.journalled)
        return;
    // The flag is set before the journal check, so an item counts as recorded even when no journal
    // is kept, and a second call does nothing.
    item.journalled = true;
    if (!m_journal)
        return;
    cncsys::JournalEntry entry;
    entry.program = "lanvoy-cli";
    entry.cnc = m_cnc;
    entry.link = m_link;
    entry.send = sending;
    if (!item.local.empty()) {
        std::error_code ec;
        const fs::path full = fs::absolute(platform::pathFromUtf8(item.local), ec);
        // If the absolute path cannot be formed, the path as given is written instead.
        entry.localPath = ec ? item.local : platform::utf8Of(full.lexically_normal());
    }
    entry.cncName = item.cnc;
    entry.bytes = item.bytes;
    if (item.outcome == Outcome::Done) {
        // For a finished file, the size and CRC-32 come from the local file itself. If it cannot
        // be digested, the item's byte count stays and no CRC is set.
        if (const auto digest = cncsys::digestFile(item.local)) {
            entry.bytes = digest->bytes;
            entry.crc32 = digest->crc32;
        }
    }
    entry.result = journalResult(item);
    // errno is cleared so that its value after a failed append belongs to that failure; zero means
    // append set none, which is shown as "write failed".
    errno = 0;
    if (m_journal->append(entry) || m_reported)
        return;
    const int error = errno;
    m_reported = true;
    std::fprintf(stderr, "lanvoy-cli: cannot write the transfer journal %s: %s\n",
                 m_journal->path().c_str(), error ? platform::errorText(error).c_str() : "write failed");
}

} // namespace cli
