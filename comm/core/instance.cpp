#include "comm/core/instance.h"

#include <chrono>
#include <cstring>
#include <system_error>

using brevix::kHeaderSize;
using brevix::kMaxFrame;
using brevix::kMaxPayload;
namespace frame = brevix::frame;

namespace {
constexpr int kSlotWaitMs = 1500;
constexpr int kCloseDrainMs = 500;
constexpr int kIdleWaitMs = 1;
constexpr int kLendWaitMs = 50;
} // namespace

CommSockInstance* CommSockInstance::create()
{
    auto* inst = new CommSockInstance;
    if (!inst->m_stop.valid() || !inst->m_sendEvent.valid() || !inst->m_attention.valid()) {
        delete inst;
        return nullptr;
    }
    inst->m_running[Receive] = inst->m_running[Send] = true;
    try {
        inst->m_receiveThread = std::thread(&CommSockInstance::receiveLoop, inst);
        inst->m_sendThread = std::thread(&CommSockInstance::sendLoop, inst);
    } catch (const std::system_error&) {
        inst->m_stop.set();
        if (inst->m_receiveThread.joinable())
            inst->m_receiveThread.join();
        delete inst;
        return nullptr;
    }
    return inst;
}

bool CommSockInstance::onOwnThread() const
{
    const auto self = std::this_thread::get_id();
    return self == m_receiveThread.get_id() || self == m_sendThread.get_id();
}

bool CommSockInstance::close(CommSockInstance* inst)
{
    if (!inst || inst->onOwnThread())
        return false;
    inst->m_stop.set();
    inst->takeReadingBack(); // a parked receive thread comes out to end
    inst->closeDevice();
    inst->m_receiveThread.join();
    inst->m_sendThread.join();
    delete inst; // the service table releases the data blocks
    return true;
}

void* CommSockInstance::serviceData(std::uint8_t service) const
{
    const brevix::ServiceEntry* entry = m_services.find(service);
    return entry ? entry->data : nullptr;
}

std::uint8_t CommSockInstance::setLocalNode(std::uint8_t node)
{
    m_localNode.store(node, std::memory_order_relaxed);
    return node;
}

int CommSockInstance::send(const CommSockRecord& record, const std::uint8_t* payload,
                           std::size_t len)
{
    if (len > kMaxPayload)
        return -1;
    const std::uint8_t local = localNode();
    auto build = [&](std::uint8_t* out) {
        return brevix::buildFrame(record, local, payload, len, out);
    };
    // A frame to our own node never touches the device: the receive thread
    // dispatches it before its next read.
    if (record.dstMac == local) {
        if (!m_localSlot.fill(kSlotWaitMs, build))
            return -1;
        m_attention.set();
        return 0;
    }
    if (writeAtOnce(build))
        return 0;
    if (!m_sendSlot.fill(kSlotWaitMs, build))
        return -1;
    m_sendEvent.set();
    return 0;
}

template <class Build> bool CommSockInstance::writeAtOnce(Build&& build)
{
    // A datagram needs no send thread: handing it over would cost a wake-up
    // and three system calls per frame. The device lock keeps the device
    // from being closed under the write; while it is busy (a device being
    // selected or closed) the frame takes the slot as before. A frame in the
    // slot goes first, so frames leave in the order they were sent.
    std::unique_lock lock(m_deviceLock, std::try_to_lock);
    if (!lock.owns_lock())
        return false;
    CommDev* dev = device();
    if (!dev || !dev->writesAtOnce() || !m_sendSlot.empty())
        return false;
    std::uint8_t frameBytes[kMaxFrame];
    const std::size_t len = build(frameBytes);
    dev->write(frameBytes, len);
    return true;
}

std::unique_lock<std::mutex> CommSockInstance::lockDevice()
{
    ++m_deviceWanted;
    m_attention.set(); // a borrowed read waits on it too
    std::unique_lock lock(m_deviceLock);
    --m_deviceWanted;
    return lock;
}

bool CommSockInstance::lendReading()
{
    if (onOwnThread())
        return false;
    {
        // Only looked at: the lock keeps the device from going meanwhile.
        std::unique_lock deviceLock(m_deviceLock, std::try_to_lock);
        const CommDev* dev = deviceLock.owns_lock() ? device() : nullptr;
        if (!dev || !dev->writesAtOnce())
            return false;
    }
    std::unique_lock lock(m_pauseLock);
    // A frame handed back by the last loan is delivered before the next one.
    if (m_lent || !m_running[Receive] || m_handedBackLength != 0)
        return false;
    m_lent.store(true);
    m_attention.set(); // out of its read and into the park
    // A callback of another service may hold the receive thread, maybe
    // waiting for this very thread: then the loan is not made.
    if (m_pauseChanged.wait_for(lock, std::chrono::milliseconds(kLendWaitMs),
                                [this] { return m_parked[Receive] || !m_running[Receive]; }))
        return true;
    m_lent.store(false);
    lock.unlock();
    m_pauseChanged.notify_all();
    return false;
}

void CommSockInstance::takeReadingBack()
{
    {
        std::lock_guard lock(m_pauseLock);
        if (!m_lent.load())
            return;
        m_lent.store(false);
    }
    m_pauseChanged.notify_all();
}

bool CommSockInstance::readWhileLent(std::uint8_t service, int timeoutMs)
{
    std::size_t len = 0;
    {
        std::unique_lock lock(m_deviceLock, std::try_to_lock);
        if (!lock.owns_lock() || !stillLent())
            return false;
        CommDev* dev = device();
        if (!dev || !dev->writesAtOnce())
            return false; // gone, or replaced by a device only the receive thread reads
        m_attention.reset();
        // Whatever raised attention before the reset is looked at after it.
        if (!stillLent() || !m_localSlot.empty())
            return false; // a frame to this node: the receive thread delivers it
        const int n = dev->read(m_lentBuffer.data(), kMaxFrame, &m_attention, timeoutMs);
        if (n < 0)
            return false; // the receive thread knows how to wait on a failing line
        if (n == 0)
            return stillLent() && m_localSlot.empty();
        len = static_cast<std::size_t>(n);
        if (len >= kHeaderSize && m_lentBuffer[frame::kDstService] != service &&
            addressee(m_lentBuffer.data())) {
            std::lock_guard pause(m_pauseLock);
            std::memcpy(m_handedBack.data(), m_lentBuffer.data(), len);
            m_handedBackLength = len;
            return false;
        }
        recordSender(*dev);
    }
    // Dispatched without the device lock: the service's callbacks may
    // select or close the device.
    dispatch(m_lentBuffer.data(), len);
    return true;
}

bool CommSockInstance::stillLent() const
{
    return m_lent.load() && m_deviceWanted.load() == 0 && !m_stop.isSet();
}

void CommSockInstance::recordSender(const CommDev& dev)
{
    m_dispatchedFrom.store(dev.kind() == COMMDEV_UDP ? dev.farIp() : 0);
}

bool CommSockInstance::dispatchHandedBack(const CommDev& dev)
{
    std::size_t len;
    {
        std::lock_guard lock(m_pauseLock);
        len = m_handedBackLength;
        if (len == 0)
            return false;
        std::memcpy(m_receiveBuffer.data(), m_handedBack.data(), len);
        m_handedBackLength = 0;
    }
    recordSender(dev);
    dispatch(m_receiveBuffer.data(), len);
    return true;
}

int CommSockInstance::selectDevice(int kind, int id, const void* settings)
{
    auto lock = lockDevice();
    if (CommDev* dev = device(); dev && dev->kind() == kind && dev->id() == id)
        return dev->configure(settings) == 0 ? 1 : 0;
    closeDeviceLocked();
    CommDev* created = brevix::createDevice(kind, id, settings);
    if (!created)
        return 0;
    m_device.store(created, std::memory_order_release);
    m_attention.set(); // the receive thread waits for a device
    return 1;
}

int CommSockInstance::deviceSetting(const void* settings)
{
    auto lock = lockDevice();
    CommDev* dev = device();
    return dev && dev->configure(settings) == 0 ? 1 : 0;
}

bool CommSockInstance::deviceLinkLost()
{
    auto lock = lockDevice();
    CommDev* dev = device();
    return dev && dev->linkLost();
}

void CommSockInstance::closeDevice()
{
    {
        auto lock = lockDevice();
        closeDeviceLocked();
    }
    m_localSlot.clear();
    {
        std::lock_guard lock(m_pauseLock);
        m_handedBackLength = 0; // a frame of the closed link
    }
    m_receiveBuffer.fill(0);
}

void CommSockInstance::closeDeviceLocked()
{
    CommDev* dev = device();
    if (!dev)
        return;
    m_sendSlot.waitEmpty(kCloseDrainMs);
    {
        std::lock_guard lock(m_pauseLock);
        m_pauseRequested = true;
    }
    // Break the receive thread's read and bring the send thread round, so
    // that both come to park. A service callback closing the device runs on
    // the receive thread, which is then outside the device already.
    dev->interrupt();
    m_sendEvent.set();
    const bool onReceiveThread = std::this_thread::get_id() == m_receiveThread.get_id();
    {
        std::unique_lock lock(m_pauseLock);
        m_pauseChanged.wait(lock, [this, onReceiveThread] {
            return (onReceiveThread || m_parked[Receive] || !m_running[Receive]) &&
                   (m_parked[Send] || !m_running[Send]);
        });
    }
    m_device.store(nullptr, std::memory_order_release);
    CommDev::destroy(dev);
    {
        std::lock_guard lock(m_pauseLock);
        m_pauseRequested = false;
    }
    m_pauseChanged.notify_all();
}

void CommSockInstance::parkIfPaused(Worker w)
{
    const auto wanted = [this, w] {
        return m_pauseRequested.load() || (w == Receive && m_lent.load());
    };
    if (!wanted())
        return;
    std::unique_lock lock(m_pauseLock);
    if (!wanted())
        return;
    m_parked[w] = true;
    m_pauseChanged.notify_all();
    m_pauseChanged.wait(lock, [&wanted] { return !wanted(); });
    m_parked[w] = false;
}

void CommSockInstance::workerEnded(Worker w)
{
    {
        std::lock_guard lock(m_pauseLock);
        m_running[w] = false;
    }
    m_pauseChanged.notify_all();
}

void CommSockInstance::receiveLoop()
{
    for (;;) {
        // Attention is cleared before the park is looked at: a loan or a
        // pause asked for after this point breaks the read that follows.
        m_attention.reset();
        parkIfPaused(Receive);
        if (m_stop.isSet())
            break;
        CommDev* dev = device();
        if (!dev) {
            // Selecting a device raises attention; until then nothing costs.
            const platform::Event* events[] = {&m_stop, &m_attention};
            platform::waitAny(events, -1);
            continue;
        }
        // A frame a borrower of the reading read for another service was
        // read before anything that is still to come.
        if (!dispatchHandedBack(*dev))
            receiveOne(*dev);
    }
    workerEnded(Receive);
}

void CommSockInstance::receiveOne(CommDev& dev)
{
    // A frame delivered locally goes first. It leaves the slot before it
    // is dispatched, so that its service may answer locally at once.
    std::size_t localLen = 0;
    m_localSlot.drain([&](const std::uint8_t* data, std::size_t len) {
        std::memcpy(m_receiveBuffer.data(), data, len);
        localLen = len;
    });
    if (localLen > 0) {
        // The callback may close or change the device: it is looked up
        // again before the next read.
        recordSender(dev);
        dispatch(m_receiveBuffer.data(), localLen);
        return;
    }
    const int n = dev.read(m_receiveBuffer.data(), kMaxFrame, &m_attention);
    if (n > 0) {
        recordSender(dev);
        dispatch(m_receiveBuffer.data(), static_cast<std::size_t>(n));
    } else if (n < 0) {
        if (brevix::headerCheckHolds(m_receiveBuffer.data()))
            reportDamaged(m_receiveBuffer.data());
    } else if (!m_attention.isSet()) {
        m_stop.wait(kIdleWaitMs); // nothing came: a failing line is retried gently
    }
}

void CommSockInstance::sendLoop()
{
    const platform::Event* events[] = {&m_sendEvent, &m_stop};
    for (;;) {
        const int which = platform::waitAny(events, -1);
        if (which != 0 || m_stop.isSet())
            break;
        m_sendEvent.reset();
        // The slot is freed whatever the write returned: a lost frame is
        // found out by its requester's own time-out.
        m_sendSlot.drain([this](const std::uint8_t* data, std::size_t len) {
            if (CommDev* dev = device())
                dev->write(data, len);
        });
        parkIfPaused(Send);
    }
    workerEnded(Send);
}

const brevix::ServiceEntry* CommSockInstance::addressee(const std::uint8_t* f) const
{
    // Only frames to our own node count; the broadcast node 255 is not ours.
    if (f[frame::kDstNode] != localNode() || f[frame::kDstService] == 0)
        return nullptr;
    return m_services.find(f[frame::kDstService]);
}

void CommSockInstance::dispatch(const std::uint8_t* f, std::size_t len)
{
    if (len < kHeaderSize)
        return;
    const brevix::ServiceEntry* entry = addressee(f);
    if (!entry || !entry->onPacket)
        return;
    std::uint8_t header[kHeaderSize];
    std::memcpy(header, f, kHeaderSize);
    entry->onPacket(this, header, f + kHeaderSize, static_cast<int>(len - kHeaderSize));
}

void CommSockInstance::reportDamaged(const std::uint8_t* f)
{
    const brevix::ServiceEntry* entry = addressee(f);
    if (!entry || !entry->onError)
        return;
    std::uint8_t header[kHeaderSize];
    std::memcpy(header, f, kHeaderSize);
    entry->onError(this, header, f + kHeaderSize, -1);
}
