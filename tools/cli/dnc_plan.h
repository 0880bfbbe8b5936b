#pragma once

// What a DNC run of lanvoy-cli sends: the program from its start line, behind
// a restart preamble when one is asked for (--restore, --resume), and the
// run's record in the DNC run log when it ends.

#include "dnc_command.h"
#include "options.h"

#include "dnc_run_log.h"
#include "feeder.h"
#include "platform/event.h"
#include "restart_plan.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace cli {

struct DncPlan {
    std::string path;     // the program's absolute path
    std::uint32_t crc32 = 0;
    std::unique_ptr<dncfeed::TextLines> program;
    std::size_t startLine = 0; // the first program line sent, from 0
    std::vector<gcode::PreambleLine> preamble;
    std::vector<gcode::RestartRisk> risks;
    std::string cnc;           // the model --cnc-model names, for the run log
    std::string resumedRun;    // the run --resume continues
    std::unique_ptr<dncfeed::PrefixedLines> lines; // what goes, in order
};

// Reads the program and plans the run: the start line (--from-line, or the
// line after the last one --resume's run had acknowledged, for the same
// program unchanged on the same machine), what makes a start past the first
// line unsafe, and with --restore or --resume the preamble, from the G-code
// model. Nothing after saying why, with the exit status in `status`.
std::unique_ptr<DncPlan> planDnc(const Options& options, const platform::Event& stop, int& status);

// planDnc, and a start the model calls unsafe refused unless
// --despite-warnings: nothing to send, with the exit status in `status`.
std::unique_ptr<DncPlan> planDncToSend(const Options& options, const platform::Event& stop,
                                       int& status);

// --dry-run: the start line, the preamble with what each line restores and
// the warnings, as text or JSON. The exit status.
int printDncPlan(const Options& options, const DncPlan& plan);

// The run log the options choose: beside the transfer journal they name; none
// with --no-journal.
std::optional<cncsys::DncRunLog> runLogOf(const Options& options);

// A run's name (none without a run log) and local start time, given as it
// starts.
struct DncStart {
    std::string run;
    std::string time;
};
DncStart dncStartsNow(const Options& options);

// Appends the run's record; `acknowledgedNext` is the program line (from 0)
// after the last one the CNC acknowledged.
void logDncRun(const Options& options, const DncPlan& plan, const DncEnd& end, int channel,
               std::size_t acknowledgedNext, const DncStart& start);

} // namespace cli
