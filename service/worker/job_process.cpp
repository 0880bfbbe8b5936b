#include "worker/job_process.h"

#include "platform/process.h"

#include <deque>

namespace service {
namespace {

constexpr std::size_t kKeptLines = 40;
constexpr int kExitCancelled = 130; // lanvoy-cli's status after Ctrl+C

} // namespace

JobOutcome runJobProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::function<void(const nlohmann::json&)>& onProgress,
                         const std::atomic<bool>& cancel, const std::atomic<bool>& interrupt)
{
    JobOutcome outcome;
    // Asked to stop when the service's thread ends however it ends, so that
    // no run outlives the service and meets the next one on the same line.
    auto child = platform::ChildProcess::start(program, args, true, true);
    if (!child) {
        outcome.message = "cannot start " + program + ": is lanvoy-cli installed beside lanvoyd?";
        return outcome;
    }
    std::deque<std::string> lines;
    bool asked = false;
    while (!child->outputEnded()) {
        if (!asked && (cancel || interrupt)) {
            child->askToStop();
            asked = true;
        }
        const auto line = child->readLine(100);
        if (!line)
            continue;
        if (!line->empty() && (line->front() == '{' || line->front() == '[')) {
            auto j = nlohmann::json::parse(*line, nullptr, false);
            if (!j.is_discarded()) {
                if (j.is_object() && j.contains("progress")) {
                    if (onProgress)
                        onProgress(j["progress"]);
                } else {
                    outcome.result = j.dump();
                }
                continue;
            }
        }
        if (line->empty())
            continue;
        lines.push_back(*line);
        if (lines.size() > kKeptLines)
            lines.pop_front();
    }
    outcome.exitStatus = child->wait();
    for (const auto& l : lines)
        outcome.message += (outcome.message.empty() ? "" : "\n") + l;
    if (outcome.exitStatus == 0)
        outcome.state = JobState::Done; // it ended before the question reached it
    else if (interrupt && asked)
        outcome.state = JobState::Interrupted;
    else if (asked && (outcome.exitStatus == kExitCancelled || outcome.exitStatus < 0))
        outcome.state = JobState::Cancelled; // a stop before it watched for one ends it at once
    else
        outcome.state = JobState::Failed;
    if (outcome.exitStatus < 0 && outcome.message.empty())
        outcome.message = "lanvoy-cli ended without an exit status (it crashed)";
    return outcome;
}

} // namespace service
