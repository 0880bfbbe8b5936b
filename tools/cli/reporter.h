#pragma once

// What the user sees of a transfer: a progress line on a terminal, a line per
// file otherwise; and the answers to the library's questions (overwrite,
// skip when cancelled).

#include "options.h"

#include "brevix/tffc.h"
#include "platform/event.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <set>
#include <string>

namespace cli {

class Reporter {
public:
    Reporter(const Options& options, const platform::Event& stop, const char* verb);

    // Installs the reporter as the instance's TFFC callbacks.
    void attach(CommSockInstance* instance);
    // Ends a progress line left on the terminal.
    void finish();

    // The overwrite question for `name`; true to replace it. Remembers
    // "all" and "none" answers.
    bool confirmOverwrite(const std::string& name);
    bool cancelled() const { return m_stop.isSet(); }
    int repeats() const { return m_repeats; }
    // How each file ended, by its entry's userValue: true done, false failed.
    const std::map<std::uint32_t, bool>& ended() const { return m_ended; }
    // Files kept at the overwrite question, by CNC name.
    const std::set<std::string>& kept() const { return m_kept; }

private:
    static intptr_t onNotify(void* self, unsigned msg, uintptr_t w, intptr_t l);
    static intptr_t onQuery(void* self, unsigned msg, uintptr_t w, intptr_t l);
    void progress(std::uint32_t fileDone, std::uint32_t allDone);
    void fileEnded(const TffcFileEntry& entry, bool ok);

    const platform::Event& m_stop;
    const char* m_verb;
    bool m_terminal;
    bool m_lineOpen = false;
    std::uint32_t m_total = 0;
    std::uint32_t m_done = 0;
    std::string m_current;
    int m_repeats = 0;
    std::map<std::uint32_t, bool> m_ended;
    std::set<std::string> m_kept;
    Overwrite m_remembered;
    std::chrono::steady_clock::time_point m_start;
    std::chrono::steady_clock::time_point m_lastDraw;
};

std::string humanBytes(double bytes);

} // namespace cli
