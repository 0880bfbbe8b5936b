#include "tffc_transfer.h"

#include "local_files.h"
#include "reporter.h"
#include "result_text.h"
#include "shown_text.h"
#include "verify.h"

#include "platform/utf8_path.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>

namespace fs = std::filesystem;

namespace cli {
namespace {

// Results after which no further file can get through.
bool linkGone(int code)
{
    switch (code & 0xFFFF) {
    case 0x8100: // no answer
    case 0x8101:
    case 0x8102:
    case 0x8103:
    case 0x8107: // cancelled
    case 0x8108: // no connection
    case 0x801E: // the CNC takes no more connections
        return true;
    default:
        return false;
    }
}

void failWith(TransferItem& it, int code)
{
    if ((code & 0xFFFF) == 0x8107) {
        it.outcome = Outcome::Cancelled;
        it.code = code & 0xFFFF;
    } else {
        it.fail(resultText(code), code & 0xFFFF);
    }
}

// A received file whose length was not the size the CNC stated for it.
std::string sizeLie(std::uint32_t stated, std::uint64_t arrived)
{
    if (arrived > stated)
        return "the CNC sent more than the " + std::to_string(stated) +
               " bytes it stated for the file; it was stopped after " + std::to_string(arrived);
    return "the file ended after " + std::to_string(arrived) + " of the " +
           std::to_string(stated) + " bytes the CNC stated for it";
}

// What became of the part of a file that reached the CNC before the
// sending failed or was cancelled.
std::string partialNote(const std::string& cncName, bool removed)
{
    const std::string name = shownText(cncName);
    if (removed)
        return "the part of it that reached the CNC was deleted: the CNC has no " + name +
               " now, an earlier copy was replaced when the sending began";
    return "the CNC may hold a partial " + name + ": deleting it failed; delete it there (rm " +
           name + ") before any machine runs it";
}

} // namespace

TransferTotals tffcTransfer(const Options& o, Connection& c, const platform::Event& stop,
                            bool sending, std::vector<TransferItem>& items, Journal& journal)
{
    const auto start = std::chrono::steady_clock::now();
    Reporter reporter(o, stop);
    reporter.attach(c.instance());
    bool gone = false;
    checkLocalSides(items, sending, 0x8104);

    // What goes into the library's list: readable local files to send; CNC
    // files that the CNC measures and whose local copy may be written.
    std::vector<TffcFileEntry> entries;
    for (std::size_t i = 0; i < items.size() && !gone && !stop.isSet(); ++i) {
        TransferItem& it = items[i];
        TffcFileEntry e{};
        const bool tooLong = it.local.size() >= sizeof e.source || it.cnc.size() >= sizeof e.source;
        if (!it.decided() && tooLong)
            it.fail("the name is too long", sending ? 0x8104 : 0x8004);
        if (!it.decided() && sending) {
            std::uint32_t size = 0;
            if (TFFC_GetLocalFileSize(it.local.c_str(), &size))
                it.bytes = size;
            else
                it.fail(unreadableFile(it.local).value_or(resultText(0x8104)), 0x8104);
        } else if (!it.decided()) {
            std::error_code ec;
            if (fs::exists(platform::pathFromUtf8(it.local), ec) &&
                !reporter.confirmOverwrite(it.local)) {
                it.skip("the local file exists");
            } else {
                std::uint32_t size = 0;
                const int code = TFFC_GetRemoteFileSizeEx(c.instance(), it.cnc.c_str(), &size);
                if (code != 0)
                    failWith(it, code);
                gone = code != 0 && linkGone(code);
                it.bytes = size;
            }
            // Its file is about to be replaced: its bytes are kept first.
            if (!it.decided())
                journal.keepReplaced(it, stop);
            if (!it.decided() && it.local.size() >= sizeof e.destination)
                it.fail("the name is too long", 0x8104);
        }
        if (it.decided()) {
            journal.record(sending, it);
            continue;
        }
        std::strcpy(e.source, (sending ? it.local : it.cnc).c_str());
        std::strcpy(e.destination, (sending ? it.cnc : it.local).c_str());
        e.size = static_cast<std::uint32_t>(it.bytes);
        e.userValue = static_cast<std::uint32_t>(i);
        entries.push_back(e);
    }

    // A file that ended well is journalled once the library goes on to the
    // next one or returns without blaming it (a failed close is its own).
    // With --verify it is looked at first, once the list call is back.
    std::optional<std::uint32_t> begun;
    std::optional<std::uint32_t> pending;
    std::vector<std::uint32_t> unverified;
    auto settlePending = [&] {
        if (pending && o.verify)
            unverified.push_back(*pending);
        else if (pending)
            journal.record(sending, items[*pending]);
        pending.reset();
    };
    auto verifyAndRecord = [&] {
        for (const std::uint32_t index : unverified) {
            TransferItem& it = items[index];
            const auto why =
                stop.isSet() ? std::nullopt
                : sending    ? verifySent(c.instance(), it.local, it.cnc, o.blockSize, o.retries,
                                          stop)
                             : verifyReceived(c.instance(), it.cnc, it.local);
            if (stop.isSet())
                it.note = "not verified: cancelled";
            else if (why)
                it.fail("verification failed: " + *why);
            journal.record(sending, it);
        }
        unverified.clear();
    };
    // What became of a file that the CNC holds only in part, by index.
    std::map<std::uint32_t, bool> partialRemoved;
    reporter.onPartial = [&](std::uint32_t index, bool removed) {
        partialRemoved[index] = removed;
    };
    reporter.onBegin = [&](std::uint32_t index) {
        settlePending();
        begun = index;
    };
    reporter.onEnd = [&](std::uint32_t index, bool ok) {
        if (!ok)
            return; // the list's result tells why
        items[index].outcome = Outcome::Done;
        pending = index;
    };

    // A list call stops at its first failure, whose result it returns; the
    // files after it go in a list of their own.
    std::size_t next = 0;
    while (next < entries.size() && !gone && !stop.isSet()) {
        begun.reset();
        const int count = static_cast<int>(entries.size() - next);
        const int code = sending ? TFFC_SendFilesEx(c.instance(), &entries[next], count, 0)
                                 : TFFC_ReceiveFilesEx(c.instance(), &entries[next], count, 0);
        // The file that failed: the one running; before any began, the first
        // one not kept at the overwrite question.
        std::size_t failedAt = entries.size();
        if (code != 0) {
            failedAt = next;
            for (std::size_t k = next; k < entries.size(); ++k) {
                const bool kept = reporter.kept().count(entries[k].destination) != 0;
                if (begun ? entries[k].userValue == *begun : !kept) {
                    failedAt = k;
                    break;
                }
            }
        }
        for (std::size_t k = next; k < std::min(failedAt + 1, entries.size()); ++k) {
            TransferItem& it = items[entries[k].userValue];
            if (k == failedAt) {
                failWith(it, code);
                it.bytes = begun ? reporter.fileBytes() : 0;
                if (!sending && (code & 0xFFFF) == TFFC_E_END_OF_FILE)
                    it.why = sizeLie(entries[k].size, it.bytes);
                if (const auto p = partialRemoved.find(entries[k].userValue);
                    p != partialRemoved.end())
                    it.note = partialNote(it.cnc, p->second);
                if (pending == entries[k].userValue)
                    pending.reset();
            } else if (it.outcome == Outcome::Done) {
                continue;
            } else if (reporter.kept().count(entries[k].destination)) {
                it.skip("the CNC has this file");
            } else if (stop.isSet()) {
                it.outcome = Outcome::Cancelled;
            } else {
                it.skip({});
            }
            if (k != failedAt)
                it.bytes = 0; // nothing of it moved
            journal.record(sending, it);
        }
        settlePending();
        verifyAndRecord();
        gone = code != 0 && linkGone(code);
        next = code == 0 ? entries.size() : failedAt + 1;
    }
    reporter.finish();
    TFFC_SetMsgProcEx(c.instance(), nullptr, nullptr, nullptr); // the reporter goes

    for (TransferItem& it : items) {
        if (!it.decided()) {
            it.bytes = 0; // never begun: nothing of it moved
            if (stop.isSet())
                it.outcome = Outcome::Cancelled;
        }
        journal.record(sending, it);
    }
    TransferTotals totals;
    totals.repeats = reporter.repeats();
    totals.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return totals;
}

} // namespace cli
