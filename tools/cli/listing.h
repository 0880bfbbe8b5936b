#pragma once

// ls over TFFC: the listing of a CNC folder, read reply by reply and
// checked entry by entry, so that a CNC whose listing never ends or whose
// entries lie about their lengths cannot pass for an honest one.

#include "connection.h"
#include "options.h"

#include "platform/event.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace cli {

struct ListedEntry {
    std::string name; // the bytes the CNC sent, up to the first zero byte
    std::uint32_t attributes = 0;
    std::uint32_t size = 0;
    bool isFile() const { return (attributes & 0x170000u) == 0x100000u; }
};

// The entries of one directory reply: `count` entries said to lie in the
// `n` bytes, each starting with its length (24 bytes of head, then the
// name). False when the lengths do not add up: an entry shorter than its
// head or running past the bytes, fewer entries than `count`, or bytes
// left over after them; `out` then holds the entries before the lie.
bool parseDirEntries(const std::uint8_t* bytes, std::size_t n, unsigned count,
                     std::vector<ListedEntry>& out);

enum class ListingEnd {
    Complete,   // the CNC said the listing ended
    NotOpened,  // the folder did not open (code)
    Limit,      // maxEntries came and the CNC had more
    LengthsLie, // a reply whose entry lengths do not add up
    Broken,     // a read failed (code)
    Cancelled,  // the stop came
};

struct ListingResult {
    ListingEnd end = ListingEnd::Complete;
    int code = 0;        // NotOpened, Broken: the TFFC result
    std::size_t entries = 0;
};

// Lists `dir` on the CNC: `each` is called for every entry as it arrives,
// at most `maxEntries` times. Reads `blockSize` bytes at a time; a read that
// times out is tried once more.
ListingResult readListing(CommSockInstance* instance, const std::string& dir,
                          std::size_t maxEntries, int blockSize, const platform::Event& stop,
                          const std::function<void(const ListedEntry&)>& each);

// The ls command over TFFC; the exit status.
int listFolder(const Options& options, Connection& connection, const platform::Event& stop);

} // namespace cli
