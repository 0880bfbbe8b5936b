#pragma once

// Kept versions of files: before a receive, a save or a restore replaces a
// program, and before a send overwrites the CNC's copy, the bytes that are
// about to go are kept, so that what ran on a machine can always be told
// and any two versions compared.
//
// The store lives in "versions" beside the transfer journal. Contents are
// kept once by their hash in "objects/<fnv64>-<crc32>-<size>", however many
// versions share them. Each kept file has an index
// "index/<fnv64 of its path>.tsv": a first line "#path<TAB><the file's
// absolute path>", then a line a version, tab-separated and escaped as the
// journal's:
//   number   1, 2, ... in the order kept
//   time     local time, "YYYY-MM-DD HH:MM:SS"
//   origin   "received" (the file before a receive replaced it), "saved"
//            (before a save), "cnc" (the CNC's copy before a send
//            overwrote it), "restored" (before a restore)
//   cnc      the CNC model of a transfer, else empty
//   crc32    8 hex digits
//   size     bytes
//   object   the name of its contents under objects/
// The oldest versions go first when a file has more than its limit, or the
// store holds more bytes than its limit; contents no version names go with
// them.
//
// Any number of programs may use one store at once: an index changes under
// its lock ("index/<fnv64>.lock") while the store's lock ("lock") is held
// shared; pruning holds the store's lock alone. Files are written under
// names of their own and renamed into place. Nothing read from the store is
// trusted: an object's name must have the store's form and match its row,
// and its size and CRC-32 are checked on every read.

#include "platform/event.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cncsys {

struct Version {
    int number = 0;
    std::string time;
    std::string origin;
    std::string cnc;
    std::uint32_t crc32 = 0;
    std::uint64_t size = 0;
    std::string object;
};

struct VersionLimits {
    int perFile = 50;
    std::uint64_t totalBytes = 512ull << 20;
};

class VersionStore {
public:
    // The store beside the transfer journal at `journalPath`.
    static VersionStore besideJournal(const std::string& journalPath, VersionLimits limits = {});
    explicit VersionStore(std::string root, VersionLimits limits = {});

    const std::string& root() const { return m_root; }

    // Keeps the present bytes of the file at `path` before they are
    // replaced; nothing (and no error) when there is no such file. On
    // failure nothing is kept and `error` says why.
    std::optional<Version> keepFile(const std::string& path, const std::string& origin,
                                    const std::string& cnc, std::string& error);
    // Keeps `bytes` as a version of the file at `path` (a CNC's copy).
    std::optional<Version> keepBytes(const std::string& path, std::string_view bytes,
                                     const std::string& origin, const std::string& cnc,
                                     std::string& error);
    // The versions of the file at `path`, oldest first.
    std::vector<Version> versions(const std::string& path) const;
    // A version's bytes; nothing when its contents are gone or damaged.
    std::optional<std::string> contents(const Version& version) const;
    // The same, with `why` saying which ("the contents of version 3 are
    // damaged: ...").
    std::optional<std::string> contents(const Version& version, std::string& why) const;
    // Where a version's contents lie.
    std::string objectPath(const Version& version) const;
    // Writes the version's bytes over the file, keeping the file's present
    // bytes as a version first. False with `error` set on failure.
    bool restore(const std::string& path, const Version& version, std::string& error);

    // Pruning stops when `stop` is set (Ctrl+C): the store stays whole, only
    // larger than its limit until the next keep. Null: never stops.
    void setStop(const platform::Event* stop) { m_stop = stop; }

private:
    std::string indexOf(const std::string& path) const;
    bool stopped() const { return m_stop && m_stop->isSet(); }

    std::string m_root;
    VersionLimits m_limits;
    const platform::Event* m_stop = nullptr;
};

// Whether a `why` of contents() tells of damage, not of contents gone.
bool isDamage(const std::string& why);

// Whether `name` has the form of the store's object names, for the size and
// CRC-32 of its row: "<16 hex>-<crc32>-<size>", or that and "-<n>".
bool isObjectName(const std::string& name, std::uint32_t crc32, std::uint64_t size);

// The absolute, normal form of a path, as the store keys files.
std::string keyPath(const std::string& path);

} // namespace cncsys
