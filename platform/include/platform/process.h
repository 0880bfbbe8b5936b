#pragma once

#include "platform/native_handle.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// Makes the calling process the leader of a session of its own, away from
// the terminal and the process group of the program that started it. Meant
// for a child between its fork and its exec (async-signal-safe).
void startNewSession();

// A program started by this one, with its standard output readable line by
// line. Destroying it ends the program (SIGTERM) and waits for it. On
// Windows ending it signals the stop event its watchStopSignals() watches;
// a program that watches none is ended after a few seconds by
// TerminateProcess, which counts as killed.
class ChildProcess {
public:
    // Starts `program` with `args`; nothing when it cannot be started.
    // With `joinErrors` its standard error comes through the output too, in
    // the order written; else it goes where this program's goes.
    // With `endsWithParent` the program is asked to stop (SIGTERM) when the
    // thread that started it ends, this program's end included, however it
    // ends, and it runs in a session of its own, away from the terminal's
    // signals (Linux; elsewhere the flag does nothing). Its standard input
    // is empty either way.
    static std::unique_ptr<ChildProcess> start(const std::string& program,
                                               const std::vector<std::string>& args,
                                               bool joinErrors = false,
                                               bool endsWithParent = false);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The next line of its output (without the line end), waiting up to
    // timeoutMs; nothing on time-out or when its output ended.
    std::optional<std::string> readLine(int timeoutMs);
    // True once its output ended (readLine then returns nothing at once).
    bool outputEnded() const { return m_outputEnded; }
    // Ends it with SIGTERM and returns its exit status (-1 when killed by
    // a signal it did not handle).
    int stop();
    // Asks it to stop as stop() does, without waiting for its end.
    void askToStop();
    // Waits for its end without asking; its exit status as stop() gives it.
    int wait();
    // Ends it at once, as a crash would (SIGKILL; TerminateProcess), and
    // waits for it.
    void kill();

private:
    ChildProcess(NativeHandle pid, NativeHandle out) : m_pid(pid), m_out(out) {}
    NativeHandle m_pid; // the process handle on Windows
    NativeHandle m_out;
    std::string m_pending;
    bool m_outputEnded = false;
    bool m_stopped = false;
    int m_status = 0;
};

} // namespace platform
