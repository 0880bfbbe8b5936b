/*
 * Turns received network frames into reply frames for a simulated CNC, and carries them over UDP,
 * TCP, a framed serial line or the serial-modem packet protocol. SimulatedCnc::onFrame checks the
 * destination in the header, routes the payload by service to the TFFC, DNC or key handlers, and
 * wraps each answer payload in a reply frame addressed back to the sender. The serve loops feed
 * received bytes into onFrame, or into the modem server for the modem protocol. The shared answer
 * helper then applies the configured delay and pauses before sending. One Dice, owned by
 * SimulatedCnc, draws every percentage fault.
 */
#include "cnc.h"

#include "brevix/comm_sock.h"
#include "comm/core/envelope.h"
#include "comm/core/frame.h"
#include "packet.h"

#include <chrono>
#include <thread>

namespace cncsim {
namespace {

// Frames for this service go to the TFFC server, and they are the only frames subject to the
// request and reply drop faults.
constexpr std::uint8_t kTffcService = 12;
// The pause between two frames of one answer on a TCP stream.
constexpr int kTcpFrameGapMs = 2;

// A delay of zero or less skips the wait and returns false. Callers give up the rest of the answer
// when this returns true.
bool waitOrStop(const platform::Event& stop, int ms)
{
    return ms > 0 && stop.wait(ms);
}

// Sends the replies to one frame after the configured delay.
template <class Send>
void answer(SimulatedCnc& cnc, const std::uint8_t* frame, std::size_t len,
            const platform::Event& stop, Send&& send)
{
    // An empty list means the frame was too short, was for another node, was dropped on purpose or
    // drew no reply. Nothing is sent and no delay is spent.
    const auto replies = cnc.onFrame(frame, len);
    if (replies.empty())
        return;
    // The delay is spent once per received frame, before its first reply, and not between replies.
    if (waitOrStop(stop, cnc.faults().delayMs))
        return;
    for (const Frame& reply : replies) {
        if (reply.empty()) { // a pause between two answers
            if (waitOrStop(stop, cnc.dnc().faults().repeatAfterMs))
                return;
            continue;
        }
        send(reply);
    }
}

// Keeps a pace of `baud` (10 bits a byte) across many small transfers.
class LinePace {
public:
    explicit LinePace(unsigned baud) : m_baud(baud) {}
    // Moves the time the line becomes free forward by the transfer time of `bytes`, then waits
    // until that time. An idle line restarts from now, so quiet periods earn no credit.
    void account(std::size_t bytes, const platform::Event& stop)
    {
        if (m_baud == 0)
            return;
        using namespace std::chrono;
        const auto now = steady_clock::now();
        if (m_free < now)
            m_free = now;
        // 10 bits a byte times a million microseconds, divided by the baud rate: 100 bytes at 9600
        // baud add 104166 µs, about 104 ms.
        m_free += microseconds(bytes * 10'000'000ull / m_baud);
        // The cast to whole milliseconds drops sub-millisecond remainders from this wait, but
        // m_free keeps them, so they add up across calls.
        const auto wait = duration_cast<milliseconds>(m_free - now).count();
        if (wait > 0)
            stop.wait(static_cast<int>(wait));
    }

private:
    unsigned m_baud;
    std::chrono::steady_clock::time_point m_free{};
};

} // namespace

SimulatedCnc::SimulatedCnc(const CncConfig& config)
    : m_config(config), m_store(config.root, config.mounted, config.handleIdle),
      m_tffc(m_store, config.identity, m_config.faults), m_dice(config.faults.seed),
      m_dnc(config.dncOutput.empty() ? config.root : config.dncOutput, m_config.dnc, m_dice),
      m_modem(config.root, config.dncOutput.empty() ? config.root : config.dncOutput, m_config.modem,
              m_config.faults, m_dice)
{
}

std::vector<Frame> SimulatedCnc::onFrame(const std::uint8_t* frame, std::size_t len)
{
    namespace f = brevix::frame;
    if (len < brevix::kHeaderSize)
        return {};
    const std::uint8_t dst = frame[f::kDstNode];
    const std::uint8_t service = frame[f::kDstService];
    // Frames for other nodes are ignored. A frame sent to the broadcast node is answered as if it
    // were addressed here.
    if (dst != m_config.node && dst != brevix::kBroadcastNode)
        return {};
    const std::uint8_t* payload = frame + brevix::kHeaderSize;
    const std::size_t payloadLen = len - brevix::kHeaderSize;

    std::vector<Payload> answers;
    switch (service) {
    case kTffcService: {
        // A dropped request is lost before the TFFC server sees it, so it changes no file state.
        if (m_dice.roll(m_config.faults.dropRequestPercent))
            return {};
        auto reply = m_tffc.handle(payload, payloadLen);
        if (!reply)
            return {};
        // Only block replies are lost: the protocol repeats blocks and nothing else.
        const std::uint8_t command = (*reply)[3] & 0x3F;
        if ((command == 2 || command == 3) && m_dice.roll(m_config.faults.dropReplyPercent))
            return {};
        answers.push_back(std::move(*reply));
        break;
    }
    case 21:
    case 22:
        // Service 22 drives DNC channel 2, and service 21 drives channel 1.
        answers = m_dnc.onDnc(service == 22 ? 2 : 1, payload, payloadLen);
        break;
    case 13:
    case 14:
        answers = m_dnc.onKeys(service, payload, payloadLen);
        break;
    default:
        return {};
    }

    // Each reply goes back to the sender's node and service, and it comes from the service that
    // was asked.
    CommSockRecord record{};
    record.srcService = service;
    record.dstMac = frame[f::kSrcNode];
    record.dstService = frame[f::kSrcService];
    std::vector<Frame> out;
    for (const Payload& p : answers) {
        // An empty payload stays an empty Frame, which answer() treats as a pause. Such pause
        // markers are never doubled.
        if (p.empty()) {
            out.emplace_back();
            continue;
        }
        Frame reply(p.size() + brevix::kHeaderSize);
        brevix::buildFrame(record, m_config.node, p.data(), p.size(), reply.data());
        out.push_back(reply);
        if (m_config.faults.answerTwice)
            out.push_back(reply);
    }
    return out;
}

// Each datagram is taken as one frame, and its answers go back to the address it came from.
void serveUdp(SimulatedCnc& cnc, platform::UdpSocket& socket, const platform::Event& stop)
{
    std::vector<std::uint8_t> buf(4096);
    const platform::Event* wakes[] = {&stop};
    while (!stop.isSet()) {
        platform::Ipv4Endpoint from;
        const int n = socket.receiveFrom(buf.data(), buf.size(), from, wakes);
        if (n <= 0)
            continue;
        answer(cnc, buf.data(), static_cast<std::size_t>(n), stop,
               [&](const Frame& reply) { socket.sendTo(reply.data(), reply.size(), from); });
    }
}

void serveTcp(SimulatedCnc& cnc, platform::TcpListener& listener, const platform::Event& stop)
{
    std::vector<std::uint8_t> buf(4096);
    const platform::Event* wakes[] = {&stop};
    while (!stop.isSet()) {
        // Serves one client at a time. The next accept happens only after the current client
        // closes, fails or is stopped.
        auto client = listener.accept(wakes);
        if (!client)
            continue;
        for (;;) {
            const int n = client->receive(buf.data(), buf.size(), wakes);
            if (n <= 0)
                break; // closed, failed, or stopping
            // This flag is reset for each received frame, so only the second and later replies of
            // one answer wait kTcpFrameGapMs.
            bool first = true;
            answer(cnc, buf.data(), static_cast<std::size_t>(n), stop, [&](const Frame& reply) {
                if (!first)
                    stop.wait(kTcpFrameGapMs);
                first = false;
                client->send(reply.data(), reply.size(), wakes);
            });
        }
    }
}

namespace {

// A pty that carries bytes at the pace of `baud` in each direction (10 bits
// a byte; 0: unpaced).
class PacedLine {
public:
    // At 9600 baud the chunk is 9600 / 10 / 100 = 9 bytes. Below 1000 baud it is held at 1 byte,
    // and an unpaced line moves up to 1024 bytes at a time.
    PacedLine(platform::PtyMaster& line, unsigned baud, const platform::Event& stop)
        : m_line(line), m_stop(stop), m_in(baud), m_out(baud),
          // what a paced line delivers in 10 ms, at most a small chunk at a time
          m_chunk(baud > 0 ? std::max<std::size_t>(1, baud / 10 / 100) : 1024)
    {
    }

    // Bytes that came: > 0; 0 on stop; -1 after a short wait when the other
    // side is not open.
    int read(std::uint8_t* buf, std::size_t cap)
    {
        const platform::Event* wakes[] = {&m_stop};
        const int n = m_line.read(buf, std::min(cap, m_chunk), -1, wakes);
        // The 10 ms wait keeps the loop from spinning while the other side of the pty is not open.
        if (n < 0)
            m_stop.wait(10);
        else if (n > 0)
            m_in.account(static_cast<std::size_t>(n), m_stop);
        return n;
    }

    void write(const std::uint8_t* data, std::size_t n)
    {
        std::size_t sent = 0;
        // Stop can end a write partway, so a reply may leave only partly sent.
        while (sent < n && !m_stop.isSet()) {
            // Bytes reach the other end once they have crossed the line.
            const std::size_t part = std::min(m_chunk, n - sent);
            m_out.account(part, m_stop);
            m_line.write(data + sent, part);
            sent += part;
        }
    }

private:
    platform::PtyMaster& m_line;
    const platform::Event& m_stop;
    LinePace m_in;
    LinePace m_out;
    std::size_t m_chunk;
};

// Flips one bit of a byte inside the envelope that is not, and does not
// become, a DLE: the envelope stays whole and its CRC fails.
void damageEnvelope(std::uint8_t* envelope, std::size_t n)
{
    // The first two and last two bytes are never touched. Only the first byte that qualifies is
    // flipped, and nothing changes if no byte qualifies.
    for (std::size_t i = 2; i + 2 < n; ++i) {
        if (envelope[i] != brevix::kDle && (envelope[i] ^ 0x01) != brevix::kDle) {
            envelope[i] ^= 0x01;
            return;
        }
    }
}

} // namespace

void serveSerial(SimulatedCnc& cnc, platform::PtyMaster& pty, const platform::Event& stop,
                 unsigned baud)
{
    // The ring keeps bytes from one read to the next, so an envelope split across reads is cut
    // once its end arrives.
    auto ring = std::make_unique<brevix::ReceiveRing>();
    std::vector<std::uint8_t> chunk(1024);
    std::vector<std::uint8_t> body(brevix::kMaxEnvelopeBody);
    std::vector<std::uint8_t> envelope(brevix::kMaxEnvelope);
    PacedLine line(pty, baud, stop);

    auto send = [&](const Frame& reply) {
        const std::size_t n = brevix::buildEnvelope(reply.data(), reply.size(), envelope.data());
        if (cnc.dice().roll(cnc.faults().damagePercent))
            damageEnvelope(envelope.data(), n);
        line.write(envelope.data(), n);
    };

    while (!stop.isSet()) {
        const int n = line.read(chunk.data(), chunk.size());
        if (n <= 0)
            continue;
        brevix::ringAppend(*ring, chunk.data(), static_cast<std::size_t>(n));
        // Cuts every complete envelope already buffered before reading more bytes.
        for (;;) {
            const auto cut = brevix::ringCutEnvelope(*ring, body.data(), body.size());
            if (cut.status == brevix::CutStatus::Incomplete)
                break;
            // A malformed or damaged envelope is skipped without a reply, and cutting goes on with
            // the next one.
            if (cut.status != brevix::CutStatus::Complete ||
                !brevix::envelopeBodyIntact(body.data(), cut.length))
                continue;
            // The last two bytes of the body are left out of the frame handed on.
            answer(cnc, body.data(), cut.length - 2, stop, send);
        }
    }
}

void serveModem(SimulatedCnc& cnc, platform::PtyMaster& pty, const platform::Event& stop,
                unsigned baud)
{
    halvern::PacketReader reader;
    std::vector<std::uint8_t> chunk(1024);
    PacedLine line(pty, baud, stop);
    while (!stop.isSet()) {
        const int n = line.read(chunk.data(), chunk.size());
        if (n <= 0)
            continue;
        reader.append(chunk.data(), static_cast<std::size_t>(n));
        while (auto request = reader.next()) {
            auto answer = cnc.modem().onPacket(*request);
            // The delay is spent for each packet that gets an answer. A request with no answer is
            // skipped without waiting.
            if (!answer || waitOrStop(stop, cnc.faults().delayMs))
                continue;
            auto envelope = halvern::encodePacket(*answer);
            if (cnc.dice().roll(cnc.faults().damagePercent))
                damageEnvelope(envelope.data(), envelope.size());
            line.write(envelope.data(), envelope.size());
        }
    }
}

} // namespace cncsim
