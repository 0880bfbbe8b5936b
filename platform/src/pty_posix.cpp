/*
 * Opens a pseudo-terminal pair, keeps its own descriptor on the slave side and sets that side raw.
 * Bytes then move through the non-blocking master with the shared poll helpers. The slave's name
 * goes to the PtyMaster along with both descriptors.
 */
#include "platform/pty.h"

#include "poll_wait.h"

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

std::unique_ptr<PtyMaster> PtyMaster::open()
{
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0)
        return nullptr;
    char name[128];
    if (::grantpt(master) != 0 || ::unlockpt(master) != 0 ||
        ::ptsname_r(master, name, sizeof name) != 0) {
        ::close(master);
        return nullptr;
    }
    // Holding the slave open means the master does not see the slave side closed while no other
    // program has it open.
    const int keeper = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (keeper < 0) {
        ::close(master);
        return nullptr;
    }
    // Raw on both sides: no echo, no line editing, no CR/LF translation.
    termios tio{};
    if (::tcgetattr(keeper, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::tcsetattr(keeper, TCSANOW, &tio);
    }
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    return std::unique_ptr<PtyMaster>(new PtyMaster(master, keeper, name));
}

PtyMaster::~PtyMaster()
{
    ::close(m_slaveKeeper);
    ::close(m_master);
}

bool PtyMaster::write(const std::uint8_t* data, std::size_t len)
{
    return detail::writeAll(m_master, data, len, 5000, {}) == static_cast<int>(len);
}

int PtyMaster::read(std::uint8_t* buf, std::size_t cap, int timeoutMs,
                    std::span<const Event* const> wakes)
{
    switch (detail::waitDescriptor(m_master, POLLIN, wakes, timeoutMs)) {
    case detail::WaitResult::Woken:
    case detail::WaitResult::TimedOut: return 0;
    case detail::WaitResult::Failed: return -1;
    case detail::WaitResult::Ready: break;
    }
    const ssize_t n = ::read(m_master, buf, cap);
    if (n >= 0)
        return static_cast<int>(n);
    // EAGAIN after a ready poll counts as no data: the same 0 as a wake or a time-out.
    return errno == EAGAIN ? 0 : -1;
}

} // namespace platform
