// Whole DNC runs against the simulated CNC: long programs on both channels,
// lost blocks, and every way a run ends.

#include "brevix/dnc.h"
#include "platform/socket.h"
#include "session.h"
#include "sim_thread.h"
#include "udp_refusals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

using cncsim::CncConfig;
using cncsim::SimThread;
using cncsim::TempDir;
using cncsim::Transport;
using namespace dncfeed;

namespace {

std::string program(std::size_t lines, const std::string& tag)
{
    std::string text;
    for (std::size_t i = 0; i < lines; ++i)
        text += "N" + std::to_string(i) + " G01 X" + std::to_string(i % 997) + ".5 " + tag + "\r\n";
    return text;
}


std::string received(const std::filesystem::path& dir, int channel)
{
    std::ifstream in(dir / ("dnc-channel-" + std::to_string(channel) + ".txt"), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::size_t firstDifference(const std::string& a, const std::string& b)
{
    return static_cast<std::size_t>(
        std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first - a.begin());
}

std::size_t threadCount()
{
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task"))
        ++n;
    return n;
}

// The computer's side: an instance with both DNC channels on one link.
struct Machine {
    TempDir store{"dnc-store"};
    std::optional<SimThread> simHolder;
    SimThread& sim;
    CommSockInstance* inst = CommSock_CreateInstance();
    OwnerQueue queues[2];

    // baud > 0: a serial line that carries bytes at that pace, as a real one.
    explicit Machine(Transport t, CncConfig config = {}, unsigned baud = 0)
        : sim(simHolder.emplace(t, withRoot(config, store.path()), baud))
    {
        for (int ch = 1; ch <= 2; ++ch) {
            EXPECT_EQ(DNC_RegisterEx(inst, queues[ch - 1].window(), ch), 1);
            DNC_SetOverTimeEx(inst, ch, 300);
        }
        // Both channels share the link the simulated CNC listens on.
        EXPECT_TRUE(sim.connect(inst));
        CommDev* dev = CommSock_GetDeviceEx(inst);
        const int kind = CommDev_GetType(dev);
        for (int ch = 1; ch <= 2; ++ch) {
            if (kind == COMMDEV_SERIAL)
                DNC_SelectComPortEx(inst, ch, CommDev_GetID(dev), baud > 0 ? int(baud) : 115200);
            else
                record(ch, kind, CommDev_GetID(dev));
        }
    }
    ~Machine() { CommSock_CloseEx(inst); }

    // The CNC goes away: its port closes (the store stays).
    void closeCnc() { simHolder.reset(); }

    void record(int ch, int kind, int id)
    {
        const unsigned char loopback[4] = {127, 0, 0, 1};
        if (kind == COMMDEV_UDP)
            DNC_SelectNetEx(inst, ch, loopback, id, sim.port());
        else
            DNC_SelectTcpNetEx(inst, ch, loopback, id, sim.port());
    }

    static CncConfig withRoot(CncConfig c, const std::filesystem::path& root)
    {
        c.root = root;
        return c;
    }

    RunResult run(int channel, const std::string& text, RunOptions options = {})
    {
        TextLines lines(text);
        Feeder feeder(lines, 0, 1024);
        if (DNC_StartEx(inst, channel) != 1)
            return {};
        return runTransfer(inst, channel, feeder, queues[channel - 1], options);
    }
};

class DncRun : public ::testing::TestWithParam<Transport> {};

} // namespace

namespace cncsim {
void PrintTo(Transport t, std::ostream* os)
{
    *os << (t == Transport::Udp ? "UDP" : t == Transport::Tcp ? "TCP" : "serial");
}
} // namespace cncsim

TEST_P(DncRun, ALongProgramArrivesCompleteAndInOrder)
{
    const std::size_t threadsBefore = threadCount();
    {
        Machine m(GetParam());
        const std::string one = program(100'000, "A");
        const std::string two = program(100'000, "B");
        RunOptions keepDevice;
        keepDevice.closeAtEnd = false; // both channels share the device
        if (GetParam() == Transport::Tcp) {
            // A stream keeps no frame boundaries: frames of two channels sent
            // at the same moment would run together, so one channel at a time.
            EXPECT_EQ(m.run(1, one, keepDevice).ending, Ending::Completed);
            EXPECT_EQ(received(m.store.path(), 1), one);
        } else {
            RunResult second;
            std::thread other([&] { second = m.run(2, two, keepDevice); });
            EXPECT_EQ(m.run(1, one, keepDevice).ending, Ending::Completed);
            other.join();
            EXPECT_EQ(second.ending, Ending::Completed);
            EXPECT_EQ(received(m.store.path(), 1), one);
            EXPECT_EQ(received(m.store.path(), 2), two);
        }
        DNC_CloseEx(m.inst, 1);
    }
    EXPECT_LE(threadCount(), threadsBefore); // no watcher or worker is left
}

INSTANTIATE_TEST_SUITE_P(Transports, DncRun,
                         ::testing::Values(Transport::Udp, Transport::Tcp, Transport::Serial),
                         [](const ::testing::TestParamInfo<Transport>& row) {
                             return row.param == Transport::Udp   ? std::string("Udp")
                                    : row.param == Transport::Tcp ? std::string("Tcp")
                                                                  : std::string("Serial");
                         });

TEST(DncRunFaults, LostBlocksAreResentAndTheProgramArrivesWhole)
{
    CncConfig lossy;
    lossy.dnc.dropPercent = 5;
    Machine m(Transport::Udp, lossy);
    // Long enough that only lost blocks are resent, never slow answers: an
    // acknowledgement carries no sequence number, so the answer to a block
    // resent too early can pass for the answer to the next block.
    DNC_SetOverTimeEx(m.inst, 1, 400);
    const std::string text = program(10'000, "L");
    EXPECT_EQ(m.run(1, text).ending, Ending::Completed);
    EXPECT_EQ(received(m.store.path(), 1), text);
    // Blocks were lost on the way, so they were resent; still every line
    // arrived exactly once.
    EXPECT_GT(m.sim.cnc().dnc().dropped(), 0);
}

TEST(DncRunFaults, EveryEndingAndTheChannelStartsAgain)
{
    struct Case {
        const char* name;
        CncConfig config;
        bool stopOurselves;
        Ending ending;
    };
    CncConfig cancel;
    cancel.dnc.cancelAfter = 3;
    CncConfig stop;
    stop.dnc.stopAfter = 3;
    CncConfig unknown;
    unknown.dnc.unknownAfter = 2;
    const Case cases[] = {
        {"CncCancels", cancel, false, Ending::CncCancelled},
        {"CncStops", stop, false, Ending::TooManyErrors},
        {"UnknownReply", unknown, false, Ending::UnknownData},
        {"WeCancel", CncConfig{}, true, Ending::StoppedByUser},
    };
    const std::string text = program(5'000, "E");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Machine m(Transport::Udp, c.config);
        platform::Event stopEvent;
        RunOptions options;
        options.stop = &stopEvent;
        options.progress = [&](const Feeder& f) {
            if (c.stopOurselves && f.blocksSent() == 2)
                stopEvent.set();
        };
        const RunResult r = m.run(1, text, options);
        EXPECT_EQ(r.ending, c.ending);
        EXPECT_LT(r.nextLine, 5'000u);
        EXPECT_EQ(CommSock_GetDeviceEx(m.inst), nullptr); // the run closed the channel
        // The same channel starts again and takes a one-block program whole
        // (the faults above strike at block 2 or 3).
        const std::string again = program(10, "R");
        EXPECT_EQ(m.run(1, again).ending, Ending::Completed);
        EXPECT_EQ(received(m.store.path(), 1), again);
    }
}

TEST(DncRunTruth, TheEndingAndTheCountsAreWhatTheCncAcknowledged)
{
    struct Case {
        const char* name;
        CncConfig config;
        Transport transport;
        bool closeAtBlock3;
        Ending ending;
        std::size_t blocksAcknowledged; // SIZE_MAX: every block
        unsigned baud = 0;
        // The CNC's repeats come after the next block left: the counts may
        // hold them, the certain count may not.
        bool lateRepeats = false;
        // Stray answers read only after the first block left (a slow host:
        // Wine on a busy machine) are repeats of the answer taken for it.
        bool repeatsMayShow = false;
    };
    CncConfig twice;
    twice.dnc.ackTwice = true;
    CncConfig stray;
    stray.dnc.startAcks = 3;
    CncConfig resends;
    resends.dnc.resendPercent = 100;
    CncConfig hangs;
    hangs.dnc.silentAfter = 3;
    CncConfig lateRepeats;
    lateRepeats.dnc.ackTwice = true;
    lateRepeats.dnc.repeatAfterMs = 60;
    lateRepeats.dnc.silentAfter = 10;
    constexpr std::size_t kAll = SIZE_MAX;
    const Case cases[] = {
        {"AcknowledgedTwice", twice, Transport::Udp, false, Ending::Completed, kAll},
        // A repeat comes after the next block left: one answer frame later
        // on a paced line, a moment later over a stream.
        {"AcknowledgedTwiceOnA115200BaudLine", twice, Transport::Serial, false, Ending::Completed,
         kAll, 115200},
        {"AcknowledgedTwiceTcp", twice, Transport::Tcp, false, Ending::Completed, kAll},
        {"StrayAcknowledgementsAfterTheStart", stray, Transport::Udp, false, Ending::Completed,
         kAll, 0, false, true},
        {"AlwaysAskedAgain", resends, Transport::Udp, false, Ending::NoAcknowledgement, 0},
        {"HangsAtBlock3", hangs, Transport::Serial, false, Ending::NoAcknowledgement, 2},
        {"PortClosesAtBlock3Udp", hangs, Transport::Udp, true, Ending::LinkLost, 2},
        {"PortClosesAtBlock3Tcp", hangs, Transport::Tcp, true, Ending::LinkLost, 2},
        {"RepeatsEachAnswer60msLaterThenHangs", lateRepeats, Transport::Udp, false,
         Ending::NoAcknowledgement, 9, 0, true},
        {"RepeatsEachAnswer60msLaterThenHangsOnA115200BaudLine", lateRepeats, Transport::Serial,
         false, Ending::NoAcknowledgement, 9, 115200, true},
    };
    const std::string text = program(2'000, "T");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
#if defined(_WIN32)
        // A closed UDP port is seen only through the refusal of a datagram,
        // which Wine does not report.
        if (c.closeAtBlock3 && c.transport == Transport::Udp && !refusalsReported()) {
            std::printf(
                "[   NOTE   ] %s left out: refused datagrams are not reported here (Wine)\n",
                c.name);
            continue;
        }
#endif
        Machine m(c.transport, c.config, c.baud);
        const bool fails = c.ending != Ending::Completed;
        DNC_SetOverTimeEx(m.inst, 1, fails ? 30 : 300);
        TextLines lines(text);
        Feeder feeder(lines, 0, 1024);
        ASSERT_EQ(DNC_StartEx(m.inst, 1), 1);
        RunOptions options;
        options.idleLimitMs = 10'000;
        bool closed = false;
        options.progress = [&](const Feeder& f) {
            // The CNC took no third block; now its port closes.
            if (c.closeAtBlock3 && f.blocksSent() == 3 && !closed) {
                closed = true;
                m.closeCnc();
            }
        };
        const RunResult r = runTransfer(m.inst, 1, feeder, m.queues[0], options);
        EXPECT_EQ(r.ending, c.ending);
        if (c.lateRepeats) {
            // What a resume starts from is never past what the CNC took.
            const std::string got = received(m.store.path(), 1);
            EXPECT_TRUE(got == text.substr(0, got.size()));
            EXPECT_TRUE(r.repeatsSeen);
            EXPECT_LE(r.certainLine,
                      static_cast<std::size_t>(std::count(got.begin(), got.end(), '\n')));
            continue;
        }
        if (!c.repeatsMayShow)
            EXPECT_EQ(r.repeatsSeen, c.config.dnc.ackTwice);
        const std::size_t expected = c.blocksAcknowledged == kAll ? feeder.blocksSent()
                                                                  : c.blocksAcknowledged;
        EXPECT_EQ(r.blocks, expected);
        // The lines counted are exactly the lines the CNC took.
        const std::string got = received(m.store.path(), 1);
        EXPECT_TRUE(got == text.substr(0, got.size()))
            << "the CNC's copy differs from byte " << firstDifference(got, text);
        EXPECT_EQ(static_cast<std::size_t>(std::count(got.begin(), got.end(), '\n')),
                  r.nextLine);
        if (fails) {
            EXPECT_EQ(r.unacknowledged.block, expected + 1);
            EXPECT_EQ(r.unacknowledged.firstLine, r.nextLine + 1);
        } else {
            EXPECT_EQ(r.nextLine, lines.lineCount());
        }
    }
}
