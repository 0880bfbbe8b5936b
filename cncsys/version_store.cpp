/*
 * Keeps and reads back versions of files. keepFile reads a file and hands its bytes to keepBytes,
 * which, under the store's shared lock, writes the contents once as an object. Under the file's
 * own exclusive index lock it then appends a numbered row and rewrites the index, and last it
 * takes the store's lock exclusive to prune. contents checks an object's name, size and CRC-32
 * against its row before returning bytes, and restore keeps the file's present bytes before
 * writing a version over it.
 */
#include "version_store.h"

#include "transfer_journal.h"
#include "version_index.h"

#include "platform/error_text.h"
#include "platform/file_info.h"
#include "platform/file_lock.h"
#include "platform/utf8_path.h"

#include <ctime>
#include <filesystem>
#include <limits>

namespace fs = std::filesystem;

namespace cncsys {

using versions::hex;

// If the path cannot be made absolute it is returned as given; otherwise "." and ".." are folded,
// so "/data/./a/../p.nc" keys as "/data/p.nc".
std::string keyPath(const std::string& path)
{
    std::error_code ec;
    const fs::path full = fs::absolute(platform::pathFromUtf8(path), ec);
    return ec ? path : platform::utf8Of(full.lexically_normal());
}

// The store is the "versions" directory in the journal's directory: a journal at /logs/j.tsv gives
// /logs/versions.
VersionStore VersionStore::besideJournal(const std::string& journalPath, VersionLimits limits)
{
    return VersionStore(
        platform::utf8Of(platform::pathFromUtf8(journalPath).parent_path() / "versions"), limits);
}

VersionStore::VersionStore(std::string root, VersionLimits limits)
    : m_root(std::move(root)), m_limits(limits)
{
}

// The index name is the 16-hex-digit FNV-64 of the key path, so two spellings of one file share an
// index.
std::string VersionStore::indexOf(const std::string& path) const
{
    return platform::utf8Of(platform::pathFromUtf8(m_root) / "index" /
                            (hex(versions::fnv64(keyPath(path)), 16) + ".tsv"));
}

// No file, or a path that is not a regular file, returns nothing with `error` left untouched,
// which restore uses to tell "nothing to keep" from a failure.
std::optional<Version> VersionStore::keepFile(const std::string& path, const std::string& origin,
                                              const std::string& cnc, std::string& error)
{
    const auto info = platform::fileInfo(path);
    if (!info || !info->regular)
        return std::nullopt;
    std::string why;
    const auto bytes = versions::readAll(path, why);
    if (!bytes) {
        error = "cannot read " + path + " to keep it: " + why;
        return std::nullopt;
    }
    return keepBytes(path, *bytes, origin, cnc, error);
}

std::optional<Version> VersionStore::keepBytes(const std::string& path, std::string_view bytes,
                                               const std::string& origin, const std::string& cnc,
                                               std::string& error)
{
    const fs::path root = platform::pathFromUtf8(m_root);
    const auto failed = [&](const std::string& why) {
        error = "cannot keep the bytes of " + path + " in the version store " + m_root + ": " + why;
        return std::nullopt;
    };
    std::error_code ec;
    // Both directories must exist before the lock file in the root can be taken and before objects
    // or indexes are written.
    fs::create_directories(root / "objects", ec);
    if (!ec)
        fs::create_directories(root / "index", ec);
    if (ec)
        return failed(ec.message());
    int code = 0;
    // Shared: keeps go on side by side, pruning waits for them all.
    platform::FileLock store = platform::FileLock::acquire(platform::utf8Of(root / "lock"),
                                                           platform::FileLock::Mode::Shared, code);
    if (!store)
        return failed(platform::errorText(code));

    Version v;
    v.crc32 = crc32(bytes.data(), bytes.size());
    v.size = bytes.size();
    // Equal contents are kept once; an object of the same name holding
    // other bytes (a clash of both sums, or a damaged one) gets a name of
    // its own.
    const std::string base =
        hex(versions::fnv64(bytes), 16) + "-" + hex(v.crc32, 8) + "-" + std::to_string(v.size);
    // Names are tried as base, base-1, base-2 and so on; the loop stops at the first free name,
    // which it writes, or at an object already holding these exact bytes, and fails after
    // base-1000.
    for (int n = 0;; ++n) {
        v.object = n == 0 ? base : base + "-" + std::to_string(n);
        const std::string file = platform::utf8Of(root / "objects" / v.object);
        std::string why;
        const auto there = platform::fileInfo(file);
        if (!there) {
            if (!versions::writeWhole(file, bytes, why))
                return failed(why);
            break;
        }
        // Only a regular file of the same size is read and compared; anything else moves on to the
        // next name.
        if (there->regular && there->size == v.size) {
            if (const auto held = versions::readAll(file, why); held && *held == bytes)
                break;
        }
        if (n == 1000)
            return failed("too many different contents under one name");
    }

    // The lock sits beside the index: its ".tsv" (four characters) is replaced by ".lock".
    const std::string indexFile = indexOf(path);
    platform::FileLock held =
        platform::FileLock::acquire(indexFile.substr(0, indexFile.size() - 4) + ".lock",
                                    platform::FileLock::Mode::Exclusive, code);
    if (!held)
        return failed(platform::errorText(code));
    versions::Index index = versions::readIndex(indexFile);
    index.path = keyPath(path);
    // Numbers go on from the last row, so the row after 7 is 8 even when older rows were pruned;
    // the largest int fails rather than overflow.
    const int last = index.versions.empty() ? 0 : index.versions.back().number;
    if (last == std::numeric_limits<int>::max())
        return failed("its versions have used up their numbers");
    v.number = last + 1;
    v.time = localTimeText(std::time(nullptr));
    v.origin = origin;
    v.cnc = cnc;
    index.versions.push_back(v);
    std::string why;
    if (!versions::writeIndex(indexFile, index, why))
        return failed(why);
    // Both locks are let go first, because pruning needs the store's lock alone and would
    // otherwise wait on this keep's own shared hold.
    held.release();
    store.release();

    // Pruning waits for the store alone, then leaves it to others again.
    store = platform::FileLock::acquire(platform::utf8Of(root / "lock"),
                                        platform::FileLock::Mode::Exclusive, code);
    // When the exclusive lock cannot be had, pruning is skipped but the version, already written,
    // is still returned.
    if (store)
        versions::prune(m_root, m_limits, m_stop);
    return v;
}

std::vector<Version> VersionStore::versions(const std::string& path) const
{
    return versions::readIndex(indexOf(path)).versions;
}

std::optional<std::string> VersionStore::contents(const Version& version) const
{
    std::string why;
    return contents(version, why);
}

// The checks run from cheapest to dearest: the name's form, the file's presence, its size, then a
// full read and CRC-32.
std::optional<std::string> VersionStore::contents(const Version& version, std::string& why) const
{
    const std::string what = "the contents of version " + std::to_string(version.number);
    if (!isObjectName(version.object, version.crc32, version.size)) {
        why = what + " are damaged: the store names them " + version.object;
        return std::nullopt;
    }
    const std::string file = objectPath(version);
    const auto info = platform::fileInfo(file);
    if (!info) {
        why = what + " are gone from the version store " + m_root;
        return std::nullopt;
    }
    // The size first, so that a file put in their place is never read whole.
    if (!info->regular || info->size != version.size) {
        why = what + " are damaged: " + file + " holds " + std::to_string(info->size) +
              " bytes, not " + std::to_string(version.size);
        return std::nullopt;
    }
    std::string error;
    auto bytes = versions::readAll(file, error);
    if (!bytes) {
        why = "cannot read " + what + " (" + file + "): " + error;
        return std::nullopt;
    }
    // The size is checked again after reading, as the file may have changed since fileInfo looked
    // at it.
    if (bytes->size() != version.size || crc32(bytes->data(), bytes->size()) != version.crc32) {
        why = what + " are damaged: the bytes of " + file + " are not those kept (CRC-32)";
        return std::nullopt;
    }
    return bytes;
}

std::string VersionStore::objectPath(const Version& version) const
{
    return platform::utf8Of(platform::pathFromUtf8(m_root) / "objects" / version.object);
}

// Relies on every damage message of contents() containing " are damaged"; "are gone" and read
// failures are not damage.
bool isDamage(const std::string& why)
{
    return why.find(" are damaged") != std::string::npos;
}

bool VersionStore::restore(const std::string& path, const Version& version, std::string& error)
{
    // The version is read and checked first, so a gone or damaged version leaves the file
    // untouched.
    const auto bytes = contents(version, error);
    if (!bytes)
        return false;
    std::string kept;
    // A failed keep with an empty message means there was no file to keep, and the restore goes
    // on; any other failure stops it.
    if (!keepFile(path, "restored", {}, kept) && !kept.empty()) {
        error = kept + "; " + path + " is left as it was";
        return false;
    }
    std::string why;
    if (!versions::writeWhole(path, *bytes, why)) {
        error = "cannot write " + path + ": " + why;
        return false;
    }
    return true;
}

} // namespace cncsys
