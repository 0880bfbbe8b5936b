#include "version_store.h"

#include "transfer_journal.h"

#include "platform/utf8_path.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace cncsys {
namespace {

std::uint64_t fnv64(std::string_view bytes)
{
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (const char c : bytes) {
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001b3ull;
    }
    return h;
}

std::string hex(std::uint64_t v, int digits)
{
    char text[24];
    std::snprintf(text, sizeof text, "%0*llx", digits, static_cast<unsigned long long>(v));
    return text;
}

std::optional<std::string> readAll(const std::string& path)
{
    std::ifstream in(platform::pathFromUtf8(path), std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream out;
    out << in.rdbuf();
    if (in.bad())
        return std::nullopt;
    return std::move(out).str();
}

// Writes through a file beside the target and a rename, so that a reader
// never sees half of it.
bool writeWhole(const std::string& path, std::string_view bytes)
{
    const fs::path partial = platform::pathFromUtf8(path + ".partial");
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        if (!out || !out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())))
            return false;
        out.close();
        if (!out)
            return false;
    }
    std::error_code ec;
    fs::rename(partial, platform::pathFromUtf8(path), ec);
    if (ec)
        fs::remove(partial, ec);
    return !ec;
}

struct Index {
    std::string path;
    std::vector<Version> versions;
};


Index readIndex(const std::string& file)
{
    Index index;
    std::ifstream in(platform::pathFromUtf8(file), std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        const auto f = splitFields(line);
        if (f.size() == 2 && f[0] == "#path") {
            index.path = unescapedField(f[1]);
            continue;
        }
        if (f.size() != 7)
            continue;
        Version v;
        v.time = unescapedField(f[1]);
        v.origin = unescapedField(f[2]);
        v.cnc = unescapedField(f[3]);
        v.object = unescapedField(f[6]);
        const auto ok = [](std::string_view t, auto& out, int base) {
            const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), out, base);
            return ec == std::errc() && end == t.data() + t.size();
        };
        if (ok(f[0], v.number, 10) && ok(f[4], v.crc32, 16) && ok(f[5], v.size, 10))
            index.versions.push_back(std::move(v));
    }
    return index;
}

bool writeIndex(const std::string& file, const Index& index)
{
    std::string text = "#path\t" + escapedField(index.path) + "\n";
    for (const Version& v : index.versions) {
        text += std::to_string(v.number) + "\t" + escapedField(v.time) + "\t" +
                escapedField(v.origin) + "\t" + escapedField(v.cnc) + "\t" + hex(v.crc32, 8) +
                "\t" + std::to_string(v.size) + "\t" + escapedField(v.object) + "\n";
    }
    return writeWhole(file, text);
}

} // namespace

std::string keyPath(const std::string& path)
{
    std::error_code ec;
    const fs::path full = fs::absolute(platform::pathFromUtf8(path), ec);
    return ec ? path : platform::utf8Of(full.lexically_normal());
}

VersionStore VersionStore::besideJournal(const std::string& journalPath, VersionLimits limits)
{
    return VersionStore(
        platform::utf8Of(platform::pathFromUtf8(journalPath).parent_path() / "versions"), limits);
}

VersionStore::VersionStore(std::string root, VersionLimits limits)
    : m_root(std::move(root)), m_limits(limits)
{
}

std::string VersionStore::indexOf(const std::string& path) const
{
    return platform::utf8Of(platform::pathFromUtf8(m_root) / "index" /
                            (hex(fnv64(keyPath(path)), 16) + ".tsv"));
}

std::optional<Version> VersionStore::keepFile(const std::string& path, const std::string& origin,
                                              const std::string& cnc, std::string& error)
{
    std::error_code ec;
    if (!fs::is_regular_file(platform::pathFromUtf8(path), ec))
        return std::nullopt;
    const auto bytes = readAll(path);
    if (!bytes) {
        error = "cannot read " + path + " to keep it";
        return std::nullopt;
    }
    return keepBytes(path, *bytes, origin, cnc, error);
}

std::optional<Version> VersionStore::keepBytes(const std::string& path, std::string_view bytes,
                                               const std::string& origin, const std::string& cnc,
                                               std::string& error)
{
    std::error_code ec;
    fs::create_directories(platform::pathFromUtf8(m_root) / "objects", ec);
    fs::create_directories(platform::pathFromUtf8(m_root) / "index", ec);
    Version v;
    v.crc32 = crc32(bytes.data(), bytes.size());
    v.size = bytes.size();
    // Equal contents are kept once; an object of the same name holding
    // other bytes (a clash of both sums) gets a name of its own.
    const std::string base = hex(fnv64(bytes), 16) + "-" + hex(v.crc32, 8) + "-" + std::to_string(v.size);
    for (int n = 0;; ++n) {
        v.object = n == 0 ? base : base + "-" + std::to_string(n);
        const std::string file =
            platform::utf8Of(platform::pathFromUtf8(m_root) / "objects" / v.object);
        if (!fs::exists(platform::pathFromUtf8(file), ec)) {
            if (!writeWhole(file, bytes)) {
                error = "cannot write the version store " + m_root;
                return std::nullopt;
            }
            break;
        }
        if (const auto held = readAll(file); held && *held == bytes)
            break;
    }
    const std::string indexFile = indexOf(path);
    Index index = readIndex(indexFile);
    index.path = keyPath(path);
    v.number = index.versions.empty() ? 1 : index.versions.back().number + 1;
    v.time = localTimeText(std::time(nullptr));
    v.origin = origin;
    v.cnc = cnc;
    index.versions.push_back(v);
    if (!writeIndex(indexFile, index)) {
        error = "cannot write the version store " + m_root;
        return std::nullopt;
    }
    prune(indexFile);
    return v;
}

std::vector<Version> VersionStore::versions(const std::string& path) const
{
    return readIndex(indexOf(path)).versions;
}

std::optional<std::string> VersionStore::contents(const Version& version) const
{
    return readAll(platform::utf8Of(platform::pathFromUtf8(m_root) / "objects" / version.object));
}

bool VersionStore::restore(const std::string& path, const Version& version, std::string& error)
{
    const auto bytes = contents(version);
    if (!bytes) {
        error = "the contents of version " + std::to_string(version.number) + " are gone";
        return false;
    }
    std::string kept;
    if (!keepFile(path, "restored", {}, kept) && !kept.empty()) {
        error = kept;
        return false;
    }
    if (!writeWhole(path, *bytes)) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

void VersionStore::prune(const std::string& indexFile)
{
    // The file's own limit first.
    Index index = readIndex(indexFile);
    if (index.versions.size() > static_cast<std::size_t>(std::max(1, m_limits.perFile))) {
        index.versions.erase(index.versions.begin(),
                             index.versions.end() - std::max(1, m_limits.perFile));
        writeIndex(indexFile, index);
    }
    // Then the store's: the oldest versions of all files go until the
    // contents still named fit.
    std::error_code ec;
    std::map<std::string, Index> all;
    for (const auto& e : fs::directory_iterator(platform::pathFromUtf8(m_root) / "index", ec))
        all.emplace(platform::utf8Of(e.path()), readIndex(platform::utf8Of(e.path())));
    auto named = [&] {
        std::map<std::string, std::uint64_t> objects;
        for (const auto& [file, i] : all)
            for (const Version& v : i.versions)
                objects[v.object] = v.size;
        return objects;
    };
    auto total = [](const std::map<std::string, std::uint64_t>& objects) {
        std::uint64_t sum = 0;
        for (const auto& [name, size] : objects)
            sum += size;
        return sum;
    };
    std::map<std::string, std::uint64_t> objects = named();
    std::set<std::string> changed;
    while (total(objects) > m_limits.totalBytes) {
        // The oldest version of any file, the newest of each kept to the last.
        Index* oldest = nullptr;
        std::string oldestFile;
        for (auto& [file, i] : all) {
            if (i.versions.size() > 1 &&
                (!oldest || i.versions.front().time < oldest->versions.front().time)) {
                oldest = &i;
                oldestFile = file;
            }
        }
        if (!oldest)
            break;
        oldest->versions.erase(oldest->versions.begin());
        changed.insert(oldestFile);
        objects = named();
    }
    for (const std::string& file : changed)
        writeIndex(file, all[file]);
    for (const auto& e : fs::directory_iterator(platform::pathFromUtf8(m_root) / "objects", ec)) {
        const std::string name = platform::utf8Of(e.path().filename());
        if (!objects.count(name) && name.find(".partial") == std::string::npos)
            fs::remove(e.path(), ec);
    }
}

} // namespace cncsys
