// One keep into a version store of many files, each with many versions,
// that must prune half of what it holds: the time of that keep (which
// prunes) as the store doubles, and of a keep that a stop cuts short.
//
// bench_version_prune [versions per file]   (default 50)

#include "transfer_journal.h"
#include "version_store.h"

#include "platform/event.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;
using cncsys::Version;
using cncsys::VersionLimits;
using cncsys::VersionStore;

namespace {

std::string hex(std::uint64_t v, int digits)
{
    char text[24];
    std::snprintf(text, sizeof text, "%0*llx", digits, static_cast<unsigned long long>(v));
    return text;
}

// Writes a store of `files` indexes of `perFile` versions of 100 bytes each
// straight to disk, in the store's format, as many keeps would have left it.
std::uint64_t makeStore(const fs::path& root, int files, int perFile)
{
    fs::remove_all(root);
    fs::create_directories(root / "objects");
    fs::create_directories(root / "index");
    std::uint64_t bytes = 0;
    for (int f = 0; f < files; ++f) {
        std::ofstream index(root / "index" / (hex(static_cast<std::uint64_t>(f), 16) + ".tsv"),
                            std::ios::binary);
        index << "#path\t/bench/P" << f << ".NC\n";
        for (int v = 0; v < perFile; ++v) {
            char text[101];
            std::snprintf(text, sizeof text, "%-100d", f * perFile + v);
            const std::uint32_t crc = cncsys::crc32(text, 100);
            const std::string object =
                hex(static_cast<std::uint64_t>(f * perFile + v), 16) + "-" + hex(crc, 8) + "-100";
            std::ofstream(root / "objects" / object, std::ios::binary).write(text, 100);
            // Times apart by the second, the files' versions interleaved.
            char time[32];
            const int s = v * files + f;
            std::snprintf(time, sizeof time, "2026-01-%02d %02d:%02d:%02d", 1 + s / 86400,
                          s / 3600 % 24, s / 60 % 60, s % 60);
            index << v + 1 << "\t" << time << "\tsaved\t\t" << hex(crc, 8) << "\t100\t" << object
                  << "\n";
            bytes += 100;
        }
    }
    return bytes;
}

double secondsOf(VersionStore& store)
{
    std::string error;
    const auto start = std::chrono::steady_clock::now();
    store.keepBytes("/bench/new.NC", std::string(100, 'n'), "saved", "", error);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv)
{
    const int perFile = argc > 1 ? std::atoi(argv[1]) : 50;
    const fs::path root = fs::temp_directory_path() / "bench-version-prune";
    std::printf("%8s %10s %14s\n", "indexes", "versions", "keep+prune s");
    for (const int files : {100, 200, 400}) {
        const std::uint64_t bytes = makeStore(root, files, perFile);
        VersionStore store(root.string(), VersionLimits{perFile, bytes / 2});
        std::printf("%8d %10d %14.3f\n", files, files * perFile, secondsOf(store));
    }
    // The same store's keep with Ctrl+C already pressed: pruning gives up.
    const std::uint64_t bytes = makeStore(root, 400, perFile);
    VersionStore store(root.string(), VersionLimits{perFile, bytes / 2});
    platform::Event stop;
    stop.set();
    store.setStop(&stop);
    std::printf("400 indexes, stopped: %.3f s\n", secondsOf(store));
    fs::remove_all(root);
    return 0;
}
