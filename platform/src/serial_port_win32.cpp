/*
 * Runs a serial line on Windows by passing each SerialPort call to the comm port helpers, with the
 * port handle kept in m_fd. Rates are checked against the same table the POSIX file uses, so a
 * mode text is accepted or refused the same way on every system. open and whyNotOpened take the
 * same steps, but one returns null and the other reports which step failed.
 */
#include "platform/serial_port.h"

#include "comm_port_win32.h"
#include "serial_baud.h"

namespace platform {
namespace {

// The rates of the classic port drivers, the same set as elsewhere, so that
// a mode text means the same on every system.
constexpr unsigned kBauds[] = {50,      75,      110,     134,     150,     200,     300,
                               600,     1200,    1800,    2400,    4800,    9600,    19200,
                               38400,   57600,   115200,  230400,  460800,  500000,  576000,
                               921600,  1000000, 1152000, 1500000, 2000000, 2500000, 3000000,
                               3500000, 4000000};

// m_fd holds a Windows HANDLE here, converted back for each call.
HANDLE portOf(NativeHandle h) { return detail::toHandle(h); }

} // namespace

bool detail::isSettableBaud(unsigned baud)
{
    for (unsigned b : kBauds) {
        if (b == baud)
            return true;
    }
    return false;
}

std::string detail::defaultSerialPortPath(int port)
{
    // The device-namespace form also reaches ports above 9; port 1 becomes \\.\COM1.
    return "\\\\.\\COM" + std::to_string(port);
}

std::unique_ptr<SerialPort> SerialPort::open(const std::string& path, const SerialMode& mode)
{
    DWORD error = 0;
    HANDLE h = detail::openComm(path, error);
    if (h == INVALID_HANDLE_VALUE) {
        // Only an open failure sets errno. Later failures return null, and the unique_ptr closes
        // the handle.
        errno = detail::errnoFromWin32(error);
        return nullptr;
    }
    std::unique_ptr<SerialPort> port(new SerialPort(detail::fromHandle(h)));
    if (!detail::isComm(h) || !port->apply(mode))
        return nullptr;
    return port;
}

std::string SerialPort::whyNotOpened(const std::string& path, const SerialMode& mode)
{
    DWORD error = 0;
    HANDLE h = detail::openComm(path, error);
    if (h == INVALID_HANDLE_VALUE) {
        // A port that another program holds is refused as "access denied".
        if (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION)
            return "the port is in use by another program (" + detail::win32Message(error) + ")";
        return detail::win32Message(error);
    }
    std::unique_ptr<SerialPort> port(new SerialPort(detail::fromHandle(h)));
    if (!detail::isComm(h))
        return "not a serial line";
    if (!port->apply(mode))
        return "the line does not take the mode";
    // An empty result means the port would open; the handle is closed on return.
    return {};
}

SerialPort::~SerialPort()
{
    ::CloseHandle(portOf(m_fd));
}

bool SerialPort::apply(const SerialMode& mode)
{
    // The rate is checked first, so applyCommMode is called only for rates in kBauds.
    return detail::isSettableBaud(mode.baud) && detail::applyCommMode(portOf(m_fd), mode);
}

void SerialPort::purge()
{
    detail::purgeComm(portOf(m_fd));
}

int SerialPort::read(std::uint8_t* buf, std::size_t cap, int gapMs,
                     std::span<const Event* const> wakes, int firstByteTimeoutMs)
{
    return detail::readComm(portOf(m_fd), buf, cap, gapMs, wakes, firstByteTimeoutMs);
}

int SerialPort::write(const std::uint8_t* data, std::size_t len, int timeoutMs,
                      std::span<const Event* const> wakes)
{
    return detail::writeComm(portOf(m_fd), data, len, timeoutMs, wakes);
}

int SerialPort::outputQueued() const
{
    return detail::commOutputQueued(portOf(m_fd));
}

std::optional<bool> SerialPort::clearToSend() const
{
    return detail::commClearToSend(portOf(m_fd));
}

} // namespace platform
