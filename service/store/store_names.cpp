/*
 * Maps each JobState to the lower-case name kept in the jobs table, and back, by searching one
 * six-entry table.
 */
#include "store/store.h"

#include <array>
#include <utility>

namespace service {

namespace {

constexpr std::array<std::pair<JobState, const char*>, 6> kJobStates{{
    {JobState::Queued, "queued"},
    {JobState::Running, "running"},
    {JobState::Done, "done"},
    {JobState::Failed, "failed"},
    {JobState::Cancelled, "cancelled"},
    {JobState::Interrupted, "interrupted"},
}};

} // namespace

const char* jobStateName(JobState state)
{
    for (const auto& [value, name] : kJobStates)
        if (value == state)
            return name;
    // Reached only by a value outside the six; the table's CHECK would refuse this text.
    return "unknown";
}

std::optional<JobState> jobStateFromName(const std::string& name)
{
    // An exact, case-sensitive match: "Queued" or "" give nullopt.
    for (const auto& [value, text] : kJobStates)
        if (name == text)
            return value;
    return std::nullopt;
}

} // namespace service
