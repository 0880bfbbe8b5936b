#pragma once

#include "platform/event.h"
#include "platform/native_handle.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace platform {

// The controlling side of a pseudo-terminal pair in raw mode. The other side
// (slavePath) behaves as a serial port. The master keeps the other side open
// itself, so that a program closing and reopening it never hangs the line up.
//
// Windows has no pseudo-terminals: there the pair is a null-modem pair of
// serial ports that someone set up (com0com, say, or two pseudo-terminals of
// the host joined and mapped to COM ports under Wine), named in the
// environment variable SUITE_NULL_MODEMS as "COM11:COM12,COM13:COM14": open()
// takes the first pair that no other PtyMaster of the session holds, and
// slavePath() is the second port of it. Without pairs open() fails.
class PtyMaster {
public:
    static std::unique_ptr<PtyMaster> open();
    ~PtyMaster();
    PtyMaster(const PtyMaster&) = delete;
    PtyMaster& operator=(const PtyMaster&) = delete;

    const std::string& slavePath() const { return m_slavePath; }

    // Writes all bytes; false when the line failed.
    bool write(const std::uint8_t* data, std::size_t len);
    // Reads what is there, waiting up to timeoutMs (< 0: no limit) for the
    // first byte or a wake event; 0 on time-out or wake, -1 when the line failed.
    int read(std::uint8_t* buf, std::size_t cap, int timeoutMs,
             std::span<const Event* const> wakes = {});

private:
    PtyMaster(NativeHandle master, NativeHandle slaveKeeper, std::string path)
        : m_master(master), m_slaveKeeper(slaveKeeper), m_slavePath(std::move(path))
    {
    }
    NativeHandle m_master;
    NativeHandle m_slaveKeeper;
    std::string m_slavePath;
};

} // namespace platform
