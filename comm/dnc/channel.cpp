#include "comm/dnc/channel.h"

#include "comm/core/damage_log.h"
#include "comm/core/instance.h"
#include "comm/core/socket_address.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace brevix::dnc {
namespace {

constexpr std::uint8_t kReply = 0x10;
constexpr std::uint8_t kRequest = 0x60;
constexpr unsigned kQueueAttempts = 21;
constexpr int kStartWaitMs = 500;
constexpr std::uint8_t kCncNode = 100;
// Ignored answers logged one by one in a run; the rest only as a total.
constexpr unsigned kIgnoredLogged = 16;

using Clock = std::chrono::steady_clock;

// The rate of a serial line from its mode text ("115200,n,8,1"); 0 over a
// network.
unsigned long lineRate(int kind, const std::uint8_t* settings)
{
    if (kind != COMMDEV_SERIAL)
        return 0;
    return std::strtoul(reinterpret_cast<const char*>(settings), nullptr, 10);
}

Clock::duration byteTimes(unsigned long long bytes, unsigned long baud)
{
    return std::chrono::duration_cast<Clock::duration>(
        std::chrono::microseconds(bytes * 10'000'000ull / baud));
}

Clock::duration settleTime(unsigned long baud)
{
    using namespace std::chrono;
    if (baud == 0)
        return duration_cast<Clock::duration>(kNetworkSettle);
    return duration_cast<Clock::duration>(kSerialSettle) + byteTimes(kAnswerFrameBits / 10, baud);
}

} // namespace

Channel::Channel(CommSockInstance* inst, const CommOwnerWindow* owner, std::uint8_t service)
    : m_inst(inst), m_service(service)
{
    if (owner)
        m_owner = *owner;
    std::snprintf(reinterpret_cast<char*>(m_settings.data()), m_settings.size(), "115200,n,8,1");
}

Channel::~Channel()
{
    m_running = false;
    stopWatcher();
    endWatcherThread();
}

void Channel::release(void* data)
{
    delete static_cast<Channel*>(data);
}

bool Channel::registerOn(CommSockInstance* inst, const CommOwnerWindow* owner, int channel)
{
    if (!inst)
        return false;
    const std::uint8_t service = serviceFor(channel);
    auto* ch = new (std::nothrow) Channel(inst, owner, service);
    if (!ch || !ch->m_started.valid()) {
        delete ch;
        return false;
    }
    if (!inst->registerService({service, &Channel::onDamaged, &Channel::onPacket, ch,
                                &Channel::release})) {
        delete ch;
        return false;
    }
    ch->m_record.localMac = inst->localNode();
    ch->m_record.srcService = service;
    ch->m_record.dstMac = kCncNode;
    ch->m_record.dstService = service;
    ch->m_record.tag = 1;
    return true;
}

Channel* Channel::of(CommSockInstance* inst, int channel)
{
    return inst ? static_cast<Channel*>(inst->serviceData(serviceFor(channel))) : nullptr;
}

void Channel::setDevice(int kind, int id, const void* settings)
{
    std::lock_guard lock(m_lock);
    m_deviceKind = kind;
    m_deviceId = id;
    if (kind == COMMDEV_SERIAL && settings) {
        m_settings.fill(0);
        std::strncpy(reinterpret_cast<char*>(m_settings.data()), static_cast<const char*>(settings),
                     m_settings.size() - 1);
    } else if ((kind == COMMDEV_UDP || kind == COMMDEV_TCP) && settings) {
        std::memcpy(m_settings.data(), settings, 16);
    }
}

void Channel::post(unsigned message, unsigned code)
{
    CommOwner_Post(&m_owner, message, code, 0);
}

bool Channel::queue(const std::uint8_t* packet, std::size_t len, unsigned attempts)
{
    CommSockRecord record;
    {
        std::lock_guard lock(m_lock);
        record = m_record;
    }
    for (unsigned i = 0; i < attempts; ++i) {
        if (m_inst->send(record, packet, len) == 0)
            return true;
    }
    return false;
}

int Channel::start()
{
    int kind;
    int id;
    std::array<std::uint8_t, 128> settings;
    unsigned long baud;
    {
        std::lock_guard lock(m_lock);
        m_lastPair[0] = m_lastPair[1] = 0;
        m_sequence = 0;
        m_mayAdvance = true; // the CNC asks for the first block
        m_blockSent = false;
        m_gaveUp = false;
        m_nextDue = false;
        m_nextPosted = false;
        m_lineBaud = baud = lineRate(m_deviceKind, m_settings.data());
        m_pace = Pace::Unknown;
        m_earlyIgnored = false;
        m_repeatsSeen = false;
        m_extraStarts = 0;
        m_settle = settleTime(m_lineBaud);
        kind = m_deviceKind;
        id = m_deviceId;
        settings = m_settings;
    }
    if (!m_inst->selectDevice(kind, id, settings.data()))
        return 0;
    // The start packet goes again while nothing at all comes back; a slow
    // line waits for the round trip of a start and its answers first.
    auto wait = std::chrono::duration_cast<Clock::duration>(std::chrono::milliseconds(kStartWaitMs));
    if (baud > 0)
        wait = std::max(wait, 3 * byteTimes(3 + kBlockFrameHead + 3 * kAnswerFrameBytes, baud));
    const int waitMs = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count());
    // Reset before the start packet leaves, so that a quick answer counts.
    m_started.reset();
    const std::uint8_t zero = 0;
    for (unsigned copy = 0; copy < kStartCopies; ++copy) {
        if (copy > 0) {
            std::lock_guard lock(m_lock);
            m_extraStarts = copy;
        }
        if (!send(&zero, 1, DNC_CMD_UNSEQUENCED))
            return 0;
        // Any answer ends the wait; not being acknowledged is no failure.
        if (m_started.wait(waitMs))
            break;
    }
    m_running = true;
    return 1;
}

Clock::time_point Channel::earliestAnswer(Clock::time_point sent, std::size_t length) const
{
    const auto wire = byteTimes(length + kBlockFrameHead + kAnswerFrameBytes, m_lineBaud);
    return sent + wire - wire / kRateToleranceDivisor - kBoundSlack;
}

int Channel::send(const std::uint8_t* data, std::size_t length, std::uint8_t command)
{
    if (!data || !m_inst->device())
        return 0;
    length = std::min<std::size_t>(length, DNC_MAX_DATA);
    const bool sequenced = command != DNC_CMD_UNSEQUENCED;
    if (sequenced) {
        // A block before the previous one's status 1 would take the place
        // of a block that may still need resending.
        std::lock_guard lock(m_lock);
        if (m_blockSent && !m_nextPosted)
            return 0;
    }
    if (sequenced)
        stopWatcher(); // the watcher of the previous block has nothing left to do

    std::array<std::uint8_t, kMaxPacket> packet;
    std::size_t packetLength;
    std::uint32_t generation;
    {
        std::lock_guard lock(m_lock);
        m_pending[0] = 0x00;
        m_pending[1] = command;
        std::size_t head = 2;
        if (sequenced)
            m_pending[head++] = m_sequence++;
        std::memcpy(m_pending.data() + head, data, length);
        m_pendingLength = head + length;
        m_retries = 0;
        m_acked = false;
        m_damaged = false;
        if (sequenced) {
            m_mayAdvance = true;
            m_blockSent = true;
            m_gaveUp = false;
            m_nextDue = false;
            m_nextPosted = false;
            m_earlyIgnored = false;
            m_lastSent = Clock::now();
            if (m_lineBaud > 0) {
                m_earliestAnswer = earliestAnswer(m_lastSent, m_pendingLength);
                m_answerWireTime = byteTimes(
                    m_pendingLength + kBlockFrameHead + kAnswerFrameBytes, m_lineBaud);
            }
        }
        generation = ++m_generation;
        packet = m_pending;
        packetLength = m_pendingLength;
    }
    if (!queue(packet.data(), packetLength, kQueueAttempts))
        return 0;
    if (sequenced)
        watchFor(generation);
    return 1;
}

void Channel::watchFor(std::uint32_t generation)
{
    {
        std::lock_guard lock(m_lock);
        m_watchRequest = generation;
    }
    m_changed.notify_all();
    std::lock_guard guard(m_watcherLock);
    if (m_watcher.joinable()) {
        bool ending;
        {
            std::lock_guard lock(m_lock);
            ending = m_watcherQuits;
        }
        if (ending)
            m_watcher.join(); // told to end by a post answered on it
    }
    if (!m_watcher.joinable()) {
        {
            std::lock_guard lock(m_lock);
            m_watcherQuits = false;
        }
        m_watcher = std::thread(&Channel::watcherLoop, this);
    }
}

void Channel::endWatcherThread()
{
    std::lock_guard guard(m_watcherLock);
    if (!m_watcher.joinable())
        return;
    {
        std::lock_guard lock(m_lock);
        m_watcherQuits = true;
    }
    m_changed.notify_all();
    // An owner that answers a post at once may close the channel on the
    // watcher itself: it ends after this watch and is joined later.
    if (m_watcher.get_id() != std::this_thread::get_id())
        m_watcher.join();
}

void Channel::watcherLoop()
{
    m_watcherId = std::this_thread::get_id();
    std::unique_lock lock(m_lock);
    for (;;) {
        m_changed.wait(lock, [this] { return m_watcherQuits || m_watchRequest != 0; });
        if (m_watcherQuits)
            return;
        const std::uint32_t generation = m_watchRequest;
        m_watchRequest = 0;
        m_watching = true;
        lock.unlock();
        watch(generation);
        for (;;) {
            settleThenPost();
            lock.lock();
            // A "next" taken while the settling above ended is still due:
            // it is looked for under the lock that onNext takes it under.
            if (!m_nextDue)
                break;
            lock.unlock();
        }
        m_watching = false;
        m_changed.notify_all();
    }
}

void Channel::stopWatcher()
{
    std::unique_lock lock(m_lock);
    ++m_generation;
    m_watchRequest = 0;
    m_changed.notify_all();
    // A watch in progress sees the new generation and ends; it may be in the
    // middle of a resend, which must leave before the next packet does. The
    // watcher itself (an owner answering a post at once) does not wait.
    if (std::this_thread::get_id() != m_watcherId)
        m_changed.wait(lock, [this] { return !m_watching; });
}

void Channel::signalAck()
{
    {
        std::lock_guard lock(m_lock);
        m_acked = true;
    }
    m_changed.notify_all();
}

void Channel::giveUp(unsigned code)
{
    {
        std::lock_guard lock(m_lock);
        if (m_gaveUp)
            return;
        m_gaveUp = true;
    }
    post(DNC_MSG_ERROR, code);
}

void Channel::watch(std::uint32_t generation)
{
    for (;;) {
        {
            std::unique_lock lock(m_lock);
            // A resend asked for by the CNC moves the deadline on.
            while (!m_acked && !m_damaged && m_generation == generation) {
                // On a line at its rate the time-out counts from when the
                // answer could first come: a block is never resent while it
                // is still on its way.
                auto deadline = m_lastSent + std::chrono::milliseconds(m_timeoutMs.load());
                if (m_lineBaud > 0 && m_pace != Pace::Faster)
                    deadline += m_answerWireTime;
                if (Clock::now() >= deadline)
                    break;
                m_changed.wait_until(lock, deadline);
            }
            if (m_generation != generation || m_acked)
                return; // a newer packet, a close, or the acknowledgement
            m_damaged = false;
            if (!m_running || m_pendingLength == 0 || m_gaveUp)
                return;
            // The answer taken for a repeat stood alone: it was this
            // block's, on a line faster than its rate.
            if (m_earlyIgnored && m_pace == Pace::AtItsRate) {
                m_pace = Pace::Faster;
                m_earlyIgnored = false;
            }
        }
        // No answer in time, or a damaged one. A CNC whose end is gone
        // gets no more resends.
        if (m_inst->deviceLinkLost()) {
            giveUp(DNC_ERROR_LINK_LOST);
            return;
        }
        if (!resendCounted(false))
            return;
    }
}

bool Channel::resendCounted(bool asked)
{
    for (;;) {
        std::array<std::uint8_t, kMaxPacket> packet;
        std::size_t length;
        {
            std::lock_guard lock(m_lock);
            if (!m_running || m_pendingLength == 0 || m_gaveUp)
                return false;
            if (m_retries >= kMaxResends) {
                // Posted below, outside the lock: an owner may answer at once.
                length = 0;
            } else {
                ++m_retries;
                m_lastSent = Clock::now();
                // A copy the CNC asked for is answered after it crossed the
                // line; one resent on a time-out may still have its first
                // copy answered, late.
                if (m_lineBaud > 0 && asked)
                    m_earliestAnswer = earliestAnswer(m_lastSent, m_pendingLength);
                packet = m_pending;
                length = m_pendingLength;
            }
        }
        if (length == 0) {
            giveUp(DNC_ERROR_NO_ACK);
            return false;
        }
        if (queue(packet.data(), length, 1)) {
            m_changed.notify_all();
            return true;
        }
    }
}

bool Channel::noteRepeat(Clock::time_point now)
{
    // The repeat came this long after the answer taken last: the settling
    // grows past it, within the horizon.
    const auto delay = now - m_takenAt;
    m_settle = std::max({m_settle, std::chrono::duration_cast<Clock::duration>(kRepeatSettle),
                         std::min(delay + delay / 2 + std::chrono::milliseconds(2),
                                  std::chrono::duration_cast<Clock::duration>(kRepeatHorizon))});
    const bool first = !m_repeatsSeen;
    m_repeatsSeen = true;
    return first;
}

void Channel::onNext(const std::uint8_t* p, std::size_t len, bool request, bool announced,
                     bool resendAsk)
{
    bool taken;
    bool firstRepeat = false;
    bool watched = true;
    std::uint32_t generation = 0;
    {
        std::lock_guard lock(m_lock);
        const auto now = Clock::now();
        // Before the first block only the CNC's request asks for it: an
        // acknowledgement then is one of an earlier run, late.
        taken = m_mayAdvance && (m_blockSent || request);
        // The answer to a start copy the CNC heard late.
        const bool lateStart = taken && request && m_blockSent && m_extraStarts > 0;
        if (lateStart) {
            --m_extraStarts;
            taken = false;
        }
        // Over a serial line, an answer sooner than the block could have
        // reached the CNC is a repeat, when the line keeps its rate; the
        // first block's answer tells whether it does. Such an answer counts
        // as a repeat at once: a CNC that holds the next block's answer past
        // the time-out looks the same as a line faster than its rate.
        const bool serialAnswer = taken && m_lineBaud > 0 && m_blockSent;
        const bool early = serialAnswer && now < m_earliestAnswer;
        if (serialAnswer && m_pace == Pace::Unknown) {
            m_pace = early ? Pace::Faster : Pace::AtItsRate;
        } else if (early && m_pace == Pace::AtItsRate) {
            taken = false;
            m_earlyIgnored = true;
        }
        // Late answers to start copies come before a block's own answer.
        if (taken && !request)
            m_extraStarts = 0;
        if (!taken) {
            ++m_ignored;
            // A "next" while the last one settles, before the next block
            // left, or before it could be answered: this CNC repeats its
            // answers.
            if (m_blockSent && (!m_mayAdvance || early) && !resendAsk && !lateStart && m_running)
                firstRepeat = noteRepeat(now);
        } else {
            m_mayAdvance = false;
            m_pendingLength = 0;
            m_retries = 0;
            m_acked = true;
            m_nextDue = true;
            m_nextAnnounced = announced;
            m_takenAt = now;
            // On a line that keeps its rate a repeat is told by its time
            // alone, until one is seen; then the run settles as any other.
            const bool atOnce = m_pace == Pace::AtItsRate && !m_repeatsSeen;
            m_dueAt = atOnce ? now : now + m_settle;
            // The watcher passes it on after the watch it is in; when it is
            // in none (no block out: the first one) it is asked to.
            watched = m_watching || m_watchRequest != 0;
            generation = m_generation;
        }
    }
    if (firstRepeat)
        post(DNC_MSG_STATUS, DNC_STATUS_REPEATS);
    if (!taken) {
        logIgnored(p, len);
        return;
    }
    m_changed.notify_all();
    if (!watched)
        watchFor(generation);
}

void Channel::settleThenPost()
{
    bool announced;
    {
        std::unique_lock lock(m_lock);
        for (;;) {
            if (!m_nextDue)
                return; // a block went, or the channel closed
            auto due = m_dueAt;
            if (m_repeatsSeen || m_pace != Pace::AtItsRate)
                due = std::max(due, m_takenAt + m_settle); // a repeat seen meanwhile lengthens it
            if (Clock::now() >= due)
                break;
            m_changed.wait_until(lock, due);
        }
        m_nextDue = false;
        m_nextPosted = true;
        announced = m_nextAnnounced;
    }
    if (announced)
        post(DNC_MSG_STATUS, DNC_STATUS_ANNOUNCE);
    post(DNC_MSG_STATUS, DNC_STATUS_NEXT);
}

void Channel::onResendRequest()
{
    bool nothingPending;
    {
        std::lock_guard lock(m_lock);
        nothingPending = m_pendingLength == 0;
    }
    if (nothingPending) {
        const std::uint8_t request[2] = {kReply, 0x02};
        onNext(request, sizeof request, false, false, true);
        return;
    }
    resendCounted(true);
}

void Channel::logIgnored(const std::uint8_t* p, std::size_t len)
{
    unsigned ignored;
    {
        std::lock_guard lock(m_lock);
        ignored = m_ignored;
    }
    if (ignored <= kIgnoredLogged)
        brevix::logIgnoredPacket(m_service, p, len);
}

void Channel::logIgnoredTotal()
{
    unsigned ignored;
    {
        std::lock_guard lock(m_lock);
        ignored = m_ignored;
        m_ignored = 0;
    }
    if (ignored > kIgnoredLogged)
        brevix::logIgnoredTotal(m_service, ignored);
}

int Channel::sendCancel()
{
    const std::uint8_t cancel[2] = {kRequest, 0x02};
    return queue(cancel, sizeof cancel, 1) ? 0 : -1;
}

void Channel::close()
{
    m_running = false;
    {
        // First: an answer taken now would start a watch again.
        std::lock_guard lock(m_lock);
        m_mayAdvance = false;
        m_nextDue = false;
    }
    m_changed.notify_all();
    stopWatcher();
    endWatcherThread();
    logIgnoredTotal();
    m_inst->closeDevice();
}

int Channel::onDamaged(CommSockInstance* inst, const unsigned char* header, const unsigned char*,
                       int)
{
    auto* ch = static_cast<Channel*>(inst->serviceData(header[4]));
    if (!ch)
        return 0;
    {
        std::lock_guard lock(ch->m_lock);
        ch->m_damaged = true;
    }
    ch->m_changed.notify_all();
    return 0;
}

int Channel::onPacket(CommSockInstance* inst, const unsigned char* header,
                      const unsigned char* payload, int length)
{
    auto* ch = static_cast<Channel*>(inst->serviceData(header[4]));
    if (ch && length > 0)
        ch->handle(header, payload, static_cast<std::size_t>(length));
    return 0;
}

void Channel::handle(const std::uint8_t* header, const std::uint8_t* p, std::size_t len)
{
    const std::uint8_t first = p[0];
    const std::uint8_t second = len > 1 ? p[1] : 0;
    bool repeated;
    {
        std::lock_guard lock(m_lock);
        // Answers go to whoever spoke last.
        m_record.dstMac = header[1];
        m_record.dstService = header[2];
        repeated = m_lastPair[0] == first && m_lastPair[1] == second;
        m_lastPair[0] = first;
        m_lastPair[1] = second;
    }
    m_started.set(); // a start waits for the CNC's first answer, whatever it is

    if (first == kRequest) {
        switch (second) {
        case 0x00:
        case 0x01:
            if (!repeated)
                onNext(p, len, true, second == 0x01);
            break;
        case 0x02:
            signalAck();
            close();
            post(DNC_MSG_STATUS, DNC_STATUS_CANCELLED);
            break;
        default: break;
        }
        return;
    }
    if (first != kReply)
        return;
    switch (second) {
    case 0x00: onNext(p, len, false, false); break;
    case 0x02: onResendRequest(); break;
    case 0x12:
        signalAck();
        close();
        post(DNC_MSG_STATUS, DNC_STATUS_STOPPED);
        break;
    case 0x13: post(DNC_MSG_STATUS, DNC_STATUS_NOTICE); break;
    case 0xAA: break; // the start acknowledgement: acknowledges nothing, resets no count
    default: post(DNC_MSG_ERROR, DNC_ERROR_UNKNOWN);
    }
}

} // namespace brevix::dnc
