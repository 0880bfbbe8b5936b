#pragma once

// What the user sees of a transfer while it runs: a progress line on a
// terminal; the answers to the library's questions (overwrite, skip when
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

    const platform::Event& m_stop;
    bool m_terminal;
    bool m_lineOpen = false;
    std::uint32_t m_total = 0;
    std::uint32_t m_done = 0;
    std::uint32_t m_fileDone = 0;
    std::string m_current;
    int m_repeats = 0;
    std::set<std::string> m_kept;
    Overwrite m_remembered;
    std::chrono::steady_clock::time_point m_start;
    std::chrono::steady_clock::time_point m_lastDraw;
};

std::string humanBytes(double bytes);

// A progress line for a terminal, cut to `columns`: a bar with the percent
// done (none when `fraction` is below 0: the whole is not known), then
// `amounts`, `rate`, the time left (none when below 0) and `tail`.
std::string progressLine(double fraction, const std::string& amounts, const std::string& rate,
                         double secondsLeft, const std::string& tail, int columns);

} // namespace cli
