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
// block goes: an answer the CNC repeats within this time is taken as the
// repeat it is, not as the answer to a block not yet sent. Over a network a
// repeat comes right behind; over a serial line it comes one answer frame
// later, which the line's rate decides.
constexpr std::chrono::milliseconds kNetworkSettle{5};
constexpr std::chrono::milliseconds kSerialSettle{2};
constexpr unsigned kAnswerFrameBits = 16 * 10; // envelope and all, 10 bits a byte
// Once the CNC was seen to repeat an answer in a run, the rest of the run
// settles this long: a repeat may come later than the first one did (a USB
// adapter holds received bytes up to 16 ms).
constexpr std::chrono::milliseconds kRepeatSettle{40};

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
    // before the status 1.
    void onNext(const std::uint8_t* p, std::size_t len, bool request, bool announced);
    // Passes a taken "send the next block" on (status 1) once it has stood
    // alone for the settling time; nothing when a block went meanwhile or
    // the channel closed.
    void settleThenPost();
    // The CNC asks for the pending block again.
    void onResendRequest();
    // Resends the pending block, counting each attempt; refused attempts
    // are tried again at once. False when the resends are used up (error
    // 10 posted) or the channel stopped.
    bool resendCounted();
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
    bool m_nextDue = false;    // a taken "next" waits to be passed on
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
