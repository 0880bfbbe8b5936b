/*
 * Turns the file-transfer library's callbacks into what the user sees, and into the answers the
 * library asks for. attach installs onNotify and onQuery with this Reporter as their context.
 * onQuery follows the running file and its start and end, calling the onBegin, onEnd and onPartial
 * hooks; onNotify feeds byte counts into progress. progress either writes throttled JSON lines or
 * redraws one terminal line in place, which finish closes with a newline before other output. A
 * transfer not run by the library drives the same state through setTotal, setCurrent and progress.
 */
#include "reporter.h"

#include "json.h"
#include "shown_text.h"

#include "platform/terminal.h"

#include <cstdio>
#include <iostream>

namespace cli {

// Divides by 1024 at most three times, so sizes past GB stay in GB: 1536 gives "1.5 KB", while
// 1000 gives "1000 B" with no decimal.
std::string humanBytes(double bytes)
{
    const char* units[] = {"B", "KB", "MB", "GB"};
    int u = 0;
    while (bytes >= 1024 && u < 3) {
        bytes /= 1024;
        ++u;
    }
    char text[32];
    std::snprintf(text, sizeof text, u == 0 ? "%.0f %s" : "%.1f %s", bytes, units[u]);
    return text;
}

std::string progressLine(double fraction, const std::string& amounts, const std::string& rate,
                         double secondsLeft, const std::string& tail, int columns)
{
    std::string line;
    if (fraction >= 0) {
        const double part = fraction > 1 ? 1 : fraction;
        constexpr int kBar = 24;
        // Both the bar and the percent truncate: a fraction of 0.5 fills 12 of the 24 cells, and
        // 0.999 shows 99%.
        const auto filled = static_cast<std::size_t>(part * kBar);
        std::string bar(filled, '#');
        bar.resize(kBar, '.');
        line = "[" + bar + "] " + std::to_string(static_cast<int>(part * 100)) + "% ";
    }
    line += amounts + "  " + rate;
    if (secondsLeft >= 0) {
        // Rounds to whole seconds: 3725 prints "1:02:05 left", and 125 prints "2:05 left".
        const auto secs = static_cast<long>(secondsLeft + 0.5);
        char left[48];
        if (secs >= 3600)
            std::snprintf(left, sizeof left, "  %ld:%02ld:%02ld left", secs / 3600, secs / 60 % 60,
                          secs % 60);
        else
            std::snprintf(left, sizeof left, "  %ld:%02ld left", secs / 60, secs % 60);
        line += left;
    }
    if (!tail.empty())
        line += "  " + tail;
    if (columns > 0 && line.size() > static_cast<std::size_t>(columns)) {
        // Cut at a character's start, not inside one.
        std::size_t cut = static_cast<std::size_t>(columns);
        // UTF-8 continuation bytes have the form 10xxxxxx; stepping back past them keeps a
        // multibyte character whole, so the line may end a little short of `columns`.
        while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0u) == 0x80u)
            --cut;
        line.resize(cut);
    }
    return line;
}

std::string transferProgressJson(const std::string& file, std::uint64_t fileBytes,
                                 std::uint64_t bytes, std::uint64_t total)
{
    JsonObject progress;
    progress.text("file", file)
        .number("fileBytes", static_cast<std::int64_t>(fileBytes))
        .number("bytes", static_cast<std::int64_t>(bytes))
        .number("total", static_cast<std::int64_t>(total));
    // The inner object is built first and embedded raw, so it is nested as an object and not
    // quoted as a string.
    return JsonObject().raw("progress", progress.str()).str();
}

void writeProgressJson(const std::string& json)
{
    // Each object goes on its own line and is flushed at once, so a reading program gets it
    // without waiting for a buffer.
    std::fprintf(stderr, "%s\n", json.c_str());
    std::fflush(stderr);
}

Reporter::Reporter(const Options& options, const platform::Event& stop)
    : m_stop(stop), m_terminal(platform::isTerminal(2)), m_progressJson(options.progressJson),
      m_remembered(options.overwrite), m_start(std::chrono::steady_clock::now())
{
}

void Reporter::attach(CommSockInstance* instance)
{
    TFFC_SetMsgProcEx(instance, &Reporter::onNotify, &Reporter::onQuery, this);
}

void Reporter::finish()
{
    if (m_lineOpen) {
        std::fputc('\n', stderr);
        m_lineOpen = false;
    }
}

intptr_t Reporter::onNotify(void* self, unsigned msg, uintptr_t w, intptr_t)
{
    auto* r = static_cast<Reporter*>(self);
    // The bytes of all the files are counted here: a receive's own count
    // (lParam) leaves out the block just reported.
    if (msg == TFFC_MSG_PROGRESS)
        r->progress(static_cast<std::uint32_t>(w), r->m_before + static_cast<std::uint32_t>(w));
    else if (msg == TFFC_MSG_STATE && w == TFFC_STATE_REPEAT)
        ++r->m_repeats;
    return 0;
}

intptr_t Reporter::onQuery(void* self, unsigned msg, uintptr_t w, intptr_t l)
{
    auto* r = static_cast<Reporter*>(self);
    if (msg == TFFC_MSG_EXISTS) {
        // For this query lParam is the file's name; answering 1 refuses the overwrite, and the
        // name is remembered in m_kept.
        const char* name = reinterpret_cast<const char*>(l);
        if (r->confirmOverwrite(name))
            return 0;
        r->m_kept.insert(name);
        return 1;
    }
    // Any other query gets 0.
    if (msg != TFFC_MSG_STATE)
        return 0;
    const auto* entry = reinterpret_cast<const TffcFileEntry*>(l);
    switch (w) {
    case TFFC_STATE_TOTAL:
        // For TOTAL, lParam is the byte count itself, not an entry, so `entry` is not touched
        // here.
        r->m_total = static_cast<std::uint32_t>(l);
        break;
    case TFFC_STATE_FILE_BEGIN:
        // After Ctrl+C every further file is skipped.
        if (r->cancelled())
            return 1;
        // The shown name is the destination when direction is nonzero, else the source.
        r->m_current = entry->direction ? entry->destination : entry->source;
        // Adds the finished file's bytes to m_before before resetting the per-file count, so
        // totals keep growing across files: after a 1000-byte file, 200 bytes into the next gives
        // 1200.
        r->m_before += r->m_fileDone;
        r->m_fileDone = 0;
        if (r->onBegin)
            r->onBegin(entry->userValue);
        break;
    case TFFC_STATE_PARTIAL_REMOVED:
    case TFFC_STATE_PARTIAL_KEPT:
        if (r->onPartial)
            r->onPartial(entry->userValue, w == TFFC_STATE_PARTIAL_REMOVED);
        break;
    case TFFC_STATE_FILE_DONE:
    case TFFC_STATE_FILE_FAILED:
        r->fileEnded(*entry, w == TFFC_STATE_FILE_DONE);
        break;
    default: break;
    }
    return 0;
}

void Reporter::progress(std::uint32_t fileDone, std::uint32_t allDone)
{
    m_fileDone = fileDone;
    m_done = allDone;
    // The first call always writes; later ones only once kProgressJsonInterval has passed. In this
    // mode nothing is drawn on the terminal.
    if (m_progressJson) {
        if (!m_jsonWritten ||
            std::chrono::steady_clock::now() - m_lastJson >= kProgressJsonInterval)
            writeJson();
        return;
    }
    if (!m_terminal)
        return;
    const auto now = std::chrono::steady_clock::now();
    // Redraws at most every 100 ms. It always draws when no line is open yet, or when a known
    // total has been reached, so 100% is shown.
    if (m_lineOpen && now - m_lastDraw < std::chrono::milliseconds(100) &&
        (m_total == 0 || allDone < m_total))
        return;
    m_lastDraw = now;
    const double seconds = std::chrono::duration<double>(now - m_start).count();
    const double rate = seconds > 0 ? allDone / seconds : 0;
    const bool known = m_total > 0;
    const std::string amounts =
        humanBytes(allDone) + (known ? " of " + humanBytes(m_total) : std::string());
    // -1 hides the time left when the total is unknown, no rate has built up yet, or everything is
    // done.
    const double left = known && rate > 0 && m_total > allDone ? (m_total - allDone) / rate : -1;
    std::string tail;
    if (m_repeats)
        tail = "(" + std::to_string(m_repeats) + " repeats)  ";
    tail += shownPath(m_current);
    const std::string line =
        progressLine(known ? static_cast<double>(allDone) / m_total : -1, amounts,
                     humanBytes(rate) + "/s", left, tail, platform::terminalColumns());
    // \r returns to the line's start, and \033[K clears whatever a longer earlier line left
    // behind.
    std::fprintf(stderr, "\r%s\033[K", line.c_str());
    std::fflush(stderr);
    m_lineOpen = true;
}

void Reporter::endFile()
{
    if (m_progressJson)
        writeJson();
}

void Reporter::writeJson()
{
    writeProgressJson(transferProgressJson(m_current, m_fileDone, m_done, m_total));
    m_lastJson = std::chrono::steady_clock::now();
    m_jsonWritten = true;
}

void Reporter::fileEnded(const TffcFileEntry& entry, bool ok)
{
    endFile();
    // A failed file closes the progress line, so whatever is printed next starts on a line of its
    // own.
    if (m_terminal && !ok)
        finish();
    if (onEnd)
        onEnd(entry.userValue, ok);
}

bool Reporter::confirmOverwrite(const std::string& name)
{
    if (m_remembered == Overwrite::Always)
        return true;
    // The question is asked only when both standard input and standard error are terminals;
    // otherwise the answer is no.
    if (m_remembered == Overwrite::Never || !platform::isTerminal(0) || !m_terminal)
        return false;
    finish();
    for (;;) {
        std::fprintf(stderr, "%s exists. Replace it? [y]es [n]o [a]ll [N]one: ",
                     shownText(name).c_str());
        std::fflush(stderr);
        std::string answer;
        // End of input counts as no.
        if (!std::getline(std::cin, answer))
            return false;
        if (answer == "y" || answer == "yes")
            return true;
        // A bare Enter means no; any answer not listed asks again.
        if (answer == "n" || answer == "no" || answer.empty())
            return false;
        if (answer == "a" || answer == "all") {
            m_remembered = Overwrite::Always;
            return true;
        }
        if (answer == "N" || answer == "none") {
            m_remembered = Overwrite::Never;
            return false;
        }
    }
}

} // namespace cli
