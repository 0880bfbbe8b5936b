// Pruning the version store: every index is read once, the sizes of the
// contents named are summed once, and the oldest versions of all files go
// in one walk through them sorted by time.

#include "version_index.h"

#include "platform/utf8_path.h"

#include <algorithm>
#include <filesystem>
#include <tuple>
#include <unordered_map>

namespace fs = std::filesystem;

namespace cncsys::versions {
namespace {

struct IndexFile
{
    std::string file;
    Index index;
    std::size_t first = 0; // versions before it are dropped
    bool changed = false;
};

struct Named
{
    std::uint64_t size = 0;
    std::size_t versions = 0;
};

} // namespace

void prune(const std::string& root, const VersionLimits& limits, const platform::Event* stop)
{
    const auto stopped = [stop] { return stop && stop->isSet(); };
    const fs::path rootPath = platform::pathFromUtf8(root);
    std::error_code ec;
    std::vector<IndexFile> all;
    bool readable = true;
    for (fs::directory_iterator it(rootPath / "index", ec), end; !ec && it != end;
         it.increment(ec)) {
        if (stopped())
            return;
        const std::string name = platform::utf8Of(it->path().filename());
        if (isPartialName(name)) {
            fs::remove(it->path(), ec); // no writer is at work while pruning
            ec.clear();
            continue;
        }
        if (it->path().extension() != ".tsv")
            continue;
        IndexFile f;
        f.file = platform::utf8Of(it->path());
        bool unreadable = false;
        f.index = readIndex(f.file, &unreadable);
        if (unreadable)
            readable = false; // the contents it names stay
        all.push_back(std::move(f));
    }
    if (ec)
        readable = false; // a listing cut short: contents it would name stay

    const auto perFile = static_cast<std::size_t>(std::max(1, limits.perFile));
    std::unordered_map<std::string, Named> named;
    for (IndexFile& f : all) {
        const std::size_t n = f.index.versions.size();
        f.first = n > perFile ? n - perFile : 0;
        f.changed = f.first > 0;
        for (std::size_t i = f.first; i < n; ++i) {
            Named& o = named[f.index.versions[i].object];
            o.size = f.index.versions[i].size;
            ++o.versions;
        }
    }
    std::uint64_t total = 0;
    for (const auto& [name, o] : named)
        total += o.size;

    if (total > limits.totalBytes) {
        // The oldest version of any file first; each file keeps its newest.
        std::vector<std::tuple<std::string_view, std::size_t, std::size_t>> order;
        for (std::size_t k = 0; k < all.size(); ++k) {
            const auto& v = all[k].index.versions;
            for (std::size_t i = all[k].first; i + 1 < v.size(); ++i)
                order.emplace_back(v[i].time, k, i);
        }
        std::sort(order.begin(), order.end());
        for (const auto& [time, k, i] : order) {
            if (total <= limits.totalBytes || stopped())
                break;
            IndexFile& f = all[k];
            if (i != f.first)
                continue; // a version of the same time before it goes first
            Named& o = named[f.index.versions[i].object];
            if (--o.versions == 0)
                total -= o.size;
            ++f.first;
            f.changed = true;
        }
    }

    for (IndexFile& f : all) {
        if (!f.changed)
            continue;
        f.index.versions.erase(f.index.versions.begin(),
                               f.index.versions.begin() + static_cast<std::ptrdiff_t>(f.first));
        std::string error;
        if (!writeIndex(f.file, f.index, error))
            readable = false; // its old rows still name their contents
    }
    if (!readable || stopped())
        return;
    for (fs::directory_iterator it(rootPath / "objects", ec), end; !ec && it != end;
         it.increment(ec)) {
        if (stopped())
            return;
        const std::string name = platform::utf8Of(it->path().filename());
        const auto o = named.find(name);
        if (isPartialName(name) || o == named.end() || o->second.versions == 0) {
            std::error_code gone;
            fs::remove(it->path(), gone);
        }
    }
}

} // namespace cncsys::versions
