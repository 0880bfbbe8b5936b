// Preloaded into a program, writes "pid user-seconds system-seconds" to
// descriptor 9 when the program exits, so that a script can add up the CPU
// time of servers that fork a process per transfer (their children are
// never waited for, and leave no trace in the parent's times).

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

namespace {

__attribute__((destructor)) void reportCpuTime()
{
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) != 0)
        return;
    dprintf(9, "%d %ld.%06ld %ld.%06ld\n", static_cast<int>(getpid()),
            static_cast<long>(usage.ru_utime.tv_sec), static_cast<long>(usage.ru_utime.tv_usec),
            static_cast<long>(usage.ru_stime.tv_sec), static_cast<long>(usage.ru_stime.tv_usec));
}

} // namespace
