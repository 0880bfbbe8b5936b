// Serial lines through a device server: the telnet codec, the targets of the
// port map, the COM-port settings as a server sees them (a server played
// by the test), and lines through Debian's ser2net in front of a pty.

#include "comm/core/serial_line.h"
#include "comm/core/telnet.h"
#include "platform/pty.h"
#include "platform/socket.h"
#if !defined(_WIN32)
#include "ser2net_server.h"
#endif

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <numeric>
#include <random>
#include <thread>

namespace {

using Bytes = std::vector<std::uint8_t>;
using brevix::NetworkTarget;
namespace telnet = brevix::telnet;

// The telnet command bytes (IAC, SB, SE and the four option verbs) and option 44, COM-port
// control. The cases below build their raw streams from these.
constexpr std::uint8_t IAC = 255, SB = 250, SE = 240, WILL = 251, WONT = 252, DO = 253,
                       DONT = 254;
constexpr std::uint8_t COMPORT = 44;

// ---- the telnet codec ---------------------------------------------------------------

struct DecodeCase {
    const char* name;
    // The raw bytes fed in, the data bytes expected out, and the commands expected, in order.
    Bytes stream;
    Bytes data;
    std::vector<telnet::Command> commands;
};

// Renders commands as text, so a mismatch prints each kind, verb, option and payload. A
// subnegotiation shows verb 0, e.g. "sb 0/44: 106 3; ".
std::string describe(const std::vector<telnet::Command>& commands)
{
    std::string out;
    for (const auto& c : commands) {
        out += c.kind == telnet::Command::Kind::Option ? "opt " : "sb ";
        out += std::to_string(c.verb) + "/" + std::to_string(c.option) + ":";
        for (auto b : c.payload)
            out += " " + std::to_string(b);
        out += "; ";
    }
    return out;
}

TEST(Telnet, DecodesTheSameAtEverySplit)
{
    using K = telnet::Command::Kind;
    // A doubled IAC, in data or inside a subnegotiation, stands for one 255. Subnegotiations carry
    // verb 0. In the last case an option command closes an unterminated subnegotiation and is
    // still decoded itself.
    const std::vector<DecodeCase> cases = {
        {"PlainData", {1, 2, 3, 13, 0, 10}, {1, 2, 3, 13, 0, 10}, {}},
        {"DoubledIacIsData", {IAC, IAC, 7, IAC, IAC}, {IAC, 7, IAC}, {}},
        {"OptionCommands",
         {IAC, WILL, 3, 9, IAC, DO, COMPORT, IAC, DONT, 1, IAC, WONT, 0},
         {9},
         {{K::Option, WILL, 3, {}}, {K::Option, DO, COMPORT, {}}, {K::Option, DONT, 1, {}},
          {K::Option, WONT, 0, {}}}},
        {"Subnegotiation",
         {5, IAC, SB, COMPORT, 101, 0, 0, 0x25, 0x80, IAC, SE, 6},
         {5, 6},
         {{K::Subnegotiation, 0, COMPORT, {101, 0, 0, 0x25, 0x80}}}},
        {"IacInsideASubnegotiation",
         {IAC, SB, COMPORT, 101, IAC, IAC, 1, IAC, SE},
         {},
         {{K::Subnegotiation, 0, COMPORT, {101, IAC, 1}}}},
        {"OtherCommandsAreDropped", {IAC, 241, 1, IAC, 249, 2, IAC, 243}, {1, 2}, {}},
        {"ASubnegotiationWithoutSeEndsAtTheNextCommand",
         {IAC, SB, COMPORT, 106, 3, IAC, WILL, 1, 4},
         {4},
         {{K::Subnegotiation, 0, COMPORT, {106, 3}}, {K::Option, WILL, 1, {}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each stream is cut at every position from 0 to its size, both ends included, and fed in
        // two calls to a fresh decoder. A 6-byte stream gives 7 runs, one with an empty first feed
        // and one with an empty second, so any state carried between feeds is checked.
        for (std::size_t split = 0; split <= c.stream.size(); ++split) {
            telnet::Decoder decoder;
            Bytes data;
            std::vector<telnet::Command> commands;
            decoder.feed(std::span(c.stream).first(split), data, commands);
            decoder.feed(std::span(c.stream).subspan(split), data, commands);
            EXPECT_EQ(data, c.data) << "split at " << split;
            EXPECT_EQ(describe(commands), describe(c.commands)) << "split at " << split;
        }
    }
}

TEST(Telnet, OverlongSubnegotiationsAreDroppedWhole)
{
    Bytes stream = {IAC, SB, COMPORT};
    // One byte past the limit. The whole subnegotiation is dropped rather than cut, and decoding
    // picks up again after IAC SE, so the trailing 42 still arrives as data.
    stream.insert(stream.end(), telnet::Decoder::kMaxSubnegotiation + 1, 7);
    stream.insert(stream.end(), {IAC, SE, 42});
    telnet::Decoder decoder;
    Bytes data;
    std::vector<telnet::Command> commands;
    decoder.feed(stream, data, commands);
    EXPECT_TRUE(commands.empty());
    EXPECT_EQ(data, Bytes{42});
}

TEST(Telnet, EscapingDoublesEveryIac)
{
    Bytes out;
    telnet::appendEscaped(out, Bytes{1, IAC, 2, IAC, IAC});
    EXPECT_EQ(out, (Bytes{1, IAC, IAC, 2, IAC, IAC, IAC, IAC}));
    out.clear();
    // Only the payload's IAC is doubled; the IAC SB and IAC SE that frame it are written single.
    telnet::appendSubnegotiation(out, COMPORT, Bytes{1, 0, 0, 0, IAC});
    EXPECT_EQ(out, (Bytes{IAC, SB, COMPORT, 1, 0, 0, 0, IAC, IAC, IAC, SE}));
}

// ---- targets ------------------------------------------------------------------------

TEST(SerialLineTarget, NetworkTargetsAreParsed)
{
    struct Case {
        const char* text;
        std::optional<NetworkTarget> expected;
    };
    using K = NetworkTarget::Kind;
    // The scheme is matched regardless of case, and a trailing slash is accepted. A missing or
    // empty host, a port of 0, a port above 65535, a port with a non-digit, and a user part are
    // all rejected, as is a plain device path.
    const Case cases[] = {
        {"tcp://10.0.0.50:4001", NetworkTarget{K::Raw, "10.0.0.50", 4001}},
        {"rfc2217://10.0.0.50:4001", NetworkTarget{K::Rfc2217, "10.0.0.50", 4001}},
        {"RFC2217://devsrv-3:7000/", NetworkTarget{K::Rfc2217, "devsrv-3", 7000}},
        {"tcp://10.0.0.50", std::nullopt},
        {"tcp://:4001", std::nullopt},
        {"tcp://10.0.0.50:0", std::nullopt},
        {"tcp://10.0.0.50:65536", std::nullopt},
        {"tcp://10.0.0.50:40x1", std::nullopt},
        {"rfc2217://user@host:4001", std::nullopt},
        {"/dev/ttyUSB0", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(brevix::parseNetworkTarget(c.text), c.expected);
    }
    // isNetworkTarget holds even where parseNetworkTarget fails. A target with a network scheme is
    // therefore turned down as damaged instead of being tried as a device.
    EXPECT_TRUE(brevix::isNetworkTarget("tcp://10.0.0.50")); // damaged, still not a device path
    EXPECT_FALSE(brevix::isNetworkTarget("/dev/ttyS0"));
    EXPECT_FALSE(brevix::isNetworkTarget("COM3"));
}

TEST(SerialLineTarget, DamagedOrUnreachableTargetsSayWhy)
{
    const auto mode = *platform::parseSerialMode("9600");
    std::string why;
    // A target without a port fails before any connection is made, and the reason names the
    // expected form.
    EXPECT_FALSE(brevix::openSerialLine("rfc2217://10.0.0.50", mode, &why));
    EXPECT_NE(why.find("rfc2217://HOST:PORT"), std::string::npos) << why;

    // A port that nobody listens on (a listener opened and closed again).
    std::uint16_t closed = 0;
    {
        // Port 0 lets the system pick a free loopback port. The listener's scope ends right after
        // the port is read, leaving the port closed for the attempt below.
        const auto listener = platform::TcpListener::listen({{127, 0, 0, 1}, 0});
        ASSERT_TRUE(listener);
        closed = listener->localPort();
    }
    why.clear();
    EXPECT_FALSE(
        brevix::openSerialLine("tcp://127.0.0.1:" + std::to_string(closed), mode, &why));
    EXPECT_FALSE(why.empty());
}

// ---- the COM-port settings, as a server played by the test sees them -----------------

// A device server played by the test: it takes one client, answers its
// option requests (taking them, or refusing COM-port control) and answers
// each COM-port setting as `answer` says, until the client closes; the
// settings it was sent are kept.
class PlayedServer {
public:
    using Answer = std::function<Bytes(const Bytes& setting)>;

    // The thread is started in the body, after the listener and every other member exist, because
    // serve uses all of them.
    PlayedServer(bool refuseComPort, Answer answer)
        : m_listener(platform::TcpListener::listen({{127, 0, 0, 1}, 0}))
    {
        m_thread = std::thread([this, refuseComPort, answer] { serve(refuseComPort, answer); });
    }
    ~PlayedServer()
    {
        // m_stop is passed to accept and to every receive as their wake event. Setting it ends a
        // pending wait, so the join ends even when no client ever came.
        m_stop.set();
        m_thread.join();
    }

    std::string target() const
    {
        // The rfc2217 scheme makes openSerialLine speak COM-port control to the listener's picked
        // port.
        return "rfc2217://127.0.0.1:" + std::to_string(m_listener->localPort());
    }
    // The settings the client sent, once it closed.
    std::vector<Bytes> settings()
    {
        // Blocks until serve returns, which happens once the client closes. After that only this
        // thread touches m_settings, so no lock is needed.
        m_thread.join();
        // A do-nothing thread takes the place of the joined one, so the destructor still has a
        // joinable thread to join.
        m_thread = std::thread([] {});
        return m_settings;
    }

private:
    void serve(bool refuseComPort, const Answer& answer)
    {
        const platform::Event* wakes[] = {&m_stop};
        const auto s = m_listener->accept(wakes);
        if (!s)
            return;
        telnet::Decoder decoder;
        Bytes data;
        std::vector<telnet::Command> commands;
        std::array<std::uint8_t, 512> buf;
        for (;;) {
            // A result of zero or less (closed, failed or woken) ends the serve.
            const int n = s->receive(buf.data(), buf.size(), wakes);
            if (n <= 0)
                return;
            // Commands are cleared for each read, but the decoder persists. A command split
            // between two reads is therefore decoded once, whole.
            commands.clear();
            decoder.feed(std::span(buf.data(), static_cast<std::size_t>(n)), data, commands);
            Bytes out;
            for (const auto& c : commands) {
                if (c.kind == telnet::Command::Kind::Option) {
                    const bool refuse = refuseComPort && c.option == COMPORT;
                    // A WILL is answered DO, or DONT when refusing and the option is 44. Every
                    // other verb is answered WILL, so the client's WILL 44 is the only place a
                    // refusal shows.
                    const std::uint8_t reply = c.verb == WILL ? (refuse ? DONT : DO) : WILL;
                    telnet::appendCommand(out, reply, c.option);
                } else {
                    // Every subnegotiation payload is recorded in arrival order. It is answered
                    // under option 44 with whatever answer returns, whichever option it came
                    // under.
                    m_settings.push_back(c.payload);
                    telnet::appendSubnegotiation(out, COMPORT, answer(c.payload));
                }
            }
            // All the replies to one read leave in a single send.
            s->send(out.data(), out.size(), wakes);
        }
    }

    std::unique_ptr<platform::TcpListener> m_listener;
    platform::Event m_stop;
    std::vector<Bytes> m_settings;
    std::thread m_thread;
};

Bytes payloadOf(std::uint8_t command, Bytes value)
{
    // Prepends the command byte: payloadOf(2, {8}) gives {2, 8}, a data-size setting of 8 bits.
    value.insert(value.begin(), command);
    return value;
}

// The server's answer to a setting: the setting itself, as done.
Bytes asAsked(const Bytes& setting)
{
    Bytes reply = setting;
    // Adds 100 to the command byte, the offset RFC 2217 gives server replies. For example, {1, 0,
    // 0, 0x25, 0x80} comes back as {101, 0, 0, 0x25, 0x80}.
    reply[0] = static_cast<std::uint8_t>(reply[0] + 100);
    return reply;
}

TEST(Rfc2217Line, TheModeGoesToTheServerAsComPortSettings)
{
    struct Case {
        const char* mode;
        bool rtsCts;
        Bytes baud;
        std::uint8_t size, parity, stop, flow;
    };
    // Baud goes as four bytes, high byte first (115200 is 0x0001C200, 9600 is 0x00002580). Parity
    // none, odd, even, mark and space are 1 to 5; stop bits 1, 2 and 1.5 are 1, 2 and 3. Flow
    // control is 1 without handshake and 3 with RTS/CTS.
    const Case cases[] = {
        {"115200,n,8,1", false, {0, 1, 0xC2, 0x00}, 8, 1, 1, 1},
        {"9600,e,7,2", true, {0, 0, 0x25, 0x80}, 7, 3, 2, 3},
        {"4800,o,8,1.5", false, {0, 0, 0x12, 0xC0}, 8, 2, 3, 1},
        {"300,m,5,1", false, {0, 0, 0x01, 0x2C}, 5, 4, 1, 1},
        {"600,s,6,1", false, {0, 0, 0x02, 0x58}, 6, 5, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        // A fresh server for each case, so each case's recorded settings start empty.
        PlayedServer server(false, asAsked);
        auto mode = *platform::parseSerialMode(c.mode);
        mode.rtsCts = c.rtsCts;
        std::string why;
        auto line = brevix::openSerialLine(server.target(), mode, &why);
        EXPECT_TRUE(line) << why;
        // Closing the line ends the server's serve, which settings() waits for.
        line.reset();
        // The open sends exactly these six settings, in this order.
        const std::vector<Bytes> expected = {
            payloadOf(1, c.baud),    payloadOf(2, {c.size}), payloadOf(3, {c.parity}),
            payloadOf(4, {c.stop}),  payloadOf(5, {c.flow}), payloadOf(12, {3}), // purge both
        };
        EXPECT_EQ(server.settings(), expected);
    }
}

TEST(Rfc2217Line, SignalsGoToTheServer)
{
    PlayedServer server(false, asAsked);
    std::string why;
    auto line = brevix::openSerialLine(server.target(), *platform::parseSerialMode("9600"), &why);
    ASSERT_TRUE(line) << why;
    EXPECT_TRUE(line->setSignals(true, false));
    EXPECT_TRUE(line->setSignals(false, true));
    line.reset();
    const std::vector<Bytes> sent = server.settings();
    // Six settings come from the open. Then each setSignals call sends one DTR and one RTS
    // setting: {5, 8} and {5, 9} are DTR on and off, {5, 11} and {5, 12} are RTS on and off.
    ASSERT_EQ(sent.size(), 10u);
    EXPECT_EQ(std::vector<Bytes>(sent.begin() + 6, sent.end()),
              (std::vector<Bytes>{{5, 8}, {5, 12}, {5, 9}, {5, 11}})); // DTR on, RTS off, ...
}

TEST(Rfc2217Line, AServerThatRefusesOrChangesTheSettingsFailsTheOpen)
{
    struct Case {
        const char* name;
        bool refuseComPort;
        PlayedServer::Answer answer;
        const char* said;
    };
    const Case cases[] = {
        {"RefusesComPort", true, asAsked, "refused COM-port control"},
        {"SetsAnotherBaud", false,
         [](const Bytes& setting) {
             // Answers the baud with 19200 (0x00004B00) instead of the 9600 asked for, and every
             // other setting as asked.
             return setting[0] == 1 ? Bytes{101, 0, 0, 0x4B, 0x00} : asAsked(setting); // 19200
         },
         "does not take the mode"},
        {"AnswersWithSomethingElse", false,
         [](const Bytes&) { return Bytes{106, 0}; }, // a line state, never the setting
         "did not answer a COM-port setting in time"},
    };
    // The short time-out lets the case that never gets its answer fail in 300 ms. 5000 is set back
    // after the loop for the tests that follow.
    brevix::setDeviceServerTimeout(300);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlayedServer server(c.refuseComPort, c.answer);
        std::string why;
        auto line = brevix::openSerialLine(server.target(), *platform::parseSerialMode("9600"), &why);
        EXPECT_FALSE(line);
        EXPECT_NE(why.find(c.said), std::string::npos) << why;
    }
    brevix::setDeviceServerTimeout(5000);
}

// ---- through ser2net ------------------------------------------------------------------

#if !defined(_WIN32)

using testing_support::Ser2net;

class ThroughSer2net : public ::testing::TestWithParam<Ser2net::Mode> {
protected:
    void SetUp() override
    {
        // A random number in the directory name keeps the ser2net files of runs side by side
        // apart.
        m_dir = std::filesystem::temp_directory_path() /
                ("ser2net-line-" + std::to_string(std::random_device()()));
        std::filesystem::create_directories(m_dir);
        m_pty = platform::PtyMaster::open();
        ASSERT_TRUE(m_pty);
        // ser2net is given the pty's slave end as its serial device. The test talks to the master
        // end, as the far side of the line.
        m_server = std::make_unique<Ser2net>(GetParam(), m_pty->slavePath(), m_dir);
        ASSERT_TRUE(m_server->started()) << m_server->problem();
    }
    void TearDown() override
    {
        // The server goes before its directory is removed. The error_code overload keeps a failed
        // removal from throwing in TearDown.
        m_server.reset();
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }

    // Reads from the line until `count` bytes came (or a read gives none).
    static Bytes readFromLine(brevix::SerialLine& line, std::size_t count)
    {
        Bytes got;
        std::array<std::uint8_t, 1024> buf;
        // Stops on a read that gives nothing, so a short or missing answer shows up as a mismatch
        // against the expected bytes rather than a hang.
        while (got.size() < count) {
            const int n = line.read(buf.data(), buf.size(), 5, {}, 5000);
            if (n <= 0)
                break;
            got.insert(got.end(), buf.begin(), buf.begin() + n);
        }
        return got;
    }
    Bytes readFromPty(std::size_t count)
    {
        Bytes got;
        std::array<std::uint8_t, 1024> buf;
        while (got.size() < count) {
            const int n = m_pty->read(buf.data(), buf.size(), 5000);
            if (n <= 0)
                break;
            got.insert(got.end(), buf.begin(), buf.begin() + n);
        }
        return got;
    }

    std::filesystem::path m_dir;
    std::unique_ptr<platform::PtyMaster> m_pty;
    std::unique_ptr<Ser2net> m_server;
};

// Every byte value, IAC and CR NUL among them, crosses unchanged both ways.
TEST_P(ThroughSer2net, EveryByteCrossesBothWays)
{
    std::string why;
    auto line = brevix::openSerialLine(m_server->target(), *platform::parseSerialMode("115200"), &why);
    ASSERT_TRUE(line) << why;
    // The first half counts up from 0 to 255 and the second counts down from 255 to 0. Two 255s
    // thus meet at positions 255 and 256: an IAC pair that must cross as two data bytes, not one.
    Bytes all(512);
    std::iota(all.begin(), all.begin() + 256, 0);
    std::iota(all.begin() + 256, all.end(), 0);
    std::reverse(all.begin() + 256, all.end());

    // The whole buffer goes in one write, first through the line to the pty and then the other
    // way.
    ASSERT_EQ(line->write(all.data(), all.size(), 5000, {}), static_cast<int>(all.size()));
    EXPECT_EQ(readFromPty(all.size()), all);
    ASSERT_TRUE(m_pty->write(all.data(), all.size()));
    EXPECT_EQ(readFromLine(*line, all.size()), all);
    // A clean exchange must not mark the line lost.
    EXPECT_FALSE(line->lost());
}

TEST_P(ThroughSer2net, AKilledServerIsALostLine)
{
    std::string why;
    auto line = brevix::openSerialLine(m_server->target(), *platform::parseSerialMode("115200"), &why);
    ASSERT_TRUE(line) << why;
    const std::uint8_t hello[] = {'h', 'i'};
    ASSERT_TRUE(m_pty->write(hello, sizeof hello));
    // The line is shown to carry data before the kill, so the failure below comes from the kill
    // alone.
    EXPECT_EQ(readFromLine(*line, 2), Bytes(hello, hello + 2));

    // The kill runs on another thread while this one is already blocked in the read, which must
    // return -1 well within its 10000.
    std::thread cut([&] { m_server->kill(); });
    std::array<std::uint8_t, 16> buf;
    // The read that waits when the connection goes says so at once.
    EXPECT_EQ(line->read(buf.data(), buf.size(), 5, {}, 10000), -1);
    cut.join();
    EXPECT_TRUE(line->lost());
    // Later reads wait out their time as a line without a cable does,
    // rather than return at once and have their caller spin.
    const auto before = std::chrono::steady_clock::now();
    // Zero or an error may come back, but not before about 100 ms. The 90 ms bound leaves room for
    // clock granularity.
    EXPECT_LE(line->read(buf.data(), buf.size(), 5, {}, 100), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(90));
}

INSTANTIATE_TEST_SUITE_P(Modes, ThroughSer2net,
                         ::testing::Values(Ser2net::Mode::Raw, Ser2net::Mode::Rfc2217),
                         [](const auto& info) {
                             // Gives the instances readable names, Raw and Rfc2217, in place of
                             // parameter indices.
                             return info.param == Ser2net::Mode::Raw ? "Raw" : "Rfc2217";
                         });

// The server's port takes the settings made from here.
TEST(Rfc2217ThroughSer2net, SettingsAndTheHandshakeAreTaken)
{
    const auto dir = std::filesystem::temp_directory_path() /
                     ("ser2net-settings-" + std::to_string(std::random_device()()));
    std::filesystem::create_directories(dir);
    auto pty = platform::PtyMaster::open();
    ASSERT_TRUE(pty);
    {
        // The inner scope destroys the line, then the server (reverse order of declaration),
        // before the directory is removed.
        Ser2net server(Ser2net::Mode::Rfc2217, pty->slavePath(), dir);
        ASSERT_TRUE(server.started()) << server.problem();
        std::string why;
        // The line opens at 9600,e,7,2. Each apply then changes the settings of the open line,
        // ending with RTS/CTS handshake.
        auto line = brevix::openSerialLine(server.target(), *platform::parseSerialMode("9600,e,7,2"), &why);
        ASSERT_TRUE(line) << why;
        for (const char* mode : {"115200,n,8,1", "4800,o,8,1", "19200,e,7,2"})
            EXPECT_TRUE(line->apply(*platform::parseSerialMode(mode))) << mode;
        auto handshake = *platform::parseSerialMode("115200");
        handshake.rtsCts = true;
        EXPECT_TRUE(line->apply(handshake));
        // (A pty has no DTR or RTS to set: ser2net leaves those unanswered.)
    }
    std::filesystem::remove_all(dir);
}

#endif

} // namespace
