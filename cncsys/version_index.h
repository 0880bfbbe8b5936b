#pragma once

// The version store's files on disk (see version_store.h): the index of a
// kept file, objects, and writing either whole under a name of its own.
// Used by the store and its pruning only.

#include "version_store.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cncsys::versions {

std::uint64_t fnv64(std::string_view bytes);
std::string hex(std::uint64_t v, int digits);

struct Index
{
    std::string path;
    std::vector<Version> versions;
};

// The rows of an index that are whole and valid: numbers from 1 up, in
// order, and object names of the store's form; other rows are left out.
// A missing file is an empty index; `unreadable`, when given, is set when
// the file is there but cannot be read.
Index readIndex(const std::string& file, bool* unreadable = nullptr);
// Writes the index under a name of its own, then renames it into place.
bool writeIndex(const std::string& file, const Index& index, std::string& error);

// Writes `bytes` to a new hidden file beside `path` and renames it to
// `path`; on failure the new file is removed and `error` holds the
// system's words ("No space left on device").
bool writeWhole(const std::string& path, std::string_view bytes, std::string& error);
// The whole file; nothing with `error` set when it cannot be read.
std::optional<std::string> readAll(const std::string& path, std::string& error);

// Whether a name in objects/ or index/ is a file being written (or left by
// a program that ended while writing it, or by an earlier version of the
// store).
bool isPartialName(const std::string& name);

// Drops the oldest versions until each file keeps at most its limit and
// the contents still named fit the store's size, then removes contents no
// version names and partial files. Call with the store's lock held alone.
// One pass over the indexes, linear in the rows but for one sort of them.
void prune(const std::string& root, const VersionLimits& limits, const platform::Event* stop);

} // namespace cncsys::versions
