// What the DNC run log costs a run once it holds 300,000 records (about 20
// years of a busy shop): naming the run, finding the last run of a program
// on a machine (its record the oldest of all, so that the whole log is
// read), finding a run by its name, and the memory that adds. Goal: well
// under a second, and memory of a line, not of the log.

#include "bench_measures.h"

#include "dnc_run_log.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace fs = std::filesystem;
using bench::Clock;
using bench::msSince;
using bench::peakRssKb;

namespace {

constexpr int kRecords = 300'000;

} // namespace

int main()
{
    const fs::path dir = fs::temp_directory_path() / ("bench-dnc-runs-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const cncsys::DncRunLog log((dir / "dnc-runs.tsv").string());
    const cncsys::DncMachine machine{"QT40", "udp 192.168.0.100:6000"};
    {
        // Written in one go: append() opens the file for every record.
        std::FILE* out = std::fopen(log.path().c_str(), "wb");
        std::fprintf(out, "%s\n", cncsys::DncRunLog::header());
        for (int i = 0; i < kRecords; ++i) {
            std::fprintf(out,
                         "20261213-1031%02d-%d\t2026-12-13 10:31:12\t2026-12-13 11:02:40\t"
                         "lanvoy-cli\tQT40\tudp 192.168.0.%d:6000\t1\t/parts/cell%d/O%04d.CNC\t"
                         "deadbeef\t120000\t1\t0\t%d\tfailed\tno acknowledgement of block 106 "
                         "(lines 4500 to 4542) after 20 resends\n",
                         i % 60, i, 100 + i % 20, i % 50, i % 9000, 4500 + i % 1000);
        }
        std::fclose(out);
    }
    std::printf("log: %d records, %.1f MB\n", kRecords,
                static_cast<double>(fs::file_size(log.path())) / 1e6);

    const long before = peakRssKb();
    auto t = Clock::now();
    const std::string name = log.newRunName();
    std::printf("naming a run: %.3f ms (%s)\n", msSince(t), name.c_str());

    t = Clock::now();
    const auto last = log.find("last", "/parts/cell0/O0000.CNC", machine);
    std::printf("the last run of a program on its machine: %.0f ms, %s\n", msSince(t),
                last.run ? last.run->run.c_str() : "none");

    t = Clock::now();
    const auto named = log.find("20261213-103100-0");
    std::printf("a run by its name: %.0f ms, %s\n", msSince(t), named ? "found" : "none");
    std::printf("peak memory added: %ld kB\n", peakRssKb() - before);

    fs::remove_all(dir);
    return last.run && named ? 0 : 1;
}
