#pragma once

// One run of lanvoy-cli for a job: its progress lines as they come, its
// answer (the --json result) and its words to a person at the end.

#include "store/store.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

namespace service {

struct JobOutcome {
    JobState state = JobState::Failed;
    int exitStatus = -1;
    std::string result;  // the last JSON value it printed, "" when none
    std::string message; // the lines of text it printed, the last 40 at most
};

// Runs `program` with `args` until it ends. `onProgress` gets each progress
// object it prints. When `cancel` becomes true it is asked to stop as Ctrl+C
// stops it (a stopped run is "cancelled"); when `interrupt` does, the same,
// and the run is "interrupted" (the service stops).
JobOutcome runJobProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::function<void(const nlohmann::json&)>& onProgress,
                         const std::atomic<bool>& cancel, const std::atomic<bool>& interrupt);

} // namespace service
