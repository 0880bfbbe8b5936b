/*
 * Compares two local files for diff and prints the result like diff(1): both paths must be regular
 * files, either side past kLargestLineDiff is compared block by block, and otherwise both are read
 * whole and compared as text. Text with a NUL byte is only reported as differing; other text gets
 * a line difference, printed as a unified difference whose lines are escaped before they reach the
 * terminal. With --json each path ends in one summary object instead. Errors go to standard error
 * with the program's prefix; the status is 0, 1, 2 or the cancelled status.
 */
#include "diff_output.h"

#include "commands.h"
#include "json.h"
#include "local_files.h"
#include "shown_text.h"

#include "line_diff.h"
#include "transfer_journal.h"
#include "unified_diff.h"

#include "platform/error_text.h"
#include "platform/file_info.h"
#include "platform/file_stream.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace cli {
namespace {

// Statuses as diff(1) gives them; 0 means identical.
constexpr int kDifferent = 1;
constexpr int kError = 2;

// Closes the file when the handle leaves scope, so each early return below releases both files.
struct Closer
{
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, Closer>;

// Eight zero-padded lowercase hex digits: 0x1a2b gives "00001a2b".
std::string crcText(std::uint32_t crc)
{
    char text[16];
    std::snprintf(text, sizeof text, "%08x", crc);
    return text;
}

// The JSON summary of a comparison; `hunks` is null for one made by bytes.
void printJson(const std::string& nameA, const std::string& nameB, bool same,
               const std::string& how, std::uint64_t aBytes, std::uint64_t bBytes,
               const std::optional<std::uint32_t>& aCrc, const std::optional<std::uint32_t>& bCrc,
               const compare::Difference* d)
{
    JsonObject j;
    j.text("a", nameA).text("b", nameB).boolean("identical", same).text("compared", how);
    if (aCrc)
        j.text("aCrc32", crcText(*aCrc));
    j.number("aBytes", static_cast<std::int64_t>(aBytes));
    if (bCrc)
        j.text("bCrc32", crcText(*bCrc));
    j.number("bBytes", static_cast<std::int64_t>(bBytes));
    // Sums the hunks' aCount and bCount: hunks of (2, 3) and (1, 0) give linesRemoved 3 and
    // linesAdded 3.
    if (d) {
        std::size_t removed = 0, added = 0;
        for (const compare::Hunk& h : d->hunks) {
            removed += h.aCount;
            added += h.bCount;
        }
        j.number("hunks", static_cast<std::int64_t>(d->hunks.size()))
            .number("linesRemoved", static_cast<std::int64_t>(removed))
            .number("linesAdded", static_cast<std::int64_t>(added))
            .boolean("cut", d->cut);
    }
    std::printf("%s\n", j.str().c_str());
}

// Writes the lines of a unified difference with their control characters
// escaped, so that a CNC's bytes cannot act on the terminal; the first
// `shownAlready` lines (the head, its names shown already) as they are.
// False when `stop` came first.
bool writeShown(const std::string& text, const platform::Event& stop, std::size_t shownAlready)
{
    std::size_t at = 0;
    for (std::size_t lines = 0; at < text.size(); ++lines) {
        if (lines % 1024 == 0 && stop.isSet())
            return false;
        std::size_t end = text.find('\n', at);
        // A last line without a newline is still written, with one added; text ending in a newline
        // ends the loop without an extra empty line.
        if (end == std::string::npos)
            end = text.size();
        const std::string_view part = std::string_view(text).substr(at, end - at);
        // The head lines keep their bytes, since the names in them were escaped when the
        // difference was made.
        const std::string line = (lines < shownAlready ? std::string(part) : shownText(part)) + "\n";
        std::fwrite(line.data(), 1, line.size(), stdout);
        at = end + 1;
    }
    return true;
}

// Two files past the line bound: equal sizes read side by side, a block at
// a time, until they part or `stop` comes.
int compareBytes(const Options& o, const std::string& pathA, const std::string& pathB,
                 const std::string& nameA, const std::string& nameB, std::uint64_t sizeA,
                 std::uint64_t sizeB, const platform::Event& stop)
{
    // Different sizes decide the result without opening either file.
    bool same = sizeA == sizeB;
    if (same) {
        File a(platform::openFile(pathA, "rb"));
        // Saved at once: opening the second file can overwrite errno.
        const int errorA = errno;
        // The second file is opened only when the first was, so one error is reported.
        File b(a ? platform::openFile(pathB, "rb") : nullptr);
        if (!a || !b) {
            std::fprintf(stderr, "lanvoy-cli: %s: %s\n", shownPath(a ? pathB : pathA).c_str(),
                         platform::errorText(a ? errno : errorA).c_str());
            return kError;
        }
        std::vector<char> bufA(1 << 20), bufB(1 << 20);
        for (;;) {
            if (stop.isSet())
                return kExitCancelled;
            const std::size_t gotA = std::fread(bufA.data(), 1, bufA.size(), a.get());
            const std::size_t gotB = std::fread(bufB.data(), 1, bufB.size(), b.get());
            // A short read on one side or differing bytes ends the loop as different.
            if (gotA != gotB || std::memcmp(bufA.data(), bufB.data(), gotA) != 0) {
                same = false;
                break;
            }
            // Both sides at their end with every block equal: the files are identical.
            if (gotA == 0)
                break;
        }
        // A read error on either side turns any result into an error, since a failed read also
        // looks like an end.
        if (std::ferror(a.get()) || std::ferror(b.get())) {
            std::fprintf(stderr, "lanvoy-cli: %s or %s cannot be read to the end\n",
                         shownPath(pathA).c_str(), shownPath(pathB).c_str());
            return kError;
        }
    }
    // Identical files print nothing in plain mode, as diff(1) does.
    if (o.json)
        printJson(nameA, nameB, same, "bytes", sizeA, sizeB, std::nullopt, std::nullopt, nullptr);
    else if (!same)
        std::printf("Files %s and %s differ (larger than %llu MB: compared by their bytes)\n",
                    shownDiffName(nameA).c_str(), shownDiffName(nameB).c_str(),
                    static_cast<unsigned long long>(kLargestLineDiff >> 20));
    return same ? 0 : kDifferent;
}

// Prints the difference of two texts; 0 when identical, 1 when not.
int printDifference(const Options& o, const std::string& a, const std::string& b,
                    const std::string& nameA, const std::string& nameB, const platform::Event& stop)
{
    // Computed once, it gives both the status and the JSON "identical".
    const bool same = a == b;
    // As diff(1) decides it: a NUL byte makes a file binary.
    const bool binary = a.find('\0') != std::string::npos || b.find('\0') != std::string::npos;
    // The CRC-32s are for the JSON answer only.
    const auto printJsonOf = [&](const char* kind, const compare::Difference* d) {
        printJson(nameA, nameB, same, kind, a.size(), b.size(), cncsys::crc32(a.data(), a.size()),
                  cncsys::crc32(b.data(), b.size()), d);
    };
    // Binary files are not split into lines at all.
    if (binary) {
        if (o.json)
            printJsonOf("binary", nullptr);
        else if (!same)
            std::printf("Binary files %s and %s differ\n", shownDiffName(nameA).c_str(),
                        shownDiffName(nameB).c_str());
        return same ? 0 : kDifferent;
    }
    const auto la = compare::splitLines(a), lb = compare::splitLines(b);
    compare::DiffLimits limits;
    // diffLines polls this, so a long difference can end early; the stop is checked right after.
    limits.stopped = [&stop] { return stop.isSet(); };
    // Identical texts skip the line diff and keep an empty difference.
    const compare::Difference d = same ? compare::Difference{} : compare::diffLines(la, lb, limits);
    if (stop.isSet())
        return kExitCancelled;
    if (o.json) {
        printJsonOf("lines", &d);
        return same ? 0 : kDifferent;
    }
    if (same)
        return 0;
    // The head names the two sides as they are shown; the lines are escaped.
    const std::string text =
        compare::unifiedDiff(la, lb, d, shownDiffName(nameA), shownDiffName(nameB));
    // Equal lines with other line ends differ only in bytes.
    if (text.empty())
        std::printf("%s and %s differ only in their line ends\n", shownDiffName(nameA).c_str(),
                    shownDiffName(nameB).c_str());
    // The 2 is the two head lines naming the sides.
    if (!writeShown(text, stop, 2))
        return kExitCancelled;
    if (d.cut)
        std::fprintf(stderr,
                     "lanvoy-cli: the files differ too much for the shortest "
                     "difference: from line %zu of %s on it is shown as replaced "
                     "whole\n",
                     d.cutAt + 1, shownDiffName(nameA).c_str());
    return kDifferent;
}

// The file's size, or nothing after saying why on standard error.
std::optional<std::uint64_t> sizeOrSay(const std::string& path)
{
    int error = 0;
    const auto info = platform::fileInfo(path, &error);
    // A directory or device exists but is refused as "not a file".
    if (!info || !info->regular) {
        std::fprintf(stderr, "lanvoy-cli: %s: %s\n", shownPath(path).c_str(),
                     info ? "not a file" : platform::errorText(error).c_str());
        return std::nullopt;
    }
    return info->size;
}

// The whole file, or nothing after saying why on standard error.
std::optional<std::string> readOrSay(const std::string& path)
{
    std::string why;
    auto bytes = readWholeFile(path, why);
    if (!bytes)
        std::fprintf(stderr, "lanvoy-cli: %s: %s\n", shownPath(path).c_str(), why.c_str());
    return bytes;
}

} // namespace

int diffFiles(const Options& o, const std::string& pathA, const std::string& pathB,
              const std::string& nameA, const std::string& nameB, const platform::Event& stop)
{
    // A stop before the call does no work at all.
    if (stop.isSet())
        return kExitCancelled;
    const auto sizeA = sizeOrSay(pathA);
    // The second path is checked only when the first passes, so one message is printed.
    const auto sizeB = sizeA ? sizeOrSay(pathB) : std::nullopt;
    if (!sizeA || !sizeB)
        return kError;
    // Either side past the bound decides: a 70 MB file against a 1 KB one is compared by bytes,
    // where the sizes alone make them different.
    if (*sizeA > kLargestLineDiff || *sizeB > kLargestLineDiff)
        return compareBytes(o, pathA, pathB, nameA, nameB, *sizeA, *sizeB, stop);
    const auto a = readOrSay(pathA);
    const auto b = a ? readOrSay(pathB) : std::nullopt;
    if (!a || !b)
        return kError;
    // Checked again after reading, which can take long for large files.
    if (stop.isSet())
        return kExitCancelled;
    return printDifference(o, *a, *b, nameA, nameB, stop);
}

} // namespace cli
