#include "platform/signals.h"

#include <pthread.h>
#include <signal.h>

#include <cstdlib>
#include <thread>

namespace platform {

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

} // namespace platform
