#pragma once

#include "platform/event.h"
#include "platform/native_handle.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace platform {

struct Ipv4Endpoint {
    std::array<std::uint8_t, 4> address{}; // most significant octet first
    std::uint16_t port = 0;                // host order

    bool operator==(const Ipv4Endpoint&) const = default;
};

// Result of a receive that waits on wake events.
// > 0: bytes received; 0: woken, or the peer sent nothing; -1: socket error.
using ReceiveResult = int;

class UdpSocket {
public:
    // Opens a datagram socket bound to the address (0.0.0.0 for any) and
    // port (0 for any); nullptr on failure.
    static std::unique_ptr<UdpSocket> open(const Ipv4Endpoint& bindTo, bool broadcast);
    ~UdpSocket();
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    std::uint16_t localPort() const;
    // From now on a refusal of a datagram by the far host (nobody listens
    // on the port it went to) is counted in refusals().
    void countRefusals();
    // Refusals seen since countRefusals().
    unsigned refusals() const { return m_refusals.load(std::memory_order_relaxed); }
    // Count sent, or -1.
    int sendTo(const std::uint8_t* data, std::size_t len, const Ipv4Endpoint& to);
    // One datagram (cut to cap bytes), waiting until one arrives, a wake
    // event is signalled or timeoutMs passes (< 0: no limit). A datagram of
    // zero bytes, a wake and a time-out give 0.
    ReceiveResult receiveFrom(std::uint8_t* buf, std::size_t cap, Ipv4Endpoint& from,
                              std::span<const Event* const> wakes, int timeoutMs = -1);

private:
    explicit UdpSocket(NativeHandle fd) : m_fd(fd) {}
    // Takes the socket's queued errors; true when one was a refusal.
    bool takeErrors();
    NativeHandle m_fd;
#if defined(_WIN32)
    NativeHandle m_ready = -1; // the event that the socket's arrivals signal
#endif
    std::atomic<unsigned> m_refusals{0};
};

class TcpStream {
public:
    // Connects, waiting as long as the connect takes; nullptr on failure,
    // with the system's error number in *error when error is not null.
    static std::unique_ptr<TcpStream> connect(const Ipv4Endpoint& to, int* error = nullptr);
    ~TcpStream();
    TcpStream(const TcpStream&) = delete;
    TcpStream& operator=(const TcpStream&) = delete;

    // Sends all bytes unless the connection fails or a wake event is
    // signalled; returns the count sent (maybe short), -1 when the connection
    // failed before any byte went. Never raises SIGPIPE.
    int send(const std::uint8_t* data, std::size_t len, std::span<const Event* const> wakes = {});
    // One receive of at most cap bytes; 0 when woken or the peer closed.
    ReceiveResult receive(std::uint8_t* buf, std::size_t cap,
                          std::span<const Event* const> wakes);
    // The peer closed or reset the connection (seen by a receive or send).
    bool peerClosed() const { return m_peerClosed.load(std::memory_order_relaxed); }
    Ipv4Endpoint peer() const;

private:
    friend class TcpListener;
    explicit TcpStream(NativeHandle fd) : m_fd(fd) {}
    NativeHandle m_fd;
#if defined(_WIN32)
    NativeHandle m_ready = -1; // the event that arrivals and the peer's close signal
#endif
    std::atomic<bool> m_peerClosed{false};
};

class TcpListener {
public:
    static std::unique_ptr<TcpListener> listen(const Ipv4Endpoint& bindTo);
    ~TcpListener();
    TcpListener(const TcpListener&) = delete;
    TcpListener& operator=(const TcpListener&) = delete;

    std::uint16_t localPort() const;
    // Waits for a connection or a wake event (nullptr then).
    std::unique_ptr<TcpStream> accept(std::span<const Event* const> wakes);

private:
    explicit TcpListener(NativeHandle fd) : m_fd(fd) {}
    NativeHandle m_fd;
#if defined(_WIN32)
    NativeHandle m_ready = -1; // the event that waiting connections signal
#endif
};

// A UDP port on the loopback interface that nobody had bound a moment ago.
std::uint16_t findFreeUdpPort();

} // namespace platform
