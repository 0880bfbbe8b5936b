// Serial lines through a device server: raw TCP, or telnet with the COM-port
// option (RFC 2217). One reader thread owns the connection's receiving side:
// it collects data for read(), answers the server's option negotiation and
// records its answers to our settings, and notices a closed connection at
// once, whoever happens to be reading.

#include "comm/core/serial_line.h"
#include "comm/core/telnet.h"

#include "platform/error_text.h"
#include "platform/host.h"
#include "platform/socket.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace brevix {
namespace {

namespace cp = telnet::comport;

// The reader receives at most this many bytes per call; anything more waiting on the connection
// comes with the next receive.
constexpr std::size_t kReceiveChunk = 4096;
constexpr std::uint8_t kCtsBit = 0x10; // of NOTIFY-MODEMSTATE

// Any character other than o, e, m or s gets code 1. That includes 'n' and upper-case letters.
std::uint8_t parityCode(char parity)
{
    switch (parity) {
    case 'o': return 2;
    case 'e': return 3;
    case 'm': return 4;
    case 's': return 5;
    default: return 1;
    }
}

// For example, 1.5 stop bits arrive as 15 and give code 3. Every value other than 20 or 15 gives
// code 1.
std::uint8_t stopSizeCode(int stopBitsTimesTen)
{
    return stopBitsTimesTen == 20 ? 2 : stopBitsTimesTen == 15 ? 3 : 1;
}

// Three locks split the state. m_sendLock keeps one writer on the connection at a time. m_rxLock
// guards the receive queue and the lost flag. m_stateLock guards the negotiation flags and the
// server's answers, and m_changed wakes whoever waits on them. The reader thread is the only one
// that fills the queue or records answers.
class NetworkLine final : public SerialLine {
public:
    NetworkLine(std::unique_ptr<platform::TcpStream> stream, bool telnet)
        : m_stream(std::move(stream)), m_telnet(telnet)
    {
    }

    // Setting m_stop wakes the reader out of its receive, so its loop returns and join does not
    // wait for data that may never come.
    ~NetworkLine() override
    {
        m_stop.set();
        if (m_reader.joinable())
            m_reader.join();
    }

    // This must succeed before negotiate or applyWithReason, because both wait for answers that
    // only the reader thread records.
    bool start() { return m_stop.valid() && m_rxReady.valid() && startReader(); }

    // Asks for binary transmission both ways and offers the COM-port
    // option; true once the server took it.
    bool negotiate(std::string* why)
    {
        // Commands are collected under the lock and sent after it is released, so a blocking send
        // never keeps the reader from recording the server's replies.
        std::vector<std::uint8_t> out;
        {
            std::lock_guard lock(m_stateLock);
            // The server may have asked first (ser2net does).
            for (const std::uint8_t opt :
                 {telnet::kOptComPort, telnet::kOptBinary, telnet::kOptSuppressGoAhead}) {
                // An option already in effect because the server asked first is not offered again.
                // Marking it as asked tells handle() that the server's DO answers our WILL and
                // needs no reply.
                if (!m_us[opt]) {
                    m_usAsked[opt] = true;
                    telnet::appendCommand(out, telnet::kWill, opt);
                }
            }
            // Only binary and suppress-go-ahead are asked of the server. COM-port control is
            // something we perform, never the server.
            for (const std::uint8_t opt : {telnet::kOptBinary, telnet::kOptSuppressGoAhead}) {
                if (!m_him[opt]) {
                    m_himAsked[opt] = true;
                    telnet::appendCommand(out, telnet::kDo, opt);
                }
            }
        }
        if (!sendRaw(out)) {
            setWhy(why, "the device server closed the connection" + serverSaid());
            return false;
        }
        std::unique_lock lock(m_stateLock);
        // The wait ends when the server accepts COM-port control, refuses it with DONT, or the
        // connection is lost. If none happens within the timeout, settled is false.
        const bool settled = m_changed.wait_for(lock, timeout(), [this] {
            return m_us[telnet::kOptComPort] || m_comPortRefused || m_lost;
        });
        // Acceptance wins even if it came only as the timeout ran out.
        if (m_us[telnet::kOptComPort])
            return true;
        // The lock is released first because serverSaid() takes m_rxLock.
        lock.unlock();
        if (m_lost)
            setWhy(why, "the device server closed the connection" + serverSaid());
        else if (!settled)
            setWhy(why, "no telnet answer from the device server (is it in RFC 2217 mode?)");
        else
            setWhy(why, "the device server refused COM-port control (RFC 2217)");
        return false;
    }

    // In raw mode nothing is sent to the server, only local bytes are dropped. In telnet mode the
    // baud rate goes as four bytes, most significant first: 9600 is 0x00002580 and is sent as 00
    // 00 25 80.
    bool applyWithReason(const platform::SerialMode& mode, std::string* why)
    {
        if (!m_telnet) {
            purge(); // the server's port keeps the settings made on the server
            return true;
        }
        const std::uint32_t baud = mode.baud;
        const std::vector<Setting> settings = {
            {cp::kSetBaudRate,
             {static_cast<std::uint8_t>(baud >> 24), static_cast<std::uint8_t>(baud >> 16),
              static_cast<std::uint8_t>(baud >> 8), static_cast<std::uint8_t>(baud)}},
            {cp::kSetDataSize, {static_cast<std::uint8_t>(mode.dataBits)}},
            {cp::kSetParity, {parityCode(mode.parity)}},
            {cp::kSetStopSize, {stopSizeCode(mode.stopBitsTimesTen)}},
            {cp::kSetControl, {mode.rtsCts ? cp::kFlowHardware : cp::kFlowNone}},
        };
        // With exact on, the server's answer to each setting must echo the value sent, or the mode
        // counts as not taken.
        if (!setAll(settings, why))
            return false;
        // Bytes received under the old mode are dropped once the new mode is confirmed.
        purge();
        return true;
    }

    bool apply(const platform::SerialMode& mode) override { return applyWithReason(mode, nullptr); }

    void purge() override
    {
        // Bytes that the server sent before it purged arrive before its
        // answer: they go with the local ones once the answer came.
        if (m_telnet)
            setAll({{cp::kPurgeData, {cp::kPurgeBoth}}}, nullptr, false);
        // The local queue is cleared even when the purge request failed or went unanswered.
        std::lock_guard lock(m_rxLock);
        m_rx.clear();
        // After a loss m_rxReady stays set, so every later read wakes and sees the loss.
        if (!m_lost)
            m_rxReady.reset();
    }

    // A raw connection has no way to carry the signals, so it reports failure.
    bool setSignals(bool dtr, bool rts) override
    {
        if (!m_telnet)
            return false;
        // One SET-CONTROL at a time: both answer with the same command.
        return setAll({{cp::kSetControl, {dtr ? cp::kDtrOn : cp::kDtrOff}}}, nullptr) &&
               setAll({{cp::kSetControl, {rts ? cp::kRtsOn : cp::kRtsOff}}}, nullptr);
    }

    int read(std::uint8_t* buf, std::size_t cap, int gapMs,
             std::span<const platform::Event* const> wakes, int firstByteTimeoutMs) override
    {
        if (cap == 0)
            return 0;
        // The line's own event is placed after the caller's, so a wake index below wakes.size()
        // always means a caller's event.
        std::vector<const platform::Event*> events(wakes.begin(), wakes.end());
        events.push_back(&m_rxReady);
        std::size_t got = 0;
        // The first wait uses firstByteTimeoutMs; once a byte is held, later waits use gapMs, so a
        // pause of that length ends the read.
        int wait = firstByteTimeoutMs;
        // This is captured before any draining, so only a read that began with the line already
        // lost falls into the waiting path below.
        const bool lostBefore = lost();
        for (;;) {
            bool gone = false;
            {
                std::lock_guard lock(m_rxLock);
                while (got < cap && !m_rx.empty()) {
                    buf[got++] = m_rx.front();
                    m_rx.pop_front();
                }
                // Loss is reported only once the queue is empty, so bytes that arrived before the
                // close are still delivered.
                gone = m_lost && m_rx.empty();
                // The reset happens under the same lock that deliver() holds when it sets the
                // event, so no arrival can be missed between the check and the reset.
                if (m_rx.empty() && !m_lost)
                    m_rxReady.reset();
            }
            if (got == cap)
                return static_cast<int>(got);
            if (gone) {
                if (got > 0)
                    return static_cast<int>(got);
                // The read that sees the connection go says so at once;
                // later ones wait as on a line whose cable is out, so that
                // a reader in a loop does not spin.
                if (lostBefore && (!wakes.empty() || wait >= 0))
                    platform::waitAny(wakes, wait);
                return -1;
            }
            if (got > 0)
                wait = gapMs;
            const int which = platform::waitAny(events, wait);
            // A timeout or a caller's event ends the read with whatever was gathered, which may be
            // 0 bytes.
            if (which < 0 || static_cast<std::size_t>(which) < wakes.size())
                return static_cast<int>(got);
        }
    }

    // The timeout is not used. The send waits until it completes, one of the caller's events
    // fires, or m_stop is set.
    int write(const std::uint8_t* data, std::size_t len, int /*timeoutMs*/,
              std::span<const platform::Event* const> wakes) override
    {
        if (len == 0)
            return 0;
        std::vector<const platform::Event*> events(wakes.begin(), wakes.end());
        events.push_back(&m_stop);
        // Holding m_sendLock keeps the reader's option replies from landing in the middle of
        // escaped data.
        std::lock_guard lock(m_sendLock);
        if (!m_telnet) {
            const int n = m_stream->send(data, len, events);
            noteSendFailure(n, len);
            return n;
        }
        std::vector<std::uint8_t> escaped;
        // The extra len / 8 only reserves room. Each IAC byte takes two bytes once escaped, as the
        // loop below counts.
        escaped.reserve(len + len / 8);
        telnet::appendEscaped(escaped, std::span(data, len));
        const int n = m_stream->send(escaped.data(), escaped.size(), events);
        noteSendFailure(n, escaped.size());
        // A complete send returns the data length, not the escaped length.
        if (n < 0 || static_cast<std::size_t>(n) == escaped.size())
            return n < 0 ? -1 : static_cast<int>(len);
        // The data bytes whose whole escaped form went.
        std::size_t sent = 0;
        // For example, with data 41 IAC 42 and n = 2, the first byte ends at 1 and counts. The IAC
        // ends at 3, which is past 2, so sent is 1: half an escaped IAC counts as not sent.
        for (std::size_t i = 0; sent < len; ++sent) {
            i += data[sent] == telnet::kIac ? 2 : 1;
            if (i > static_cast<std::size_t>(n))
                break;
        }
        return static_cast<int>(sent);
    }

    bool lost() const override { return m_lost.load(std::memory_order_relaxed); }

    int outputQueued() const override { return -1; }

    std::optional<bool> clearToSend() const override
    {
        std::lock_guard lock(m_stateLock);
        const Answer& state = m_answers[cp::kNotifyModemState];
        // Before the server has sent any modem-state notification, CTS is unknown.
        if (state.count == 0 || state.value.empty())
            return std::nullopt;
        return (state.value[0] & kCtsBit) != 0;
    }

private:
    struct Setting {
        std::uint8_t command;
        std::vector<std::uint8_t> value;
    };

    // The setting is read at each wait, so a change made with setDeviceServerTimeout applies to
    // the next wait.
    static std::chrono::milliseconds timeout()
    {
        return std::chrono::milliseconds(detail::deviceServerTimeoutMs());
    }

    static void setWhy(std::string* why, std::string text)
    {
        if (why)
            *why = std::move(text);
    }

    bool startReader()
    {
        // std::thread throws system_error when no thread can be created; that case becomes false
        // here.
        try {
            m_reader = std::thread([this] { readerLoop(); });
            return true;
        } catch (const std::system_error&) {
            return false;
        }
    }

    // Sends the settings, then waits until the server answered each; with
    // `exact`, true only when every answer gives the value asked for.
    bool setAll(const std::vector<Setting>& settings, std::string* why, bool exact = true)
    {
        std::vector<std::uint8_t> out;
        // Each answer count is recorded before sending, so only answers arriving after this send
        // satisfy the wait. If the same command appears twice in one call, both compare against
        // the same count, which is why setSignals sends its two settings separately.
        std::vector<unsigned> before;
        {
            std::lock_guard lock(m_stateLock);
            for (const Setting& s : settings) {
                before.push_back(m_answers[s.command].count);
                std::vector<std::uint8_t> payload{s.command};
                payload.insert(payload.end(), s.value.begin(), s.value.end());
                telnet::appendSubnegotiation(out, telnet::kOptComPort, payload);
            }
        }
        if (!sendRaw(out)) {
            setWhy(why, "the device server closed the connection");
            return false;
        }
        std::unique_lock lock(m_stateLock);
        // The wait ends when the connection is lost, or when every command's answer count has
        // moved past its recorded value.
        const bool answered = m_changed.wait_for(lock, timeout(), [&] {
            if (m_lost)
                return true;
            for (std::size_t i = 0; i < settings.size(); ++i) {
                if (m_answers[settings[i].command].count == before[i])
                    return false;
            }
            return true;
        });
        if (m_lost) {
            setWhy(why, "the device server closed the connection");
            return false;
        }
        if (!answered) {
            setWhy(why, "the device server did not answer a COM-port setting in time");
            return false;
        }
        // Without exact, any answer is enough and its value is not compared.
        if (!exact)
            return true;
        for (const Setting& s : settings) {
            if (m_answers[s.command].value != s.value) {
                setWhy(why, "the device server's port does not take the mode");
                return false;
            }
        }
        return true;
    }

    bool sendRaw(const std::vector<std::uint8_t>& bytes)
    {
        const platform::Event* wakes[] = {&m_stop};
        std::lock_guard lock(m_sendLock);
        // The send waits until it finishes or m_stop is set.
        const int n = m_stream->send(bytes.data(), bytes.size(), wakes);
        noteSendFailure(n, bytes.size());
        // The result is true only when every byte was sent.
        return n == static_cast<int>(bytes.size());
    }

    void noteSendFailure(int sent, std::size_t wanted)
    {
        // A short send marks the line lost only if the peer has closed. A short send caused by
        // m_stop leaves the line as it is.
        if (sent != static_cast<int>(wanted) && m_stream->peerClosed())
            markLost();
    }

    void markLost()
    {
        {
            std::lock_guard lock(m_rxLock);
            // m_lost is set under m_rxLock together with the event, so read() sees the loss and
            // the queue contents in one consistent state.
            m_lost = true;
            m_rxReady.set();
        }
        {
            std::lock_guard lock(m_stateLock); // a waiter sees it before it sleeps
        }
        // This wakes waiters in negotiate and setAll, whose predicates check m_lost.
        m_changed.notify_all();
    }

    // What the server wrote before it closed (ser2net says why it turns a
    // client away), as a tail of a reason; empty when nothing readable.
    std::string serverSaid()
    {
        // The queue is read but not consumed. Printable ASCII is kept, CR and LF become spaces,
        // other bytes are dropped, trailing spaces are trimmed, and at most 120 characters are
        // kept.
        std::string text;
        std::lock_guard lock(m_rxLock);
        for (const std::uint8_t b : m_rx) {
            if (b >= 0x20 && b < 0x7F)
                text += static_cast<char>(b);
            else if (b == '\n' || b == '\r')
                text += ' ';
        }
        while (!text.empty() && text.back() == ' ')
            text.pop_back();
        return text.empty() ? std::string() : ": " + text.substr(0, 120);
    }

    void readerLoop()
    {
        std::array<std::uint8_t, kReceiveChunk> chunk;
        std::vector<std::uint8_t> data;
        std::vector<telnet::Command> commands;
        const platform::Event* wakes[] = {&m_stop};
        for (;;) {
            const int n = m_stream->receive(chunk.data(), chunk.size(), wakes);
            // Stop is checked before the result, so shutting down never counts as a lost
            // connection.
            if (m_stop.isSet())
                return;
            if (n <= 0) {
                // A 0 result with the peer still open is retried; an error or a closed peer ends
                // the loop for good.
                if (n < 0 || m_stream->peerClosed()) {
                    markLost();
                    return;
                }
                continue;
            }
            const std::span<const std::uint8_t> got(chunk.data(), static_cast<std::size_t>(n));
            if (m_telnet) {
                data.clear();
                commands.clear();
                // The decoder splits received bytes into data and telnet commands. The data is
                // delivered before the commands are handled.
                m_decoder.feed(got, data, commands);
                deliver(data);
                if (!commands.empty())
                    handle(commands);
            } else {
                deliver(got);
            }
        }
    }

    void deliver(std::span<const std::uint8_t> data)
    {
        // Nothing is queued and the event is not touched when a chunk held only commands.
        if (data.empty())
            return;
        std::lock_guard lock(m_rxLock);
        m_rx.insert(m_rx.end(), data.begin(), data.end());
        m_rxReady.set();
    }

    // We perform only these options; a DO for any other gets WONT.
    static bool weMay(std::uint8_t opt)
    {
        return opt == telnet::kOptBinary || opt == telnet::kOptSuppressGoAhead ||
               opt == telnet::kOptComPort;
    }
    // The server may perform only these options; a WILL for any other gets DONT.
    static bool heMay(std::uint8_t opt)
    {
        return opt == telnet::kOptBinary || opt == telnet::kOptSuppressGoAhead;
    }

    // The option negotiation of RFC 854, kept from looping as RFC 1143
    // asks: an option already in the state asked for gets no answer.
    void handle(const std::vector<telnet::Command>& commands)
    {
        // Replies are collected under m_stateLock and sent after it is released, like in
        // negotiate.
        std::vector<std::uint8_t> out;
        {
            std::lock_guard lock(m_stateLock);
            for (const telnet::Command& c : commands) {
                if (c.kind == telnet::Command::Kind::Subnegotiation) {
                    noteAnswer(c);
                    continue;
                }
                const std::uint8_t opt = c.option;
                switch (c.verb) {
                case telnet::kDo:
                    // An option we cannot perform is refused once. A repeated DO for it gets no
                    // second WONT.
                    if (!weMay(opt)) {
                        if (!m_refused[opt])
                            telnet::appendCommand(out, telnet::kWont, opt);
                        m_refused[opt] = true;
                    } else if (!m_us[opt]) {
                        // If our own WILL is still pending, this DO is its answer and gets no
                        // reply.
                        if (!m_usAsked[opt])
                            telnet::appendCommand(out, telnet::kWill, opt);
                        m_us[opt] = true;
                        m_usAsked[opt] = false;
                    }
                    break;
                case telnet::kDont:
                    if (m_us[opt] && !m_usAsked[opt])
                        telnet::appendCommand(out, telnet::kWont, opt);
                    // A DONT for COM-port control ends negotiate()'s wait as a refusal. The flag
                    // is never cleared.
                    if (opt == telnet::kOptComPort)
                        m_comPortRefused = true;
                    m_us[opt] = false;
                    m_usAsked[opt] = false;
                    break;
                case telnet::kWill:
                    // A WILL for an option the server may not perform is refused with DONT once,
                    // like DO above.
                    if (!heMay(opt)) {
                        if (!m_refused[opt])
                            telnet::appendCommand(out, telnet::kDont, opt);
                        m_refused[opt] = true;
                    } else if (!m_him[opt]) {
                        if (!m_himAsked[opt])
                            telnet::appendCommand(out, telnet::kDo, opt);
                        m_him[opt] = true;
                        m_himAsked[opt] = false;
                    }
                    break;
                case telnet::kWont:
                    // A WONT is answered with DONT only if the option was on and we had not asked
                    // for it ourselves.
                    if (m_him[opt] && !m_himAsked[opt])
                        telnet::appendCommand(out, telnet::kDont, opt);
                    m_him[opt] = false;
                    m_himAsked[opt] = false;
                    break;
                default: break;
                }
            }
        }
        // Everyone waiting on m_changed is woken, whether or not a flag changed, and each rechecks
        // its own predicate.
        m_changed.notify_all();
        if (!out.empty())
            sendRaw(out);
    }

    void noteAnswer(const telnet::Command& c)
    {
        // Only COM-port subnegotiations carry answers; others are dropped.
        if (c.option != telnet::kOptComPort || c.payload.empty())
            return;
        const std::uint8_t command = c.payload[0];
        // The server answers command c as c + kServerOffset, so commands at or below the offset
        // are not answers and are ignored.
        if (command <= cp::kServerOffset)
            return;
        Answer& a = m_answers[static_cast<std::uint8_t>(command - cp::kServerOffset)];
        a.value.assign(c.payload.begin() + 1, c.payload.end());
        ++a.count;
    }

    // count goes up with each answer to a command, and value holds only the most recent one.
    struct Answer {
        unsigned count = 0;
        std::vector<std::uint8_t> value;
    };

    std::unique_ptr<platform::TcpStream> m_stream;
    const bool m_telnet;
    platform::Event m_stop;
    std::thread m_reader;
    telnet::Decoder m_decoder; // reader only

    std::mutex m_sendLock; // one writer of the connection at a time

    std::mutex m_rxLock;
    std::deque<std::uint8_t> m_rx;
    platform::Event m_rxReady; // set while m_rx holds bytes or the line is lost
    std::atomic<bool> m_lost{false};

    mutable std::mutex m_stateLock;
    std::condition_variable m_changed;
    std::array<bool, 256> m_us{};       // options we perform
    std::array<bool, 256> m_usAsked{};  // WILL sent, no answer yet
    std::array<bool, 256> m_him{};      // options the server performs
    std::array<bool, 256> m_himAsked{}; // DO sent, no answer yet
    std::array<bool, 256> m_refused{};  // WONT or DONT sent once
    bool m_comPortRefused = false;
    std::array<Answer, 256> m_answers{}; // by COM-port command
};

} // namespace

// The steps run in this order: resolve, connect, start the reader, negotiate if telnet, then apply
// the mode. An early return destroys the line, and its destructor stops the reader.
std::unique_ptr<SerialLine> detail::openNetworkLine(const NetworkTarget& target,
                                                    const platform::SerialMode& mode,
                                                    std::string* why)
{
    std::string resolveError;
    const auto address = platform::resolveIpv4(target.host, resolveError);
    if (!address) {
        if (why)
            *why = target.host + ": " + resolveError;
        return nullptr;
    }
    int error = 0;
    auto stream = platform::TcpStream::connect({*address, target.port}, &error);
    if (!stream) {
        if (why)
            *why = platform::errorText(error);
        return nullptr;
    }
    const bool telnet = target.kind == NetworkTarget::Kind::Rfc2217;
    auto line = std::make_unique<NetworkLine>(std::move(stream), telnet);
    if (!line->start()) {
        if (why)
            *why = "cannot start the line's reader";
        return nullptr;
    }
    if (telnet && !line->negotiate(why))
        return nullptr;
    if (!line->applyWithReason(mode, why))
        return nullptr;
    return line;
}

} // namespace brevix
