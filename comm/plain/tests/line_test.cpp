// Sending, drip-feeding and receiving over a pty pair against the simulated
// plain-text control: pacing by XON/XOFF and what a late XOFF does, a stop
// that never ends, cancelling, the punch, a silence and a damaged byte.

#include "receiver.h"
#include "sender.h"
#include "tape_code.h"

#include "sim/plain_control.h"

#include "platform/pty.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

namespace fs = std::filesystem;

namespace {

class Folder {
public:
    Folder()
    {
        m_path = fs::temp_directory_path() /
                 ("plain-test-" + std::to_string(std::random_device()()));
        fs::create_directories(m_path);
    }
    ~Folder()
    {
        std::error_code ec;
        fs::remove_all(m_path, ec);
    }
    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

std::string readAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A program of `lines` lines, "O0042" first, about 24 bytes a line.
std::string program(int lines)
{
    std::string text = "%\nO0042\n";
    for (int i = 0; i < lines; ++i)
        text += "N" + std::to_string(i) + " G01 X" + std::to_string(i % 97) + ".5 Y-" +
                std::to_string(i % 13) + "\n";
    return text + "M30\n%\n";
}

// The tape text the control stores: the lines between the marks as sent,
// with the settings' line end.
std::string asStored(const std::string& text, const char* end)
{
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
        const auto nl = text.find('\n', at);
        out += text.substr(at, nl - at);
        at = nl + 1;
        if (at < text.size())
            out += end;
    }
    return out;
}

// The control on the master side of a pty, served on a thread.
class Control {
public:
    Control(const fs::path& root, cncsim::PlainControlConfig config)
        : m_pty(platform::PtyMaster::open()), m_control(root, std::move(config))
    {
        if (m_pty)
            m_thread = std::thread([this] { m_control.serve(*m_pty, m_stop); });
    }
    ~Control()
    {
        m_stop.set();
        if (m_thread.joinable())
            m_thread.join();
    }
    bool ok() const { return m_pty != nullptr; }
    const std::string& device() const { return m_pty->slavePath(); }
    cncsim::PlainControl& control() { return m_control; }

private:
    std::unique_ptr<platform::PtyMaster> m_pty;
    cncsim::PlainControl m_control;
    platform::Event m_stop;
    std::thread m_thread;
};

plain::Settings lineSettings(plain::Code code, char parity, int dataBits, plain::Flow flow)
{
    plain::Settings s;
    s.baud = 19200;
    s.code = code;
    s.parity = parity;
    s.dataBits = dataBits;
    s.flow = flow;
    s.leaderCount = 10;
    // The control takes 64 bytes after its XOFF; 24 of them are left for the
    // pty's and the threads' delays on a busy machine.
    s.xoffOverrun = 40;
    s.xonTimeoutMs = 2000;
    s.silenceMs = 300;
    return s;
}

cncsim::PlainControlConfig slowMachine(const plain::Settings& s)
{
    cncsim::PlainControlConfig c;
    c.line = s;
    c.bufferBytes = 256;
    c.xoffRoom = 64;
    c.xonBelow = 64;
    c.drainPerSecond = 800; // under half the line: the buffer fills and the line stops
    return c;
}

struct PacedCase {
    const char* name;
    plain::Settings settings;
    const char* lineEnd;
};

class PacedSend : public testing::TestWithParam<PacedCase> {};

// The machine uses the program slower than the line brings it: the control
// stops the line again and again, and is never sent more than its buffer
// takes after a stop.
TEST_P(PacedSend, ArrivesWholeWithinTheRoomAfterEachStop)
{
    const PacedCase& c = GetParam();
    Folder root;
    Control control(root.path(), slowMachine(c.settings));
    if (!control.ok())
        GTEST_SKIP() << "no pseudo-terminal pair here";
    const std::string text = program(80);
    plain::TextLines lines(text);
    platform::Event stop;
    std::size_t lastProgress = 0;
    bool progressInOrder = true;
    const auto report = plain::sendTape(control.device(), c.settings, lines, stop,
                                        [&](std::size_t linesLeft, std::uint64_t) {
                                            progressInOrder = progressInOrder &&
                                                              linesLeft > lastProgress;
                                            lastProgress = linesLeft;
                                        });
    ASSERT_EQ(report.ending, plain::SendEnding::Completed) << report.why;
    EXPECT_EQ(report.linesLeft, lines.count());
    EXPECT_TRUE(progressInOrder);
    const auto stats = control.control().stats();
    EXPECT_FALSE(stats.overrun);
    EXPECT_LE(stats.mostAfterXoff, 64u);
    if (c.settings.flow == plain::Flow::XonXoff) {
        EXPECT_GT(stats.xoffs, 1);
        EXPECT_GT(report.stops, 0);
    }
    // The control stores it once the ending mark came.
    ASSERT_TRUE(control.control().programStored().wait(10000));
    EXPECT_EQ(readAll(root.path() / "O0042.CNC"), asStored(text, c.lineEnd));
}

INSTANTIATE_TEST_SUITE_P(
    Lines, PacedSend,
    testing::Values(
        PacedCase{"IsoEvenXon", lineSettings(plain::Code::Iso, 'e', 7, plain::Flow::XonXoff),
                  "\r\n"},
        PacedCase{"EiaXon", lineSettings(plain::Code::Eia, 'n', 8, plain::Flow::XonXoff),
                  "\r\n"},
        PacedCase{"IsoRtsCts", lineSettings(plain::Code::Iso, 'n', 8, plain::Flow::RtsCts),
                  "\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// A control whose XOFF comes 48 bytes late takes only 48 after it, not the
// 96 its room says: a sender told 24 stays within them, one told 96
// overruns it, and the control's alarm stops the line for good.
TEST(LateXoff, TheOverrunBoundDecides)
{
    struct Case {
        std::size_t senderBound;
        bool completes;
    };
    for (const Case c : {Case{24, true}, Case{96, false}}) {
        Folder root;
        plain::Settings s = lineSettings(plain::Code::Iso, 'e', 7, plain::Flow::XonXoff);
        s.xoffOverrun = c.senderBound;
        s.xonTimeoutMs = 1000; // the buffer drains in about 400 ms
        cncsim::PlainControlConfig config = slowMachine(s);
        config.xoffRoom = 96;
        config.lateXoff = 48;
        config.drainPerSecond = 400; // too slow to make room while the bytes keep coming
        Control control(root.path(), config);
        if (!control.ok())
            GTEST_SKIP() << "no pseudo-terminal pair here";
        plain::TextLines lines(program(40));
        platform::Event stop;
        const auto report = plain::sendTape(control.device(), s, lines, stop);
        const auto stats = control.control().stats();
        if (c.completes) {
            EXPECT_EQ(report.ending, plain::SendEnding::Completed) << report.why;
            EXPECT_FALSE(stats.overrun);
            EXPECT_LE(stats.mostAfterXoff, 48u);
        } else {
            EXPECT_EQ(report.ending, plain::SendEnding::HeldTooLong) << report.why;
            EXPECT_TRUE(stats.overrun);
            EXPECT_LT(report.linesLeft, lines.count());
        }
    }
}

// XON never comes: the run ends at the time-out, naming it, with the lines
// that left before; the stop event ends a run as cancelled.
TEST(HeldLine, EndsAtTheXonTimeOutOrTheStop)
{
    Folder root;
    plain::Settings s = lineSettings(plain::Code::Iso, 'e', 7, plain::Flow::XonXoff);
    s.xonTimeoutMs = 200;
    cncsim::PlainControlConfig config;
    config.line = s;
    config.holdAfter = 600;
    Control control(root.path(), config);
    if (!control.ok())
        GTEST_SKIP() << "no pseudo-terminal pair here";
    plain::TextLines lines(program(120));
    platform::Event stop;
    auto report = plain::sendTape(control.device(), s, lines, stop);
    EXPECT_EQ(report.ending, plain::SendEnding::HeldTooLong);
    EXPECT_NE(report.why.find("XON did not come within 200 ms"), std::string::npos) << report.why;
    EXPECT_GT(report.linesLeft, 10u);
    EXPECT_LT(report.linesLeft, 40u);
    EXPECT_GE(report.bytesLeft, 600u);

    Folder other;
    Control second(other.path(), slowMachine(s));
    report = plain::sendTape(second.device(), s, lines, stop,
                             [&](std::size_t linesLeft, std::uint64_t) {
                                 if (linesLeft >= 5)
                                     stop.set();
                             });
    EXPECT_EQ(report.ending, plain::SendEnding::Cancelled);
    EXPECT_LT(report.linesLeft, lines.count());
}

// The control punches when the computer says it is ready.
TEST(Receive, TakesThePunchToTheEndingMark)
{
    for (const auto code : {plain::Code::Iso, plain::Code::Eia}) {
        Folder root;
        plain::Settings s = code == plain::Code::Iso
                                ? lineSettings(code, 'e', 7, plain::Flow::XonXoff)
                                : lineSettings(code, 'n', 8, plain::Flow::XonXoff);
        s.lineEnd = plain::LineEnd::Lf;
        const std::string text = "%\nO0077\nG00 X10. Y-2.5\nM30\n%";
        std::ofstream(root.path() / "O0077.CNC", std::ios::binary) << text;
        cncsim::PlainControlConfig config;
        config.line = s;
        config.armedPunch = "O0077.CNC";
        Control control(root.path(), config);
        if (!control.ok())
            GTEST_SKIP() << "no pseudo-terminal pair here";
        platform::Event stop;
        const auto report = plain::receiveTape(control.device(), s, 5000, stop);
        EXPECT_EQ(report.ending, plain::ReceiveEnding::Percent) << report.why;
        EXPECT_EQ(report.text, text);
        EXPECT_GE(report.bytes, text.size() + 10); // the leader came too
    }
}

// Bytes straight from the master side: a punch cut short ends at the
// silence; a byte whose parity is wrong damages the tape; nothing at all
// ends at the wait.
TEST(Receive, EndsAtSilenceDamageOrNothing)
{
    plain::Settings s = lineSettings(plain::Code::Iso, 'e', 7, plain::Flow::None);
    s.silenceMs = 150;
    struct Case {
        std::vector<std::uint8_t> bytes;
        plain::ReceiveEnding ending;
        std::string text;
    };
    const Case cases[] = {
        {{0x00, 0x00, 0xA5, 0x0A, 0xCF, 0xB1, 0x0A}, plain::ReceiveEnding::Silence, "%\nO1\n"},
        {{0xA5, 0x0A, 0x4F, 0x31}, plain::ReceiveEnding::Damaged, "%\n"},
        {{}, plain::ReceiveEnding::NothingCame, ""},
    };
    for (const Case& c : cases) {
        auto pty = platform::PtyMaster::open();
        if (!pty)
            GTEST_SKIP() << "no pseudo-terminal pair here";
        auto port = platform::SerialPort::open(pty->slavePath(), plain::lineMode(s));
        ASSERT_TRUE(port);
        ASSERT_TRUE(c.bytes.empty() || pty->write(c.bytes.data(), c.bytes.size()));
        platform::Event stop;
        const auto report = plain::receiveTape(*port, s, 150, stop);
        EXPECT_EQ(report.ending, c.ending) << report.why;
        EXPECT_EQ(report.text, c.text);
    }
}

} // namespace
