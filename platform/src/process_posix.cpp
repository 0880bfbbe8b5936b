/*
 * Starts a program whose standard output, and optionally its standard error, goes into a pipe,
 * with standard input read from /dev/null. It then reads that output line by line and ends the
 * program. start takes the fork-and-exec path when the child must die with this process, and
 * posix_spawn otherwise; both hand the pipe's read end to ChildProcess. readLine keeps partial
 * lines in m_pending. wait reaps the child once and caches the status, so stop, kill and the
 * destructor can each call it again.
 */
#include "platform/process.h"

#include "poll_wait.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

extern char** environ;

namespace platform {

void startNewSession()
{
    static_cast<void>(::setsid());
}

namespace {

// fork and exec, for what posix_spawn cannot ask: the death signal. Between
// the two only async-signal-safe calls.
pid_t forkAndExec(const std::string& program, char* const* argv, int out, bool joinErrors,
                  int empty)
{
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    // Both the parent (given the child's pid) and a failed fork (given -1) return here; only the
    // child goes on.
    if (pid != 0)
        return pid;
    startNewSession(); // the terminal's Ctrl+C is the parent's to pass on, not the child's
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) // the parent ended before the signal was asked for
        ::_exit(127);
    // A forked child inherits the blocked signal set, so it is cleared to let a later SIGTERM or
    // the death signal reach the program.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::dup2(empty, STDIN_FILENO);
    ::dup2(out, STDOUT_FILENO);
    if (joinErrors)
        ::dup2(out, STDERR_FILENO);
    // Nothing else of the parent's (its listening socket, its clients'
    // connections) lives on in the child, whatever a library left inheritable.
    ::close_range(3, ~0U, 0);
    ::execve(program.c_str(), argv, environ);
    ::_exit(127);
}

} // namespace

std::unique_ptr<ChildProcess> ChildProcess::start(const std::string& program,
                                                  const std::vector<std::string>& args,
                                                  bool joinErrors, bool endsWithParent)
{
    int pipeFds[2];
    // O_CLOEXEC keeps both pipe ends out of the child. The copies dup2 makes onto the standard
    // descriptors lack that flag, so only those copies survive exec.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return nullptr;
    const int empty = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (empty < 0) {
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        return nullptr;
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (endsWithParent) {
        const pid_t pid = forkAndExec(program, argv.data(), pipeFds[1], joinErrors, empty);
        ::close(pipeFds[1]);
        ::close(empty);
        // The write end and /dev/null are already closed even when fork failed; only the read end
        // is left to close here.
        if (pid < 0) {
            ::close(pipeFds[0]);
            return nullptr;
        }
        return std::unique_ptr<ChildProcess>(new ChildProcess(pid, pipeFds[0]));
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, empty, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    if (joinErrors)
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
    // The child starts with the default signal handling and an empty mask,
    // whatever this program blocked.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);

    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(pipeFds[1]);
    ::close(empty);
    if (rc != 0) {
        ::close(pipeFds[0]);
        return nullptr;
    }
    return std::unique_ptr<ChildProcess>(new ChildProcess(pid, pipeFds[0]));
}

ChildProcess::~ChildProcess()
{
    stop();
    ::close(m_out);
}

std::optional<std::string> ChildProcess::readLine(int timeoutMs)
{
    for (;;) {
        const auto nl = m_pending.find('\n');
        if (nl != std::string::npos) {
            std::string line = m_pending.substr(0, nl);
            m_pending.erase(0, nl + 1);
            return line;
        }
        pollfd fd{m_out, POLLIN, 0};
        // A time-out or poll failure returns nothing but keeps any partial line in m_pending for
        // the next call.
        if (detail::pollRetrying(&fd, 1, timeoutMs) <= 0)
            return std::nullopt;
        char buf[512];
        const ssize_t n = ::read(m_out, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        // End of file and a read error both mark the output ended. Lines come back without their
        // newline, and a CR before it stays in the line.
        if (n <= 0) {
            m_outputEnded = true;
            if (m_pending.empty())
                return std::nullopt;
            return std::exchange(m_pending, std::string()); // a last line without its end
        }
        m_pending.append(buf, static_cast<std::size_t>(n));
    }
}

void ChildProcess::askToStop()
{
    if (!m_stopped)
        ::kill(m_pid, SIGTERM);
}

int ChildProcess::stop()
{
    askToStop();
    return wait();
}

void ChildProcess::kill()
{
    if (!m_stopped)
        ::kill(m_pid, SIGKILL);
    wait();
}

int ChildProcess::wait()
{
    if (m_stopped)
        return m_status;
    int status = 0;
    // waitpid is repeated only while a signal interrupts it. A child that ended by a signal rather
    // than by exit is recorded as -1: one ended by stop's SIGTERM gives -1.
    while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
    m_stopped = true;
    m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return m_status;
}

} // namespace platform
