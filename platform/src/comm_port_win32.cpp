#include "comm_port_win32.h"

#include "platform/clock.h"

#include <algorithm>
#include <cctype>

namespace platform::detail {
namespace {

// One overlapped operation with its own event, so that reads and writes of
// different threads on one port never meet.
struct Operation {
    OVERLAPPED o{};
    Operation() { o.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr); }
    ~Operation()
    {
        if (o.hEvent)
            ::CloseHandle(o.hEvent);
    }
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;
};

enum class Outcome { Done, Woken, TimedOut, Failed };

// Starts a read or write of `len` bytes and waits for it, for a wake event
// or for timeoutMs (< 0: no limit). An operation cut short is cancelled;
// what it moved before is counted in `moved` all the same.
Outcome transfer(HANDLE port, bool reading, void* data, DWORD len,
                 std::span<const Event* const> wakes, int timeoutMs, DWORD& moved)
{
    moved = 0;
    Operation op;
    if (!op.o.hEvent)
        return Outcome::Failed;
    const BOOL started = reading ? ::ReadFile(port, data, len, nullptr, &op.o)
                                 : ::WriteFile(port, data, len, nullptr, &op.o);
    if (!started && ::GetLastError() != ERROR_IO_PENDING)
        return Outcome::Failed;
    Outcome outcome = Outcome::Done;
    if (!started) {
        switch (waitHandle(op.o.hEvent, wakes, timeoutMs)) {
        case WaitResult::Ready: break;
        case WaitResult::Woken: outcome = Outcome::Woken; break;
        case WaitResult::TimedOut: outcome = Outcome::TimedOut; break;
        case WaitResult::Failed: outcome = Outcome::Failed; break;
        }
        if (outcome != Outcome::Done)
            ::CancelIoEx(port, &op.o);
    }
    // Waits for the end of a cancelled one too: the buffer is in use until then.
    if (!::GetOverlappedResult(port, &op.o, &moved, TRUE) && outcome == Outcome::Done)
        return moved > 0 ? Outcome::Done : Outcome::Failed;
    return moved > 0 ? Outcome::Done : outcome;
}

// Bytes that wait in the driver's input queue; false when the line failed.
bool queuedBytes(HANDLE port, DWORD& queued)
{
    DWORD errors = 0;
    COMSTAT status{};
    if (!::ClearCommError(port, &errors, &status))
        return false;
    queued = status.cbInQue;
    return true;
}

bool anySet(std::span<const Event* const> wakes)
{
    return std::any_of(wakes.begin(), wakes.end(), [](const Event* e) { return e->isSet(); });
}

} // namespace

std::string commDevicePath(const std::string& path)
{
    const bool comName = path.size() > 3 && path.find_first_of("\\/:") == std::string::npos &&
                         (path[0] == 'C' || path[0] == 'c') && (path[1] == 'O' || path[1] == 'o') &&
                         (path[2] == 'M' || path[2] == 'm') &&
                         std::all_of(path.begin() + 3, path.end(),
                                     [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
    return comName ? "\\\\.\\" + path : path;
}

HANDLE openComm(const std::string& path, DWORD& error)
{
    HANDLE h = ::CreateFileW(widen(commDevicePath(path)).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                             nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        error = ::GetLastError();
    return h;
}

bool isComm(HANDLE port)
{
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    return ::GetFileType(port) == FILE_TYPE_CHAR && ::GetCommState(port, &dcb);
}

bool applyCommMode(HANDLE port, const SerialMode& mode)
{
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!::GetCommState(port, &dcb))
        return false;
    dcb.BaudRate = mode.baud;
    dcb.ByteSize = static_cast<BYTE>(mode.dataBits);
    switch (mode.parity) {
    case 'e': dcb.Parity = EVENPARITY; break;
    case 'o': dcb.Parity = ODDPARITY; break;
    case 'm': dcb.Parity = MARKPARITY; break;
    case 's': dcb.Parity = SPACEPARITY; break;
    default: dcb.Parity = NOPARITY; break;
    }
    // One and a half stop bits go with five data bits only, two with six to
    // eight: the longer of the two that the width allows.
    if (mode.stopBitsTimesTen <= 10)
        dcb.StopBits = ONESTOPBIT;
    else
        dcb.StopBits = mode.dataBits == 5 ? ONE5STOPBITS : TWOSTOPBITS;
    dcb.fBinary = TRUE;
    dcb.fParity = mode.parity != 'n';
    dcb.fOutxCtsFlow = mode.rtsCts ? TRUE : FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fTXContinueOnXoff = TRUE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fRtsControl = mode.rtsCts ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_ENABLE;
    dcb.fAbortOnError = FALSE;
    if (!::SetCommState(port, &dcb))
        return false;
    // No time-outs of the driver: a read ends when its bytes came, a write
    // when its bytes went. The pause between bytes that ends a collecting
    // read is timed here (readComm), the same on every driver.
    COMMTIMEOUTS timeouts{};
    if (!::SetCommTimeouts(port, &timeouts))
        return false;
    purgeComm(port);
    return true;
}

void purgeComm(HANDLE port)
{
    ::PurgeComm(port, PURGE_RXCLEAR | PURGE_TXCLEAR);
}

int commOutputQueued(HANDLE port)
{
    DWORD errors = 0;
    COMSTAT status{};
    if (!::ClearCommError(port, &errors, &status))
        return -1;
    return static_cast<int>(status.cbOutQue);
}

std::optional<bool> commClearToSend(HANDLE port)
{
    DWORD lines = 0;
    if (!::GetCommModemStatus(port, &lines))
        return std::nullopt;
    return (lines & MS_CTS_ON) != 0;
}

int readComm(HANDLE port, std::uint8_t* buf, std::size_t cap, int gapMs,
             std::span<const Event* const> wakes, int firstByteTimeoutMs)
{
    if (cap == 0)
        return 0;
    std::size_t got = 0;
    int timeout = firstByteTimeoutMs;
    for (;;) {
        // Wake events win over bytes that are there.
        if (anySet(wakes))
            return static_cast<int>(got);
        DWORD queued = 0;
        if (!queuedBytes(port, queued))
            return got > 0 ? static_cast<int>(got) : -1;
        DWORD moved = 0;
        if (queued > 0) {
            // What is there comes at once.
            const auto len = static_cast<DWORD>(std::min<std::size_t>(queued, cap - got));
            if (transfer(port, true, buf + got, len, {}, -1, moved) == Outcome::Failed)
                return got > 0 ? static_cast<int>(got) : -1;
        } else {
            if (got > 0 && gapMs == 0)
                return static_cast<int>(got);
            // Nothing there: one byte ends the wait.
            switch (transfer(port, true, buf + got, 1, wakes, timeout, moved)) {
            case Outcome::Done: break;
            case Outcome::Woken:
            case Outcome::TimedOut: return static_cast<int>(got);
            case Outcome::Failed: return got > 0 ? static_cast<int>(got) : -1;
            }
        }
        got += moved;
        if (got == cap)
            return static_cast<int>(got);
        if (got > 0)
            timeout = gapMs;
    }
}

int writeComm(HANDLE port, const std::uint8_t* data, std::size_t len, int timeoutMs,
              std::span<const Event* const> wakes)
{
    if (len == 0)
        return 0;
    DWORD moved = 0;
    const Outcome outcome = transfer(port, false, const_cast<std::uint8_t*>(data),
                                     static_cast<DWORD>(len), wakes, timeoutMs, moved);
    if (outcome == Outcome::Failed && moved == 0)
        return -1;
    return static_cast<int>(moved);
}

} // namespace platform::detail
