/*
 * Stands in for a pseudo-terminal with a pair of serial ports joined by a null modem, as listed in
 * SUITE_NULL_MODEMS. open claims the first free pair and opens our port raw at 115200 baud. The
 * other port's device path is given as the slave's name. Reads and writes go through the serial
 * helpers.
 */
#include "platform/pty.h"

#include "comm_port_win32.h"

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {
namespace {

// The pairs of SUITE_NULL_MODEMS: "COM11:COM12,COM13:COM14" (commas,
// semicolons or blanks between pairs).
std::vector<std::pair<std::string, std::string>> nullModemPairs()
{
    std::vector<std::pair<std::string, std::string>> pairs;
    const char* value = std::getenv("SUITE_NULL_MODEMS");
    std::string_view rest = value ? value : "";
    while (!rest.empty()) {
        const auto end = rest.find_first_of(",; ");
        const std::string_view pair = rest.substr(0, end);
        // A separator right after another gives an empty pair, which has no colon and is skipped:
        // "COM1:COM2,,COM3" yields only the pair COM1 and COM2.
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        const auto colon = pair.find(':');
        if (colon != std::string_view::npos && colon > 0 && colon + 1 < pair.size())
            pairs.emplace_back(std::string(pair.substr(0, colon)),
                               std::string(pair.substr(colon + 1)));
    }
    return pairs;
}

} // namespace

std::unique_ptr<PtyMaster> PtyMaster::open()
{
    const auto pairs = nullModemPairs();
    // The error left in errno is ENOENT when no pairs are set. Otherwise it is EBUSY, unless a
    // pair fails for another reason.
    int reason = pairs.empty() ? ENOENT : EBUSY;
    SerialMode raw;
    raw.baud = 115200;
    for (const auto& [ours, theirs] : pairs) {
        // A pair is claimed by a named mutex of the session, which every
        // process sees; the exclusive open alone does not do (Wine lets a
        // port be opened twice).
        HANDLE claim = ::CreateMutexW(
            nullptr, FALSE, (L"Local\\cnccommsuite-null-modem-" + detail::widen(ours)).c_str());
        if (!claim)
            continue;
        if (::GetLastError() == ERROR_ALREADY_EXISTS) {
            ::CloseHandle(claim);
            continue;
        }
        DWORD error = 0;
        HANDLE h = detail::openComm(ours, error);
        if (h == INVALID_HANDLE_VALUE) {
            ::CloseHandle(claim);
            // Access denied and sharing violations mean another program holds the port, so they
            // leave the busy reason in place.
            if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION)
                reason = detail::errnoFromWin32(error);
            continue;
        }
        // A handle that is not a serial port, or that cannot be set to the raw mode, is given up
        // with ENOTTY, and the next pair is tried.
        if (!detail::isComm(h) || !detail::applyCommMode(h, raw)) {
            ::CloseHandle(h);
            ::CloseHandle(claim);
            reason = ENOTTY;
            continue;
        }
        return std::unique_ptr<PtyMaster>(new PtyMaster(
            detail::fromHandle(h), detail::fromHandle(claim), detail::commDevicePath(theirs)));
    }
    errno = reason;
    return nullptr;
}

PtyMaster::~PtyMaster()
{
    ::CloseHandle(detail::toHandle(m_master));
    ::CloseHandle(detail::toHandle(m_slaveKeeper)); // the claim on the pair
}

bool PtyMaster::write(const std::uint8_t* data, std::size_t len)
{
    return detail::writeComm(detail::toHandle(m_master), data, len, 5000, {}) ==
           static_cast<int>(len);
}

int PtyMaster::read(std::uint8_t* buf, std::size_t cap, int timeoutMs,
                    std::span<const Event* const> wakes)
{
    return detail::readComm(detail::toHandle(m_master), buf, cap, 0, wakes, timeoutMs);
}

} // namespace platform
