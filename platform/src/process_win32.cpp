#include "platform/process.h"

#include "platform/clock.h"
#include "stop_event_win32.h"

#include <atomic>

namespace platform {
namespace {

// How long a program that was asked to stop may take before it is ended.
constexpr DWORD kStopGraceMs = 5000;

// An argument as the C run-time's command-line parser reads it back:
// quoted when it holds blanks or quotes, backslashes doubled before a quote.
void appendQuoted(std::wstring& line, const std::wstring& arg)
{
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += arg;
        return;
    }
    line += L'"';
    for (std::size_t i = 0;; ++i) {
        std::size_t backslashes = 0;
        while (i < arg.size() && arg[i] == L'\\') {
            ++i;
            ++backslashes;
        }
        if (i == arg.size()) {
            line.append(backslashes * 2, L'\\');
            break;
        }
        if (arg[i] == L'"')
            line.append(backslashes * 2 + 1, L'\\');
        else
            line.append(backslashes, L'\\');
        line += arg[i];
    }
    line += L'"';
}

// A handle of ours for the child: inheritable, the same object.
HANDLE inheritable(HANDLE h)
{
    HANDLE copy = nullptr;
    if (!h || h == INVALID_HANDLE_VALUE ||
        !::DuplicateHandle(::GetCurrentProcess(), h, ::GetCurrentProcess(), &copy, 0, TRUE,
                           DUPLICATE_SAME_ACCESS))
        return nullptr;
    return copy;
}

} // namespace

void startNewSession()
{
    // A Windows process gets no signals of its parent's terminal: nothing to leave.
}

std::unique_ptr<ChildProcess> ChildProcess::start(const std::string& program,
                                                  const std::vector<std::string>& args,
                                                  bool joinErrors, bool /*endsWithParent*/)
{
    // Its output comes through a pipe of our own, read with overlapped I/O so
    // that a read can wait a limited time; anonymous pipes cannot.
    static std::atomic<unsigned> serial{0};
    const std::wstring pipeName = L"\\\\.\\pipe\\cnccommsuite-out-" +
                                  std::to_wstring(::GetCurrentProcessId()) + L"-" +
                                  std::to_wstring(serial.fetch_add(1));
    HANDLE reader = ::CreateNamedPipeW(
        pipeName.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 4096, 65536, 0, nullptr);
    if (reader == INVALID_HANDLE_VALUE)
        return nullptr;
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE writer = ::CreateFileW(pipeName.c_str(), GENERIC_WRITE, 0, &inherit, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
    if (writer == INVALID_HANDLE_VALUE) {
        ::CloseHandle(reader);
        return nullptr;
    }

    std::wstring line;
    appendQuoted(line, detail::widen(program));
    for (const std::string& a : args) {
        line += L' ';
        appendQuoted(line, detail::widen(a));
    }
    HANDLE input = inheritable(::GetStdHandle(STD_INPUT_HANDLE));
    HANDLE error = joinErrors ? nullptr : inheritable(::GetStdHandle(STD_ERROR_HANDLE));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = writer;
    startup.hStdError = joinErrors ? writer : error;
    PROCESS_INFORMATION started{};
    const BOOL ok = ::CreateProcessW(detail::widen(program).c_str(), line.data(), nullptr, nullptr,
                                     TRUE, 0, nullptr, nullptr, &startup, &started);
    ::CloseHandle(writer);
    if (input)
        ::CloseHandle(input);
    if (error)
        ::CloseHandle(error);
    if (!ok) {
        errno = detail::errnoFromWin32(::GetLastError());
        ::CloseHandle(reader);
        return nullptr;
    }
    ::CloseHandle(started.hThread);
    return std::unique_ptr<ChildProcess>(
        new ChildProcess(detail::fromHandle(started.hProcess), detail::fromHandle(reader)));
}

ChildProcess::~ChildProcess()
{
    stop();
    ::CloseHandle(detail::toHandle(m_out));
    ::CloseHandle(detail::toHandle(m_pid));
}

std::optional<std::string> ChildProcess::readLine(int timeoutMs)
{
    for (;;) {
        const auto nl = m_pending.find('\n');
        if (nl != std::string::npos) {
            // A program that writes text on Windows ends its lines with CR LF.
            std::string line = m_pending.substr(0, nl > 0 && m_pending[nl - 1] == '\r' ? nl - 1 : nl);
            m_pending.erase(0, nl + 1);
            return line;
        }
        char buf[512];
        OVERLAPPED o{};
        o.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (!o.hEvent)
            return std::nullopt;
        HANDLE out = detail::toHandle(m_out);
        const BOOL started = ::ReadFile(out, buf, sizeof buf, nullptr, &o);
        if (!started && ::GetLastError() != ERROR_IO_PENDING) {
            ::CloseHandle(o.hEvent); // ERROR_BROKEN_PIPE: the output ended
            m_outputEnded = true;
            return std::nullopt;
        }
        if (!started && ::WaitForSingleObject(o.hEvent, timeoutMs < 0
                                                            ? INFINITE
                                                            : static_cast<DWORD>(timeoutMs)) !=
                            WAIT_OBJECT_0)
            ::CancelIoEx(out, &o);
        // Bytes of a cancelled read that came all the same are kept.
        DWORD n = 0;
        ::GetOverlappedResult(out, &o, &n, TRUE);
        ::CloseHandle(o.hEvent);
        if (n == 0)
            return std::nullopt; // the time-out, or the end of the output
        m_pending.append(buf, n);
    }
}

void ChildProcess::askToStop()
{
    if (m_stopped)
        return;
    const DWORD id = ::GetProcessId(detail::toHandle(m_pid));
    if (HANDLE stop = ::OpenEventW(EVENT_MODIFY_STATE, FALSE, detail::stopEventName(id).c_str())) {
        ::SetEvent(stop);
        ::CloseHandle(stop);
    }
}

int ChildProcess::wait()
{
    if (m_stopped)
        return m_status;
    HANDLE process = detail::toHandle(m_pid);
    ::WaitForSingleObject(process, INFINITE);
    DWORD code = 0;
    ::GetExitCodeProcess(process, &code);
    m_stopped = true;
    m_status = code >= 0xC0000000u ? -1 : static_cast<int>(code);
    return m_status;
}

void ChildProcess::kill()
{
    if (!m_stopped)
        ::TerminateProcess(detail::toHandle(m_pid), 1);
    wait();
}

int ChildProcess::stop()
{
    if (m_stopped)
        return m_status;
    HANDLE process = detail::toHandle(m_pid);
    const DWORD id = ::GetProcessId(process);
    bool killed = false;
    // Its stop event, once it watches one; a program that never does is
    // ended when the grace time is over.
    const std::uint64_t start = monotonicMs();
    bool asked = false;
    while (::WaitForSingleObject(process, asked ? kStopGraceMs : 20) == WAIT_TIMEOUT) {
        if (!asked) {
            if (HANDLE stop = ::OpenEventW(EVENT_MODIFY_STATE, FALSE,
                                           detail::stopEventName(id).c_str())) {
                ::SetEvent(stop);
                ::CloseHandle(stop);
                asked = true;
                continue;
            }
            if (monotonicMs() - start < kStopGraceMs)
                continue;
        }
        ::TerminateProcess(process, 1);
        ::WaitForSingleObject(process, INFINITE);
        killed = true;
        break;
    }
    DWORD code = 0;
    ::GetExitCodeProcess(process, &code);
    m_stopped = true;
    // An exception code (0xC0000005, ...) tells of a program that crashed.
    m_status = killed || code >= 0xC0000000u ? -1 : static_cast<int>(code);
    return m_status;
}

} // namespace platform
