// The G-code model on a big mill program: a 4,000,000-line program of rapid,
// feed and arc moves (about 25 bytes a line) read by gcode::readProgram, in
// MB/s and bytes of memory per motion segment, next to the text buffer's
// load of the same file. Goals: at least 100 MB/s, at most about 32 bytes a
// segment. Then the small inputs that would expand without end (nested
// repeated calls, pecks of a micron, a call repeated with nothing to draw,
// a line of 10 MB of digits), read within the model's budget: goal a few
// seconds and well under 1 GB each.

#include "bench_measures.h"

#include "edit_state.h"
#include "program_model.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using bench::Clock;
using bench::msSince;
using bench::peakRssKb;

namespace {

constexpr long kLines = 4'000'000;

// Micrometres as a CAM system writes millimetres: "123.456", "-1.000".
void appendMm(std::string& out, long um)
{
    char text[32];
    const char* sign = um < 0 ? "-" : "";
    um = std::labs(um);
    std::snprintf(text, sizeof text, "%s%ld.%03ld", sign, um / 1000, um % 1000);
    out += text;
}

// Pockets of ten lines each: up and over to the pocket's corner, down to
// its depth, then feeds (with their Z, as a CAM system writes them) and half
// circles along it. Arcs end exactly on their circles, so that the program
// reads without warnings, as a CAM system's would.
void writeProgram(const fs::path& path)
{
    std::ofstream file(path, std::ios::binary);
    std::string out = "%\nO1234\nG21 G90 G17 G54\nT1 M06\nS8000 M03\n";
    long x = 0, y = 0;
    auto move = [&](const char* code, long toX, long toY, const char* tail) {
        out += code;
        out += " X";
        appendMm(out, x = toX);
        out += " Y";
        appendMm(out, y = toY);
        out += tail;
        out += '\n';
    };
    // Five lines before the pockets and five after them.
    for (long group = 0; group < (kLines - 10) / 10; ++group) {
        const long startX = 100000 + (group % 10) * 30000 + group % 7 * 125;
        const long startY = 100000 + (group / 10 % 40) * 5000 + group % 11 * 250;
        std::string depth = " Z";
        appendMm(depth, -1000 - group % 8 * 125);
        out += "G0 Z2.\n";
        move("G0", startX, startY, "");
        out += "G1" + depth + " F600\n";
        move("G1", x + 12345, y + 500, (depth + " F1200").c_str());
        move("G2", x + 5000, y, " I2.5 J0"); // round X+2.5, clockwise
        move("G1", x + 7125, y - 250, depth.c_str());
        move("G3", x + 3500, y, " I1.75 J0"); // round X+1.75, counter-clockwise
        move("G1", x + 3500, y + 1250, depth.c_str());
        move("G2", x, y + 3000, " I0 J1.5"); // round Y+1.5
        move("G1", x - 20000, y + 875, depth.c_str());
        if (out.size() > (1 << 20)) {
            file.write(out.data(), static_cast<std::streamsize>(out.size()));
            out.clear();
        }
    }
    out += "G0 Z50.\nM05\nM09\nM30\n%\n";
    file.write(out.data(), static_cast<std::streamsize>(out.size()));
}

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string text;
    text.resize(static_cast<std::size_t>(fs::file_size(path)));
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    return text;
}

// Runs `work` in a child process, so that its peak memory is its own; the
// child starts with what the parent holds at the fork, which is little.
// What the child writes to `report` comes back.
template <typename Work> std::string inChild(Work&& work)
{
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        const std::string report = work();
        const bool written =
            write(fds[1], report.data(), report.size()) == static_cast<ssize_t>(report.size());
        _exit(written ? 0 : 1);
    }
    close(fds[1]);
    std::string report;
    char chunk[512];
    ssize_t got;
    while ((got = read(fds[0], chunk, sizeof chunk)) > 0)
        report.append(chunk, static_cast<std::size_t>(got));
    close(fds[0]);
    waitpid(child, nullptr, 0);
    return report;
}

struct ModelFigures
{
    double fileMs = 0;     // the file into memory
    double readMs[3] = {}; // three reads, the first one measured for memory
    double segments = 0;
    double vectorBytes = 0;  // segments' and warnings' storage
    double peakGrowthKb = 0; // peak RSS after the read less before it
    double warnings = 0;
};

ModelFigures measureModel(const fs::path& path)
{
    const std::string report = inChild([&] {
        auto t = Clock::now();
        const std::string text = readFile(path);
        const double fileMs = msSince(t);
        const long before = peakRssKb();
        t = Clock::now();
        auto program = gcode::readProgram(text, gcode::Dialect{});
        double readMs[3] = {msSince(t), 0, 0};
        const long after = peakRssKb();
        if (!program)
            return std::string();
        double bytes = static_cast<double>(program->segments().capacity() * sizeof(gcode::Segment) +
                                           program->warnings().capacity() * sizeof(gcode::Warning));
        for (const gcode::Warning& w : program->warnings())
            bytes += static_cast<double>(w.text.capacity());
        const double segments = static_cast<double>(program->segments().size());
        const double warnings = static_cast<double>(program->warnings().size());
        program.reset();
        for (int i = 1; i < 3; ++i) {
            t = Clock::now();
            const auto again = gcode::readProgram(text, gcode::Dialect{});
            readMs[i] = msSince(t);
        }
        char out[256];
        std::snprintf(out, sizeof out, "%f %f %f %f %f %f %ld %f", fileMs, readMs[0], readMs[1],
                      readMs[2], segments, bytes, after - before, warnings);
        return std::string(out);
    });
    ModelFigures f;
    if (std::sscanf(report.c_str(), "%lf %lf %lf %lf %lf %lf %lf %lf", &f.fileMs, &f.readMs[0],
                    &f.readMs[1], &f.readMs[2], &f.segments, &f.vectorBytes, &f.peakGrowthKb,
                    &f.warnings) != 8)
        std::fprintf(stderr, "the model's read failed\n");
    return f;
}

// The text buffer's load of the same file, as the editor opens it.
double measureBufferLoad(const fs::path& path, bool& large)
{
    const std::string report = inChild([&] {
        editbuf::MemoryClipboard clipboard;
        editbuf::EditState state(clipboard, false);
        const auto t = Clock::now();
        const bool loaded = state.LoadFile(path.string());
        const double ms = msSince(t);
        char out[64];
        std::snprintf(out, sizeof out, "%f %d", loaded ? ms : -1.0, state.isLargeFile() ? 1 : 0);
        return std::string(out);
    });
    double ms = -1;
    int isLarge = 0;
    std::sscanf(report.c_str(), "%lf %d", &ms, &isLarge);
    large = isLarge != 0;
    return ms;
}

// Small programs that would make the model work without end, but for its
// budget of expanded moves.
struct Worst {
    const char* name;
    std::string text;
};

void measureWorstCases()
{
    const std::string head = "G21 G90 G17 G94 F100\n";
    const Worst cases[] = {
        {"nested M98 L and cycle L repeats",
         head + "G91\nM98 P1 L9999\nM30\nO1\nM98 P2 L9999\nM99\nO2\nG81 X1 Z-1 R1 L9999\n"
                "M99\n"},
        {"G83 pecks of a micron", head + "G83 X0 Y0 Z-100000 R1 Q0.001\nG80\n"},
        {"a call repeated, nothing drawn", head + "M98 P1 L99999999\nM30\nO1\nG04 P1\nM99\n"},
        {"a line of 10 MB of digits", "G0 X1" + std::string(10'000'000, '0') + "\n"},
    };
    std::printf("Small inputs that expand (goal: seconds, well under 1 GB)\n");
    for (const Worst& c : cases) {
        const std::string report = inChild([&] {
            const long before = peakRssKb();
            const auto t = Clock::now();
            const auto program = gcode::readProgram(c.text, gcode::Dialect{});
            const double ms = msSince(t);
            char out[128];
            std::snprintf(out, sizeof out, "%f %ld %zu %d", ms, peakRssKb() - before,
                          program ? program->segments().size() : 0,
                          program && program->figures().stoppedAt ? 1 : 0);
            return std::string(out);
        });
        double ms = 0, kb = 0, segments = 0;
        int stopped = 0;
        std::sscanf(report.c_str(), "%lf %lf %lf %d", &ms, &kb, &segments, &stopped);
        std::printf("  %-34s %8.0f ms  %6.0f MB peak growth  %9.0f segments%s\n", c.name, ms,
                    kb / 1024, segments, stopped ? "  (stopped at the budget)" : "");
    }
}

} // namespace

int main()
{
    const fs::path dir =
        fs::temp_directory_path() / ("gcode-read-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path path = dir / "MILL.NC";
    writeProgram(path);
    const double bytes = static_cast<double>(fs::file_size(path));
    const double mb = bytes / 1e6;

    const ModelFigures f = measureModel(path); // also brings the file into the page cache
    bool large = false;
    const double bufferMs = measureBufferLoad(path, large);
    fs::remove_all(dir);

    const double bestMs = *std::min_element(std::begin(f.readMs), std::end(f.readMs));
    const double mbPerS = bestMs > 0 ? mb / (bestMs / 1000.0) : 0;
    const double perSegment = f.segments > 0 ? f.vectorBytes / f.segments : 0;
    const double peakPerSegment = f.segments > 0 ? f.peakGrowthKb * 1024.0 / f.segments : 0;
    std::printf("G-code model on a %ld-line mill program, %.1f MB (%.1f bytes a line)\n", kLines,
                mb, bytes / static_cast<double>(kLines));
    std::printf("  %-34s %8.0f ms\n", "file into memory", f.fileMs);
    std::printf("  %-34s %8.0f ms (runs %.0f, %.0f, %.0f ms)  %4.0f MB/s  (goal >= 100 MB/s)\n",
                "gcode::readProgram, best of 3", bestMs, f.readMs[0], f.readMs[1], f.readMs[2],
                mbPerS);
    std::printf("  %-34s %8.0f ms%s\n", "text buffer load (EditState)", bufferMs,
                large ? " (large-file mode)" : "");
    std::printf("  %-34s %8.0f segments, %.0f warnings\n", "motion", f.segments, f.warnings);
    std::printf("  %-34s %8.1f bytes a segment  (goal <= 32)\n", "segments' and warnings' storage",
                perSegment);
    std::printf("  %-34s %8.1f bytes a segment  (checkpoints and regrowth included)\n",
                "peak memory growth of the read", peakPerSegment);
    measureWorstCases();
    return 0;
}
