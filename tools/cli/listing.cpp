/*
 * Lists a folder on the CNC over TFFC. readListing reads directory replies until the CNC sends an
 * empty one, handing each parsed entry to a callback. It stops early at the stop event, a read
 * failure, the entry limit or a reply whose entry lengths do not add up. parseDirEntries splits
 * one reply into entries using their little-endian length fields. listFolder prints the entries as
 * text lines or collects them into a JSON array, then turns the ListingResult into a message, a
 * JSON object and the exit status.
 */
#include "listing.h"

#include "cnc_reasons.h"
#include "commands.h"
#include "json.h"
#include "result_text.h"
#include "shown_text.h"

#include "brevix/tffc.h"

#include <cstdio>
#include <cstring>

namespace cli {
namespace {

constexpr std::size_t kEntryHead = 24; // length, attributes, size, 12 bytes
constexpr int kOpenDirFlags = 256;

std::uint32_t u32At(const std::uint8_t* p)
{
    // Little-endian: the bytes 01 02 00 00 give 0x0201, which is 513.
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

int openDir(CommSockInstance* inst, const std::string& dir, unsigned short& handle)
{
    int code = TFFC_OpenDirEx(inst, dir.c_str(), kOpenDirFlags, &handle);
    // An unmounted file system is mounted once and the open is tried again. The mount's own result
    // is not looked at; the second open's code decides.
    if (code == TFFC_E_NOT_MOUNTED) {
        TFFC_MountEx(inst, "");
        code = TFFC_OpenDirEx(inst, dir.c_str(), kOpenDirFlags, &handle);
    }
    return code;
}

std::string codeText(int code)
{
    char hex[16];
    // Only the low 16 bits are shown: a code of -2 appears as (0xFFFE) after its text.
    std::snprintf(hex, sizeof hex, " (0x%04X)", static_cast<unsigned>(code) & 0xFFFFu);
    return resultText(code) + hex;
}

// Why a listing is not the CNC's whole folder, in words; empty for a whole one.
std::string whyNotWhole(const ListingResult& r, const std::string& dir, const Options& o)
{
    const std::string shown = shownText(dir);
    const std::string after =
        " after " + std::to_string(r.entries) + (r.entries == 1 ? " entry" : " entries");
    switch (r.end) {
    case ListingEnd::Complete: return {};
    case ListingEnd::NotOpened: return "listing " + shown + ": " + codeText(r.code);
    case ListingEnd::Limit:
        return "the listing of " + shown + " was cut at " + std::to_string(o.maxEntries) +
               " entries: the CNC has more (--max-entries sets the limit)";
    case ListingEnd::LengthsLie:
        return "the listing of " + shown + " was cut short" + after +
               ": the CNC sent entries whose lengths do not add up";
    case ListingEnd::Broken:
        return "the listing of " + shown + " was cut short" + after + ": " + codeText(r.code);
    case ListingEnd::Cancelled: return "cancelled";
    }
    return {};
}

} // namespace

bool parseDirEntries(const std::uint8_t* bytes, std::size_t n, unsigned count,
                     std::vector<ListedEntry>& out)
{
    std::size_t pos = 0;
    for (unsigned i = 0; i < count; ++i) {
        // pos never passes n, because each length is checked against n - pos, so this subtraction
        // cannot wrap.
        if (n - pos < kEntryHead)
            return false;
        const std::uint32_t length = u32At(bytes + pos);
        // Example: with n = 50, count = 2 and lengths 24 and 26, the first entry has an empty
        // name, the second a name of up to 2 bytes, and pos ends at 50.
        if (length < kEntryHead || length > n - pos)
            return false;
        ListedEntry e;
        e.attributes = u32At(bytes + pos + 4);
        e.size = u32At(bytes + pos + 8);
        const auto* name = reinterpret_cast<const char*>(bytes + pos + kEntryHead);
        // The name ends at its first zero byte or at the end of the entry, whichever comes first.
        e.name.assign(name, strnlen(name, length - kEntryHead));
        out.push_back(std::move(e));
        // Up to three trailing bytes are accepted: with n = 53 the example above still passes, and
        // with n = 54 it fails.
        pos += length;
    }
    // What follows the last entry: nothing, or the padding of a CNC that
    // rounds replies up to whole words.
    return n - pos < 4;
}

ListingResult readListing(CommSockInstance* inst, const std::string& dir, std::size_t maxEntries,
                          int blockSize, const platform::Event& stop,
                          const std::function<void(const ListedEntry&)>& each)
{
    ListingResult result;
    unsigned short handle = 0;
    result.code = openDir(inst, dir, handle);
    if (result.code != 0) {
        result.end = ListingEnd::NotOpened;
        return result;
    }
    std::uint8_t buffer[TFFC_MAX_DIR_READ];
    std::vector<ListedEntry> entries;
    for (;;) {
        if (stop.isSet()) {
            result.end = ListingEnd::Cancelled;
            break;
        }
        // bytes is both the size asked for and the size received, so it is set again before every
        // read, the retry included.
        unsigned short bytes = static_cast<unsigned short>(blockSize);
        unsigned short count = 0;
        int code = TFFC_ReadDirEx(inst, handle, buffer, &bytes, &count);
        // A timeout is retried once, and not at all when the stop has come; any other failure ends
        // the listing.
        if (code == TFFC_E_TIMEOUT && !stop.isSet()) {
            bytes = static_cast<unsigned short>(blockSize);
            code = TFFC_ReadDirEx(inst, handle, buffer, &bytes, &count);
        }
        if (code != 0) {
            // A read that fails after the stop counts as cancelled, not broken.
            result.end = stop.isSet() ? ListingEnd::Cancelled : ListingEnd::Broken;
            result.code = code;
            break;
        }
        // Only a reply with no entries and no bytes ends the listing. A reply with no entries but
        // some bytes fails parsing and reads as lengths that lie.
        if (count == 0 && bytes == 0)
            break; // the end
        entries.clear();
        // Entries parsed before a lie are still passed to each before the listing ends as
        // LengthsLie.
        const bool whole = count > 0 && parseDirEntries(buffer, bytes, count, entries);
        for (const ListedEntry& e : entries) {
            // The limit is checked before each entry, so each is called at most maxEntries times.
            // Limit is set only when one more entry has actually arrived, so a folder of exactly
            // maxEntries entries ends Complete.
            if (result.entries == maxEntries) {
                result.end = ListingEnd::Limit;
                break;
            }
            each(e);
            ++result.entries;
        }
        if (result.end == ListingEnd::Complete && !whole)
            result.end = ListingEnd::LengthsLie;
        if (result.end != ListingEnd::Complete)
            break;
    }
    // Every break leads here, so an opened folder is closed whatever ended the listing.
    TFFC_CloseDirEx(inst, handle);
    return result;
}

int listFolder(const Options& o, Connection& c, const platform::Event& stop)
{
    // Without an argument, the CNC's root folder is listed.
    const std::string dir = o.args.empty() ? "/" : o.args[0];
    std::string json;
    const ListingResult r =
        readListing(c.instance(), dir, o.maxEntries, o.blockSize, stop, [&](const ListedEntry& e) {
            if (o.json) {
                // The JSON array is built as entries arrive. It is printed alone only when the
                // listing is complete; otherwise its entries go into the failure object.
                json += (json.empty() ? "" : ",") + JsonObject()
                                                        .text("name", e.name)
                                                        .number("size", e.size)
                                                        .boolean("directory", !e.isFile())
                                                        .str();
            } else {
                // Sizes are right-aligned in ten columns, and anything isFile rejects is marked
                // with a trailing slash.
                std::printf("%10u  %s%s\n", e.size, shownText(e.name).c_str(),
                            e.isFile() ? "" : "/");
            }
        });
    // A folder that does not open: what the CNC has under that name says why.
    char hex[16];
    std::snprintf(hex, sizeof hex, " (0x%04X)", static_cast<unsigned>(r.code) & 0xFFFFu);
    const std::string why =
        r.end == ListingEnd::NotOpened
            ? "listing " + shownText(dir) + ": " + whyNotListed(c.instance(), dir, r.code) + hex
            : whyNotWhole(r, dir, o);
    if (o.json) {
        if (r.end == ListingEnd::Complete) {
            std::printf("[%s]\n", json.c_str());
        } else {
            JsonObject failure;
            failure.text("dir", dir)
                .text("result", r.end == ListingEnd::Cancelled ? "cancelled" : "failed")
                .number("code", r.code & 0xFFFF)
                .text("message", why);
            // A folder that never opened has no entries to report, so the field is left out.
            if (r.end != ListingEnd::NotOpened)
                failure.raw("entries", "[" + json + "]");
            std::printf("%s\n", failure.str().c_str());
        }
    }
    // Standard output is flushed before the reason goes to standard error, so the listing comes
    // first when both share a terminal.
    std::fflush(stdout);
    if (!why.empty())
        std::fprintf(stderr, "lanvoy-cli: %s\n", why.c_str());
    switch (r.end) {
    case ListingEnd::Complete: return kExitOk;
    case ListingEnd::Cancelled: return kExitCancelled;
    // Limit, LengthsLie, Broken and NotOpened all exit as failed.
    default: return kExitFailed;
    }
}

} // namespace cli
