#pragma once

// The TFFC service of one instance: its settings, the reply slot filled by
// the receive thread, and the request cycle every command runs through.

#include "brevix/tffc.h"
#include "comm/core/frame.h"
#include "platform/event.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace brevix::tffc {

constexpr std::size_t kBufferSize = 1036; // request and reply payloads
constexpr std::uint8_t kReplyBit = 0x80;
constexpr std::uint8_t kErrorBit = 0x40;
constexpr std::uint8_t kCommandBits = 0x3F;
constexpr std::uint8_t kServoClass = 210;

namespace cmd {
constexpr std::uint8_t kOpenFile = 1, kReadFile = 2, kWriteFile = 3, kCloseFile = 4,
                       kDeleteFile = 5, kFileStat = 6, kOpenDir = 8, kCloseDir = 9,
                       kReadDir = 10, kMkDir = 11, kRmDir = 12, kCloseAll = 15, kServo = 62,
                       kExtended = 63;
}

enum class WaitKind { Normal, Extended, Servo };

// A matching reply, held: the receive thread cannot overwrite it until this
// object goes away.
class Reply {
public:
    Reply(std::unique_lock<std::mutex> lock, const std::uint8_t* data, std::size_t length)
        : m_lock(std::move(lock)), m_data(data), m_length(length)
    {
    }
    const std::uint8_t* data() const { return m_data; }
    std::size_t length() const { return m_length; }
    bool isError() const { return (m_data[3] & kErrorBit) != 0; }
    bool has(std::size_t offset, std::size_t bytes) const { return offset + bytes <= m_length; }
    // The u16 at the offset, or nothing when the reply is too short for it.
    std::optional<std::uint16_t> u16(std::size_t offset) const;
    std::optional<std::uint32_t> u32(std::size_t offset) const;
    // The result code of an error reply at its command's offset; a reply too
    // short to carry one counts as a wrong data length.
    int errorCode(std::size_t offset) const;

private:
    std::unique_lock<std::mutex> m_lock;
    const std::uint8_t* m_data;
    std::size_t m_length;
};

struct Request {
    std::uint8_t requestClass = 0;
    std::uint8_t command = 0;
    const std::uint8_t* body = nullptr; // bytes from payload offset 4
    std::size_t bodyLength = 0;
    WaitKind wait = WaitKind::Normal;
    bool notifyErrors = true; // file status reports its errors by result only
    intptr_t endParam = 0;    // lParam of the request-ended notification
};

// The body of a request (payload from offset 4), built field by field. A
// body that would not fit the request buffer is marked, never overrun.
class Body {
public:
    Body& u16(std::uint16_t v);
    Body& bytes(const void* data, std::size_t n);
    // The name's length including its terminating zero (u16), then the name.
    Body& name(const char* text);
    Body& nameOnly(const char* text); // the name and its zero, no length
    bool fits() const { return !m_overflow; }
    const std::uint8_t* data() const { return m_data; }
    std::size_t size() const { return m_size; }

private:
    std::uint8_t m_data[kBufferSize - 4]{};
    std::size_t m_size = 0;
    bool m_overflow = false;
};

// Turns a held reply into the command's result code, copying results out.
using ReplyHandler = std::function<int(const Reply&)>;

class Service {
public:
    // The TFFC service of the instance, or null.
    static Service* of(CommSockInstance* instance);
    static bool registerOn(CommSockInstance* instance, std::uint8_t dstNode, std::uint8_t service,
                           const CommOwnerWindow* owner);

    // The request cycle: queue, wait, match, report. Returns the result code.
    int exchange(const Request& request, const ReplyHandler& onReply);
    // Refuses a request before anything is sent (length checks).
    int refuse(int code, intptr_t endParam, bool notifyError = true);

    intptr_t notify(unsigned message, uintptr_t wParam, intptr_t lParam);
    intptr_t query(unsigned message, uintptr_t wParam, intptr_t lParam);
    bool hasQuery();
    void notifyError(int code);
    bool sameOwnerAs(const Service& other) const;

    // Queues a request with the next sequence number; its sequence number,
    // or nothing when it could not be queued.
    std::optional<std::uint16_t> queue(std::uint8_t requestClass, std::uint8_t command,
                                       const std::uint8_t* body, std::size_t bodyLength,
                                       std::optional<std::uint16_t> sequence = std::nullopt);
    // Waits for the reply matching the request; nothing on time-out.
    std::optional<Reply> awaitReply(std::uint16_t sequence, std::uint8_t requestClass,
                                    std::uint8_t command, int waitMs);
    int waitTime(WaitKind kind) const;
    std::uint32_t farIp() const { return m_farIp.load(); }

    // The instance's reading borrowed by the calling thread, which then reads
    // its replies itself while it waits (see CommSockInstance::lendReading).
    bool borrowReading();
    // Gives a borrowed reading back; nothing when this thread holds none.
    void returnReading();
    bool readsOnThisThread() const { return m_borrower.load() == std::this_thread::get_id(); }

    CommSockInstance* const instance;

    // Settings.
    std::atomic<bool> longWait{false};
    std::atomic<bool> cancel{false};
    std::atomic<int> longWaitMs{5000};
    std::atomic<int> extendedWaitMs{2000};
    std::atomic<int> normalWaitMs{3000};
    std::atomic<int> servoWaitMs{5000};
    std::atomic<std::uint16_t> waitMode{0};
    std::atomic<std::uint16_t> retransmitTimes{3};
    std::atomic<std::uint16_t> blockSize{1024};

    void setDestinationNode(std::uint8_t node);
    void setSourceService(std::uint8_t service);
    void setCallbacks(TffcMsgProc notify, TffcMsgProc query, void* value);

private:
    Service(CommSockInstance* inst, const CommOwnerWindow* owner);
    static int onPacket(CommSockInstance* inst, const unsigned char* header,
                        const unsigned char* payload, int length);
    static int onDamaged(CommSockInstance*, const unsigned char*, const unsigned char*, int);
    static void release(void* data);
    // The program's callback (null: the owner window) and its first argument.
    std::pair<TffcMsgProc, void*> callback(bool forQuery);
    bool pumpsDuring(std::uint8_t requestClass, std::uint8_t command) const;
    void maybePump(std::uint8_t requestClass, std::uint8_t command);

    CommOwnerWindow m_owner{};

    std::mutex m_callbackLock;
    TffcMsgProc m_notify = nullptr; // null: post to the owner window
    TffcMsgProc m_query = nullptr;  // null: send to the owner window
    void* m_callbackValue = nullptr;

    std::mutex m_requestLock; // building and queueing
    CommSockRecord m_record{};
    std::uint16_t m_sequence; // random at the start, then one up per request
    std::uint8_t m_request[kBufferSize]{};

    // Replies wait here in arrival order until the requester looks at them,
    // so that answers arriving together (several CNCs answering a discovery)
    // are not lost. When it is full the oldest gives way.
    struct StoredReply {
        std::uint8_t data[kBufferSize];
        std::size_t length;
        std::uint32_t farIp;
    };
    static constexpr std::size_t kQueuedReplies = 16;
    std::mutex m_replyLock;
    StoredReply m_queue[kQueuedReplies]{};
    std::size_t m_queueHead = 0;
    std::size_t m_queueCount = 0;
    StoredReply m_current{}; // the reply being examined or held
    // Wakes the requester; a futex, not a descriptor: a block's round trip
    // pays one wake-up and no reads or writes of a counter.
    std::condition_variable m_replyArrived;
    std::atomic<std::uint32_t> m_farIp{0};

    std::atomic<std::thread::id> m_borrower{};

    unsigned m_loopCounter = 0;
    std::uint64_t m_lastPumpMs = 0;
};

// A file's blocks move with the reading borrowed for as long as this lives.
class ReadingLoan
{
public:
    explicit ReadingLoan(Service& svc) : m_svc(svc) { svc.borrowReading(); }
    ~ReadingLoan() { m_svc.returnReading(); }
    ReadingLoan(const ReadingLoan&) = delete;
    ReadingLoan& operator=(const ReadingLoan&) = delete;

private:
    Service& m_svc;
};

// Runs fn on the instance's TFFC service, or returns 0x8108 without one.
// Nothing thrown leaves: a failure to allocate counts as a request that
// could not be queued.
template <class Fn>
int withService(CommSockInstance* instance, Fn&& fn) noexcept
{
    try {
        Service* svc = Service::of(instance);
        return svc ? fn(*svc) : TFFC_E_NO_SERVICE;
    } catch (...) {
        return TFFC_E_QUEUE;
    }
}

// The not-mounted rule: run the operation; on 0x8012 mount the default
// volume ("") and run it again; if it still fails, run it once more.
int underMountRule(Service& svc, const std::function<int()>& operation);

// Extended command 63 with sub-code `sub`. The reply data goes to `out`
// (at most outCapacity bytes) unless out is null; *outLength gets its length.
int extended(Service& svc, std::uint16_t sub, const void* data, std::size_t dataLength,
             void* out, std::size_t outCapacity, unsigned short* outLength);

} // namespace brevix::tffc
