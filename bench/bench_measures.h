#pragma once

// What the benchmarks measure alike: the time since a moment, and the
// process's peak memory so far.

#include <chrono>

#include <sys/resource.h>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double msSince(Clock::time_point t)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// The peak resident memory of this process so far, in kB.
inline long peakRssKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace bench
