#pragma once

// One DNC channel of an instance: the pending block, its acknowledgement
// watcher, the device it opens, and the CNC's replies and requests.

#include "brevix/dnc.h"
#include "platform/event.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace brevix::dnc {

constexpr std::size_t kMaxPacket = DNC_MAX_DATA + 3;
constexpr unsigned kMaxResends = 20;
// How long the CNC's "send the next block" must stand alone before the next
// block goes, where nothing else tells a repeated answer from the answer to
// a block not yet sent: over a network a repeat comes right behind; over a
// serial line that carries bytes faster than its rate (a pseudo-terminal, a
// USB modem device) one answer frame later.
constexpr std::chrono::milliseconds kNetworkSettle{5};
constexpr std::chrono::milliseconds kSerialSettle{2};
// A serial line at its rate needs no settling: the CNC cannot answer a
// block before the block's last byte reached it and its answer came back,
// so an answer that comes sooner after the block left is a repeat. The
// least a block and its answer take on the wire, 10 bits a byte: the
// block's frame head and the answer's envelope besides the packet itself.
constexpr unsigned kBlockFrameHead = 5;
constexpr unsigned kAnswerFrameBytes = 14;
constexpr unsigned kAnswerFrameBits = 16 * 10; // settling on a fast line: with some slack
// Once the CNC was seen to repeat an answer in a run, the rest of the run
// settles at least this long (a USB adapter holds received bytes up to
// 16 ms), and longer than the longest repeat delay seen since, up to the
// horizon of dnc.h.
constexpr std::chrono::milliseconds kRepeatSettle{40};
constexpr std::chrono::milliseconds kRepeatHorizon{DNC_REPEAT_HORIZON_MS};
// The start packet goes again when nothing at all came back within the
// start wait (a CNC that was not listening yet); a serial line at a low
// rate waits for its round trip. The answers to a copy the CNC did hear
// late are passed over, as many as copies went.
constexpr unsigned kStartCopies = 4;
// An answer on a line at its rate is taken for a repeat when it comes this
// much sooner than the bound: the rates of two ends may differ by a few
// per cent, and a clock reading by a millisecond.
constexpr unsigned kRateToleranceDivisor = 32;
constexpr std::chrono::milliseconds kBoundSlack{1};

class Channel {
public:
    static bool registerOn(CommSockInstance* inst, const CommOwnerWindow* owner, int channel);
    static Channel* of(CommSockInstance* inst, int channel);
    static std::uint8_t serviceFor(int channel) { return channel == 2 ? 22 : 21; }

    void setDevice(int kind, int id, const void* settings);
    int start();
    int send(const std::uint8_t* data, std::size_t length, std::uint8_t command);
    int sendCancel();
    void close();
    void setTimeout(int ms) { m_timeoutMs = ms > 0 ? ms : 1; }

private:
    Channel(CommSockInstance* inst, const CommOwnerWindow* owner, std::uint8_t service);
    ~Channel();
    static void release(void* data);
    static int onPacket(CommSockInstance* inst, const unsigned char* header,
                        const unsigned char* payload, int length);
    static int onDamaged(CommSockInstance* inst, const unsigned char* header,
                         const unsigned char*, int);

    void handle(const std::uint8_t* header, const std::uint8_t* p, std::size_t len);
    void post(unsigned message, unsigned code);
    // Hands the packet to the core, `attempts` times at most while refused.
    bool queue(const std::uint8_t* packet, std::size_t len, unsigned attempts);
    // The CNC asks for the next block (an acknowledgement or a request).
    // Taken once for each block sent, and once after the start when it is a
    // request; any other is ignored and logged. `announced` posts status 4
    // before the status 1; `resendAsk`: a resend request with nothing
    // pending, which is no repeated answer.
    void onNext(const std::uint8_t* p, std::size_t len, bool request, bool announced,
                bool resendAsk = false);
    // Passes a taken "send the next block" on (status 1) once it has stood
    // alone for the settling time; nothing when a block went meanwhile or
    // the channel closed.
    void settleThenPost();
    // An answer taken for a repeat: the settling grows past its delay.
    // True the first time in a run (status 6 is then posted).
    bool noteRepeat(std::chrono::steady_clock::time_point now);
    // The earliest a genuine answer to a packet of `length` bytes sent at
    // `sent` can come over a serial line at its rate.
    std::chrono::steady_clock::time_point earliestAnswer(
        std::chrono::steady_clock::time_point sent, std::size_t length) const;
    // The CNC asks for the pending block again.
    void onResendRequest();
    // Resends the pending block, counting each attempt; refused attempts
    // are tried again at once. False when the resends are used up (error
    // 10 posted) or the channel stopped.
    bool resendCounted(bool asked);
    void signalAck();
    // Posts a final error for the pending block, once.
    void giveUp(unsigned code);
    void logIgnored(const std::uint8_t* p, std::size_t len);
    void logIgnoredTotal();
    // Watches the packet of this generation: resends it until it is
    // acknowledged. One watcher thread serves the channel's packets in turn.
    void watchFor(std::uint32_t generation);
    void watcherLoop();
    void watch(std::uint32_t generation);
    // Ends the watch of the last packet and waits until it has ended.
    void stopWatcher();
    // Ends the watcher thread (a closed channel keeps no thread).
    void endWatcherThread();

    CommSockInstance* const m_inst;
    const std::uint8_t m_service;
    CommOwnerWindow m_owner{};

    std::mutex m_lock; // everything below that the threads share
    std::condition_variable m_changed;
    CommSockRecord m_record{};
    std::array<std::uint8_t, kMaxPacket> m_pending{};
    std::size_t m_pendingLength = 0;
    std::uint8_t m_sequence = 0;
    unsigned m_retries = 0;  // resends of the pending block, for any reason
    bool m_mayAdvance = false; // the next "send the next block" is taken
    bool m_blockSent = false;  // a sequenced block went since the start
    bool m_gaveUp = false;     // error 10 or 11 posted for the pending block
    unsigned m_ignored = 0;    // "next" answers ignored since the start
    std::chrono::steady_clock::time_point m_lastSent{}; // of the pending block
    std::chrono::steady_clock::duration m_settle{}; // see kNetworkSettle
    std::chrono::steady_clock::time_point m_takenAt{}; // the last "next" taken
    std::chrono::steady_clock::time_point m_dueAt{};   // ...passed on from then
    bool m_nextDue = false;    // a taken "next" waits to be passed on
    bool m_nextPosted = false; // ...and was: a block may follow
    // Serial lines: the rate (0 over a network), whether the line carries
    // bytes at that rate (known from the first block's answer), the earliest
    // a genuine answer to the pending block can come, and whether an answer
    // sooner than that was taken for a repeat.
    enum class Pace { Unknown, AtItsRate, Faster };
    unsigned long m_lineBaud = 0;
    Pace m_pace = Pace::Unknown;
    std::chrono::steady_clock::time_point m_earliestAnswer{};
    std::chrono::steady_clock::duration m_answerWireTime{}; // of the pending block
    bool m_earlyIgnored = false;
    unsigned m_extraStarts = 0; // start copies beyond the first: requests to pass over
    bool m_repeatsSeen = false; // status 6 posted in this run
    bool m_nextAnnounced = false; // ...with a status 4 before it
    bool m_acked = false;
    bool m_damaged = false;
    std::uint32_t m_generation = 0; // which packet the watcher belongs to
    std::uint8_t m_lastPair[2] = {0, 0};
    int m_deviceKind = COMMDEV_SERIAL;
    int m_deviceId = 1;
    std::array<std::uint8_t, 128> m_settings{};

    std::atomic<int> m_timeoutMs{1500};
    std::atomic<bool> m_running{false};
    platform::Event m_started;
    std::uint32_t m_watchRequest = 0; // a generation to watch, 0 for none
    bool m_watching = false;
    bool m_watcherQuits = false;
    std::atomic<std::thread::id> m_watcherId{};
    std::mutex m_watcherLock; // the watcher thread object
    std::thread m_watcher;
};

} // namespace brevix::dnc
