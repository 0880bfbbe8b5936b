/*
 * Provides the test's side of the TFFC tests. Recorder logs every notification and query from an
 * instance and answers queries from `onQuery`, the `answers` map, or 0. ScriptedCnc owns a UDP
 * socket and learns where to reply from each request it reads, so `request` must come before
 * `send`; until then replies go to a default endpoint, node 254 and service 12. CncThread runs a
 * ScriptedCnc loop on its own thread. The byte helpers build little-endian reply payloads. PcSide
 * opens an instance towards a CNC port, registers TFFC with node 100 and service 12, and routes
 * its messages into its Recorder.
 */
#include "tffc_fixture.h"

#include "comm/core/frame.h"

#include <cstring>

namespace tffc_test {

// `self` is the Recorder passed to TFFC_SetMsgProcEx; the lock is shared with notes() and clear(),
// which the test may call while another thread is delivering notes.
intptr_t Recorder::notifyProc(void* self, unsigned m, uintptr_t w, intptr_t l)
{
    auto* r = static_cast<Recorder*>(self);
    std::lock_guard lock(r->m_lock);
    r->m_notes.push_back({m, w, l});
    return 0;
}

// Queries are logged just like notifications, so notes() shows both in the order they came.
intptr_t Recorder::queryProc(void* self, unsigned m, uintptr_t w, intptr_t l)
{
    auto* r = static_cast<Recorder*>(self);
    {
        std::lock_guard lock(r->m_lock);
        r->m_notes.push_back({m, w, l});
    }
    if (r->onQuery)
        return r->onQuery({m, w, l});
    // A message with no entry in `answers` is answered 0.
    const auto it = r->answers.find(m);
    return it == r->answers.end() ? 0 : it->second;
}

std::vector<Note> Recorder::notes()
{
    std::lock_guard lock(m_lock);
    return m_notes;
}

// With no wParam every note of `message` matches; with one, both fields must match.
std::vector<Note> Recorder::notes(unsigned message, std::optional<uintptr_t> wParam)
{
    std::lock_guard lock(m_lock);
    std::vector<Note> out;
    for (const Note& n : m_notes) {
        if (n.message == message && (!wParam || n.wParam == *wParam))
            out.push_back(n);
    }
    return out;
}

void Recorder::clear()
{
    std::lock_guard lock(m_lock);
    m_notes.clear();
}

ScriptedCnc::ScriptedCnc(bool bindAny)
    : m_socket(platform::UdpSocket::open(bindAny ? platform::Ipv4Endpoint{{0, 0, 0, 0}, 0}
                                                 : platform::Ipv4Endpoint{{127, 0, 0, 1}, 0},
                                         false))
{
}

std::optional<Bytes> ScriptedCnc::request(int timeoutMs)
{
    // Anything under 5 bytes, too short for the frame header, is treated as no request.
    std::uint8_t buf[2100];
    platform::Ipv4Endpoint from;
    const int n = m_socket->receiveFrom(buf, sizeof buf, from, {}, timeoutMs);
    if (n < 5)
        return std::nullopt;
    // The sender's endpoint, node and service are kept so that send() can address the reply.
    m_peer = from;
    m_peerNode = buf[brevix::frame::kSrcNode];
    m_peerService = buf[brevix::frame::kSrcService];
    return Bytes(buf + 5, buf + n);
}

void ScriptedCnc::send(const Bytes& payload, const platform::UdpSocket* via)
{
    // The reply comes from service 12 and goes to the node and service the last request came from;
    // the frame is the payload plus the 5-byte header.
    CommSockRecord record{};
    record.srcService = 12;
    record.dstMac = m_peerNode;
    record.dstService = m_peerService;
    Bytes frame(payload.size() + 5);
    brevix::buildFrame(record, 100, payload.data(), payload.size(), frame.data());
    // `via` lets a test reply from some other socket to the same peer; the const_cast is there
    // because sendTo is called on a non-const socket.
    auto* sock = const_cast<platform::UdpSocket*>(via ? via : m_socket.get());
    sock->sendTo(frame.data(), frame.size(), m_peer);
}

void ScriptedCnc::sendToService(std::uint8_t service, const Bytes& payload)
{
    // Unlike send(), both source and destination use the given service.
    CommSockRecord record{};
    record.srcService = service;
    record.dstMac = m_peerNode;
    record.dstService = service;
    Bytes frame(payload.size() + 5);
    brevix::buildFrame(record, 100, payload.data(), payload.size(), frame.data());
    m_socket->sendTo(frame.data(), frame.size(), m_peer);
}

CncThread::CncThread(Answer answer) : m_answer(std::move(answer))
{
    // The 20 ms receive timeout bounds how long the destructor's join waits to see m_stop;
    // m_thread is declared last, so m_cnc and m_answer already exist when the lambda starts.
    m_thread = std::thread([this] {
        while (!m_stop) {
            const auto req = m_cnc.request(20);
            // Requests under 4 bytes are dropped because replyHead reads bytes 0 to 3.
            if (!req || req->size() < 4)
                continue;
            if (const auto reply = m_answer(*req))
                m_cnc.send(*reply);
        }
    });
}

CncThread::~CncThread()
{
    m_stop = true;
    m_thread.join();
}

Bytes errorReply(const Bytes& request, std::size_t at, std::uint16_t code)
{
    // Pads with zeros up to `at`, then appends the code: with `at` 6 and code 0x8004 the payload
    // is the 4 head bytes, 0, 0, 0x04, 0x80.
    Bytes reply = replyHead(request, true);
    reply.resize(at, 0);
    return reply + u16(code);
}

Bytes replyHead(const Bytes& request, bool error)
{
    // The command's low 6 bits are kept, 0x80 marks a reply and 0x40 an error: command 3 becomes
    // 0x83, or 0xC3 as an error.
    return {request[0], request[1], request[2],
            static_cast<std::uint8_t>((request[3] & 0x3F) | 0x80 | (error ? 0x40 : 0))};
}

Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes u16(std::uint16_t v)
{
    // Low byte first: 0x1234 gives {0x34, 0x12}.
    return {static_cast<std::uint8_t>(v & 0xFF), static_cast<std::uint8_t>(v >> 8)};
}

Bytes u32(std::uint32_t v)
{
    // Low half first: 0x100000 gives {0x00, 0x00, 0x10, 0x00}.
    return u16(static_cast<std::uint16_t>(v & 0xFFFF)) + u16(static_cast<std::uint16_t>(v >> 16));
}

PcSide::PcSide(std::uint16_t cncPort, const unsigned char* cncAddress)
{
    static const unsigned char kLoopback[4] = {127, 0, 0, 1};
    inst = CommSock_CreateInstance();
    EXPECT_NE(inst, nullptr);
    // The local port is a free one found at run time; the remote port is the CNC's.
    EXPECT_EQ(CommSock_SelectNetEx(inst, cncAddress ? cncAddress : kLoopback,
                                   platform::findFreeUdpPort(), cncPort),
              1);
    // EXPECT rather than ASSERT, because gtest's fatal assertions cannot be used in a constructor;
    // a failure is reported and construction goes on.
    EXPECT_EQ(TFFC_RegisterEx(inst, 100, 12, nullptr), 1);
    TFFC_SetMsgProcEx(inst, &Recorder::notifyProc, &Recorder::queryProc, &recorder);
    // Long enough for a loaded machine to answer, short enough for the
    // cases that wait for nothing.
    TFFC_SetWaitTimeEx(inst, 1500, 800, 800);
    TFFC_SetServoCtrlWaitTimeEx(inst, 800);
}

PcSide::~PcSide()
{
    CommSock_CloseEx(inst);
}

} // namespace tffc_test
