/*
 * Implements the IPv4 UDP and TCP socket classes on POSIX descriptors. Each blocking step polls
 * the descriptor together with the caller's wake events through detail::waitDescriptor, then makes
 * a non-blocking call, so a wake ends the wait with a 0 result instead of leaving a thread in
 * recv, send or accept. Refusals of earlier UDP datagrams, which show up as errors on later calls
 * or in the error queue, are drained by takeErrors and counted instead of failing the socket.
 * Factories wrap the descriptor before configuring it, so a failed step closes it through the
 * destructor.
 */
#include "platform/socket.h"

#include "poll_wait.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <linux/errqueue.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {
namespace {

sockaddr_in toSockaddr(const Ipv4Endpoint& ep)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(ep.port);
    std::memcpy(&sa.sin_addr, ep.address.data(), 4);
    return sa;
}

Ipv4Endpoint fromSockaddr(const sockaddr_in& sa)
{
    Ipv4Endpoint ep;
    std::memcpy(ep.address.data(), &sa.sin_addr, 4);
    ep.port = ntohs(sa.sin_port);
    return ep;
}

// Returns 0 on failure; after a bind to port 0 it gives the port the system chose.
std::uint16_t boundPort(int fd)
{
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0)
        return 0;
    return ntohs(sa.sin_port);
}

bool bindTo(int fd, const Ipv4Endpoint& ep)
{
    const sockaddr_in sa = toSockaddr(ep);
    return ::bind(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0;
}

// Waits for input or a wake event; false when woken or the wait failed.
bool waitReadable(int fd, std::span<const Event* const> wakes)
{
    return detail::waitDescriptor(fd, POLLIN, wakes, -1) == detail::WaitResult::Ready;
}

} // namespace

// ---- UDP ----------------------------------------------------------------

std::unique_ptr<UdpSocket> UdpSocket::open(const Ipv4Endpoint& bind, bool broadcast)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd < 0)
        return nullptr;
    std::unique_ptr<UdpSocket> sock(new UdpSocket(fd));
    if (broadcast) {
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    }
    if (!bindTo(fd, bind))
        return nullptr;
    return sock;
}

UdpSocket::~UdpSocket()
{
    ::close(m_fd);
}

std::uint16_t UdpSocket::localPort() const
{
    return boundPort(m_fd);
}

// IP_RECVERR keeps refusals and other ICMP errors in the socket's error queue, where takeErrors
// finds them.
void UdpSocket::countRefusals()
{
    const int on = 1;
    ::setsockopt(m_fd, IPPROTO_IP, IP_RECVERR, &on, sizeof on);
}

// Drains the error queue without blocking until recvmsg fails, then adds one to m_refusals if any
// entry was a refusal, however many were queued.
bool UdpSocket::takeErrors()
{
    bool refused = false;
    for (;;) {
        std::uint8_t control[512];
        std::uint8_t data[64];
        iovec io{data, sizeof data};
        msghdr msg{};
        msg.msg_iov = &io;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        if (::recvmsg(m_fd, &msg, MSG_ERRQUEUE | MSG_DONTWAIT) < 0)
            break;
        for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
            if (c->cmsg_level != IPPROTO_IP || c->cmsg_type != IP_RECVERR)
                continue;
            sock_extended_err err;
            // Copied out because CMSG_DATA need not be aligned for the struct.
            std::memcpy(&err, CMSG_DATA(c), sizeof err);
            refused |= err.ee_errno == ECONNREFUSED;
        }
    }
    if (refused)
        m_refusals.fetch_add(1, std::memory_order_relaxed);
    return refused;
}

int UdpSocket::sendTo(const std::uint8_t* data, std::size_t len, const Ipv4Endpoint& to)
{
    const sockaddr_in sa = toSockaddr(to);
    // Only the first ECONNREFUSED is retried; EINTR is retried any number of times; any other
    // error returns -1 with errno set.
    for (int attempt = 0;; ++attempt) {
        const ssize_t n = ::sendto(m_fd, data, len, MSG_NOSIGNAL,
                                   reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
        if (n >= 0)
            return static_cast<int>(n);
        // A refusal of an earlier datagram may be reported to this send; the
        // datagram did not go, so it goes once more.
        if (errno == ECONNREFUSED && attempt == 0) {
            takeErrors();
            continue;
        }
        if (errno != EINTR)
            return -1;
    }
}

// Returns the datagram length, -1 on an error, and 0 on a wake, a timeout or a failed wait.
ReceiveResult UdpSocket::receiveFrom(std::uint8_t* buf, std::size_t cap, Ipv4Endpoint& from,
                                     std::span<const Event* const> wakes, int timeoutMs)
{
    for (;;) {
        if (detail::waitDescriptor(m_fd, POLLIN, wakes, timeoutMs) != detail::WaitResult::Ready)
            return 0;
        sockaddr_in sa{};
        socklen_t len = sizeof sa;
        // MSG_DONTWAIT because readiness may come from the error queue alone, in which case
        // recvfrom gives EAGAIN and the loop waits again.
        const ssize_t n = ::recvfrom(m_fd, buf, cap, MSG_DONTWAIT,
                                     reinterpret_cast<sockaddr*>(&sa), &len);
        if (n >= 0) {
            from = fromSockaddr(sa);
            return static_cast<int>(n);
        }
        // A refusal of an earlier send surfaces here (with its entry in the
        // error queue when refusals are counted); it is not a failure of
        // this socket.
        if (errno == ECONNREFUSED || errno == EHOSTUNREACH || errno == ENETUNREACH) {
            takeErrors();
            continue;
        }
        if (errno == EAGAIN)
            takeErrors(); // a queued error alone also wakes the wait
        else if (errno != EINTR)
            return -1;
    }
}

// ---- TCP ----------------------------------------------------------------

std::unique_ptr<TcpStream> TcpStream::connect(const Ipv4Endpoint& to, int* error)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) {
        if (error)
            *error = errno;
        return nullptr;
    }
    std::unique_ptr<TcpStream> stream(new TcpStream(fd));
    const sockaddr_in sa = toSockaddr(to);
    int rc;
    do {
        rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        if (error)
            *error = errno; // before closing the socket changes it
        return nullptr;
    }
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return stream;
}

// Shutting down first ends both directions for the peer before the descriptor is released.
TcpStream::~TcpStream()
{
    ::shutdown(m_fd, SHUT_RDWR);
    ::close(m_fd);
}

// Returns the bytes sent: fewer than len when a wake ends a wait, and -1 only when an error comes
// before any byte. Example: 100 bytes, 60 accepted, then EPIPE, gives 60 and marks the peer
// closed.
int TcpStream::send(const std::uint8_t* data, std::size_t len,
                    std::span<const Event* const> wakes)
{
    std::size_t done = 0;
    while (done < len) {
        const ssize_t n = ::send(m_fd, data + done, len - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            if (errno == ECONNRESET || errno == EPIPE)
                m_peerClosed.store(true, std::memory_order_relaxed);
            return done > 0 ? static_cast<int>(done) : -1;
        }
        // Reached on EAGAIN, EINTR or a zero count; waits until the socket can take more.
        if (detail::waitDescriptor(m_fd, POLLOUT, wakes, -1) != detail::WaitResult::Ready)
            break;
    }
    return static_cast<int>(done);
}

// Returns the byte count, -1 on an error, and 0 on a wake, at end of stream (which sets the
// peer-closed flag) or when cap is 0.
ReceiveResult TcpStream::receive(std::uint8_t* buf, std::size_t cap,
                                 std::span<const Event* const> wakes)
{
    for (;;) {
        if (!waitReadable(m_fd, wakes))
            return 0;
        const ssize_t n = ::recv(m_fd, buf, cap, MSG_DONTWAIT);
        if (n > 0)
            return static_cast<int>(n);
        // A recv into no room also returns 0 without meaning the peer closed, so only a non-zero
        // cap sets the flag.
        if (n == 0 && cap > 0) {
            m_peerClosed.store(true, std::memory_order_relaxed);
            return 0;
        }
        if (n == 0)
            return 0;
        if (errno != EAGAIN && errno != EINTR) {
            if (errno == ECONNRESET || errno == EPIPE || errno == ETIMEDOUT)
                m_peerClosed.store(true, std::memory_order_relaxed);
            return -1;
        }
    }
}

Ipv4Endpoint TcpStream::peer() const
{
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    ::getpeername(m_fd, reinterpret_cast<sockaddr*>(&sa), &len);
    return fromSockaddr(sa);
}

std::unique_ptr<TcpListener> TcpListener::listen(const Ipv4Endpoint& bind)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0)
        return nullptr;
    std::unique_ptr<TcpListener> listener(new TcpListener(fd));
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (!bindTo(fd, bind) || ::listen(fd, 8) != 0)
        return nullptr;
    return listener;
}

TcpListener::~TcpListener()
{
    ::close(m_fd);
}

std::uint16_t TcpListener::localPort() const
{
    return boundPort(m_fd);
}

std::unique_ptr<TcpStream> TcpListener::accept(std::span<const Event* const> wakes)
{
    for (;;) {
        if (!waitReadable(m_fd, wakes))
            return nullptr;
        // CLOEXEC is set in the same call, so no exec in between can inherit the descriptor;
        // ECONNABORTED means the connection went before it was taken, so the loop waits again.
        const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
            const int on = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            return std::unique_ptr<TcpStream>(new TcpStream(fd));
        }
        if (errno != EAGAIN && errno != EINTR && errno != ECONNABORTED)
            return nullptr;
    }
}

// The socket closes on return, so the port is free but not reserved: another process may take it
// before the caller binds it.
std::uint16_t findFreeUdpPort()
{
    auto sock = UdpSocket::open(Ipv4Endpoint{{127, 0, 0, 1}, 0}, false);
    return sock ? sock->localPort() : 0;
}

} // namespace platform
