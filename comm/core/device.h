#pragma once

// One open transport to a CNC (the public CommDev). Each kind reads and writes
// whole frames and hides how its transport delimits them.

#include "brevix/comm_sock.h"
#include "platform/event.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

struct CommDev {
public:
    CommDev(int kind, int id) : m_kind(kind), m_id(id) {}
    virtual ~CommDev() = default;
    CommDev(const CommDev&) = delete;
    CommDev& operator=(const CommDev&) = delete;

    int kind() const { return m_kind; }
    int id() const { return m_id; }
    std::uint32_t farIp() const { return m_farIp.load(std::memory_order_relaxed); }
    bool usable() const { return m_stop.valid(); }
    // True when a write never waits for the line (a datagram socket): such a
    // device may be written from any thread, not only the send thread.
    virtual bool writesAtOnce() const { return false; }
    // True when the CNC's end is known to be gone: a TCP connection it
    // closed or reset, or a datagram its host refused (no one listens on
    // the CNC's port) with nothing heard from the CNC since, or a device
    // server carrying the serial line that closed its connection. A local
    // serial line cannot tell.
    virtual bool linkLost() const { return false; }

    // 0 when the settings were applied, -1 otherwise.
    int configure(const void* settings);
    // A frame's length; 0 when none was read; -1 for a damaged serial
    // envelope of 5 or more bytes (its first bytes are in buf). When the
    // instance sets `attention` (may be null) the read returns 0 soon. A
    // datagram device also returns 0 after timeoutMs (-1: no limit).
    int read(std::uint8_t* buf, std::size_t size, const platform::Event* attention,
             int timeoutMs = -1);
    // The count written; 0 when nothing was; -1 when a serial write could not start.
    int write(const std::uint8_t* frame, std::size_t len);

    // Breaks every wait of the device for good: operations in progress return
    // 0 soon and later ones at once.
    void interrupt() { m_stop.set(); }
    // Interrupts, waits until no operation is inside the device, and deletes it.
    static void destroy(CommDev* dev);

protected:
    virtual int doConfigure(const void* settings) = 0;
    virtual int doRead(std::uint8_t* buf, std::size_t size, const platform::Event* attention,
                       int timeoutMs) = 0;
    virtual int doWrite(const std::uint8_t* frame, std::size_t len) = 0;

    bool stopped() const { return m_stop.isSet(); }

    platform::Event m_stop;
    std::atomic<std::uint32_t> m_farIp{0};

private:
    class Operation;

    const int m_kind;
    const int m_id;
    std::mutex m_opLock;
    std::condition_variable m_opDone;
    int m_opsInside = 0;
};

namespace brevix {

// Opens a device of the given kind through the kind's row of the device
// table; null when the kind has no row or opening fails.
CommDev* createDevice(int kind, int id, const void* settings);

// The device, or null (and the device deleted) when it could not make its events.
CommDev* keepIfUsable(CommDev* dev);

// Row constructors of the device table.
CommDev* createSerialDevice(int id, const void* settings);
CommDev* createUdpDevice(int id, const void* settings);
CommDev* createTcpDevice(int id, const void* settings);

} // namespace brevix
