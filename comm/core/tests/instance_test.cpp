// Instances: services, packet exchange, device selection and closing.

#include "brevix/comm_sock.h"
#include "platform/pty.h"
#include "platform/socket.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>

using testing_support::Bytes;
using testing_support::envelopeOf;
using testing_support::Inbox;
using testing_support::makeFrame;
using testing_support::registerInboxService;

namespace {

// Both instances of a pair talk over 127.0.0.1.
const unsigned char kLoopback[4] = {127, 0, 0, 1};

// Lets unique_ptr close an instance through the C API, so each test closes its instances even when
// an assertion returns early.
struct InstanceCloser {
    void operator()(CommSockInstance* inst) const { CommSock_CloseEx(inst); }
};
using Instance = std::unique_ptr<CommSockInstance, InstanceCloser>;

Instance makeInstance(unsigned char mac)
{
    // The local node is set only if creation succeeded; callers check the pointer.
    Instance inst(CommSock_CreateInstance());
    if (inst)
        CommSock_SetLocalMacEx(inst.get(), mac);
    return inst;
}

// Two instances, the computer (254) and a CNC (100), joined over loopback UDP.
struct UdpPair {
    Instance pc = makeInstance(254);
    Instance cnc = makeInstance(100);
    // Each side binds its own port and sends to the other's, so the two selects in connect cross
    // the ports.
    std::uint16_t pcPort = platform::findFreeUdpPort();
    std::uint16_t cncPort = platform::findFreeUdpPort();

    bool connect()
    {
        // False if either instance failed to be created or either select did not return 1.
        return pc && cnc &&
               CommSock_SelectNetEx(pc.get(), kLoopback, pcPort, cncPort) == 1 &&
               CommSock_SelectNetEx(cnc.get(), kLoopback, cncPort, pcPort) == 1;
    }
};

// Builds a record from service 12 to the given node and service, then sends; -2 marks a failed
// record apart from the send's own -1.
int sendTo(CommSockInstance* inst, unsigned char dstMac, unsigned char dstService,
           const Bytes& payload)
{
    CommSockRecord record;
    if (CommSock_SockCreateEx(inst, &record, 12, dstMac, dstService, 2) != 0)
        return -2;
    return CommSock_SendPackEx(inst, &record, payload.data(), static_cast<int>(payload.size()),
                               0);
}

std::unique_ptr<platform::UdpSocket> rawCnc()
{
    // A plain UDP socket on a free loopback port acts as the far end, so tests can see the raw
    // datagrams.
    return platform::UdpSocket::open(platform::Ipv4Endpoint{{127, 0, 0, 1}, 0}, false);
}

Bytes receiveDatagram(platform::UdpSocket& sock)
{
    // 2100 bytes is more than the largest datagram these tests can cause: the 2067-byte payload
    // limit plus the 5-byte header makes 2072.
    std::uint8_t buf[2100];
    platform::Ipv4Endpoint from;
    const int n = sock.receiveFrom(buf, sizeof buf, from, {});
    // A failed or empty receive gives an empty buffer.
    return Bytes(buf, buf + (n > 0 ? n : 0));
}

} // namespace

TEST(Services, TenDistinctNumbersAndNoDuplicates)
{
    Inbox inbox; // outlives the instance that writes into it
    Instance inst = makeInstance(254);
    ASSERT_TRUE(inst);
    // Service number 0 is refused, as ServiceTable::add refuses it.
    EXPECT_FALSE(registerInboxService(inst.get(), 0, &inbox, nullptr));
    EXPECT_TRUE(registerInboxService(inst.get(), 12, &inbox, nullptr));
    EXPECT_FALSE(registerInboxService(inst.get(), 12, &inbox, nullptr));
    // Services 12 to 21 are ten entries and fill ServiceTable's kCapacity of 10, so 22 is refused
    // and has no data.
    for (unsigned char s = 13; s < 22; ++s)
        EXPECT_TRUE(registerInboxService(inst.get(), s, &inbox, nullptr)) << int(s);
    EXPECT_FALSE(registerInboxService(inst.get(), 22, &inbox, nullptr));
    EXPECT_NE(CommSock_GetServiceDataEx(inst.get(), 21), nullptr);
    EXPECT_EQ(CommSock_GetServiceDataEx(inst.get(), 22), nullptr);
    // Closing releases the ten data blocks; the leak checker sees any left.
}

TEST(Services, SocketRecordAndPayloadLimits)
{
    Instance inst = makeInstance(254);
    ASSERT_TRUE(inst);
    CommSockRecord record;
    // A source service of 0 is refused.
    EXPECT_EQ(CommSock_SockCreateEx(inst.get(), &record, 0, 100, 12, 2), -1);
    // SetLocalMacEx returns the number it set, and records created afterwards carry it as
    // localMac.
    EXPECT_EQ(CommSock_SetLocalMacEx(inst.get(), 77), 77);
    ASSERT_EQ(CommSock_SockCreateEx(inst.get(), &record, 21, 100, 22, 1), 0);
    EXPECT_EQ(record.localMac, 77);
    EXPECT_EQ(record.srcService, 21);
    EXPECT_EQ(record.dstMac, 100);
    EXPECT_EQ(record.dstService, 22);
    EXPECT_EQ(record.tag, 1);

    // 2067 bytes is the largest payload SendPackEx accepts; one byte more, or a negative length,
    // gives -1.
    const Bytes largest(2067, 0x5A);
    EXPECT_EQ(CommSock_SendPackEx(inst.get(), &record, largest.data(), 2067, 0), 0);
    EXPECT_EQ(CommSock_SendPackEx(inst.get(), &record, largest.data(), 2068, 0), -1);
    EXPECT_EQ(CommSock_SendPackEx(inst.get(), &record, largest.data(), -1, 0), -1);
}

TEST(Exchange, FramesReachTheAddressedServiceOnly)
{
    Inbox atCnc; // outlives the instances that write into it
    UdpPair pair;
    ASSERT_TRUE(pair.connect());
    ASSERT_TRUE(registerInboxService(pair.cnc.get(), 12, &atCnc, nullptr));

    // Dropped: another node, the broadcast node, service 0, an unknown service.
    EXPECT_EQ(sendTo(pair.pc.get(), 101, 12, {1}), 0);
    EXPECT_EQ(CommSock_SendBroadcastPackEx(pair.pc.get(), 12, Bytes{2}.data(), 1, 0), 0);
    EXPECT_EQ(sendTo(pair.pc.get(), 100, 0, {3}), 0);
    EXPECT_EQ(sendTo(pair.pc.get(), 100, 13, {4}), 0);
    EXPECT_EQ(sendTo(pair.pc.get(), 100, 12, {5, 6, 7}), 0);

    // Only the last send arrives; waiting for one item and then checking the count shows that none
    // of the earlier frames came before it.
    ASSERT_TRUE(atCnc.waitFor(1));
    const auto items = atCnc.items();
    ASSERT_EQ(items.size(), 1u);
    // The header is the check byte 0xB8, then the source node and service, then the destination
    // node and service; length is the 3 payload bytes.
    EXPECT_EQ(items[0].header, (Bytes{0xB8, 254, 12, 100, 12}));
    EXPECT_EQ(items[0].payload, (Bytes{5, 6, 7}));
    EXPECT_EQ(items[0].length, 3);
}

TEST(Exchange, BroadcastLeavesForNode255)
{
    auto cnc = rawCnc();
    ASSERT_TRUE(cnc);
    Instance pc = makeInstance(254);
    ASSERT_EQ(CommSock_SelectNetEx(pc.get(), kLoopback, platform::findFreeUdpPort(),
                                   cnc->localPort()),
              1);
    // The broadcast datagram is a check byte, the header 254, 14, 255, 14 and one payload byte, 6
    // in all; the check byte is left out of the comparison.
    ASSERT_EQ(CommSock_SendBroadcastPackEx(pc.get(), 14, Bytes{0xAB}.data(), 1, 0), 0);
    const Bytes got = receiveDatagram(*cnc);
    ASSERT_EQ(got.size(), 6u);
    EXPECT_EQ(Bytes(got.begin() + 1, got.end()), (Bytes{254, 14, 255, 14, 0xAB}));
}

TEST(Exchange, SelectNetBindsTheLocalPortAndSendsToTheRemotePort)
{
    auto cnc = rawCnc();
    ASSERT_TRUE(cnc);
    Instance pc = makeInstance(254);
    const std::uint16_t local = platform::findFreeUdpPort();
    ASSERT_EQ(CommSock_SelectNetEx(pc.get(), kLoopback, local, cnc->localPort()), 1);
    // A UDP device reports its bound local port as its ID.
    CommDev* dev = CommSock_GetDeviceEx(pc.get());
    EXPECT_EQ(CommDev_GetType(dev), COMMDEV_UDP);
    EXPECT_EQ(CommDev_GetID(dev), local);

    ASSERT_EQ(sendTo(pc.get(), 100, 12, {1, 2}), 0);
    std::uint8_t buf[64];
    platform::Ipv4Endpoint from;
    // 7 bytes are the 5-byte header and the 2-byte payload; the sender's port shows the instance
    // sent from the port it bound.
    ASSERT_EQ(cnc->receiveFrom(buf, sizeof buf, from, {}), 7);
    EXPECT_EQ(from.port, local);
}

TEST(Exchange, LocalDeliveryWaitsForADeviceAndNeedsNoTraffic)
{
    Inbox inbox; // outlives the instance that writes into it
    Instance inst = makeInstance(254);
    ASSERT_TRUE(inst);
    ASSERT_TRUE(registerInboxService(inst.get(), 12, &inbox, nullptr));

    // With no device yet, a frame to the instance's own node is accepted but not delivered; it
    // waits until a device is selected.
    EXPECT_EQ(sendTo(inst.get(), 254, 12, {1}), 0);
    EXPECT_TRUE(inbox.items().empty());
    // An idle device: the receive thread waits in its read, yet local frames
    // are dispatched without anything arriving from the line.
    auto silent = rawCnc();
    ASSERT_EQ(CommSock_SelectNetEx(inst.get(), kLoopback, platform::findFreeUdpPort(),
                                   silent->localPort()),
              1);
    // The held frame arrives once a device is selected, though the silent peer sends nothing.
    ASSERT_TRUE(inbox.waitFor(1));
    EXPECT_EQ(sendTo(inst.get(), 254, 12, {2}), 0);
    ASSERT_TRUE(inbox.waitFor(2));
    const auto items = inbox.items();
    EXPECT_EQ(items[0].payload, Bytes{1});
    EXPECT_EQ(items[1].payload, Bytes{2});
    // 0xDB is the header check for 254, 12, 254, 12.
    EXPECT_EQ(items[1].header, (Bytes{0xDB, 254, 12, 254, 12}));
}

TEST(Exchange, LocalDeliveryMayAnswerFromTheCallback)
{
    Instance inst = makeInstance(254);
    ASSERT_TRUE(inst);
    // Static so the capture-less callback lambda can reach it.
    static Inbox answers;
    auto echo = [](CommSockInstance* self, const unsigned char*, const unsigned char* p,
                   int len) -> int {
        CommSockRecord record;
        // Answering to service 13 of the same node from inside the callback must go through
        // without blocking.
        CommSock_SockCreateEx(self, &record, 12, 254, 13, 2);
        return CommSock_SendPackEx(self, &record, p, len, 0);
    };
    // The raw API reports a successful registration as 1.
    ASSERT_EQ(CommSock_RegisterServiceEx(inst.get(), 12, nullptr, echo, nullptr), 1);
    ASSERT_TRUE(registerInboxService(inst.get(), 13, &answers, nullptr));
    auto silent = rawCnc();
    ASSERT_EQ(CommSock_SelectNetEx(inst.get(), kLoopback, platform::findFreeUdpPort(),
                                   silent->localPort()),
              1);
    EXPECT_EQ(sendTo(inst.get(), 254, 12, {42}), 0);
    ASSERT_TRUE(answers.waitFor(1));
    EXPECT_EQ(answers.items()[0].payload, Bytes{42});
}

TEST(Exchange, ACallbackMayCloseItsInstancesDevice)
{
    Instance inst = makeInstance(254);
    ASSERT_TRUE(inst);
    static Inbox closed;
    auto closeDevice = [](CommSockInstance* self, const unsigned char* h, const unsigned char* p,
                          int len) -> int {
        CommSock_CloseDeviceEx(self);
        CommSock_CloseEx(self); // refused on its own thread
        // Recording after both calls shows the callback came back from them.
        closed.add(h, p, len);
        return 0;
    };
    ASSERT_EQ(CommSock_RegisterServiceEx(inst.get(), 12, nullptr, closeDevice, nullptr), 1);
    auto silent = rawCnc();
    ASSERT_EQ(CommSock_SelectNetEx(inst.get(), kLoopback, platform::findFreeUdpPort(),
                                   silent->localPort()),
              1);
    EXPECT_EQ(sendTo(inst.get(), 254, 12, {1}), 0);
    ASSERT_TRUE(closed.waitFor(1));
    // The device is gone once the callback has closed it.
    EXPECT_EQ(CommSock_GetDeviceEx(inst.get()), nullptr);
}

namespace {

class SerialInstance : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Two pseudo-terminals give serial ports 5 and 6 real device paths; the test writes to the
        // master side as the line.
        for (int i = 0; i < 2; ++i) {
            m_lines[i] = platform::PtyMaster::open();
            ASSERT_TRUE(m_lines[i]);
            ASSERT_EQ(CommDev_SetPortPath(kPorts[i], m_lines[i]->slavePath().c_str()), 1);
        }
        m_inst = makeInstance(254);
        ASSERT_TRUE(m_inst);
    }
    void TearDown() override
    {
        // The instance is closed, releasing its serial device, before the port paths are removed.
        m_inst.reset();
        for (int port : kPorts)
            CommDev_SetPortPath(port, nullptr);
    }

    static constexpr int kPorts[2] = {5, 6};
    std::unique_ptr<platform::PtyMaster> m_lines[2];
    Instance m_inst;
};

} // namespace

TEST_F(SerialInstance, DamagedFrameGoesToTheErrorCallbackWhenItsHeaderHolds)
{
    static Inbox packets; // outlive the fixture's instance
    static Inbox errors;
    ASSERT_TRUE(registerInboxService(m_inst.get(), 12, &packets, &errors));
    ASSERT_EQ(CommSock_SelectComPortEx(m_inst.get(), kPorts[0], 115200), 1);

    // Flipping envelope byte 9 (a payload byte) breaks the CRC but keeps the header check, so the
    // frame goes to onError with length -1; flipping byte 2, the check byte, makes the frame
    // vanish without any callback.
    Bytes damaged = envelopeOf(makeFrame(100, 12, 254, 12, Bytes(8, 0x44)));
    damaged[9] ^= 0x01;
    Bytes badHeader = envelopeOf(makeFrame(100, 12, 254, 12, Bytes(8, 0x55)));
    badHeader[2] ^= 0x01; // the header check byte itself
    const Bytes good = envelopeOf(makeFrame(100, 12, 254, 12, {1, 2, 3}));
    Bytes line = damaged;
    line.insert(line.end(), badHeader.begin(), badHeader.end());
    line.insert(line.end(), good.begin(), good.end());
    ASSERT_TRUE(m_lines[0]->write(line.data(), line.size()));

    ASSERT_TRUE(packets.waitFor(1));
    ASSERT_EQ(errors.items().size(), 1u);
    EXPECT_EQ(errors.items()[0].length, -1);
    // The error callback gets the header as received, with check byte 0x11 for 100, 12, 254, 12.
    EXPECT_EQ(errors.items()[0].header, (Bytes{0x11, 100, 12, 254, 12}));
    EXPECT_EQ(packets.items()[0].payload, (Bytes{1, 2, 3}));
}

TEST_F(SerialInstance, SamePortReconfiguresAnotherPortReplaces)
{
    ASSERT_EQ(CommSock_SelectComPortEx(m_inst.get(), kPorts[0], 9600), 1);
    CommDev* first = CommSock_GetDeviceEx(m_inst.get());
    ASSERT_NE(first, nullptr);
    // Selecting the same port again reconfigures the open device in place instead of replacing it.
    EXPECT_EQ(CommSock_SelectComPortEx(m_inst.get(), kPorts[0], 115200), 1);
    EXPECT_EQ(CommSock_GetDeviceEx(m_inst.get()), first);
    // A settings string the device does not accept returns 0 and leaves the device as it was.
    EXPECT_EQ(CommSock_SelectDeviceEx(m_inst.get(), COMMDEV_SERIAL, kPorts[0], "9600,z"), 0);
    EXPECT_EQ(CommSock_GetDeviceEx(m_inst.get()), first);
    // DeviceSettingEx changes the current device's settings; without a device it returns 0, as at
    // the end of the test.
    EXPECT_EQ(CommSock_DeviceSettingEx(m_inst.get(), "19200,n,8,1"), 1);

    // Another port replaces the device and releases the first port.
    ASSERT_EQ(CommSock_SelectComPortEx(m_inst.get(), kPorts[1], 9600), 1);
    EXPECT_EQ(CommDev_GetID(CommSock_GetDeviceEx(m_inst.get())), kPorts[1]);
    // The first port is free again: it can be opened on its own.
    CommDev* again = CommDev_Create(COMMDEV_SERIAL, kPorts[0], "9600,n,8,1");
    EXPECT_NE(again, nullptr);
    CommDev_Close(again);

    // COMMDEV_NONE drops the device, though the call itself returns 0.
    EXPECT_EQ(CommSock_SelectDeviceEx(m_inst.get(), COMMDEV_NONE, 0, nullptr), 0);
    EXPECT_EQ(CommSock_GetDeviceEx(m_inst.get()), nullptr);
    EXPECT_EQ(CommSock_DeviceSettingEx(m_inst.get(), "9600,n,8,1"), 0);
}

TEST_F(SerialInstance, ClosingWhileTheReadWaitsReturns)
{
    ASSERT_EQ(CommSock_SelectComPortEx(m_inst.get(), kPorts[0], 115200), 1);
    // Closing and selecting the same port again shows the port was released.
    CommSock_CloseDeviceEx(m_inst.get());
    EXPECT_EQ(CommSock_GetDeviceEx(m_inst.get()), nullptr);
    ASSERT_EQ(CommSock_SelectComPortEx(m_inst.get(), kPorts[0], 115200), 1);
    m_inst.reset(); // CommSock_CloseEx with the read still waiting
}

TEST(Closing, InstancesWithIdleNetworkDevicesCloseAtOnce)
{
    auto listener = platform::TcpListener::listen(platform::Ipv4Endpoint{{127, 0, 0, 1}, 0});
    ASSERT_TRUE(listener);
    Instance tcp = makeInstance(254);
    // The TCP device connects to the listener, which accepts it, so the instance holds a live,
    // idle connection when it is closed.
    ASSERT_EQ(CommSock_SelectTcpNetEx(tcp.get(), kLoopback, 0, listener->localPort()), 1);
    EXPECT_EQ(CommDev_GetType(CommSock_GetDeviceEx(tcp.get())), COMMDEV_TCP);
    auto peer = listener->accept({});
    ASSERT_TRUE(peer);

    auto silent = rawCnc();
    Instance udp = makeInstance(254);
    ASSERT_EQ(CommSock_SelectNetEx(udp.get(), kLoopback, platform::findFreeUdpPort(),
                                   silent->localPort()),
              1);
    // Both resets must return while nothing is sent; a close that hung would hang the test.
    tcp.reset();
    udp.reset();
}

namespace {

// For each thread of this process, the times it gave up the processor of
// its own accord (a wait or a sleep), from /proc. A thread that polls does
// so at every poll; switches forced on it by other programs' load say
// nothing about this one and are not counted.
std::map<std::string, long> voluntarySwitches()
{
    // Keyed by thread id, the directory name under /proc/self/task.
    std::map<std::string, long> counts;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream status(task.path() / "status");
        std::string key;
        while (status >> key) {
            // The status file gives the key followed by its count; a thread that vanishes between
            // readings simply has no entry in the later one.
            if (key == "voluntary_ctxt_switches:")
                status >> counts[task.path().filename().string()];
        }
    }
    return counts;
}

// The most switches one thread made between two readings: a poller shows
// as one busy thread, where the occasional wake-ups of the process's other
// threads do not add up.
long busiestThread(const std::map<std::string, long>& before,
                   const std::map<std::string, long>& after)
{
    long most = 0;
    for (const auto& [task, count] : after) {
        const auto was = before.find(task);
        // A thread that is new since the first reading counts from zero.
        most = std::max(most, count - (was == before.end() ? 0 : was->second));
    }
    return most;
}

} // namespace

TEST(Idle, InstancesWithAndWithoutADeviceCostNothingWhileNothingComes)
{
    Instance bare = makeInstance(254);
    auto silent = rawCnc();
    Instance udp = makeInstance(254);
    ASSERT_EQ(CommSock_SelectNetEx(udp.get(), kLoopback, platform::findFreeUdpPort(),
                                   silent->localPort()),
              1);
    const auto before = voluntarySwitches();
    // Watching for a while is the point: an idle thread that polls shows
    // up as a wake-up every few milliseconds.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Fewer than 10 voluntary switches in 300 ms for any thread; a thread that woke more often
    // than every 30 ms would fail.
    EXPECT_LT(busiestThread(before, voluntarySwitches()), 10);
}

TEST(DefaultInstance, PlainFormsNeedInitAndASecondInitForgetsTheFirst)
{
    // Clears any default instance an earlier test left.
    CommSock_Close();
    CommSockRecord record{};
    record.srcService = 12;
    EXPECT_EQ(CommSock_GetDefaultInstance(), nullptr);
    // Without Init every plain form fails with its own failure value: -1, 0 or null.
    EXPECT_EQ(CommSock_SendPack(&record, "x", 1, 0), -1);
    EXPECT_EQ(CommSock_RegisterService(12, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(CommSock_SockCreate(&record, 12, 100, 12, 2), -1);
    EXPECT_EQ(CommSock_SelectComPort(1, 9600), 0);
    EXPECT_EQ(CommSock_GetDevice(), nullptr);
    CommSock_CloseDevice();

    ASSERT_EQ(CommSock_Init(), 1);
    CommSockInstance* first = CommSock_GetDefaultInstance();
    ASSERT_NE(first, nullptr);
    // A second Init makes a new default instance; the first stays open and must be closed through
    // CommSock_CloseEx.
    ASSERT_EQ(CommSock_Init(), 1);
    CommSockInstance* second = CommSock_GetDefaultInstance();
    EXPECT_NE(second, first);
    EXPECT_EQ(CommSock_SetLocalMac(9), 9);
    EXPECT_EQ(CommSock_SockCreate(&record, 12, 100, 12, 2), 0);
    EXPECT_EQ(record.localMac, 9);
    // The forgotten instance still works through the Ex forms.
    EXPECT_EQ(CommSock_SockCreateEx(first, &record, 12, 100, 12, 2), 0);
    // The first instance, whose local node was never set here, still gives 254 in its records.
    EXPECT_EQ(record.localMac, 254);
    CommSock_CloseEx(first);
    CommSock_Close();
    EXPECT_EQ(CommSock_GetDefaultInstance(), nullptr);
}

TEST(DefaultInstance, PlainFormsActOnIt)
{
    auto cnc = rawCnc();
    ASSERT_TRUE(cnc);
    ASSERT_EQ(CommSock_Init(), 1);
    // Allocated with calloc, which fits ServiceTable handing blocks without a release function to
    // free().
    auto* block = std::calloc(1, 16);
    ASSERT_EQ(CommSock_RegisterService(21, nullptr, nullptr, block), 1);
    EXPECT_EQ(CommSock_GetServiceDataEx(CommSock_GetDefaultInstance(), 21), block);
    // The plain TCP form opens UDP, like CommSock_SelectNet.
    ASSERT_EQ(CommSock_SelectTcpNet(kLoopback, platform::findFreeUdpPort(), cnc->localPort()), 1);
    EXPECT_EQ(CommDev_GetType(CommSock_GetDevice()), COMMDEV_UDP);
    CommSockRecord record;
    ASSERT_EQ(CommSock_SockCreate(&record, 21, 100, 21, 1), 0);
    ASSERT_EQ(CommSock_SendPack(&record, "\x60\x00", 2, 0), 0);
    // 7 bytes: the check byte 0x6F, the header 254, 21, 100, 21 and the two payload bytes.
    EXPECT_EQ(receiveDatagram(*cnc), (Bytes{0x6F, 254, 21, 100, 21, 0x60, 0x00}));
    CommSock_CloseDevice();
    EXPECT_EQ(CommSock_GetDevice(), nullptr);
    CommSock_Close();
}

TEST(Stress, SelectingAndClosingWhileFramesFlowBothWays)
{
    Inbox atPc; // outlive the instances that write into them
    Inbox atCnc;
    UdpPair pair;
    ASSERT_TRUE(pair.connect());
    ASSERT_TRUE(registerInboxService(pair.pc.get(), 12, &atPc, nullptr));
    ASSERT_TRUE(registerInboxService(pair.cnc.get(), 12, &atCnc, nullptr));

    std::atomic<bool> done{false};
    // Each sender sends 600-byte payloads of 0x10 in a loop until done, racing the device changes
    // below.
    auto pump = [&](CommSockInstance* from, unsigned char to) {
        const Bytes payload(600, 0x10);
        while (!done.load())
            sendTo(from, to, 12, payload); // -1 while no device is selected is fine
    };
    std::thread pcSender(pump, pair.pc.get(), 100);
    std::thread cncSender(pump, pair.cnc.get(), 254);
    // 150 cycles alternate which side's device is closed, then select both again while frames
    // flow.
    for (int cycle = 0; cycle < 150; ++cycle) {
        CommSock_CloseDeviceEx(cycle % 2 ? pair.pc.get() : pair.cnc.get());
        ASSERT_TRUE(pair.connect());
    }
    done = true;
    pcSender.join();
    cncSender.join();

    // Both directions still carry frames afterwards.
    const std::size_t pcHad = atPc.items().size();
    // The counts are taken after the senders have stopped, so one more frame each way must raise
    // them.
    const std::size_t cncHad = atCnc.items().size();
    EXPECT_EQ(sendTo(pair.pc.get(), 100, 12, {1}), 0);
    EXPECT_EQ(sendTo(pair.cnc.get(), 254, 12, {2}), 0);
    EXPECT_TRUE(atCnc.waitFor(cncHad + 1));
    EXPECT_TRUE(atPc.waitFor(pcHad + 1));
}
