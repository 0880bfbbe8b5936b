/*
 * Every configure, read and write runs inside an Operation, which counts the calls inside a
 * device. destroy uses that count: it interrupts the device, waits until the count falls to zero,
 * and only then deletes it, so no call is left running on a freed object. createDevice opens a
 * device through the row of its kind in the table. keepIfUsable drops a device whose stop event is
 * not valid.
 */
#include "comm/core/device.h"

#include <iterator>

class CommDev::Operation {
public:
    explicit Operation(CommDev& dev) : m_dev(dev)
    {
        std::lock_guard lock(m_dev.m_opLock);
        ++m_dev.m_opsInside;
    }
    ~Operation()
    {
        std::lock_guard lock(m_dev.m_opLock);
        // Only the call that brings the count to zero notifies, and that is the state destroy
        // waits for.
        if (--m_dev.m_opsInside == 0)
            m_dev.m_opDone.notify_all();
    }
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;

private:
    CommDev& m_dev;
};

int CommDev::configure(const void* settings)
{
    Operation op(*this);
    return doConfigure(settings);
}

int CommDev::read(std::uint8_t* buf, std::size_t size, const platform::Event* attention,
                  int timeoutMs)
{
    Operation op(*this);
    return doRead(buf, size, attention, timeoutMs);
}

int CommDev::write(const std::uint8_t* frame, std::size_t len)
{
    Operation op(*this);
    return doWrite(frame, len);
}

void CommDev::destroy(CommDev* dev)
{
    if (!dev)
        return;
    // Interrupting first makes blocked reads return soon, so the wait below ends instead of
    // hanging on a read with no time limit.
    dev->interrupt();
    {
        std::unique_lock lock(dev->m_opLock);
        // The predicate checks the count again after each wake-up, which guards against spurious
        // wake-ups.
        dev->m_opDone.wait(lock, [dev] { return dev->m_opsInside == 0; });
    }
    delete dev;
}

namespace brevix {

namespace {
using CreateRow = CommDev* (*)(int id, const void* settings);

// Indexed by device kind; kind 1 has an empty row and opens nothing.
constexpr CreateRow kDeviceTable[] = {
    createSerialDevice,
    nullptr,
    createUdpDevice,
    createTcpDevice,
};
} // namespace

CommDev* keepIfUsable(CommDev* dev)
{
    if (dev && !dev->usable()) {
        delete dev;
        return nullptr;
    }
    return dev;
}

CommDev* createDevice(int kind, int id, const void* settings)
{
    // Bounds the index before it is used. For example, kind -1 or 4 gives null, and kind 1 passes
    // this check but its row is empty.
    if (kind < 0 || kind >= static_cast<int>(std::size(kDeviceTable)))
        return nullptr;
    const CreateRow create = kDeviceTable[kind];
    return create ? create(id, settings) : nullptr;
}

} // namespace brevix
