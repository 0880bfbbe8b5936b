#include "compare_commands.h"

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

#include "platform/utf8_path.h"

#include <cstdio>
#include <filesystem>
#include <random>

namespace fs = std::filesystem;

namespace cli {
namespace {

constexpr int kDifferent = 1;
constexpr int kError = 2;

// Prints the difference of two texts; 0 when identical, 1 when not.
int printDifference(const Options& o, const std::string& a, const std::string& b,
                    const std::string& nameA, const std::string& nameB)
{
    const bool same = a == b;
    const auto la = compare::splitLines(a), lb = compare::splitLines(b);
    const compare::Difference d = same ? compare::Difference{} : compare::diffLines(la, lb);
    if (o.json) {
        std::size_t removed = 0, added = 0;
        for (const compare::Hunk& h : d.hunks) {
            removed += h.aCount;
            added += h.bCount;
        }
        JsonObject j;
        j.text("a", nameA).text("b", nameB).boolean("identical", same);
        char crc[16];
        std::snprintf(crc, sizeof crc, "%08x", cncsys::crc32(a.data(), a.size()));
        j.text("aCrc32", crc).number("aBytes", static_cast<std::int64_t>(a.size()));
        std::snprintf(crc, sizeof crc, "%08x", cncsys::crc32(b.data(), b.size()));
        j.text("bCrc32", crc).number("bBytes", static_cast<std::int64_t>(b.size()));
        j.number("hunks", static_cast<std::int64_t>(d.hunks.size()))
            .number("linesRemoved", static_cast<std::int64_t>(removed))
            .number("linesAdded", static_cast<std::int64_t>(added))
            .boolean("cut", d.cut);
        std::printf("%s\n", j.str().c_str());
    } else if (!same) {
        const std::string text = compare::unifiedDiff(la, lb, d, nameA, nameB);
        // Equal lines with other line ends differ only in bytes.
        if (text.empty())
            std::printf("%s and %s differ only in their line ends\n", shownText(nameA).c_str(),
                        shownText(nameB).c_str());
        std::fwrite(text.data(), 1, text.size(), stdout);
        if (d.cut)
            std::fprintf(stderr, "lanvoy-cli: the files differ too much for the shortest "
                                 "difference: from line %zu of %s on it is shown as replaced "
                                 "whole\n",
                         d.cutAt + 1, shownText(nameA).c_str());
    }
    return same ? 0 : kDifferent;
}

std::optional<std::string> readOrSay(const std::string& path)
{
    std::string why;
    auto bytes = readWholeFile(path, why);
    if (!bytes)
        std::fprintf(stderr, "lanvoy-cli: %s: %s\n", shownPath(path).c_str(), why.c_str());
    return bytes;
}

cncsys::VersionStore storeOf(const Options& o)
{
    return cncsys::VersionStore::besideJournal(
        o.journal.empty() ? cncsys::defaultJournalPath() : o.journal, versionSettings().limits);
}

int versions(const Options& o)
{
    const cncsys::VersionStore store = storeOf(o);
    const auto kept = store.versions(o.args[0]);
    if (o.showVersion > 0) {
        for (const cncsys::Version& v : kept) {
            if (v.number != o.showVersion)
                continue;
            const auto bytes = store.contents(v);
            if (!bytes) {
                std::fprintf(stderr, "lanvoy-cli: the contents of version %d of %s are gone\n",
                             v.number, shownPath(o.args[0]).c_str());
                return kError;
            }
            std::fwrite(bytes->data(), 1, bytes->size(), stdout);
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
        const std::string origin = v.cnc.empty() ? v.origin : v.origin + " (" + v.cnc + ")";
        std::printf("%4d  %s  %-24s %10llu bytes  %08x\n", v.number, v.time.c_str(),
                    shownText(origin).c_str(), static_cast<unsigned long long>(v.size), v.crc32);
    }
    return 0;
}

} // namespace

int runLocalCompare(const Options& o)
{
    if (o.command == "versions")
        return versions(o);
    const auto a = readOrSay(o.args[0]);
    const auto b = a ? readOrSay(o.args[1]) : std::nullopt;
    if (!a || !b)
        return kError;
    return printDifference(o, *a, *b, o.args[0], o.args[1]);
}

int runCncDiff(const Options& o, Connection* c, const platform::Event& stop)
{
    const std::string local = o.args[0];
    const auto mine = readOrSay(local);
    if (!mine)
        return kError;
    // The CNC's copy comes into a folder of its own, removed afterwards.
    std::random_device seed;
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
    it.cnc = o.args.size() > 1 ? o.args[1]
                               : platform::utf8Of(platform::pathFromUtf8(local).filename());
    it.local = platform::utf8Of(folder / "copy");
    it.area = o.area;
    std::vector<TransferItem> items{it};
    Options quiet = o;
    quiet.noJournal = true; // a look, not a transfer of the shop's files
    quiet.json = false;
    Journal journal(quiet, o.cncModel);
    TransferTotals totals;
    int failed = 0;
    if (c)
        totals = tffcTransfer(quiet, *c, stop, false, items, journal);
    else
        failed = modemTransfer(quiet, stop, false, items, journal, totals);
    int status = kError;
    if (failed == 0 && items[0].outcome == Outcome::Done) {
        if (const auto theirs = readOrSay(items[0].local))
            status = printDifference(o, *theirs, *mine, "CNC:" + items[0].cnc, local);
    } else if (stop.isSet()) {
        std::fprintf(stderr, "lanvoy-cli: cancelled\n");
        status = kExitCancelled;
    } else {
        std::fprintf(stderr, "lanvoy-cli: the CNC's copy of %s could not be had: %s\n",
                     shownText(it.cnc).c_str(),
                     items[0].why.empty() ? "the link failed" : items[0].why.c_str());
    }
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
    for (const TransferItem& it : items) {
        std::uint32_t size = 0;
        if (it.decided() || stop.isSet() ||
            TFFC_GetRemoteFileSizeEx(c.instance(), it.cnc.c_str(), &size) != 0 ||
            size > settings.cncCopyLargest)
            continue; // not on the CNC, or larger than the settings keep
        // Read into memory: a look at the CNC, not a transfer of a file.
        std::string onCnc;
        if (!lanvoy::readCncFile(c.instance(), it.cnc, settings.cncCopyLargest, onCnc))
            continue;
        std::string why;
        if (const auto sent = readWholeFile(it.local, why); sent && *sent == onCnc)
            continue; // the CNC holds what is sent
        std::string error;
        if (!store.keepBytes(it.local, onCnc, "cnc", cnc, error)) {
            std::fprintf(stderr, "lanvoy-cli: %s; the send goes on\n", error.c_str());
            break;
        }
    }
}

} // namespace cli
