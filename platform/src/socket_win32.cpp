#include "platform/socket.h"

#include "win32_support.h"

#include "platform/clock.h"

#include <mswsock.h>
#include <ws2tcpip.h>

#include <cerrno>
#include <cstring>

// Winsock: each socket has an event that its arrivals (and for a stream the
// peer's close, for a listener a waiting connection) signal through
// WSAEventSelect, which also makes it non-blocking. A receive tries first
// and waits on that event together with the wake events only when nothing
// is there; the failed try re-arms the event. Only one thread receives on a
// socket; sends are overlapped, each with its own event, so that a send of
// another thread never meets the receiving one.

namespace platform {
namespace {

SOCKET sockOf(NativeHandle h) { return static_cast<SOCKET>(h); }

// errno from the last Winsock error, for callers that name it.
int failWith(int wsaError)
{
    errno = detail::errnoFromWin32(static_cast<DWORD>(wsaError));
    return errno;
}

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

std::uint16_t boundPort(NativeHandle s)
{
    sockaddr_in sa{};
    int len = sizeof sa;
    if (::getsockname(sockOf(s), reinterpret_cast<sockaddr*>(&sa), &len) != 0)
        return 0;
    return ntohs(sa.sin_port);
}

NativeHandle newSocket(int type, int protocol)
{
    if (!detail::startWinsock()) {
        errno = ENETDOWN;
        return -1;
    }
    const SOCKET s = ::WSASocketW(AF_INET, type, protocol, nullptr, 0,
                                  WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET) {
        failWith(::WSAGetLastError());
        return -1;
    }
    return static_cast<NativeHandle>(s);
}

// Binds; another socket may not take the same port while this one has it.
bool bindTo(NativeHandle s, const Ipv4Endpoint& ep)
{
    const BOOL on = TRUE;
    ::setsockopt(sockOf(s), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on),
                 sizeof on);
    const sockaddr_in sa = toSockaddr(ep);
    if (::bind(sockOf(s), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0)
        return true;
    failWith(::WSAGetLastError());
    return false;
}

// The event that the network events of the socket signal; -1 on failure.
NativeHandle readyEvent(NativeHandle s, long events)
{
    WSAEVENT ready = ::WSACreateEvent();
    if (ready == WSA_INVALID_EVENT)
        return -1;
    if (::WSAEventSelect(sockOf(s), ready, events) != 0) {
        ::WSACloseEvent(ready);
        return -1;
    }
    return detail::fromHandle(ready);
}

void closeReady(NativeHandle ready)
{
    if (ready != -1)
        ::WSACloseEvent(detail::toHandle(ready));
}

void noDelay(NativeHandle s)
{
    const BOOL on = TRUE;
    ::setsockopt(sockOf(s), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on),
                 sizeof on);
}

// Whether the socket reports refusals of datagrams (WSAECONNRESET) to receives.
void reportRefusals(NativeHandle s, bool on)
{
    BOOL value = on ? TRUE : FALSE;
    DWORD returned = 0;
    ::WSAIoctl(sockOf(s), SIO_UDP_CONNRESET, &value, sizeof value, nullptr, 0, &returned,
               nullptr, nullptr);
}

enum class Sent { Done, Stopped, Failed };

// One overlapped send (a datagram to `to` when it is given), waiting for it
// or a wake event; the count that went is in `sent`.
Sent sendOnce(NativeHandle s, const std::uint8_t* data, std::size_t len, const sockaddr_in* to,
              std::span<const Event* const> wakes, DWORD& sent, int& error)
{
    sent = 0;
    WSAOVERLAPPED o{};
    o.hEvent = ::WSACreateEvent();
    if (o.hEvent == WSA_INVALID_EVENT) {
        error = ::WSAGetLastError();
        return Sent::Failed;
    }
    WSABUF buf{static_cast<ULONG>(len), reinterpret_cast<char*>(const_cast<std::uint8_t*>(data))};
    const int rc = to ? ::WSASendTo(sockOf(s), &buf, 1, nullptr, 0,
                                    reinterpret_cast<const sockaddr*>(to), sizeof *to, &o, nullptr)
                      : ::WSASend(sockOf(s), &buf, 1, nullptr, 0, &o, nullptr);
    Sent result = Sent::Done;
    error = rc == 0 ? 0 : ::WSAGetLastError();
    if (rc != 0 && error != WSA_IO_PENDING) {
        ::WSACloseEvent(o.hEvent);
        return Sent::Failed;
    }
    if (rc != 0 && detail::waitHandle(o.hEvent, wakes, -1) != detail::WaitResult::Ready) {
        ::CancelIoEx(reinterpret_cast<HANDLE>(sockOf(s)), &o);
        result = Sent::Stopped;
    }
    DWORD flags = 0;
    if (!::WSAGetOverlappedResult(sockOf(s), &o, &sent, TRUE, &flags) && result == Sent::Done) {
        error = ::WSAGetLastError();
        result = Sent::Failed;
    }
    ::WSACloseEvent(o.hEvent);
    return result;
}

bool closedByPeer(int error)
{
    return error == WSAECONNRESET || error == WSAECONNABORTED || error == WSAESHUTDOWN ||
           error == WSAETIMEDOUT;
}

} // namespace

// ---- UDP ----------------------------------------------------------------

std::unique_ptr<UdpSocket> UdpSocket::open(const Ipv4Endpoint& bind, bool broadcast)
{
    const NativeHandle s = newSocket(SOCK_DGRAM, IPPROTO_UDP);
    if (s == -1)
        return nullptr;
    std::unique_ptr<UdpSocket> sock(new UdpSocket(s));
    // Refusals reach receives only once countRefusals() asks for them.
    reportRefusals(s, false);
    if (broadcast) {
        const BOOL on = TRUE;
        ::setsockopt(sockOf(s), SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&on),
                     sizeof on);
    }
    if (!bindTo(s, bind))
        return nullptr;
    sock->m_ready = readyEvent(s, FD_READ);
    if (sock->m_ready == -1)
        return nullptr;
    return sock;
}

UdpSocket::~UdpSocket()
{
    ::closesocket(sockOf(m_fd));
    closeReady(m_ready);
}

std::uint16_t UdpSocket::localPort() const
{
    return boundPort(m_fd);
}

void UdpSocket::countRefusals()
{
    reportRefusals(m_fd, true);
}

int UdpSocket::sendTo(const std::uint8_t* data, std::size_t len, const Ipv4Endpoint& to)
{
    const sockaddr_in sa = toSockaddr(to);
    for (int attempt = 0;; ++attempt) {
        DWORD sent = 0;
        int error = 0;
        if (sendOnce(m_fd, data, len, &sa, {}, sent, error) == Sent::Done)
            return static_cast<int>(sent);
        // A refusal of an earlier datagram may be reported to this send; the
        // datagram did not go, so it goes once more.
        if (error == WSAECONNRESET && attempt == 0) {
            m_refusals.fetch_add(1, std::memory_order_relaxed);
            continue;
        }
        failWith(error);
        return -1;
    }
}

ReceiveResult UdpSocket::receiveFrom(std::uint8_t* buf, std::size_t cap, Ipv4Endpoint& from,
                                     std::span<const Event* const> wakes, int timeoutMs)
{
    const auto start = monotonicMs();
    for (;;) {
        ::WSAResetEvent(detail::toHandle(m_ready));
        sockaddr_in sa{};
        int len = sizeof sa;
        const int n = ::recvfrom(sockOf(m_fd), reinterpret_cast<char*>(buf), static_cast<int>(cap),
                                 0, reinterpret_cast<sockaddr*>(&sa), &len);
        if (n >= 0) {
            from = fromSockaddr(sa);
            return n;
        }
        const int error = ::WSAGetLastError();
        if (error == WSAEMSGSIZE) { // a longer datagram, cut to the buffer
            from = fromSockaddr(sa);
            return static_cast<int>(cap);
        }
        // A refusal of an earlier send surfaces here; it is not a failure of
        // this socket.
        if (error == WSAECONNRESET) {
            m_refusals.fetch_add(1, std::memory_order_relaxed);
            continue;
        }
        if (error == WSAENETRESET)
            continue;
        if (error != WSAEWOULDBLOCK) {
            failWith(error);
            return -1;
        }
        if (detail::waitHandle(detail::toHandle(m_ready), wakes,
                               detail::timeLeft(timeoutMs, start)) != detail::WaitResult::Ready)
            return 0;
    }
}

// ---- TCP ----------------------------------------------------------------

std::unique_ptr<TcpStream> TcpStream::connect(const Ipv4Endpoint& to, int* error)
{
    const NativeHandle s = newSocket(SOCK_STREAM, IPPROTO_TCP);
    if (s == -1) {
        if (error)
            *error = errno;
        return nullptr;
    }
    std::unique_ptr<TcpStream> stream(new TcpStream(s));
    const sockaddr_in sa = toSockaddr(to);
    if (::connect(sockOf(s), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
        const int code = failWith(::WSAGetLastError());
        if (error)
            *error = code;
        return nullptr;
    }
    noDelay(s);
    stream->m_ready = readyEvent(s, FD_READ | FD_CLOSE);
    if (stream->m_ready == -1) {
        if (error)
            *error = EIO;
        return nullptr;
    }
    return stream;
}

TcpStream::~TcpStream()
{
    ::shutdown(sockOf(m_fd), SD_BOTH);
    ::closesocket(sockOf(m_fd));
    closeReady(m_ready);
}

int TcpStream::send(const std::uint8_t* data, std::size_t len,
                    std::span<const Event* const> wakes)
{
    std::size_t done = 0;
    while (done < len) {
        DWORD sent = 0;
        int error = 0;
        const Sent result = sendOnce(m_fd, data + done, len - done, nullptr, wakes, sent, error);
        done += sent;
        if (result == Sent::Stopped)
            break;
        if (result == Sent::Failed) {
            if (closedByPeer(error))
                m_peerClosed.store(true, std::memory_order_relaxed);
            return done > 0 ? static_cast<int>(done) : -1;
        }
    }
    return static_cast<int>(done);
}

ReceiveResult TcpStream::receive(std::uint8_t* buf, std::size_t cap,
                                 std::span<const Event* const> wakes)
{
    for (;;) {
        ::WSAResetEvent(detail::toHandle(m_ready));
        const int n = ::recv(sockOf(m_fd), reinterpret_cast<char*>(buf), static_cast<int>(cap), 0);
        if (n > 0)
            return n;
        if (n == 0) {
            if (cap > 0)
                m_peerClosed.store(true, std::memory_order_relaxed);
            return 0;
        }
        const int error = ::WSAGetLastError();
        if (error != WSAEWOULDBLOCK) {
            if (closedByPeer(error))
                m_peerClosed.store(true, std::memory_order_relaxed);
            return -1;
        }
        if (detail::waitHandle(detail::toHandle(m_ready), wakes, -1) != detail::WaitResult::Ready)
            return 0;
    }
}

Ipv4Endpoint TcpStream::peer() const
{
    sockaddr_in sa{};
    int len = sizeof sa;
    ::getpeername(sockOf(m_fd), reinterpret_cast<sockaddr*>(&sa), &len);
    return fromSockaddr(sa);
}

std::unique_ptr<TcpListener> TcpListener::listen(const Ipv4Endpoint& bind)
{
    const NativeHandle s = newSocket(SOCK_STREAM, IPPROTO_TCP);
    if (s == -1)
        return nullptr;
    std::unique_ptr<TcpListener> listener(new TcpListener(s));
    if (!bindTo(s, bind))
        return nullptr;
    if (::listen(sockOf(s), 8) != 0) {
        failWith(::WSAGetLastError());
        return nullptr;
    }
    listener->m_ready = readyEvent(s, FD_ACCEPT);
    if (listener->m_ready == -1)
        return nullptr;
    return listener;
}

TcpListener::~TcpListener()
{
    ::closesocket(sockOf(m_fd));
    closeReady(m_ready);
}

std::uint16_t TcpListener::localPort() const
{
    return boundPort(m_fd);
}

std::unique_ptr<TcpStream> TcpListener::accept(std::span<const Event* const> wakes)
{
    for (;;) {
        ::WSAResetEvent(detail::toHandle(m_ready));
        const SOCKET c = ::accept(sockOf(m_fd), nullptr, nullptr);
        if (c != INVALID_SOCKET) {
            const auto s = static_cast<NativeHandle>(c);
            std::unique_ptr<TcpStream> stream(new TcpStream(s));
            ::SetHandleInformation(reinterpret_cast<HANDLE>(c), HANDLE_FLAG_INHERIT, 0);
            // It took over the listener's event selection: it gets its own.
            ::WSAEventSelect(c, nullptr, 0);
            noDelay(s);
            stream->m_ready = readyEvent(s, FD_READ | FD_CLOSE);
            if (stream->m_ready == -1)
                return nullptr;
            return stream;
        }
        const int error = ::WSAGetLastError();
        if (error == WSAECONNRESET)
            continue; // gone before it was taken
        if (error != WSAEWOULDBLOCK)
            return nullptr;
        if (detail::waitHandle(detail::toHandle(m_ready), wakes, -1) != detail::WaitResult::Ready)
            return nullptr;
    }
}

std::uint16_t findFreeUdpPort()
{
    auto sock = UdpSocket::open(Ipv4Endpoint{{127, 0, 0, 1}, 0}, false);
    return sock ? sock->localPort() : 0;
}

} // namespace platform
