/*
 * Records how each file of a transfer ended and turns the list into what the user sees. fail and
 * skip set the outcome, message and result code together. refuseUnfetchableName can settle an item
 * before anything moves, and later steps treat any item whose outcome is set as decided.
 * printTransfer first writes every failed, cancelled or unreached item to standard error. It then
 * writes either a JSON array of all items or a line per done or skipped item plus a summary.
 * transferStatus turns the same outcomes into the exit code.
 */
#include "transfer_items.h"

#include "commands.h"
#include "json.h"
#include "reporter.h"
#include "shown_text.h"

#include "paths.h"

#include <algorithm>
#include <cstdio>

namespace cli {

// Overwrites any earlier outcome, text and code, so the last call on an item wins.
void TransferItem::fail(std::string text, int resultCode)
{
    outcome = Outcome::Failed;
    why = std::move(text);
    code = resultCode;
}

// Like fail, but a Skipped item counts as a result in printTransfer and does not fail
// transferStatus.
void TransferItem::skip(std::string text, int resultCode)
{
    outcome = Outcome::Skipped;
    why = std::move(text);
    code = resultCode;
}

// NotTried breaks out to the return after the switch, which also covers any value outside the
// enum.
const char* outcomeName(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Done: return "done";
    case Outcome::Skipped: return "skipped";
    case Outcome::Cancelled: return "cancelled";
    case Outcome::Failed: return "failed";
    case Outcome::NotTried: break;
    }
    return "not tried";
}

void refuseUnfetchableName(TransferItem& item)
{
    // Leaves alone an item already decided and any name that localNameFor accepts; only the rest
    // are failed.
    if (item.decided() || cncsys::localNameFor(item.cnc))
        return;
    // The last part follows the last '/', '\\' or ':'. For example, "PRG:O1234" gives "O1234", and
    // a name with none of these is taken whole.
    const auto cut = item.cnc.find_last_of("/\\:"); // the part a local name is made of
    const std::string_view last =
        std::string_view(item.cnc).substr(cut == std::string::npos ? 0 : cut + 1);
    // This test only picks the wording; both branches fail the item with code 0.
    const bool control = std::any_of(last.begin(), last.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
    });
    item.fail("the CNC name \"" + shownText(item.cnc) + "\" " +
              (control ? "holds a control character" : "is no file name") +
              ": get could not fetch it back");
}

namespace {

std::string verb(Outcome outcome, bool sending)
{
    // Only Done and NotTried get words that depend on the direction; Skipped, Cancelled and Failed
    // use outcomeName.
    switch (outcome) {
    case Outcome::Done: return sending ? "sent" : "received";
    case Outcome::NotTried: return sending ? "not sent" : "not received";
    default: return outcomeName(outcome);
    }
}

// Done and kept files are results; the others are errors.
bool isResult(const TransferItem& it)
{
    return it.outcome == Outcome::Done || it.outcome == Outcome::Skipped;
}

std::string line(const TransferItem& it, bool sending)
{
    std::string text = verb(it.outcome, sending);
    // Pads the verb to at least 13 columns, always with at least one space. "sent" (4) grows to 13
    // and "not received" (12) to 13, so the names line up.
    text.resize(std::max<std::size_t>(text.size() + 1, 13), ' ');
    // area is 0 or more only for serial-modem items, so TFFC lines show no area.
    const std::string cnc = it.area >= 0
                                ? shownText(it.cnc) + " in area " + std::to_string(it.area)
                                : shownText(it.cnc);
    const std::string local = shownPath(it.local);
    const std::string& from = sending ? local : cnc;
    const std::string& to = sending ? cnc : local;
    // An empty destination (no usable local name) shows only the source, without an arrow.
    text += to.empty() ? from : from + " -> " + to;
    if (!it.why.empty())
        text += ": " + it.why;
    else if (it.outcome == Outcome::NotTried)
        text += ": the transfer stopped before it";
    if (!it.note.empty())
        text += " (" + it.note + ")";
    return text;
}

} // namespace

void printTransfer(const Options& o, const std::vector<TransferItem>& items, bool sending,
                   const TransferTotals& totals)
{
    std::uint64_t bytes = 0;
    int done = 0;
    // A file that did not go is an error: its line goes to standard error
    // only; the files that went or were kept are the results.
    for (const TransferItem& it : items) {
        // Only Done items add to the byte total and the count in the summary.
        if (it.outcome == Outcome::Done) {
            bytes += it.bytes;
            ++done;
        } else if (it.outcome == Outcome::Failed) {
            std::fprintf(stderr, "lanvoy-cli: %s: %s",
                         (sending ? shownPath(it.local) : shownText(it.cnc)).c_str(), it.why.c_str());
            // The code is cut to 16 bits and shown as four hex digits, for example 0x801C.
            if (it.code != 0)
                std::fprintf(stderr, " (0x%04X)", static_cast<unsigned>(it.code) & 0xFFFFu);
            if (!it.note.empty())
                std::fprintf(stderr, "; %s", it.note.c_str());
            std::fputc('\n', stderr);
        } else if (!isResult(it)) {
            std::string why = verb(it.outcome, sending);
            if (!it.why.empty())
                why += ": " + it.why;
            else if (it.outcome == Outcome::NotTried)
                why += ": the transfer stopped before it";
            std::fprintf(stderr, "lanvoy-cli: %s: %s\n",
                         (sending ? shownPath(it.local) : shownText(it.cnc)).c_str(), why.c_str());
        }
    }
    // JSON replaces the result lines and the summary, but the error lines above are already
    // written.
    if (o.json) {
        std::string json = "[";
        for (std::size_t i = 0; i < items.size(); ++i) {
            const TransferItem& it = items[i];
            JsonObject one;
            one.text("local", it.local).text("cnc", it.cnc);
            if (it.area >= 0)
                one.number("area", it.area);
            one.text("result", outcomeName(it.outcome)).number("code", it.code);
            one.text("message", it.why.empty() ? outcomeName(it.outcome) : it.why);
            one.number("bytes", static_cast<std::int64_t>(it.bytes));
            if (!it.note.empty())
                one.text("note", it.note);
            // A comma goes before every element but the first.
            json += (i ? "," : "") + one.str();
        }
        std::printf("%s]\n", json.c_str());
        return;
    }
    for (const TransferItem& it : items) {
        if (isResult(it))
            std::printf("%s\n", line(it, sending).c_str());
    }
    // A zero duration gives a rate of 0 instead of a division by zero.
    const double s = totals.seconds;
    std::printf("%d of %zu files %s, %s in %.1f s (%s/s)%s\n", done, items.size(),
                sending ? "sent" : "received", humanBytes(static_cast<double>(bytes)).c_str(), s,
                humanBytes(s > 0 ? static_cast<double>(bytes) / s : 0).c_str(),
                totals.repeats ? (", " + std::to_string(totals.repeats) + " repeats").c_str() : "");
}

int transferStatus(const std::vector<TransferItem>& items, bool cancelled)
{
    // A cancel decides the status even when some items also failed.
    if (cancelled)
        return kExitCancelled;
    for (const TransferItem& it : items) {
        // Done and Skipped are the only outcomes that leave the status ok.
        if (it.outcome == Outcome::Failed || it.outcome == Outcome::NotTried ||
            it.outcome == Outcome::Cancelled)
            return kExitFailed;
    }
    return kExitOk;
}

} // namespace cli
