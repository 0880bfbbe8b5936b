#pragma once

// What the user sees of a transfer while it runs: a progress line on a
// terminal, or JSON lines for a program that reads them (--progress-json);
// the answers to the library's questions (overwrite, skip when
// cancelled); and each file's beginning and end for the transfer's caller.

#include "options.h"

#include "brevix/tffc.h"
#include "platform/event.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <set>
#include <string>

namespace cli {

class Reporter {
public:
    Reporter(const Options& options, const platform::Event& stop);

    // Installs the reporter as the instance's TFFC callbacks.
    void attach(CommSockInstance* instance);
    // Ends a progress line left on the terminal.
    void finish();

    // For a transfer that is not TFFC's: the bytes of all its files (0:
    // not known), the file running now, and the bytes done so far.
    void setTotal(std::uint32_t bytes) { m_total = bytes; }
    void setCurrent(std::string name) { m_current = std::move(name); }
    void countRepeats(int repeats) { m_repeats += repeats; }
    void progress(std::uint32_t fileDone, std::uint32_t allDone);
    // The running file has ended (done or failed): with --progress-json its
    // last progress line, whatever the time since the one before.
    void endFile();

    // The overwrite question for `name`; true to replace it. Remembers
    // "all" and "none" answers.
    bool confirmOverwrite(const std::string& name);
    bool cancelled() const { return m_stop.isSet(); }
    int repeats() const { return m_repeats; }
    // Files kept at the overwrite question, by CNC name.
    const std::set<std::string>& kept() const { return m_kept; }
    // Bytes of the running (or last) file done so far.
    std::uint32_t fileBytes() const { return m_fileDone; }

    // Told on the requesting thread as each file of a list begins and ends,
    // by its entry's userValue (ended: true done, false failed).
    std::function<void(std::uint32_t)> onBegin;
    std::function<void(std::uint32_t, bool)> onEnd;
    // Told of a file that reached the CNC only in part, before its failure:
    // true when the library deleted it there, false when that failed.
    std::function<void(std::uint32_t, bool)> onPartial;

private:
    static intptr_t onNotify(void* self, unsigned msg, uintptr_t w, intptr_t l);
    static intptr_t onQuery(void* self, unsigned msg, uintptr_t w, intptr_t l);
    void fileEnded(const TffcFileEntry& entry, bool ok);
    void writeJson();

    const platform::Event& m_stop;
    bool m_terminal;
    bool m_progressJson;
    bool m_jsonWritten = false;
    bool m_lineOpen = false;
    std::uint32_t m_total = 0;
    std::uint32_t m_done = 0;
    std::uint32_t m_fileDone = 0;
    std::uint32_t m_before = 0; // TFFC: the bytes of the files before the running one
    std::string m_current;
    int m_repeats = 0;
    std::set<std::string> m_kept;
    Overwrite m_remembered;
    std::chrono::steady_clock::time_point m_start;
    std::chrono::steady_clock::time_point m_lastDraw;
    std::chrono::steady_clock::time_point m_lastJson;
};

// --progress-json: the least time between two progress lines (the end of a
// file or of a DNC run has its line whatever the time).
constexpr std::chrono::milliseconds kProgressJsonInterval{250};

// A transfer's progress line for --progress-json:
// {"progress":{"file":NAME,"fileBytes":N,"bytes":N,"total":N}}.
std::string transferProgressJson(const std::string& file, std::uint64_t fileBytes,
                                 std::uint64_t bytes, std::uint64_t total);

// Writes one progress line (a JSON object) to standard error at once.
void writeProgressJson(const std::string& json);

std::string humanBytes(double bytes);

// A progress line for a terminal, cut to `columns`: a bar with the percent
// done (none when `fraction` is below 0: the whole is not known), then
// `amounts`, `rate`, the time left (none when below 0) and `tail`.
std::string progressLine(double fraction, const std::string& amounts, const std::string& rate,
                         double secondsLeft, const std::string& tail, int columns);

} // namespace cli
