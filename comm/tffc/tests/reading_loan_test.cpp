// A file's blocks over UDP: the requester reads its replies itself while the
// receive thread stands aside, and gives the reading back whenever a frame
// is for another service or the device is wanted.

#include "tffc_fixture.h"

#include "sim_thread.h"

#include "comm/core/frame.h"

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <thread>

using namespace tffc_test;
namespace fs = std::filesystem;

namespace {

// The service number of the second, non-TFFC service sharing the instance, and the size of the
// served file.
constexpr std::uint8_t kOtherService = 30;
constexpr std::uint16_t kFileSize = 5000;

// Who heard what, and on which thread.
struct Threads
{
    std::mutex lock;
    // Filled by noteReply for each REPLY state notification.
    std::vector<std::thread::id> replies;   // TFFC reply notifications
    // Filled by onOtherService for each frame of kOtherService.
    std::vector<std::thread::id> otherSeen; // frames of the other service
    Bytes otherPayload;
};
// The callbacks have no context of their own, so each test points this at its Threads and clears
// it at the end.
Threads* g_threads = nullptr;

intptr_t noteReply(void*, unsigned message, uintptr_t w, intptr_t)
{
    // Only REPLY state notes are recorded; all others are ignored.
    if (message == TFFC_MSG_STATE && w == TFFC_STATE_REPLY) {
        std::lock_guard lock(g_threads->lock);
        g_threads->replies.push_back(std::this_thread::get_id());
    }
    return 0;
}

int onOtherService(CommSockInstance*, const unsigned char*, const unsigned char* payload,
                   int length)
{
    std::lock_guard lock(g_threads->lock);
    g_threads->otherSeen.push_back(std::this_thread::get_id());
    // Keeps only the payload of the last frame.
    g_threads->otherPayload.assign(payload, payload + length);
    return 0;
}

// Answers a receive of a 5000-byte file of 'x'; calls between(reads) after
// each read reply. Reads after `silentAfter` go unanswered; false then.
bool serveFile(ScriptedCnc& cnc, const std::function<void(int)>& between, int silentAfter = 1000,
               int requestWaitMs = 3000)
{
    int reads = 0;
    for (;;) {
        const auto req = cnc.request(requestWaitMs);
        if (!req)
            return false;
        // The switch is on the command byte of the request: 6 is status, 1 and 2 are the opening
        // answer and the reads, and 4 ends the transfer.
        switch ((*req)[3]) {
        case 6: {
            Bytes record(52, 0);
            // The file size sits little-endian at bytes 28 and 29 of the 52-byte record.
            record[28] = kFileSize & 0xFF;
            record[29] = kFileSize >> 8;
            cnc.send(replyHead(*req) + u16(52) + record);
            break;
        }
        case 1:
            cnc.send(replyHead(*req) + u16(0) + u16(0) + u16(4));
            break;
        case 2: {
            // The wanted length is in bytes 6 and 7; the offset is the little-endian 32-bit value
            // in bytes 8 to 11.
            const auto wanted = static_cast<std::uint16_t>((*req)[6] | ((*req)[7] << 8));
            std::uint32_t at = 0;
            for (int i = 3; i >= 0; --i)
                at = (at << 8) | (*req)[static_cast<std::size_t>(8 + i)];
            // Past silentAfter, the read is left unanswered and serving stops with false.
            if (++reads > silentAfter)
                return false;
            // For example, 1024 wanted at offset 4096 gives 904 bytes; an offset of 5000 or more
            // gives 0 and the error 0x8011.
            const auto n = static_cast<std::uint16_t>(
                at >= kFileSize ? 0 : std::min<std::uint32_t>(wanted, kFileSize - at));
            if (n == 0)
                cnc.send(replyHead(*req, true) + u16(4) + u16(0) + u32(at) + u16(0x8011));
            else
                cnc.send(replyHead(*req) + u16(4) + u16(n) + u32(at) + Bytes(n, 'x'));
            // Runs after the reply is sent, so the caller can send its own frames between blocks.
            between(reads);
            break;
        }
        // The closing request is answered and ends a complete transfer.
        case 4:
            cnc.send(replyHead(*req));
            return true;
        default:
            return false;
        }
    }
}

std::size_t fileSize(const fs::path& p)
{
    std::error_code ec;
    const auto n = fs::file_size(p, ec);
    // A missing file counts as size 0.
    return ec ? 0 : static_cast<std::size_t>(n);
}

} // namespace

TEST(ReadingLoan, AFrameForAnotherServiceReachesItOnTheReceiveThreadAndTheFileArrivesWhole)
{
    Threads threads;
    g_threads = &threads;
    ScriptedCnc cnc;
    PcSide pc(cnc.port());
    ASSERT_EQ(CommSock_RegisterServiceEx(pc.inst, kOtherService, nullptr, &onOtherService, nullptr),
              1);
    // Routes state notes to noteReply; queries still go to the recorder.
    TFFC_SetMsgProcEx(pc.inst, &noteReply, &Recorder::queryProc, &pc.recorder);
    cncsim::TempDir dir("tffc-loan");
    const fs::path target = dir.path() / "O7";
    std::thread::id requester;
    auto result = std::async(std::launch::async, [&] {
        requester = std::this_thread::get_id();
        return TFFC_ReceiveFileEx(pc.inst, "O7", target.string().c_str());
    });
    const Bytes other{1, 2, 3, 4};
    const bool served = serveFile(cnc, [&](int reads) {
        // Sent right after the second block's reply, while the requester is reading its own
        // replies.
        if (reads == 2)
            cnc.sendToService(kOtherService, other);
    });
    EXPECT_TRUE(served);
    ASSERT_EQ(result.get(), 0);
    EXPECT_EQ(fileSize(target), kFileSize);

    std::lock_guard lock(threads.lock);
    ASSERT_EQ(threads.otherSeen.size(), 1u);
    // The other service's frame arrives on a thread other than the requester's.
    EXPECT_NE(threads.otherSeen[0], requester);
    EXPECT_EQ(threads.otherPayload, other);
    // The blocks' replies were read by the requester itself.
    EXPECT_NE(std::find(threads.replies.begin(), threads.replies.end(), requester),
              threads.replies.end());
    g_threads = nullptr;
}

TEST(ReadingLoan, TheDeviceClosesWhileTheRequesterReadsAndTheTransferFails)
{
    ScriptedCnc cnc;
    PcSide pc(cnc.port());
    // With 0 retransmissions there is a single wait.
    TFFC_SetRetranTimesEx(pc.inst, 0); // one wait for the unanswered block, not four
    cncsim::TempDir dir("tffc-loan-close");
    const fs::path target = dir.path() / "O8";
    auto result = std::async(std::launch::async, [&] {
        return TFFC_ReceiveFileEx(pc.inst, "O8", target.string().c_str());
    });
    // The third read stays unanswered: the requester waits in its own read.
    EXPECT_FALSE(serveFile(
        cnc, [](int) {}, 2));
    // The device is closed while the requester is blocked in its own read.
    CommSock_CloseDeviceEx(pc.inst);
    EXPECT_EQ(result.get(), TFFC_E_TIMEOUT);
    // The failed transfer leaves no file behind.
    EXPECT_TRUE(fs::is_empty(dir.path()));
    // The instance reads again: the loan is over.
    const unsigned char loopback[4] = {127, 0, 0, 1};
    // Opening the network again with local port 0 must give a working instance.
    ASSERT_EQ(CommSock_SelectNetEx(pc.inst, loopback, 0, cnc.port()), 1);
    auto again = std::async(std::launch::async, [&] {
        return TFFC_ReceiveFileEx(pc.inst, "O8", target.string().c_str());
    });
    EXPECT_TRUE(serveFile(cnc, [](int) {}));
    EXPECT_EQ(again.get(), 0);
    EXPECT_EQ(fileSize(target), kFileSize);
}

namespace {

// Exchanged with nullptr on use, so the device is closed at most once.
std::atomic<CommSockInstance*> g_closeFrom{nullptr};

intptr_t closeOnSecondReply(void*, unsigned message, uintptr_t w, intptr_t)
{
    static std::atomic<int> replies{0};
    // The static counter counts REPLY notes across the whole process and closes on the fourth.
    if (message == TFFC_MSG_STATE && w == TFFC_STATE_REPLY && ++replies == 4) {
        if (CommSockInstance* inst = g_closeFrom.exchange(nullptr))
            CommSock_CloseDeviceEx(inst); // from the thread that reads the replies
    }
    return 0;
}

} // namespace

TEST(ReadingLoan, ANotificationMayCloseTheDeviceItCameThrough)
{
    ScriptedCnc cnc;
    PcSide pc(cnc.port());
    TFFC_SetRetranTimesEx(pc.inst, 0);
    TFFC_SetMsgProcEx(pc.inst, &closeOnSecondReply, &Recorder::queryProc, &pc.recorder);
    g_closeFrom = pc.inst;
    cncsim::TempDir dir("tffc-loan-notify-close");
    const fs::path target = dir.path() / "O9";
    auto result = std::async(std::launch::async, [&] {
        return TFFC_ReceiveFileEx(pc.inst, "O9", target.string().c_str());
    });
    // The shorter 1.5 s request wait ends serving soon after the device is gone.
    serveFile(cnc, [](int) {}, 1000, 1500); // ends when the device is gone and nothing more comes
    EXPECT_EQ(result.get(), TFFC_E_TIMEOUT);
    // The close made from within the notification leaves the instance without a device.
    EXPECT_EQ(CommSock_GetDeviceEx(pc.inst), nullptr);
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

namespace {

// An owner whose pump waits for a frame of another service, which the CNC
// sends while the pump runs: the receive thread must be reading then.
struct WaitingOwner {
    std::mutex lock;
    std::condition_variable changed;
    // The PC's endpoint, taken from the CNC after the first read.
    std::optional<platform::Ipv4Endpoint> pc; // known after the first block
    bool sent = false;
    bool otherArrived = false;
    bool arrivedWhilePumping = false;
};
WaitingOwner* g_owner = nullptr;

int onOtherWhilePumping(CommSockInstance*, const unsigned char*, const unsigned char*, int)
{
    std::lock_guard lock(g_owner->lock);
    g_owner->otherArrived = true;
    g_owner->changed.notify_all();
    return 0;
}

// The first call waits up to 2 s for the endpoint and sends one frame of kOtherService straight to
// the PC. It then waits up to 5 s for onOtherWhilePumping, which is only possible if the receive
// thread reads while the pump runs. Later calls return at once, because of sent.
void pumpWaitingForTheOtherService(void* context)
{
    auto* o = static_cast<WaitingOwner*>(context);
    std::unique_lock lock(o->lock);
    // wait_for releases lock while it waits, so serveFile's callback and onOtherWhilePumping can
    // take it.
    if (o->sent || !o->changed.wait_for(lock, std::chrono::seconds(2), [o] { return o->pc.has_value(); }))
        return;
    o->sent = true;
    CommSockRecord record{};
    record.srcService = kOtherService;
    record.dstMac = 254;
    record.dstService = kOtherService;
    const Bytes payload{9};
    // The frame is 5 bytes longer than its payload.
    Bytes frame(payload.size() + 5);
    brevix::buildFrame(record, 100, payload.data(), payload.size(), frame.data());
    auto sock = platform::UdpSocket::open(platform::Ipv4Endpoint{{127, 0, 0, 1}, 0}, false);
    sock->sendTo(frame.data(), frame.size(), *o->pc);
    o->arrivedWhilePumping =
        o->changed.wait_for(lock, std::chrono::seconds(5), [o] { return o->otherArrived; });
}

} // namespace

TEST(ReadingLoan, TheOwnersPumpRunsWhileTheReceiveThreadReads)
{
    WaitingOwner owner;
    g_owner = &owner;
    ScriptedCnc cnc;
    const unsigned char loopback[4] = {127, 0, 0, 1};
    CommSockInstance* inst = CommSock_CreateInstance();
    ASSERT_NE(inst, nullptr);
    // The instance gets a free local port, because no PcSide is used here.
    ASSERT_EQ(CommSock_SelectNetEx(inst, loopback, platform::findFreeUdpPort(), cnc.port()), 1);
    CommOwnerWindow window{};
    window.context = &owner;
    window.pump = &pumpWaitingForTheOtherService;
    // The owner window's pump and context are handed over at registration.
    ASSERT_EQ(TFFC_RegisterEx(inst, 100, 12, &window), 1);
    ASSERT_EQ(CommSock_RegisterServiceEx(inst, kOtherService, nullptr, &onOtherWhilePumping,
                                         nullptr),
              1);
    cncsim::TempDir dir("tffc-loan-pump");
    const fs::path target = dir.path() / "O10";
    auto result = std::async(std::launch::async, [&] {
        return TFFC_ReceiveFileEx(inst, "O10", target.string().c_str());
    });
    EXPECT_TRUE(serveFile(cnc, [&](int reads) {
        if (reads == 1) {
            std::lock_guard lock(owner.lock);
            // The CNC's view of the PC's address, which the pump sends to.
            owner.pc = cnc.peer();
            owner.changed.notify_all();
        }
    }));
    EXPECT_EQ(result.get(), 0);
    std::lock_guard lock(owner.lock);
    EXPECT_TRUE(owner.sent);
    EXPECT_TRUE(owner.arrivedWhilePumping);
    CommSock_CloseEx(inst);
    g_owner = nullptr;
}
