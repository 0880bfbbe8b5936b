/*
 * Prepares the open program for a DNC run. documentBytes gets the bytes by saving the edit state
 * into a temporary file. readSnapshot takes those bytes, or a file's, and adds their CRC-32 and,
 * given a dialect, the parsed model and the tool-change lines. lineOf and forEachLine split lines
 * by one rule, LF with a trailing CR dropped or CR in a text without LF, so line numbers from
 * toolChangeLines match lineOf. No state is kept between calls.
 */
#include "dnc_run.h"

#include "transfer_journal.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

namespace sorlet {
namespace {

struct FileCloser
{
    // The deleter makes the temporary file close on every return path.
    void operator()(std::FILE* f) const { std::fclose(f); }
};

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The line's words outside comments: does it hold T<n>, or M6 / M06?
bool changesTool(std::string_view line, bool lathe)
{
    // Scans character by character. Text in parentheses is skipped up to ')', and ';' ends the
    // scan. Every other character is tried as a word letter followed by optional blanks and a
    // digit. For "N10 (T1) M06" the T is skipped as a comment, N has no effect, and M with 06
    // gives true.
    bool inComment = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (inComment) {
            inComment = c != ')';
            continue;
        }
        if (c == '(') {
            inComment = true;
            continue;
        }
        if (c == ';')
            return false;
        // Clearing bit 0x20 upper-cases an ASCII letter, so "t1" and "m6" count too.
        const char letter = static_cast<char>(c & ~0x20);
        std::size_t at = i + 1;
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t'))
            ++at;
        if (at >= line.size() || !isDigit(line[at]))
            continue;
        if (lathe && letter == 'T')
            return true;
        if (!lathe && letter == 'M') {
            int value = 0;
            // Digits are read only while the value stays below 1000, which keeps long digit runs
            // from overflowing. "M0006" reads as 6 and counts, while "M60" reads as 60 and does
            // not.
            for (; at < line.size() && isDigit(line[at]) && value < 1000; ++at)
                value = value * 10 + (line[at] - '0');
            if (value == 6)
                return true;
        }
    }
    return false;
}

// Calls `each(index, line)` for every line of `text`, split as lineOf does.
template <class Each> void forEachLine(std::string_view text, Each each)
{
    // The separator is chosen once for the whole text.
    const char end = text.find('\n') != std::string_view::npos ? '\n' : '\r';
    std::size_t start = 0;
    // Each separator starts another line, so "A\nB\n" calls each with (0,"A"), (1,"B") and (2,""),
    // and an empty text still calls it once with (0,"").
    for (std::uint32_t n = 0;; ++n) {
        const std::size_t stop = text.find(end, start);
        std::string_view line =
            text.substr(start, stop == std::string_view::npos ? stop : stop - start);
        if (end == '\n' && !line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        each(n, line);
        if (stop == std::string_view::npos)
            return;
        start = stop + 1;
    }
}

} // namespace

std::string documentBytes(editbuf::EditState& state)
{
    // Saving into an unnamed temporary file gives the exact bytes SaveFile would write.
    const std::unique_ptr<std::FILE, FileCloser> file(std::tmpfile());
    // Failing to create or save gives an empty string, the same as an empty document.
    if (!file || !state.SaveFile(file.get()))
        return {};
    std::rewind(file.get());
    std::string bytes;
    char buffer[65536];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0;)
        bytes.append(buffer, got);
    return bytes;
}

std::optional<ProgramSnapshot> readSnapshot(std::string bytes, const std::string& file,
                                            const std::optional<gcode::Dialect>& dialect,
                                            gcode::ReadControl* control)
{
    ProgramSnapshot snapshot;
    // With a file name the given bytes are ignored.
    if (file.empty()) {
        snapshot.text = std::move(bytes);
    } else {
        std::ifstream in(file, std::ios::binary);
        if (!in)
            return std::nullopt;
        snapshot.text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        // Only bad() fails. The fail and eof bits that reading to the end leaves are expected.
        if (in.bad())
            return std::nullopt;
    }
    snapshot.crc32 = cncsys::crc32(snapshot.text.data(), snapshot.text.size());
    if (dialect) {
        // A model that cannot be read fails the whole snapshot. Tool-change lines are only worked
        // out along with a model.
        snapshot.program = gcode::readProgram(snapshot.text, *dialect, control);
        if (!snapshot.program)
            return std::nullopt;
        snapshot.toolChanges = toolChangeLines(snapshot.text, dialect->lathe);
    }
    // Checked after all the work. A null control never stops.
    if (control && control->stop)
        return std::nullopt;
    return snapshot;
}

std::string_view lineOf(std::string_view text, std::size_t n)
{
    const char end = text.find('\n') != std::string_view::npos ? '\n' : '\r';
    std::size_t start = 0;
    // Skips n separators. For "A\r\nB" with n = 1, the LF at 2 makes start 3, giving "B", and n =
    // 0 gives "A\r" trimmed to "A".
    for (std::size_t i = 0; i < n; ++i) {
        const void* found = std::memchr(text.data() + start, end, text.size() - start);
        if (!found)
            return {};
        start = static_cast<std::size_t>(static_cast<const char*>(found) - text.data()) + 1;
    }
    const std::size_t stop = text.find(end, start);
    std::string_view line =
        text.substr(start, stop == std::string_view::npos ? stop : stop - start);
    if (end == '\n' && !line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return line;
}

std::vector<std::uint32_t> toolChangeLines(std::string_view text, bool lathe)
{
    std::vector<std::uint32_t> lines;
    forEachLine(text, [&](std::uint32_t n, std::string_view line) {
        if (changesTool(line, lathe))
            lines.push_back(n);
    });
    return lines;
}

std::string linkText(const cncsys::CommSettings& settings, const std::string& serialDevice)
{
    // The four bytes of destIp are written in dotted form, and the port keeps its low 16 bits, so
    // 0x11770 becomes 6000.
    if (settings.commDevice == cncsys::kDeviceNetwork) {
        const auto& ip = settings.destIp;
        return "udp " + std::to_string(ip[0]) + "." + std::to_string(ip[1]) + "." +
               std::to_string(ip[2]) + "." + std::to_string(ip[3]) + ":" +
               std::to_string(settings.destPort & 0xFFFFu);
    }
    // Every device other than the network is named as serial.
    return "serial " + serialDevice + " " + std::to_string(settings.baud);
}

} // namespace sorlet
