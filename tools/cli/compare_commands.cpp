/*
 * Compares files and shows their kept versions. versions lists a file's versions from the store
 * beside the journal, or prints the bytes of one. runLocalCompare passes two local files to
 * diffFiles. runCncDiff first fetches the CNC's copy into a temporary folder, over TFFC or by
 * modem, and then diffs that copy against the local file. keepCncCopies runs before a send and
 * saves the CNC's bytes of each file into the version store when they differ from what is being
 * sent.
 */
#include "compare_commands.h"

#include "diff_output.h"

#include "commands.h"
#include "journal.h"
#include "json.h"
#include "local_files.h"
#include "modem_commands.h"
#include "shown_text.h"
#include "tffc_transfer.h"

#include "brevix/tffc.h"
#include "cnc_file_read.h"
#include "line_diff.h"
#include "paths.h"
#include "settings_location.h"
#include "transfer_journal.h"
#include "unified_diff.h"
#include "version_store.h"

#include "platform/file_info.h"
#include "platform/terminal.h"
#include "platform/utf8_path.h"

#include <cstdio>
#include <filesystem>
#include <random>

namespace fs = std::filesystem;

namespace cli {
namespace {

// The exit status for the errors here; it has the same value as kExitUsage.
constexpr int kError = 2;

cncsys::VersionStore storeOf(const Options& o)
{
    // The store lives beside the journal, the one named in the options or else the default one.
    return cncsys::VersionStore::besideJournal(
        o.journal.empty() ? cncsys::defaultJournalPath() : o.journal, versionSettings().limits);
}

int versions(const Options& o)
{
    const cncsys::VersionStore store = storeOf(o);
    const auto kept = store.versions(o.args[0]);
    // A showVersion above 0 prints that version's bytes; otherwise the versions are listed.
    if (o.showVersion > 0) {
        for (const cncsys::Version& v : kept) {
            if (v.number != o.showVersion)
                continue;
            std::string why;
            const auto bytes = store.contents(v, why);
            if (!bytes) {
                std::fprintf(stderr, "lanvoy-cli: %s of %s\n", why.c_str(),
                             shownPath(o.args[0]).c_str());
                return kError;
            }
            // Raw into a file or a pipe (to restore it); escaped for the eyes.
            if (platform::isTerminal(1)) {
                const std::string shown = shownProgram(*bytes);
                std::fwrite(shown.data(), 1, shown.size(), stdout);
            } else {
                std::fwrite(bytes->data(), 1, bytes->size(), stdout);
            }
            return 0;
        }
        std::fprintf(stderr, "lanvoy-cli: %s has no version %d (see: lanvoy-cli versions %s)\n",
                     shownPath(o.args[0]).c_str(), o.showVersion, shownPath(o.args[0]).c_str());
        return kError;
    }
    if (o.json) {
        std::string list = "[";
        for (const cncsys::Version& v : kept) {
            char crc[16];
            std::snprintf(crc, sizeof crc, "%08x", v.crc32);
            // A size above 1 means something follows the "[", so a comma is needed.
            list += (list.size() > 1 ? "," : "") + JsonObject()
                                                       .number("number", v.number)
                                                       .text("time", v.time)
                                                       .text("origin", v.origin)
                                                       .text("cnc", v.cnc)
                                                       .number("bytes", static_cast<std::int64_t>(v.size))
                                                       .text("crc32", crc)
                                                       .str();
        }
        std::printf("%s\n", JsonObject().text("file", cncsys::keyPath(o.args[0])).raw("versions", list + "]").str().c_str());
        return 0;
    }
    if (kept.empty()) {
        std::printf("no versions of %s are kept\n", shownPath(cncsys::keyPath(o.args[0])).c_str());
        return 0;
    }
    for (const cncsys::Version& v : kept) {
        // The CNC is added in brackets when there is one: origin "cnc" and cnc "M1" give "cnc
        // (M1)".
        const std::string origin = v.cnc.empty() ? v.origin : v.origin + " (" + v.cnc + ")";
        std::printf("%4d  %s  %-24s %10llu bytes  %08x\n", v.number, shownText(v.time).c_str(),
                    shownText(origin).c_str(), static_cast<unsigned long long>(v.size), v.crc32);
    }
    return 0;
}

} // namespace

int runLocalCompare(const Options& o, const platform::Event& stop)
{
    if (o.command == "versions")
        return versions(o);
    // The two files are also used as the labels the diff shows.
    return diffFiles(o, o.args[0], o.args[1], o.args[0], o.args[1], stop);
}

int runCncDiff(const Options& o, Connection* c, const platform::Event& stop)
{
    const std::string local = o.args[0];
    // Checked before anything is fetched, so a bad local name opens no link.
    if (const auto info = platform::fileInfo(local); !info || !info->regular) {
        std::fprintf(stderr, "lanvoy-cli: %s: %s\n", shownPath(local).c_str(),
                     info ? "not a file" : "no such file");
        return kError;
    }
    // The CNC's copy comes into a folder of its own, removed afterwards.
    std::random_device seed;
    // Two random numbers in the name keep diffs running at once from sharing a folder;
    // create_directory fails if the folder already exists.
    const fs::path folder =
        fs::temp_directory_path() /
        platform::pathFromUtf8("lanvoy-diff-" + std::to_string(seed()) + std::to_string(seed()));
    std::error_code ec;
    if (!fs::create_directory(folder, ec)) {
        std::fprintf(stderr, "lanvoy-cli: cannot make a folder for the CNC's copy in %s: %s\n",
                     platform::utf8Of(fs::temp_directory_path()).c_str(), ec.message().c_str());
        return kError;
    }
    TransferItem it;
    // Without a second argument, the CNC file has the local file's name.
    it.cnc = o.args.size() > 1 ? o.args[1]
                               : platform::utf8Of(platform::pathFromUtf8(local).filename());
    it.local = platform::utf8Of(folder / "copy");
    it.area = o.area;
    std::vector<TransferItem> items{it};
    Options quiet = o;
    // A diff shows its own output, so the transfer's JSON is turned off as well.
    quiet.noJournal = true; // a look, not a transfer of the shop's files
    quiet.json = false;
    Journal journal(quiet, o.cncModel);
    TransferTotals totals;
    int failed = 0;
    // A null connection means the copy comes over the modem.
    if (c)
        totals = tffcTransfer(quiet, *c, stop, false, items, journal);
    else
        failed = modemTransfer(quiet, stop, false, items, journal, totals);
    int status = kError;
    // failed is set only by the modem path; a TFFC fetch is judged by the item's outcome.
    if (failed == 0 && items[0].outcome == Outcome::Done) {
        status = diffFiles(o, items[0].local, local, "CNC:" + items[0].cnc, local, stop);
    } else if (stop.isSet()) {
        std::fprintf(stderr, "lanvoy-cli: cancelled\n");
        status = kExitCancelled;
    } else {
        std::fprintf(stderr, "lanvoy-cli: the CNC's copy of %s could not be had: %s\n",
                     shownText(it.cnc).c_str(),
                     items[0].why.empty() ? "the link failed" : items[0].why.c_str());
    }
    // Removed on every path after the folder was made; an error here is ignored.
    fs::remove_all(folder, ec);
    return status;
}

cncsys::VersionSettings versionSettings()
{
    return cncsys::VersionSettings::read(
        cncsys::settingsLocation(cncsys::ProgramDirectory()).iniPath);
}

void keepCncCopies(const Options& o, Connection& c, const platform::Event& stop,
                   const std::vector<TransferItem>& items, const std::string& cnc)
{
    if (o.noJournal)
        return;
    const cncsys::VersionSettings settings = versionSettings();
    if (!settings.keepCncCopy)
        return;
    cncsys::VersionStore store = cncsys::VersionStore::besideJournal(
        o.journal.empty() ? cncsys::defaultJournalPath() : o.journal, settings.limits);
    store.setStop(&stop);
    for (const TransferItem& it : items) {
        std::uint32_t size = 0;
        // Items already settled are skipped, as are names the CNC cannot size.
        if (it.decided() || stop.isSet() ||
            TFFC_GetRemoteFileSizeEx(c.instance(), it.cnc.c_str(), &size) != 0 ||
            size > settings.cncCopyLargest)
            continue; // not on the CNC, or larger than the settings keep
        // Read into memory: a look at the CNC, not a transfer of a file.
        std::string onCnc;
        // The read is limited to the same size limit, and a failed read just skips the file.
        if (!lanvoy::readCncFile(c.instance(), it.cnc, settings.cncCopyLargest, onCnc))
            continue;
        std::string why;
        // An unreadable local file counts as different, so the CNC's copy is kept.
        if (const auto sent = readWholeFile(it.local, why); sent && *sent == onCnc)
            continue; // the CNC holds what is sent
        std::string error;
        if (!store.keepBytes(it.local, onCnc, "cnc", cnc, error)) {
            // The first failure to keep a copy stops the keeping, but the send itself goes on.
            std::fprintf(stderr, "lanvoy-cli: %s; the send goes on\n", error.c_str());
            break;
        }
    }
}

} // namespace cli
