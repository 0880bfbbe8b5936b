// The DNC service against a CNC played by the test, and the key services.

#include "brevix/dnc.h"
#include "brevix/keys.h"
#include "comm/core/frame.h"
#include "platform/socket.h"
#include "session.h"
#include "sim_thread.h"
#include "udp_refusals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

namespace {

const unsigned char kLoopback[4] = {127, 0, 0, 1};

// A CNC on a raw UDP socket: sees each DNC packet, answers as it likes.
class ScriptedDncCnc {
public:
    ScriptedDncCnc() : m_socket(platform::UdpSocket::open({{127, 0, 0, 1}, 0}, false)) {}
    std::uint16_t port() const { return m_socket->localPort(); }

    // The payload of the next packet, or nothing within timeoutMs.
    std::optional<Bytes> packet(int timeoutMs = 3000)
    {
        std::uint8_t buf[2200];
        const int n = m_socket->receiveFrom(buf, sizeof buf, m_peer, {}, timeoutMs);
        if (n < 5)
            return std::nullopt;
        m_service = buf[brevix::frame::kDstService];
        return Bytes(buf + 5, buf + n);
    }
    void answer(const Bytes& payload)
    {
        CommSockRecord record{};
        record.srcService = m_service;
        record.dstMac = 254;
        record.dstService = m_service;
        Bytes frame(payload.size() + 5);
        brevix::buildFrame(record, 100, payload.data(), payload.size(), frame.data());
        m_socket->sendTo(frame.data(), frame.size(), m_peer);
    }

private:
    std::unique_ptr<platform::UdpSocket> m_socket;
    platform::Ipv4Endpoint m_peer;
    std::uint8_t m_service = 21;
};

std::size_t threadCount()
{
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task"))
        ++n;
    return n;
}

class Dnc : public ::testing::Test {
protected:
    void SetUp() override
    {
        inst = CommSock_CreateInstance();
        ASSERT_EQ(DNC_RegisterEx(inst, queue.window(), 1), 1);
        DNC_SelectNetEx(inst, 1, kLoopback, platform::findFreeUdpPort(), cnc.port());
    }
    void TearDown() override { CommSock_CloseEx(inst); }

    // Starts channel 1 with the CNC acknowledging the start.
    void start()
    {
        auto started = std::async(std::launch::async, [&] { return DNC_StartEx(inst, 1); });
        const auto p = cnc.packet();
        ASSERT_TRUE(p);
        EXPECT_EQ(*p, (Bytes{0x00, 0x55, 0x00}));
        cnc.answer({0x10, 0xAA});
        ASSERT_EQ(started.get(), 1);
    }

    // The status codes posted until each of `wanted` came, in ascending
    // order: a status 1 waits out the CNC's repeats, so a notice that came
    // after its acknowledgement may be posted before it.
    std::vector<uintptr_t> statusesUntil(std::vector<uintptr_t> wanted)
    {
        std::vector<uintptr_t> codes;
        while (!wanted.empty()) {
            const auto p = queue.next(5000);
            if (!p)
                break;
            codes.push_back(p->wParam);
            if (const auto w = std::find(wanted.begin(), wanted.end(), p->wParam);
                w != wanted.end() && p->message == DNC_MSG_STATUS)
                wanted.erase(w);
        }
        std::sort(codes.begin(), codes.end());
        return codes;
    }

    // The posts up to and including the first one for `message`/`code`.
    std::vector<dncfeed::Posted> postsUntil(unsigned message, uintptr_t code)
    {
        std::vector<dncfeed::Posted> out;
        while (auto p = queue.next(5000)) {
            out.push_back(*p);
            if (p->message == message && p->wParam == code)
                break;
        }
        return out;
    }

    ScriptedDncCnc cnc;
    dncfeed::OwnerQueue queue;
    CommSockInstance* inst = nullptr;
};

} // namespace

TEST_F(Dnc, ABlockOf3000BytesGoesOutAs2046)
{
    start();
    const Bytes data(3000, 'G');
    ASSERT_EQ(DNC_SendDataEx(inst, 1, data.data(), 3000, DNC_CMD_FIRST), 1);
    const auto p = cnc.packet();
    ASSERT_TRUE(p);
    ASSERT_EQ(p->size(), 2049u);
    EXPECT_EQ(Bytes(p->begin(), p->begin() + 3), (Bytes{0x00, DNC_CMD_FIRST, 0}));
    cnc.answer({0x10, 0x00});
    EXPECT_EQ(postsUntil(DNC_MSG_STATUS, DNC_STATUS_NEXT).size(), 1u);
}

TEST_F(Dnc, TheSequenceNumberWrapsAfter256Packets)
{
    start();
    const std::size_t threadsBefore = threadCount();
    for (int i = 0; i <= 256; ++i) {
        const std::uint8_t b = static_cast<std::uint8_t>(i);
        ASSERT_EQ(DNC_SendDataEx(inst, 1, &b, 1, DNC_CMD_MIDDLE), 1);
        const auto p = cnc.packet();
        ASSERT_TRUE(p);
        ASSERT_EQ((*p)[2], static_cast<std::uint8_t>(i & 0xFF)) << "packet " << i;
        cnc.answer({0x10, 0x00});
        ASSERT_EQ(postsUntil(DNC_MSG_STATUS, DNC_STATUS_NEXT).back().wParam, 1u);
    }
    DNC_CloseEx(inst, 1);
    // Every watcher has ended: no DNC thread is left.
    EXPECT_LE(threadCount(), threadsBefore);
}

TEST_F(Dnc, EachBlockIsAcknowledgedOnceWhateverTheCncRepeats)
{
    const cncsim::TempDir logDir("dnc-log");
    CommSock_SetLogDirectory(logDir.path().string().c_str());
    start();
    const std::uint8_t b = 1;
    struct Step {
        const char* what;
        std::vector<Bytes> answers;
        std::vector<uintptr_t> codes; // posted, in ascending order, with the notice's 3
        bool thenSend;
    };
    const Step steps[] = {
        // The first request asks for the first block; its repeat, the start
        // acknowledgement and an acknowledgement with nothing sent say nothing.
        {"after the start", {{0x60, 0x00}, {0x60, 0x00}, {0x10, 0xAA}, {0x10, 0x00}}, {1, 3}, true},
        {"a request after the block", {{0x60, 0x00}}, {1, 3}, true},
        // The first repeat of a run says so (status 6), once.
        {"50 acknowledgements of one block", std::vector<Bytes>(50, Bytes{0x10, 0x00}), {1, 3, 6},
         true},
        {"an announced request, twice", {{0x60, 0x01}, {0x60, 0x01}}, {1, 3, 4}, false},
        {"a resend request with nothing pending", {{0x10, 0x02}, {0x60, 0x00}}, {3}, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        for (const Bytes& a : step.answers)
            cnc.answer(a);
        cnc.answer({0x10, 0x13}); // a notice marks the end of what a step said
        // An extra status 1 would show in the next step's codes.
        const bool next = std::count(step.codes.begin(), step.codes.end(), 1) > 0;
        EXPECT_EQ(statusesUntil(next ? std::vector<uintptr_t>{1, 3} : std::vector<uintptr_t>{3}),
                  step.codes);
        if (step.thenSend) {
            ASSERT_EQ(DNC_SendDataEx(inst, 1, &b, 1, DNC_CMD_MIDDLE), 1);
            ASSERT_TRUE(cnc.packet());
        }
    }
    DNC_CloseEx(inst, 1);
    // The ignored answers are in the damage log: 16 dumps, then the total
    // (1 after the start, 49 of the 50, the resend request and the request).
    const std::string log = cncsim::readText(logDir.path() / "COMM_TEST.txt");
    std::size_t dumps = 0;
    for (std::size_t at = log.find("DNC服务 21 忽略"); at != std::string::npos;
         at = log.find("DNC服务 21 忽略", at + 1))
        ++dumps;
    EXPECT_EQ(dumps, 16u) << log;
    EXPECT_NE(log.find("共忽略了 52 个应答"), std::string::npos) << log;
    CommSock_SetLogDirectory(nullptr);
}

TEST_F(Dnc, ACncThatNeverAnswersGetsThePacket21TimesThenError10)
{
    start();
    DNC_SetOverTimeEx(inst, 1, 20);
    const std::uint8_t b = 1;
    ASSERT_EQ(DNC_SendDataEx(inst, 1, &b, 1, DNC_CMD_FIRST), 1);
    int seen = 0;
    while (cnc.packet(2000)) // the resends come every 20 ms; silence ends them
        ++seen;
    EXPECT_EQ(seen, 21);
    const auto posts = postsUntil(DNC_MSG_ERROR, DNC_ERROR_NO_ACK);
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].message, static_cast<unsigned>(DNC_MSG_ERROR));
}

TEST(DncOwner, ClosingTheChannelFromThePostOfAMissingAcknowledgementThenStartingAgain)
{
    // An owner that answers posts at once, on the thread that posts them.
    struct Closer {
        CommSockInstance* inst = nullptr;
        std::promise<void> closed;
    } closer;
    CommOwnerWindow window{};
    window.context = &closer;
    window.post = [](void* context, unsigned message, uintptr_t, intptr_t) {
        auto* c = static_cast<Closer*>(context);
        if (message == DNC_MSG_ERROR && c->inst) {
            DNC_CloseEx(c->inst, 1);
            c->inst = nullptr;
            c->closed.set_value();
        }
    };
    ScriptedDncCnc cnc;
    CommSockInstance* inst = CommSock_CreateInstance();
    ASSERT_EQ(DNC_RegisterEx(inst, &window, 1), 1);
    auto startChannel = [&] {
        DNC_SelectNetEx(inst, 1, kLoopback, platform::findFreeUdpPort(), cnc.port());
        auto started = std::async(std::launch::async, [&] { return DNC_StartEx(inst, 1); });
        EXPECT_TRUE(cnc.packet());
        cnc.answer({0x10, 0xAA});
        EXPECT_EQ(started.get(), 1);
    };
    startChannel();
    closer.inst = inst;
    DNC_SetOverTimeEx(inst, 1, 5);
    const std::uint8_t b = 1;
    ASSERT_EQ(DNC_SendDataEx(inst, 1, &b, 1, DNC_CMD_FIRST), 1);
    closer.closed.get_future().get(); // after 21 unanswered packets
    while (cnc.packet(300)) {
    }

    startChannel(); // a closed channel starts again, with a watcher of its own
    DNC_SetOverTimeEx(inst, 1, 1000);
    ASSERT_EQ(DNC_SendDataEx(inst, 1, &b, 1, DNC_CMD_FIRST), 1);
    const auto p = cnc.packet();
    ASSERT_TRUE(p);
    EXPECT_EQ((*p)[1], DNC_CMD_FIRST);
    cnc.answer({0x10, 0x00});
    CommSock_CloseEx(inst);
}

TEST_F(Dnc, AnAcknowledgementAfterThe20thResendStillCounts)
{
    start();
    DNC_SetOverTimeEx(inst, 1, 150);
    const std::uint8_t b = 1;
    ASSERT_EQ(DNC_SendDataEx(inst, 1, &b, 1, DNC_CMD_FIRST), 1);
    for (int i = 0; i < 21; ++i)
        ASSERT_TRUE(cnc.packet()) << i;
    cnc.answer({0x10, 0x00}); // before the last time-out ran out
    cnc.answer({0x10, 0x13});
    EXPECT_EQ(statusesUntil({DNC_STATUS_NEXT, DNC_STATUS_NOTICE}),
              (std::vector<uintptr_t>{DNC_STATUS_NEXT, DNC_STATUS_NOTICE}));
    EXPECT_FALSE(cnc.packet(400)); // and nothing more is sent
}

TEST_F(Dnc, ResendsOfABlockEndAfter20WhateverAsksForThemOrComesBetween)
{
    // The CNC answers the first `answered` copies, then falls silent:
    // resend requests and time-outs share one count, and no answer that
    // acknowledges nothing resets it.
    struct Case {
        const char* name;
        std::vector<Bytes> answers;
        int answered;
    };
    const Case cases[] = {
        {"asked again once", {{0x10, 0x02}}, 1},
        {"asked again each time", {{0x10, 0x02}}, 21},
        {"a start acknowledgement for each copy", {{0x10, 0xAA}}, 21},
        {"a notice and a start acknowledgement for each copy", {{0x10, 0x13}, {0x10, 0xAA}}, 21},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start();
        DNC_SetOverTimeEx(inst, 1, 30);
        const std::uint8_t b = 1;
        ASSERT_EQ(DNC_SendDataEx(inst, 1, &b, 1, DNC_CMD_FIRST), 1);
        int seen = 0;
        while (cnc.packet(500)) {
            if (++seen <= c.answered) {
                for (const Bytes& a : c.answers)
                    cnc.answer(a);
            }
        }
        EXPECT_EQ(seen, 21);
        const auto posts = postsUntil(DNC_MSG_ERROR, DNC_ERROR_NO_ACK);
        ASSERT_FALSE(posts.empty());
        EXPECT_EQ(posts.back().message, static_cast<unsigned>(DNC_MSG_ERROR));
        EXPECT_FALSE(queue.next(100)); // error 10 comes once
        DNC_CloseEx(inst, 1);
    }
}

TEST_F(Dnc, ABlockHandedOverBeforeTheStatus1IsRefusedAndTheNextOneKeepsItsResends)
{
    start();
    DNC_SetOverTimeEx(inst, 1, 50);
    const std::uint8_t one = 1;
    const std::uint8_t two = 2;
    ASSERT_EQ(DNC_SendDataEx(inst, 1, &one, 1, DNC_CMD_FIRST), 1);
    ASSERT_TRUE(cnc.packet());
    cnc.answer({0x10, 0x00});
    // Before the status 1 (the block is out, or its answer settles): refused.
    EXPECT_EQ(DNC_SendDataEx(inst, 1, &two, 1, DNC_CMD_MIDDLE), 0);
    EXPECT_EQ(postsUntil(DNC_MSG_STATUS, DNC_STATUS_NEXT).back().wParam, 1u);
    ASSERT_EQ(DNC_SendDataEx(inst, 1, &two, 1, DNC_CMD_MIDDLE), 1);
    // The CNC ignores that block once: it comes again, and its answer counts.
    const auto first = cnc.packet();
    ASSERT_TRUE(first);
    const auto again = cnc.packet();
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *first);
    EXPECT_EQ((*again)[3], two);
    cnc.answer({0x10, 0x00});
    EXPECT_EQ(postsUntil(DNC_MSG_STATUS, DNC_STATUS_NEXT).back().wParam, 1u);
}

TEST_F(Dnc, AStartPacketNobodyHeardGoesAgainUntilTheCncAnswers)
{
    auto started = std::async(std::launch::async, [&] { return DNC_StartEx(inst, 1); });
    const auto unheard = cnc.packet(); // a CNC not listening yet
    ASSERT_TRUE(unheard);
    const auto again = cnc.packet(2000);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, (Bytes{0x00, 0x55, 0x00}));
    cnc.answer({0x60, 0x00});
    cnc.answer({0x10, 0xAA});
    EXPECT_EQ(started.get(), 1);
    EXPECT_FALSE(cnc.packet(700)); // an answered start is not repeated
    EXPECT_EQ(postsUntil(DNC_MSG_STATUS, DNC_STATUS_NEXT).back().wParam, 1u);
}

TEST_F(Dnc, TheAnswerToAStartCopyHeardLateAcknowledgesNoBlock)
{
    // The CNC answers both copies of the start, the first one late: the
    // second request is no acknowledgement of the first block.
    auto started = std::async(std::launch::async, [&] { return DNC_StartEx(inst, 1); });
    ASSERT_TRUE(cnc.packet());
    ASSERT_TRUE(cnc.packet(2000));
    cnc.answer({0x60, 0x00});
    ASSERT_EQ(started.get(), 1);
    EXPECT_EQ(postsUntil(DNC_MSG_STATUS, DNC_STATUS_NEXT).back().wParam, 1u);
    const std::uint8_t b = 1;
    ASSERT_EQ(DNC_SendDataEx(inst, 1, &b, 1, DNC_CMD_FIRST), 1);
    ASSERT_TRUE(cnc.packet());
    cnc.answer({0x60, 0x00}); // the answer to the second copy
    cnc.answer({0x10, 0x13});
    EXPECT_EQ(statusesUntil({DNC_STATUS_NOTICE}), (std::vector<uintptr_t>{DNC_STATUS_NOTICE}));
    cnc.answer({0x10, 0x00});
    EXPECT_EQ(postsUntil(DNC_MSG_STATUS, DNC_STATUS_NEXT).back().wParam, 1u);
}

TEST(DncLink, ACncThatClosesItsPortIsFoundWithoutTheResends)
{
    const unsigned char loopback[4] = {127, 0, 0, 1};
    // Over UDP the CNC's host refuses the first resend; over TCP the
    // connection ends. Either way error 11 comes long before 20 resends.
    for (const bool tcp : {false, true}) {
        SCOPED_TRACE(tcp ? "TCP" : "UDP");
#if defined(_WIN32)
        if (!tcp && !refusalsReported()) {
            std::printf("[   NOTE   ] UDP left out: refused datagrams are not reported (Wine)\n");
            continue;
        }
#endif
        dncfeed::OwnerQueue queue;
        CommSockInstance* inst = CommSock_CreateInstance();
        ASSERT_EQ(DNC_RegisterEx(inst, queue.window(), 1), 1);
        DNC_SetOverTimeEx(inst, 1, 50);
        const std::uint8_t b = 1;
        if (tcp) {
            auto listener = platform::TcpListener::listen({{127, 0, 0, 1}, 0});
            DNC_SelectTcpNetEx(inst, 1, loopback, 0, listener->localPort());
            auto started = std::async(std::launch::async, [&] { return DNC_StartEx(inst, 1); });
            auto stream = listener->accept({});
            ASSERT_TRUE(stream);
            ASSERT_EQ(started.get(), 1);
            stream.reset(); // the CNC goes
            ASSERT_EQ(DNC_SendDataEx(inst, 1, &b, 1, DNC_CMD_FIRST), 1);
        } else {
            auto cnc = std::make_unique<ScriptedDncCnc>();
            DNC_SelectNetEx(inst, 1, loopback, platform::findFreeUdpPort(), cnc->port());
            auto started = std::async(std::launch::async, [&] { return DNC_StartEx(inst, 1); });
            ASSERT_TRUE(cnc->packet());
            ASSERT_EQ(started.get(), 1);
            ASSERT_EQ(DNC_SendDataEx(inst, 1, &b, 1, DNC_CMD_FIRST), 1);
            ASSERT_TRUE(cnc->packet());
            cnc.reset(); // the CNC's port closes with the block taken
        }
        const auto p = queue.next(5000);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->message, static_cast<unsigned>(DNC_MSG_ERROR));
        EXPECT_EQ(p->wParam, static_cast<uintptr_t>(DNC_ERROR_LINK_LOST));
        CommSock_CloseEx(inst);
    }
}

TEST_F(Dnc, ResendRequestsAndUnknownReplies)
{
    start();
    const std::uint8_t b = 7;
    ASSERT_EQ(DNC_SendDataEx(inst, 1, &b, 1, DNC_CMD_FIRST), 1);
    const auto first = cnc.packet();
    cnc.answer({0x10, 0x02});
    EXPECT_EQ(cnc.packet(), first); // the same packet again
    cnc.answer({0x10, 0x77});
    EXPECT_EQ(postsUntil(DNC_MSG_ERROR, DNC_ERROR_UNKNOWN).size(), 1u);
    cnc.answer({0x10, 0x00});
    cnc.answer({0x10, 0x02}); // nothing pending, and the block acknowledged: ignored
    cnc.answer({0x10, 0x13});
    EXPECT_EQ(statusesUntil({DNC_STATUS_NEXT, DNC_STATUS_NOTICE}),
              (std::vector<uintptr_t>{DNC_STATUS_NEXT, DNC_STATUS_NOTICE}));
}

TEST_F(Dnc, TheCncCancelsOrStopsAndTheChannelStartsAgain)
{
    start();
    cnc.answer({0x60, 0x02});
    EXPECT_EQ(postsUntil(DNC_MSG_STATUS, DNC_STATUS_CANCELLED).size(), 1u);
    EXPECT_EQ(CommSock_GetDeviceEx(inst), nullptr);
    start();
    cnc.answer({0x10, 0x12});
    EXPECT_EQ(postsUntil(DNC_MSG_STATUS, DNC_STATUS_STOPPED).size(), 1u);
    EXPECT_EQ(CommSock_GetDeviceEx(inst), nullptr);
    const std::uint8_t b = 1;
    EXPECT_EQ(DNC_SendDataEx(inst, 1, &b, 1, DNC_CMD_FIRST), 0); // no device
    EXPECT_EQ(DNC_SendCancelCmdEx(inst, 2), -1);                 // no such channel
}

TEST_F(Dnc, ClosingChannelOneClosesTheDeviceOfChannelTwo)
{
    ASSERT_EQ(DNC_RegisterEx(inst, queue.window(), 2), 1);
    EXPECT_EQ(DNC_RegisterEx(inst, queue.window(), 2), 0);
    DNC_SelectNetEx(inst, 2, kLoopback, platform::findFreeUdpPort(), cnc.port());
    start();
    ASSERT_NE(CommSock_GetDeviceEx(inst), nullptr);
    DNC_CloseEx(inst, 1);
    EXPECT_EQ(CommSock_GetDeviceEx(inst), nullptr);
    const std::uint8_t b = 1;
    EXPECT_EQ(DNC_SendDataEx(inst, 2, &b, 1, DNC_CMD_FIRST), 0);
}

TEST(DncDevice, PlainTcpFormChoosesUdpTheExFormTcp)
{
    auto listener = platform::TcpListener::listen({{127, 0, 0, 1}, 0});
    auto udpPeer = platform::UdpSocket::open({{127, 0, 0, 1}, 0}, false);
    ASSERT_EQ(CommSock_Init(), 1);
    ASSERT_EQ(DNC_Register(nullptr), 1);
    DNC_SetOverTime(10);
    DNC_SelectTcpNet(kLoopback, platform::findFreeUdpPort(), udpPeer->localPort());
    ASSERT_EQ(DNC_Start(), 1);
    EXPECT_EQ(CommDev_GetType(CommSock_GetDevice()), COMMDEV_UDP);
    DNC_Close();

    DNC_SelectTcpNetEx(CommSock_GetDefaultInstance(), 1, kLoopback, 0, listener->localPort());
    ASSERT_EQ(DNC_Start(), 1);
    EXPECT_EQ(CommDev_GetType(CommSock_GetDevice()), COMMDEV_TCP);
    DNC_Close();
    CommSock_Close();
}

TEST(SerialSection, PacksSectionsUntilTheyNoLongerFit)
{
    std::uint8_t buf[16] = {};
    int used = -1;
    EXPECT_EQ(DNC_SerialSection(buf, sizeof buf, "", &used), 1);
    EXPECT_EQ(used, 0);
    EXPECT_EQ(DNC_SerialSection(buf, sizeof buf, "G01", &used), 1);
    EXPECT_EQ(used, 5);
    EXPECT_EQ(DNC_SerialSection(buf, sizeof buf, "X10", &used), 1);
    EXPECT_EQ(used, 10);
    EXPECT_EQ(Bytes(buf, buf + 10), (Bytes{3, 0, 'G', '0', '1', 3, 0, 'X', '1', '0'}));
    EXPECT_EQ(DNC_SerialSection(buf, sizeof buf, "", &used), 1); // reports what is in use
    EXPECT_EQ(used, 10);
    const Bytes before(buf, buf + sizeof buf);
    EXPECT_EQ(DNC_SerialSection(buf, sizeof buf, "Y2000", &used), 0); // 7 more do not fit
    EXPECT_EQ(Bytes(buf, buf + sizeof buf), before);
    EXPECT_EQ(DNC_SerialSection(buf, sizeof buf, "Y20", nullptr), 1);
    EXPECT_EQ(DNC_SerialSection(buf, 4, "LONG", &used), 0);
    EXPECT_EQ(DNC_SerialSection(nullptr, 100, "A", &used), 0);
}

TEST(Keys, LedStateAndPacketsOnTheWire)
{
    auto cnc = platform::UdpSocket::open({{127, 0, 0, 1}, 0}, false);
    CommSockInstance* inst = CommSock_CreateInstance();
    ASSERT_EQ(CommSock_SelectNetEx(inst, kLoopback, platform::findFreeUdpPort(), cnc->localPort()), 1);
    ASSERT_EQ(KB_RegisterEx(inst), 1);
    EXPECT_EQ(KB_RegisterEx(inst), 0);
    ASSERT_EQ(MKB_RegisterEx(inst), 1);
    EXPECT_EQ(MKB_RegisterEx(inst), 0);

    std::uint8_t leds[8];
    MKB_GetLedStateEx(inst, leds);
    EXPECT_EQ(Bytes(leds, leds + 8), Bytes(8, 0));

    std::uint8_t buf[64];
    platform::Ipv4Endpoint pc;
    ASSERT_EQ(KB_SendKeyEx(inst, 0x141, 0x22), 0);
    ASSERT_EQ(cnc->receiveFrom(buf, sizeof buf, pc, {}, 3000), 7);
    EXPECT_EQ(Bytes(buf + 1, buf + 7), (Bytes{254, 13, 100, 13, 0x41, 0x22}));
    const std::uint8_t panel[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_EQ(MKB_SendDataEx(inst, panel, 0x01020304), 0);
    ASSERT_EQ(cnc->receiveFrom(buf, sizeof buf, pc, {}, 3000), 17);
    EXPECT_EQ(Bytes(buf + 13, buf + 17), (Bytes{4, 3, 2, 1}));

    // LED packets of 3 and then 20 bytes from the CNC.
    auto ledPacket = [&](const Bytes& data) {
        CommSockRecord record{};
        record.srcService = 14;
        record.dstMac = 254;
        record.dstService = 14;
        Bytes frame(data.size() + 5);
        brevix::buildFrame(record, 100, data.data(), data.size(), frame.data());
        cnc->sendTo(frame.data(), frame.size(), pc);
    };
    // The receive thread takes frames in order: once a frame to a marker
    // service has arrived, the LED packet before it has been taken.
    static std::promise<void>* marker = nullptr;
    ASSERT_EQ(CommSock_RegisterServiceEx(inst, 30, nullptr,
                                         [](CommSockInstance*, const unsigned char*,
                                            const unsigned char*, int) {
                                             marker->set_value();
                                             return 0;
                                         },
                                         nullptr),
              1);
    auto ledThenMarker = [&](const Bytes& data) {
        std::promise<void> arrived;
        marker = &arrived;
        ledPacket(data);
        CommSockRecord record{};
        record.srcService = 30;
        record.dstMac = 254;
        record.dstService = 30;
        Bytes frame(6);
        const std::uint8_t one = 1;
        brevix::buildFrame(record, 100, &one, 1, frame.data());
        cnc->sendTo(frame.data(), frame.size(), pc);
        ASSERT_EQ(arrived.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
    };
    ledThenMarker({9, 9, 9});
    MKB_GetLedStateEx(inst, leds);
    EXPECT_EQ(Bytes(leds, leds + 8), (Bytes{9, 9, 9, 0, 0, 0, 0, 0}));
    Bytes twenty(20);
    for (std::size_t i = 0; i < 20; ++i)
        twenty[i] = static_cast<std::uint8_t>(0x40 + i);
    ledThenMarker(twenty);
    MKB_GetLedStateEx(inst, leds);
    EXPECT_EQ(Bytes(leds, leds + 8), Bytes(twenty.begin(), twenty.begin() + 8));
    CommSock_CloseEx(inst);
}
