/*
 * Turns console events, C signals and a named per-process stop event into stop requests by one of
 * two routes. watchStopSignals sets the caller's Event from a console handler and from a thread
 * waiting on the named event, and a Ctrl+C after any first stop ends the process with 130.
 * stopSignalDescriptor instead builds a loopback socket pair. Signal handlers, a console handler
 * and a thread on the named event each send one byte to one end, and the caller watches the other;
 * takeStopSignal consumes one byte per call and gives false when none is waiting.
 */
#include "platform/signals.h"

#include "stop_event_win32.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <thread>

namespace platform {

// Keyed by process id, so a parent that knows the child's id names the same event.
std::wstring detail::stopEventName(DWORD processId)
{
    return L"Local\\cnccommsuite-stop-" + std::to_wstring(processId);
}

namespace {

Event* g_stop = nullptr;
// A Ctrl+C that finds this already true is a second stop, whichever route gave the first; exchange
// reads and sets it in one step.
std::atomic<bool> g_stopping{false};

// The console's Ctrl+C, Ctrl+Break, close, log-off and shut-down.
BOOL WINAPI onConsoleEvent(DWORD type)
{
    if (type == CTRL_C_EVENT && g_stopping.exchange(true))
        std::_Exit(130); // the second Ctrl+C
    g_stopping = true;
    g_stop->set();
    if (type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT)
        return TRUE;
    // The system ends the process when this returns: it ends by itself first.
    ::Sleep(INFINITE);
    return TRUE;
}

// The process's own stop event, signalled by the parent's ChildProcess::stop().
HANDLE ownStopEvent()
{
    // Manual-reset and initially clear; when the name already exists the same event is opened, so
    // both routes may call this.
    return ::CreateEventW(nullptr, TRUE, FALSE,
                          detail::stopEventName(::GetCurrentProcessId()).c_str());
}

// [0] is written when a stop comes, [1] is watched and read.
SOCKET g_stopSocket[2] = {INVALID_SOCKET, INVALID_SOCKET};

void markStop()
{
    const char byte = 1;
    // A full socket already wakes.
    ::send(g_stopSocket[0], &byte, 1, 0);
}

void onSignal(int signal)
{
    // The C run-time puts the default back before calling.
    std::signal(signal, onSignal);
    markStop();
}

BOOL WINAPI markConsoleEvent(DWORD)
{
    markStop();
    return TRUE;
}

// A connected pair of loopback sockets, both non-blocking.
bool socketPair(SOCKET pair[2])
{
    if (!detail::startWinsock())
        return false;
    // Listens on loopback port 0, reads back the port the system chose, connects and accepts; the
    // listener is closed whether the pair came about or not.
    SOCKET listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (listener == INVALID_SOCKET)
        return false;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int len = sizeof sa;
    bool ok = ::bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 &&
              ::listen(listener, 1) == 0 &&
              ::getsockname(listener, reinterpret_cast<sockaddr*>(&sa), &len) == 0;
    pair[0] = ok ? ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP) : INVALID_SOCKET;
    ok = ok && pair[0] != INVALID_SOCKET &&
         ::connect(pair[0], reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
    pair[1] = ok ? ::accept(listener, nullptr, nullptr) : INVALID_SOCKET;
    ::closesocket(listener);
    if (pair[1] == INVALID_SOCKET) {
        if (pair[0] != INVALID_SOCKET)
            ::closesocket(pair[0]);
        return false;
    }
    // Non-blocking, so markStop never waits on a full socket and takeStopSignal returns at once
    // when nothing is queued.
    u_long on = 1;
    constexpr auto nonBlocking = static_cast<long>(FIONBIO);
    ::ioctlsocket(pair[0], nonBlocking, &on);
    ::ioctlsocket(pair[1], nonBlocking, &on);
    const BOOL noDelay = TRUE;
    ::setsockopt(pair[0], IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay),
                 sizeof noDelay);
    return true;
}

} // namespace

bool watchStopSignals(Event& stop)
{
    // Set before the handler is installed, since onConsoleEvent dereferences it.
    g_stop = &stop;
    HANDLE own = ownStopEvent();
    if (!own || !::SetConsoleCtrlHandler(onConsoleEvent, TRUE))
        return false;
    std::thread([own] {
        ::WaitForSingleObject(own, INFINITE);
        g_stopping = true;
        g_stop->set();
    }).detach();
    return true;
}

NativeHandle stopSignalDescriptor()
{
    if (g_stopSocket[1] != INVALID_SOCKET)
        return static_cast<NativeHandle>(g_stopSocket[1]);
    SOCKET pair[2];
    if (!socketPair(pair))
        return -1;
    g_stopSocket[0] = pair[0];
    g_stopSocket[1] = pair[1];
    for (int signal : {SIGINT, SIGTERM, SIGBREAK})
        std::signal(signal, onSignal);
    ::SetConsoleCtrlHandler(markConsoleEvent, TRUE);
    // The event is manual-reset, so it is reset before each mark; otherwise every later wait would
    // return at once and send bytes without end.
    if (HANDLE own = ownStopEvent()) {
        std::thread([own] {
            for (;;) {
                ::WaitForSingleObject(own, INFINITE);
                ::ResetEvent(own);
                markStop();
            }
        }).detach();
    }
    return static_cast<NativeHandle>(g_stopSocket[1]);
}

bool takeStopSignal()
{
    char byte = 0;
    return g_stopSocket[1] != INVALID_SOCKET && ::recv(g_stopSocket[1], &byte, 1, 0) == 1;
}

} // namespace platform
