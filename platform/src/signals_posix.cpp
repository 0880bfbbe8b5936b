#include "platform/signals.h"

#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

namespace platform {
namespace {

// [0] is written by the signal handler, [1] is watched and read.
int g_stopSocket[2] = {-1, -1};

void markStopSignal(int)
{
    const char byte = 1;
    // Nothing else is safe in a signal handler; a full socket already wakes.
    [[maybe_unused]] const auto written = ::write(g_stopSocket[0], &byte, 1);
}

} // namespace

bool watchStopSignals(Event& stop)
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0)
        return false;
    std::thread([set, &stop] {
        bool stopping = false;
        for (;;) {
            int sig = 0;
            if (sigwait(&set, &sig) != 0)
                continue;
            if (stopping && sig == SIGINT)
                std::_Exit(130);
            stopping = true;
            stop.set();
        }
    }).detach();
    return true;
}

int stopSignalDescriptor()
{
    if (g_stopSocket[1] >= 0)
        return g_stopSocket[1];
    // Non-blocking: a read finds a mark or not, and the handler never waits
    // on a full socket.
    int pair[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pair) != 0)
        return -1;
    g_stopSocket[0] = pair[0];
    g_stopSocket[1] = pair[1];
    struct sigaction action {};
    action.sa_handler = markStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signal, &action, nullptr);
    return g_stopSocket[1];
}

bool takeStopSignal()
{
    char byte = 0;
    return g_stopSocket[1] >= 0 && ::read(g_stopSocket[1], &byte, 1) == 1;
}

} // namespace platform
