// UDP and TCP devices: over UDP a frame is one datagram, over TCP whatever one
// receive returns is handed on as a frame. Neither carries an envelope.

#include "comm/core/device.h"
#include "comm/core/socket_address.h"
#include "platform/socket.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>

namespace brevix {
namespace {

bool addressesEveryone(const platform::Ipv4Endpoint& ep)
{
    return std::find(ep.address.begin(), ep.address.end(), 255) != ep.address.end();
}

// The CNC's address, replaceable by a setting while the threads use it.
class CncAddress {
public:
    explicit CncAddress(const platform::Ipv4Endpoint& ep) : m_ep(ep) {}
    platform::Ipv4Endpoint get() const
    {
        std::lock_guard lock(m_lock);
        return m_ep;
    }
    int set(const void* settings)
    {
        const auto ep = parseSockAddr(settings);
        if (!ep)
            return -1;
        std::lock_guard lock(m_lock);
        m_ep = *ep;
        return 0;
    }

private:
    mutable std::mutex m_lock;
    platform::Ipv4Endpoint m_ep;
};

// A setting of a network device replaces the CNC's address; a TCP
// connection is not made again.
class NetDevice : public CommDev {
public:
    NetDevice(int kind, int port, const platform::Ipv4Endpoint& cnc)
        : CommDev(kind, port), m_cnc(cnc)
    {
    }

protected:
    int doConfigure(const void* settings) override { return m_cnc.set(settings); }

    CncAddress m_cnc;
};

class UdpDevice final : public NetDevice {
public:
    UdpDevice(int port, const platform::Ipv4Endpoint& cnc,
              std::unique_ptr<platform::UdpSocket> sock)
        : NetDevice(COMMDEV_UDP, port, cnc), m_sock(std::move(sock))
    {
        m_sock->countRefusals();
    }

    bool writesAtOnce() const override { return true; }
    bool linkLost() const override
    {
        return m_sock->refusals() != m_refusalsHeard.load(std::memory_order_relaxed);
    }

protected:
    int doRead(std::uint8_t* buf, std::size_t size, const platform::Event* attention,
               int timeoutMs) override
    {
        if (stopped())
            return 0;
        const platform::Event* wakes[] = {&m_stop, attention};
        platform::Ipv4Endpoint from;
        const int n =
            m_sock->receiveFrom(buf, size, from, std::span(wakes, attention ? 2 : 1), timeoutMs);
        if (n <= 0)
            return 0;
        // A broadcast CNC address accepts every sender; otherwise only the CNC.
        const platform::Ipv4Endpoint cnc = m_cnc.get();
        if (!addressesEveryone(cnc) && from.address != cnc.address)
            return 0;
        std::uint32_t ip;
        std::memcpy(&ip, from.address.data(), 4);
        m_farIp.store(ip, std::memory_order_relaxed);
        // The CNC answered: refusals until now are behind it.
        m_refusalsHeard.store(m_sock->refusals(), std::memory_order_relaxed);
        return n;
    }

    int doWrite(const std::uint8_t* frame, std::size_t len) override
    {
        if (stopped())
            return 0;
        const int n = m_sock->sendTo(frame, len, m_cnc.get());
        return n < 0 ? 0 : n;
    }

private:
    std::unique_ptr<platform::UdpSocket> m_sock;
    std::atomic<unsigned> m_refusalsHeard{0};
};

class TcpDevice final : public NetDevice {
public:
    TcpDevice(int port, const platform::Ipv4Endpoint& cnc,
              std::unique_ptr<platform::TcpStream> stream)
        : NetDevice(COMMDEV_TCP, port, cnc), m_stream(std::move(stream))
    {
    }

    bool linkLost() const override { return m_stream->peerClosed(); }

protected:
    // Only the receive thread reads a stream: it waits as long as it takes.
    int doRead(std::uint8_t* buf, std::size_t size, const platform::Event* attention,
               int /*timeoutMs*/) override
    {
        if (stopped())
            return 0;
        const platform::Event* wakes[] = {&m_stop, attention};
        const int n = m_stream->receive(buf, size, std::span(wakes, attention ? 2 : 1));
        return n < 0 ? 0 : n;
    }

    int doWrite(const std::uint8_t* frame, std::size_t len) override
    {
        if (stopped())
            return 0;
        // A stream carries no frame boundaries: a frame goes out whole or the
        // stream is out of step, so the send continues until all of it went.
        const platform::Event* wakes[] = {&m_stop};
        const int n = m_stream->send(frame, len, wakes);
        return n < 0 ? 0 : n;
    }

private:
    std::unique_ptr<platform::TcpStream> m_stream;
};

} // namespace

CommDev* createUdpDevice(int port, const void* settings)
{
    const auto cnc = parseSockAddr(settings);
    if (!cnc || port < 0 || port > 0xFFFF)
        return nullptr;
    auto sock = platform::UdpSocket::open(
        platform::Ipv4Endpoint{{0, 0, 0, 0}, static_cast<std::uint16_t>(port)}, true);
    if (!sock)
        return nullptr;
    return keepIfUsable(new UdpDevice(port, *cnc, std::move(sock)));
}

CommDev* createTcpDevice(int port, const void* settings)
{
    const auto cnc = parseSockAddr(settings);
    if (!cnc)
        return nullptr;
    auto stream = platform::TcpStream::connect(*cnc);
    if (!stream)
        return nullptr;
    return keepIfUsable(new TcpDevice(port, *cnc, std::move(stream)));
}

} // namespace brevix
