/*
 * Runs a serial line on POSIX through termios. open and whyNotOpened go through the same steps:
 * open the device without blocking, require a terminal, take exclusive use, and apply the mode.
 * open returns null on any failure, while whyNotOpened says which step failed. apply translates a
 * SerialMode into raw termios settings and then discards buffered data. read waits through
 * waitDescriptor until a byte arrives, a gap in the input, a timeout or a wake event.
 */
#include "platform/serial_port.h"

#include "poll_wait.h"
#include "serial_baud.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>
#include <system_error>

namespace platform {
namespace {

struct BaudCode {
    unsigned baud;
    speed_t code;
};

// termios speeds are symbolic constants rather than numbers, so each rate needs a lookup entry.
// The same set is listed on Windows.
constexpr BaudCode kBauds[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

const BaudCode* findBaud(unsigned baud)
{
    for (const auto& b : kBauds) {
        if (b.baud == baud)
            return &b;
    }
    return nullptr;
}

// Anything outside 5 to 7 gets eight bits; parseSerialMode already limits data bits to 5 to 8.
tcflag_t sizeFlag(int dataBits)
{
    switch (dataBits) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    default: return CS8;
    }
}

} // namespace

bool detail::isSettableBaud(unsigned baud)
{
    return findBaud(baud) != nullptr;
}

std::string detail::defaultSerialPortPath(int port)
{
    // Port numbers start at 1, so port 1 becomes /dev/ttyS0.
    return "/dev/ttyS" + std::to_string(port - 1);
}

std::unique_ptr<SerialPort> SerialPort::open(const std::string& path, const SerialMode& mode)
{
    // O_NONBLOCK keeps open from waiting for the line, and reads are then driven by polling.
    // O_NOCTTY stops the port from becoming the controlling terminal.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    std::unique_ptr<SerialPort> port(new SerialPort(fd));
    // TIOCEXCL makes further opens of the line fail. On any failure, the unique_ptr's destructor
    // closes the descriptor.
    if (!::isatty(fd) || ::ioctl(fd, TIOCEXCL) != 0 || !port->apply(mode))
        return nullptr;
    return port;
}

std::string SerialPort::whyNotOpened(const std::string& path, const SerialMode& mode)
{
    // Repeats open's steps one by one so it can say which one fails. An empty result means the
    // port would open; either way, the port is closed on return.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::generic_category().message(errno);
    std::unique_ptr<SerialPort> port(new SerialPort(fd));
    if (!::isatty(fd))
        return "not a serial line";
    if (::ioctl(fd, TIOCEXCL) != 0)
        return std::generic_category().message(errno);
    if (!port->apply(mode))
        return "the line does not take the mode";
    return {};
}

SerialPort::~SerialPort()
{
    ::close(m_fd);
}

bool SerialPort::apply(const SerialMode& mode)
{
    const BaudCode* baud = findBaud(mode.baud);
    termios tio{};
    if (!baud || ::tcgetattr(m_fd, &tio) != 0)
        return false;
    ::cfmakeraw(&tio);
    // Every field set below is cleared first, so applying a new mode leaves nothing from the
    // previous one.
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    tio.c_cflag |= CLOCAL | CREAD | sizeFlag(mode.dataBits);
    switch (mode.parity) {
    case 'e': tio.c_cflag |= PARENB; break;
    case 'o': tio.c_cflag |= PARENB | PARODD; break;
    // Mark and space parity use CMSPAR; PARODD picks mark, so 'm' sets all three flags.
    case 'm': tio.c_cflag |= PARENB | CMSPAR | PARODD; break;
    case 's': tio.c_cflag |= PARENB | CMSPAR; break;
    default: break;
    }
    if (mode.parity != 'n')
        tio.c_iflag |= INPCK;
    // Both 1.5 (15) and 2 (20) set CSTOPB, which gives two stop bits.
    if (mode.stopBitsTimesTen > 10)
        tio.c_cflag |= CSTOPB;
    if (mode.rtsCts)
        tio.c_cflag |= CRTSCTS;
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    // A read returns as soon as one byte is there; the timing is handled by waitDescriptor, not by
    // VTIME.
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    if (::cfsetispeed(&tio, baud->code) != 0 || ::cfsetospeed(&tio, baud->code) != 0)
        return false;
    if (::tcsetattr(m_fd, TCSANOW, &tio) != 0)
        return false;
    // Bytes queued under the old settings are thrown away.
    purge();
    return true;
}

void SerialPort::purge()
{
    ::tcflush(m_fd, TCIOFLUSH);
}

// The first byte may take up to firstByteTimeoutMs; after that, each later byte may take up to
// gapMs. With gapMs 5, a burst followed by a 10 ms pause returns the burst. The result is -1 only
// when an error comes before any byte.
int SerialPort::read(std::uint8_t* buf, std::size_t cap, int gapMs,
                     std::span<const Event* const> wakes, int firstByteTimeoutMs)
{
    if (cap == 0)
        return 0;
    std::size_t got = 0;
    int timeout = firstByteTimeoutMs;
    for (;;) {
        switch (detail::waitDescriptor(m_fd, POLLIN, wakes, timeout)) {
        case detail::WaitResult::Woken:
            return static_cast<int>(got);
        case detail::WaitResult::TimedOut:
            return static_cast<int>(got);
        case detail::WaitResult::Failed:
            return got > 0 ? static_cast<int>(got) : -1;
        case detail::WaitResult::Ready:
            break;
        }
        const ssize_t n = ::read(m_fd, buf + got, cap - got);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
            if (got == cap)
                return static_cast<int>(got);
        } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            return got > 0 ? static_cast<int>(got) : -1; // hang-up or line error
        }
        if (got > 0)
            timeout = gapMs;
    }
}

int SerialPort::write(const std::uint8_t* data, std::size_t len, int timeoutMs,
                      std::span<const Event* const> wakes)
{
    return detail::writeAll(m_fd, data, len, timeoutMs, wakes);
}

int SerialPort::outputQueued() const
{
    int queued = 0;
    // The count of bytes written but not yet sent, or -1 when the query fails.
    return ::ioctl(m_fd, TIOCOUTQ, &queued) == 0 ? queued : -1;
}

std::optional<bool> SerialPort::clearToSend() const
{
    int lines = 0;
    if (::ioctl(m_fd, TIOCMGET, &lines) != 0)
        return std::nullopt;
    return (lines & TIOCM_CTS) != 0;
}

} // namespace platform
