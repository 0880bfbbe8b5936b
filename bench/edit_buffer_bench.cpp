// The editor's text buffer on big part programs: loading a 100 MB program and
// a 499,999-line one against wc -l on the same file (the I/O floor), with
// peak memory against the file's size, then the per-operation cost of typing,
// pasting 10,000 lines, undoing that paste, and a search that fails over
// 500,000 lines.

#include "edit_state.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double msSince(Clock::time_point t)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

std::string writeProgram(const fs::path& path, long targetBytes, int targetLines)
{
    std::ofstream out(path, std::ios::binary);
    std::string line;
    long bytes = 0;
    for (int i = 0; (targetLines == 0 || i < targetLines) && (targetBytes == 0 || bytes < targetBytes);
         ++i) {
        line = "N" + std::to_string(i) + " G01 X" + std::to_string(i % 1000) + ".125 Y"
               + std::to_string((i * 7) % 500) + ".5 F1200\r\n";
        out << line;
        bytes += static_cast<long>(line.size());
    }
    out.close();
    // No line end after the last line, so that no empty line follows it.
    fs::resize_file(path, fs::file_size(path) - 2);
    return path.string();
}

double wcLines(const std::string& path)
{
    const auto t = Clock::now();
    const std::string command = "wc -l < '" + path + "' > /dev/null";
    if (std::system(command.c_str()) != 0)
        return -1;
    return msSince(t);
}

// Loads in a child process, so that its peak memory is the load's alone. The
// child starts with what the parent holds at the fork, so this runs before
// the parent allocates anything large. Goals: the load takes at most 3 times
// wc -l, and its peak is at most peakGoal times the file's size.
void measureLoad(const char* label, const std::string& path, double peakGoal)
{
    const double floor = wcLines(path); // also brings the file into the page cache
    const double floorWarm = wcLines(path);
    int fds[2];
    if (pipe(fds) != 0)
        return;
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        editbuf::MemoryClipboard clipboard;
        editbuf::EditState state(clipboard, false);
        const auto t = Clock::now();
        state.LoadFile(path);
        const double ms = msSince(t);
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        char report[256];
        const int n = std::snprintf(report, sizeof report, "%.0f %ld %d %d", ms, usage.ru_maxrss,
                                    state.GetLineCount(), state.isLargeFile() ? 1 : 0);
        if (write(fds[1], report, static_cast<std::size_t>(n)) < 0)
            _exit(1);
        _exit(0);
    }
    close(fds[1]);
    char report[256] = {};
    const ssize_t got = read(fds[0], report, sizeof report - 1);
    close(fds[0]);
    waitpid(child, nullptr, 0);
    double ms = 0;
    long maxRssKb = 0;
    int lines = 0, large = 0;
    if (got <= 0 || std::sscanf(report, "%lf %ld %d %d", &ms, &maxRssKb, &lines, &large) != 4)
        return;
    const double fileMb = static_cast<double>(fs::file_size(path)) / 1e6;
    const double peakMb = static_cast<double>(maxRssKb) * 1024.0 / 1e6;
    std::printf("%-22s %6.1f MB %8d lines%s: load %5.0f ms, wc -l %3.0f ms (warm %3.0f), peak %4.0f MB\n",
                label, fileMb, lines, large ? " (large)" : "", ms, floor, floorWarm, peakMb);
    std::printf("%-22s load / wc -l (warm) %5.2fx (goal <= 3x), peak / file size %5.2fx (goal <= %.1fx)\n",
                "", floorWarm > 0 ? ms / floorWarm : 0.0, peakMb / fileMb, peakGoal);
}

template <typename F>
void timeOp(const char* label, int repeats, F&& op)
{
    const auto t = Clock::now();
    for (int i = 0; i < repeats; ++i)
        op(i);
    const double ms = msSince(t);
    std::printf("%-44s %10.1f us per operation (%d runs)\n", label, 1000.0 * ms / repeats, repeats);
}

} // namespace

int main()
{
    const fs::path dir = fs::temp_directory_path() / "edit-buffer-bench";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string big = writeProgram(dir / "big.nc", 100'000'000, 0);
    const std::string limit = writeProgram(dir / "limit.nc", 0, 499'999);

    measureLoad("100 MB program", big, 0.5);
    measureLoad("499,999-line program", limit, 2.0);

    // For comparison, after the loads so that it cannot add to their peaks:
    // 500,000 line buffers of 255 bytes, allocated and first touched, what a
    // load that gives every line a buffer of its own pays.
    {
        const auto t = Clock::now();
        std::vector<char*> buffers(500'000);
        for (char*& b : buffers) {
            b = static_cast<char*>(std::malloc(255));
            b[0] = 'N';
        }
        const double ms = msSince(t);
        for (char* b : buffers)
            std::free(b);
        std::printf("%-22s %.0f ms for 500,000 buffers of 255 bytes (%.0f MB)\n", "memory floor", ms,
                    500'000 * 255 / 1e6);
    }

    // Editing needs room below the 500,000-line limit for the pasted lines.
    const std::string editable = writeProgram(dir / "editable.nc", 0, 480'000);
    editbuf::MemoryClipboard clipboard;
    editbuf::EditState state(clipboard, false);
    state.LoadFile(editable);
    std::printf("\nOn a %d-line program:\n", state.GetLineCount());

    const int middle = 240'000;
    state.SetCaret(middle, 10);
    timeOp("typing a byte in the middle", 20000, [&](int i) {
        if (i % 100 == 0) // a fresh line before this one fills up
            state.SetCaret(middle + i / 100, 0);
        state.TypeChar(static_cast<unsigned char>(i % 5 == 0 ? ' ' : 'A' + i % 26));
    });
    timeOp("Enter in the middle", 200, [&](int) { state.Enter(); });
    timeOp("Backspace in the middle", 200, [&](int) { state.Backspace(); });

    std::string tenThousand;
    for (int i = 0; i < 10'000; ++i)
        tenThousand += "N" + std::to_string(i) + " G00 Z5.\r\n";
    clipboard.setText(tenThousand);
    // Paste pushes the line count towards the limit, so undo each paste.
    double pasteMs = 0, undoMs = 0;
    const int pastes = 10;
    for (int i = 0; i < pastes; ++i) {
        state.SetCaret(middle, 0);
        auto t = Clock::now();
        state.Paste();
        pasteMs += msSince(t);
        t = Clock::now();
        state.Undo();
        undoMs += msSince(t);
    }
    std::printf("%-44s %10.1f us per operation (%d runs)\n", "paste of 10,000 lines",
                1000.0 * pasteMs / pastes, pastes);
    std::printf("%-44s %10.1f us per operation (%d runs)\n", "undo of that paste",
                1000.0 * undoMs / pastes, pastes);

    timeOp("failing search over all lines", 5, [&](int) {
        state.SetCaret(0, 0);
        state.FindForward("Q9999", false);
    });
    timeOp("failing case-sensitive search", 5, [&](int) {
        state.SetCaret(0, 0);
        state.FindForward("Q9999", true);
    });
    timeOp("failing backward search", 5, [&](int) {
        state.SetCaret(state.GetLineCount() - 1, 0);
        state.FindBackward("Q9999", false);
    });
    timeOp("GetText of the whole program", 3, [&](int) { (void)state.GetText(); });

    fs::remove_all(dir);
    return 0;
}
