#include "comm/tffc/service.h"

#include "comm/core/byte_order.h"
#include "comm/core/instance.h"
#include "platform/clock.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <random>

namespace brevix::tffc {
namespace {

// Pumping keeps the owner window alive during block reads and writes: every
// 100 waits, and at least this often.
constexpr unsigned kPumpEveryLoops = 100;
constexpr std::uint64_t kPumpIntervalMs = 20;

// The record the error notification points at: code, 0, 0. One for the whole
// library, so that it outlives any instance whose message is still queued.
std::mutex g_errorRecordLock;
int g_errorRecord[3];

// The first sequence number of a service. A CNC only echoes the numbers;
// starting every instance at its own random number keeps a stale reply of
// an earlier run, or one forged for the number every run would start at,
// from matching a request.
std::uint16_t firstSequence(const void* salt)
{
    try {
        std::random_device source;
        return static_cast<std::uint16_t>(source());
    } catch (...) {
        return static_cast<std::uint16_t>(platform::monotonicMs() ^
                                          reinterpret_cast<std::uintptr_t>(salt));
    }
}

} // namespace

std::optional<std::uint16_t> Reply::u16(std::size_t offset) const
{
    if (!has(offset, 2))
        return std::nullopt;
    return getU16(m_data + offset);
}

std::optional<std::uint32_t> Reply::u32(std::size_t offset) const
{
    if (!has(offset, 4))
        return std::nullopt;
    return getU32(m_data + offset);
}

int Reply::errorCode(std::size_t offset) const
{
    return u16(offset).value_or(TFFC_E_LENGTH);
}

Body& Body::u16(std::uint16_t v)
{
    std::uint8_t b[2];
    putU16(b, v);
    return bytes(b, 2);
}

Body& Body::bytes(const void* data, std::size_t n)
{
    if (m_overflow || n > sizeof m_data - m_size) {
        m_overflow = true;
        return *this;
    }
    if (n > 0)
        std::memcpy(m_data + m_size, data, n);
    m_size += n;
    return *this;
}

Body& Body::name(const char* text)
{
    const std::size_t n = std::strlen(text) + 1;
    if (n > 0xFFFF) {
        m_overflow = true;
        return *this;
    }
    return u16(static_cast<std::uint16_t>(n)).bytes(text, n);
}

Body& Body::nameOnly(const char* text)
{
    return bytes(text, std::strlen(text) + 1);
}

Service::Service(CommSockInstance* inst, const CommOwnerWindow* owner)
    : instance(inst), m_sequence(firstSequence(this))
{
    if (owner)
        m_owner = *owner;
}

Service* Service::of(CommSockInstance* inst)
{
    if (!inst)
        return nullptr;
    return static_cast<Service*>(inst->serviceData(TFFC_SERVICE));
}

bool Service::registerOn(CommSockInstance* inst, std::uint8_t dstNode, std::uint8_t service,
                         const CommOwnerWindow* owner)
{
    if (!inst || service != TFFC_SERVICE)
        return false;
    auto* svc = new (std::nothrow) Service(inst, owner);
    if (!svc)
        return false;
    ServiceEntry entry{service, &Service::onDamaged, &Service::onPacket, svc, &Service::release};
    if (!inst->registerService(entry)) {
        delete svc;
        return false;
    }
    // From here the instance owns the block.
    svc->m_record.localMac = inst->localNode();
    svc->m_record.srcService = service;
    svc->m_record.dstMac = dstNode;
    svc->m_record.dstService = TFFC_SERVICE;
    svc->m_record.tag = 2;
    return true;
}

void Service::release(void* data)
{
    delete static_cast<Service*>(data);
}

int Service::onDamaged(CommSockInstance*, const unsigned char*, const unsigned char*, int)
{
    return 0; // the requester runs into its time-out
}

int Service::onPacket(CommSockInstance* inst, const unsigned char* header,
                      const unsigned char* payload, int length)
{
    Service* svc = static_cast<Service*>(inst->serviceData(header[frame::kDstService]));
    if (!svc || length <= 0)
        return 0;
    {
        std::lock_guard lock(svc->m_replyLock);
        if (svc->m_queueCount == kQueuedReplies) {
            svc->m_queueHead = (svc->m_queueHead + 1) % kQueuedReplies;
            --svc->m_queueCount;
        }
        StoredReply& slot = svc->m_queue[(svc->m_queueHead + svc->m_queueCount) % kQueuedReplies];
        ++svc->m_queueCount;
        // A reply longer than the slot is cut; the commands check lengths.
        slot.length = std::min(static_cast<std::size_t>(length), kBufferSize);
        std::memcpy(slot.data, payload, slot.length);
        slot.farIp = inst->dispatchedFrom();
    }
    const intptr_t lParam = length >= 4 ? (payload[2] << 16) | payload[3] : 0;
    svc->notify(TFFC_MSG_STATE, TFFC_STATE_REPLY, lParam);
    svc->m_replyArrived.notify_one();
    return 0;
}

void Service::setCallbacks(TffcMsgProc notifyProc, TffcMsgProc queryProc, void* value)
{
    std::lock_guard lock(m_callbackLock);
    m_notify = notifyProc;
    m_query = queryProc;
    m_callbackValue = value;
}

intptr_t Service::notify(unsigned message, uintptr_t wParam, intptr_t lParam)
{
    const auto [proc, value] = callback(false);
    if (proc)
        return proc(value, message, wParam, lParam);
    CommOwner_Post(&m_owner, message, wParam, lParam);
    return 0;
}

intptr_t Service::query(unsigned message, uintptr_t wParam, intptr_t lParam)
{
    const auto [proc, value] = callback(true);
    if (proc)
        return proc(value, message, wParam, lParam);
    return CommOwner_Send(&m_owner, message, wParam, lParam);
}

std::pair<TffcMsgProc, void*> Service::callback(bool forQuery)
{
    std::lock_guard lock(m_callbackLock);
    return {forQuery ? m_query : m_notify, m_callbackValue};
}

bool Service::hasQuery()
{
    std::lock_guard lock(m_callbackLock);
    return m_query || m_owner.send;
}

bool Service::sameOwnerAs(const Service& other) const
{
    return m_owner.context == other.m_owner.context && m_owner.post == other.m_owner.post &&
           m_owner.send == other.m_owner.send && m_owner.pump == other.m_owner.pump;
}

void Service::notifyError(int code)
{
    {
        std::lock_guard lock(g_errorRecordLock);
        g_errorRecord[0] = code;
        g_errorRecord[1] = 0;
        g_errorRecord[2] = 0;
    }
    notify(TFFC_MSG_ERROR, static_cast<uintptr_t>(code), reinterpret_cast<intptr_t>(g_errorRecord));
}

int Service::refuse(int code, intptr_t endParam, bool notifyErr)
{
    if (notifyErr)
        notifyError(code);
    notify(TFFC_MSG_STATE, TFFC_STATE_ENDED, endParam);
    return code;
}

void Service::setDestinationNode(std::uint8_t node)
{
    std::lock_guard lock(m_requestLock);
    m_record.dstMac = node;
}

void Service::setSourceService(std::uint8_t service)
{
    std::lock_guard lock(m_requestLock);
    m_record.srcService = service;
}

int Service::waitTime(WaitKind kind) const
{
    if (longWait.load())
        return longWaitMs.load();
    switch (kind) {
    case WaitKind::Extended: return extendedWaitMs.load();
    case WaitKind::Servo: return servoWaitMs.load();
    case WaitKind::Normal: break;
    }
    return normalWaitMs.load();
}

std::optional<std::uint16_t> Service::queue(std::uint8_t requestClass, std::uint8_t command,
                                            const std::uint8_t* body, std::size_t bodyLength,
                                            std::optional<std::uint16_t> sequence)
{
    std::lock_guard lock(m_requestLock);
    if (bodyLength + 4 > kBufferSize)
        return std::nullopt;
    const std::uint16_t seq = sequence ? *sequence : m_sequence++;
    putU16(m_request, seq);
    m_request[2] = requestClass;
    m_request[3] = command;
    if (bodyLength > 0)
        std::memcpy(m_request + 4, body, bodyLength);
    if (instance->send(m_record, m_request, bodyLength + 4) != 0)
        return std::nullopt;
    return seq;
}

bool Service::pumpsDuring(std::uint8_t requestClass, std::uint8_t command) const
{
    return m_owner.pump && requestClass == 0 &&
           (command == cmd::kReadFile || command == cmd::kWriteFile);
}

void Service::maybePump(std::uint8_t requestClass, std::uint8_t command)
{
    if (!pumpsDuring(requestClass, command))
        return;
    const std::uint64_t now = platform::monotonicMs();
    if (m_loopCounter > kPumpEveryLoops || now - m_lastPumpMs >= kPumpIntervalMs) {
        m_lastPumpMs = now;
        // The receive thread reads while the owner runs: what the owner
        // does may wait for frames of other services.
        const bool lent = readsOnThisThread();
        if (lent)
            returnReading();
        CommOwner_Pump(&m_owner);
        if (lent)
            borrowReading();
    }
}

bool Service::borrowReading()
{
    if (m_borrower.load() != std::thread::id() || !instance->lendReading())
        return false;
    m_borrower.store(std::this_thread::get_id());
    return true;
}

void Service::returnReading()
{
    if (!readsOnThisThread())
        return;
    m_borrower.store(std::thread::id());
    instance->takeReadingBack();
}

std::optional<Reply> Service::awaitReply(std::uint16_t sequence, std::uint8_t requestClass,
                                         std::uint8_t command, int waitMs)
{
    const std::uint64_t start = platform::monotonicMs();
    const bool oneWait = waitMode.load() == 1;
    const bool pumps = pumpsDuring(requestClass, command);
    bool waited = false;
    notify(TFFC_MSG_STATE, TFFC_STATE_QUEUED, (requestClass << 16) | command);
    std::unique_lock lock(m_replyLock);
    for (;;) {
        ++m_loopCounter;
        // Replies that came before this wait are looked at first.
        while (m_queueCount > 0) {
            m_current = m_queue[m_queueHead];
            m_queueHead = (m_queueHead + 1) % kQueuedReplies;
            --m_queueCount;
            waited = waited || oneWait; // poll mode ends at any reply, one that came early too
            const std::uint8_t* r = m_current.data;
            if (m_current.length >= 4 && (r[3] & kReplyBit) && getU16(r) == sequence &&
                r[2] == requestClass && (r[3] & kCommandBits) == command) {
                m_farIp.store(m_current.farIp);
                return Reply(std::move(lock), m_current.data, m_current.length);
            }
        }
        if (waited && oneWait)
            return std::nullopt;
        // A reply wakes the wait at once, so poll mode sleeps for the time
        // that is left; only a wait that keeps the owner pumped wakes for
        // the next pump that is due.
        const std::uint64_t now = platform::monotonicMs();
        const auto left = static_cast<int>(std::max<std::int64_t>(
            0, static_cast<std::int64_t>(waitMs) - static_cast<std::int64_t>(now - start)));
        int slice = oneWait ? waitMs : left;
        if (!oneWait && pumps) {
            const std::uint64_t due = m_lastPumpMs + kPumpIntervalMs;
            slice = std::min(slice, due > now ? static_cast<int>(due - now) : 0);
        }
        // With the reading borrowed the reply is read on this thread: no
        // other thread wakes for it. Poll mode waits for a reply, not for
        // whatever the device brings first, so it leaves the reading alone.
        if (!oneWait && readsOnThisThread()) {
            lock.unlock();
            if (!instance->readWhileLent(TFFC_SERVICE, slice))
                returnReading();
            lock.lock();
        } else {
            m_replyArrived.wait_for(lock, std::chrono::milliseconds(slice),
                                    [this] { return m_queueCount > 0; });
        }
        waited = true;
        if (oneWait)
            continue; // look at what woke it, then stop
        // The owner is pumped without the lock, so that replies keep coming in.
        lock.unlock();
        maybePump(requestClass, command);
        if (m_loopCounter > kPumpEveryLoops)
            m_loopCounter = 0;
        lock.lock();
        if (m_queueCount == 0 &&
            platform::monotonicMs() - start >= static_cast<std::uint64_t>(waitMs))
            return std::nullopt;
    }
}

int Service::exchange(const Request& req, const ReplyHandler& onReply)
{
    const auto seq = queue(req.requestClass, req.command, req.body, req.bodyLength);
    if (!seq)
        return refuse(TFFC_E_QUEUE, req.endParam);
    int code;
    {
        std::optional<Reply> reply =
            awaitReply(*seq, req.requestClass, req.command, waitTime(req.wait));
        if (!reply) {
            notify(TFFC_MSG_STATE, TFFC_STATE_ENDED, req.endParam);
            return TFFC_E_TIMEOUT;
        }
        code = onReply(*reply);
    } // the reply slot is free again
    if (code != 0 && req.notifyErrors)
        notifyError(code);
    notify(TFFC_MSG_STATE, TFFC_STATE_ENDED, req.endParam);
    return code;
}

} // namespace brevix::tffc
