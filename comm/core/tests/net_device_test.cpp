// UDP and TCP devices over loopback; the 127.0.0.0/8 range stands in for a
// shop network.

#include "brevix/comm_sock.h"
#include "platform/socket.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstring>

using testing_support::Bytes;
using testing_support::sockAddr;

namespace {

std::uint32_t ipOf(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d)
{
    const std::uint8_t bytes[4] = {a, b, c, d};
    std::uint32_t ip;
    std::memcpy(&ip, bytes, 4);
    return ip;
}

// The socket is bound to 127.0.0.last with port 0, so the system picks the port. The test device
// sees that bound address as the datagram's sender.
std::unique_ptr<platform::UdpSocket> senderAt(std::uint8_t last)
{
    return platform::UdpSocket::open(platform::Ipv4Endpoint{{127, 0, 0, last}, 0}, false);
}

void sendFrom(platform::UdpSocket& from, const Bytes& data, std::uint16_t port)
{
    // A failed ASSERT in this void helper returns only from the helper, and the calling test goes
    // on.
    ASSERT_EQ(from.sendTo(data.data(), data.size(), platform::Ipv4Endpoint{{127, 0, 0, 1}, port}),
              static_cast<int>(data.size()));
}

int readInto(CommDev* dev, Bytes& buf)
{
    // The buffer is refilled with 2072 zero bytes before every read, then cut to the count
    // returned. A zero or negative count leaves it empty, so a dropped datagram compares equal to
    // an empty Bytes.
    buf.assign(2072, 0);
    const int n = CommDev_ReadPack(dev, buf.data(), static_cast<int>(buf.size()));
    buf.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return n;
}

#if defined(_WIN32)
// Whether a datagram from 127.0.0.10 is reported as coming from there; Wine
// reports every 127.0.0.x sender as 127.0.0.1.
bool loopbackSendersKept()
{
    auto to = platform::UdpSocket::open({{127, 0, 0, 1}, 0}, false);
    auto from = senderAt(10);
    if (!to || !from)
        return false;
    const std::uint8_t byte = 1;
    // The probe goes to the port the system gave the receiver, so it cannot reach another test's
    // socket.
    from->sendTo(&byte, 1, {{127, 0, 0, 1}, to->localPort()});
    std::uint8_t buf[4];
    platform::Ipv4Endpoint seen;
    to->receiveFrom(buf, sizeof buf, seen, {}, 2000);
    return seen.address == std::array<std::uint8_t, 4>{127, 0, 0, 10};
}
// Expands to an if whose body is GTEST_SKIP, which returns from the test body. It must therefore
// be the first statement of a test.
#define SKIP_WHERE_LOOPBACK_SENDERS_ARE_LOST()                                                    \
    if (!loopbackSendersKept())                                                                    \
    GTEST_SKIP() << "datagrams from 127.0.0.x arrive as from 127.0.0.1 here (Wine)"
#else
// Expands to nothing, so the semicolon after each use is an empty statement.
#define SKIP_WHERE_LOOPBACK_SENDERS_ARE_LOST()
#endif

} // namespace

TEST(UdpDevice, DropsDatagramsFromAnotherSender)
{
    SKIP_WHERE_LOOPBACK_SENDERS_ARE_LOST();
    const std::uint16_t port = platform::findFreeUdpPort();
    const auto cnc = sockAddr(127, 0, 0, 10, 4000);
    CommDev* dev = CommDev_Create(COMMDEV_UDP, port, cnc.data());
    ASSERT_NE(dev, nullptr);
    EXPECT_EQ(CommDev_GetType(dev), COMMDEV_UDP);
    // The ID of a UDP device is the local port it was created on.
    EXPECT_EQ(CommDev_GetID(dev), port);

    auto stranger = senderAt(11);
    auto machine = senderAt(10);
    ASSERT_TRUE(stranger && machine);
    Bytes buf;
    sendFrom(*stranger, {1, 2, 3, 4, 5, 6}, port);
    EXPECT_EQ(readInto(dev, buf), 0);
    EXPECT_EQ(CommDev_GetFarIp(dev), 0u);

    sendFrom(*machine, {7, 8, 9, 10, 11, 12}, port);
    EXPECT_EQ(readInto(dev, buf), 6);
    EXPECT_EQ(buf, (Bytes{7, 8, 9, 10, 11, 12}));
    EXPECT_EQ(CommDev_GetFarIp(dev), ipOf(127, 0, 0, 10));
    CommDev_Close(dev);
}

TEST(UdpDevice, BroadcastAddressAcceptsEverySenderAndReportsTheLast)
{
    SKIP_WHERE_LOOPBACK_SENDERS_ARE_LOST();
    const std::uint16_t port = platform::findFreeUdpPort();
    const auto cnc = sockAddr(127, 0, 0, 255, 4000);
    CommDev* dev = CommDev_Create(COMMDEV_UDP, port, cnc.data());
    ASSERT_NE(dev, nullptr);
    Bytes buf;
    for (const std::uint8_t last : {std::uint8_t{11}, std::uint8_t{12}}) {
        auto sender = senderAt(last);
        ASSERT_TRUE(sender);
        // The first byte carries the sender's last octet, so each read can be matched to its
        // sender.
        sendFrom(*sender, {last, 0, 0, 0, 0, 0}, port);
        ASSERT_EQ(readInto(dev, buf), 6);
        EXPECT_EQ(buf[0], last);
        EXPECT_EQ(CommDev_GetFarIp(dev), ipOf(127, 0, 0, last));
    }
    CommDev_Close(dev);
}

TEST(UdpDevice, WritesOneDatagramToTheCncAndFollowsANewSetting)
{
    auto cncA = platform::UdpSocket::open(platform::Ipv4Endpoint{{127, 0, 0, 1}, 0}, false);
    auto cncB = platform::UdpSocket::open(platform::Ipv4Endpoint{{127, 0, 0, 1}, 0}, false);
    ASSERT_TRUE(cncA && cncB);
    const auto addrA = sockAddr(127, 0, 0, 1, cncA->localPort());
    const auto addrB = sockAddr(127, 0, 0, 1, cncB->localPort());
    CommDev* dev = CommDev_Create(COMMDEV_UDP, platform::findFreeUdpPort(), addrA.data());
    ASSERT_NE(dev, nullptr);

    const Bytes frame = {0xB8, 254, 12, 100, 12, 0x42};
    std::uint8_t buf[64];
    platform::Ipv4Endpoint from;
    EXPECT_EQ(CommDev_WritePack(dev, frame.data(), 6), 6);
    EXPECT_EQ(cncA->receiveFrom(buf, sizeof buf, from, {}), 6);
    EXPECT_EQ(Bytes(buf, buf + 6), frame);

    // A new address returns 1. The null setting that follows returns 0 and leaves address B in
    // place, because the next write still arrives at cncB.
    EXPECT_EQ(CommDev_Setting(dev, addrB.data()), 1);
    EXPECT_EQ(CommDev_Setting(dev, nullptr), 0);
    EXPECT_EQ(CommDev_WritePack(dev, frame.data(), 6), 6);
    EXPECT_EQ(cncB->receiveFrom(buf, sizeof buf, from, {}), 6);
    CommDev_Close(dev);
}

TEST(TcpDevice, ConnectWriteReadClose)
{
    auto listener = platform::TcpListener::listen(platform::Ipv4Endpoint{{127, 0, 0, 1}, 0});
    ASSERT_TRUE(listener);
    const auto addr = sockAddr(127, 0, 0, 1, listener->localPort());
    // The CNC accepts only after Create returns, so the connection is made inside Create. The 3000
    // becomes the device ID, not a port.
    CommDev* dev = CommDev_Create(COMMDEV_TCP, 3000, addr.data());
    ASSERT_NE(dev, nullptr);
    EXPECT_EQ(CommDev_GetType(dev), COMMDEV_TCP);
    EXPECT_EQ(CommDev_GetID(dev), 3000);
    auto cnc = listener->accept({});
    ASSERT_TRUE(cnc);

    const Bytes frame = {0xB8, 254, 12, 100, 12, 1, 2, 3};
    EXPECT_EQ(CommDev_WritePack(dev, frame.data(), static_cast<int>(frame.size())), 8);
    std::uint8_t buf[64];
    std::size_t have = 0;
    // TCP is a byte stream, so the 8 bytes may arrive over several receives. The loop keeps
    // reading until all of them are in.
    while (have < frame.size()) {
        const int n = cnc->receive(buf + have, sizeof buf - have, {});
        ASSERT_GT(n, 0);
        have += static_cast<std::size_t>(n);
    }
    EXPECT_EQ(Bytes(buf, buf + have), frame);

    const Bytes reply = {0x11, 100, 12, 254, 12, 9};
    ASSERT_EQ(cnc->send(reply.data(), reply.size()), 6);
    Bytes got;
    EXPECT_EQ(readInto(dev, got), 6);
    EXPECT_EQ(got, reply);

    cnc.reset(); // the CNC hangs up: reads deliver nothing
    EXPECT_EQ(readInto(dev, got), 0);
    CommDev_Close(dev);
}

TEST(TcpDevice, RefusedConnectionGivesNull)
{
    std::uint16_t port;
    {
        // The listener closes at the end of this block, so nothing listens on the port by the time
        // Create connects.
        auto listener = platform::TcpListener::listen(platform::Ipv4Endpoint{{127, 0, 0, 1}, 0});
        ASSERT_TRUE(listener);
        port = listener->localPort();
    }
    const auto addr = sockAddr(127, 0, 0, 1, port);
    // A refused connection makes Create return null.
    EXPECT_EQ(CommDev_Create(COMMDEV_TCP, 0, addr.data()), nullptr);
}
