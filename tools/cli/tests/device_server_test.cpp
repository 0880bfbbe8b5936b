// lanvoy-cli through a device server: Debian's ser2net, raw and RFC 2217, in
// front of the simulated CNC's pty, as the --serial target. File transfer
// and DNC through each mode, the serial-modem protocol through one, and the
// connection cut in the middle of a transfer.

#include "cli_run.h"

#include "ser2net_server.h"
#include "sim_thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace cli_test;
using cncsim::Transport;
using testing_support::Ser2net;

namespace {

// The simulated CNC on a pty, ser2net in front of it.
struct Fixture {
    Fixture(Transport transport, Ser2net::Mode mode,
            const std::function<void(cncsim::CncConfig&)>& setUp = {})
        : dir("cli-device-server"), store(dir.path() / "store"), local(dir.path() / "local")
    {
        cncsim::CncConfig config;
        config.root = store;
        fs::create_directories(store / "area1");
        fs::create_directories(local);
        if (setUp)
            setUp(config);
        sim = std::make_unique<cncsim::SimThread>(transport, config);
        server = std::make_unique<Ser2net>(mode, sim->serialPath(), dir.path());
    }
    std::vector<std::string> cli(std::vector<std::string> args) const
    {
        std::vector<std::string> link = {"--serial", server->target(), "--no-journal"};
        if (sim->transport() == Transport::Modem)
            link.push_back("--modem");
        return link + args;
    }

    cncsim::TempDir dir;
    fs::path store;
    fs::path local;
    std::unique_ptr<cncsim::SimThread> sim;
    std::unique_ptr<Ser2net> server;
};

std::string program(int lines)
{
    std::string text;
    for (int i = 0; i < lines; ++i)
        text += "N" + std::to_string(i) + " G01 X" + std::to_string(i) + ".5 Y-" +
                std::to_string(i % 97) + "\r\n";
    return text;
}

// Waits until `ready` holds, looking again every few milliseconds: what it
// looks at (a file the CNC or the program writes) has no notification.
bool waitUntil(const std::function<bool()>& ready)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!ready()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

const char* modeName(Ser2net::Mode mode)
{
    return mode == Ser2net::Mode::Raw ? "Raw" : "Rfc2217";
}

class CliThroughDeviceServer : public testing::TestWithParam<Ser2net::Mode> {};

TEST_P(CliThroughDeviceServer, FilesGoAndComeBackAndDncRuns)
{
    Fixture f(Transport::Serial, GetParam());
    ASSERT_TRUE(f.server->started()) << f.server->problem();
    const auto bytes = cncsim::randomBytes(40000, 7); // every byte value, 0xFF among them
    cncsim::writeFile(f.local / "O1.CNC", bytes);

    CliRun r = runCli(f.cli({"put", (f.local / "O1.CNC").string()}));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(cncsim::readFile(f.store / "O1.CNC"), bytes);

    const fs::path back = f.dir.path() / "back";
    r = runCli(f.cli({"--to", back.string(), "get", "O1.CNC"}));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(cncsim::readFile(back / "O1.CNC"), bytes);

    const std::string text = program(600);
    cncsim::writeFile(f.local / "RUN.NC", text);
    r = runCli(f.cli({"dnc", (f.local / "RUN.NC").string()}));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(cncsim::readText(f.store / "dnc-channel-1.txt"), text);
}

// The connection to the device server goes in the middle of a DNC run: the
// run ends at once as a run whose port closed, not after its resends.
TEST_P(CliThroughDeviceServer, ACutConnectionEndsADncRunAsALostLine)
{
    Fixture f(Transport::Serial, GetParam(),
              [](cncsim::CncConfig& config) { config.dnc.silentAfter = 3; });
    ASSERT_TRUE(f.server->started()) << f.server->problem();
    cncsim::writeFile(f.local / "RUN.NC", program(600));

    CliRun r;
    std::thread run([&] {
        r = runCli(f.cli({"--timeout", "500", "dnc", (f.local / "RUN.NC").string()}));
    });
    // The CNC took the first blocks and went silent: the run resends.
    const fs::path arrived = f.store / "dnc-channel-1.txt";
    const bool midway = waitUntil([&] {
        std::error_code ec;
        return fs::file_size(arrived, ec) > 0 && !ec;
    });
    f.server->kill();
    run.join();
    ASSERT_TRUE(midway);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("the CNC's port is closed"), std::string::npos) << r.out << r.err;
    EXPECT_EQ(r.out.find("resends"), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Modes, CliThroughDeviceServer,
                         testing::Values(Ser2net::Mode::Raw, Ser2net::Mode::Rfc2217),
                         [](const auto& info) { return std::string(modeName(info.param)); });

// A receive cut off by the lost connection fails as one from a line whose
// cable was pulled, and leaves nothing behind: no file, no partial bytes.
TEST(CliThroughDeviceServerCut, AReceiveCutOffLeavesNothing)
{
    Fixture f(Transport::Serial, Ser2net::Mode::Rfc2217,
              [](cncsim::CncConfig& config) { config.faults.delayMs = 100; });
    ASSERT_TRUE(f.server->started()) << f.server->problem();
    cncsim::writeFile(f.store / "BIG.CNC", cncsim::randomBytes(60000, 3));
    const fs::path back = f.dir.path() / "back";
    fs::create_directories(back);

    CliRun r;
    std::thread run([&] {
        r = runCli(f.cli({"--timeout", "500", "--retries", "1", "--to", back.string(), "get",
                          "BIG.CNC"}));
    });
    const bool midway = waitUntil([&] { return !fs::is_empty(back); }); // the partial file
    f.server->kill();
    run.join();
    ASSERT_TRUE(midway);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE((r.out + r.err).find("no answer from the CNC"), std::string::npos)
        << r.out << r.err;
    EXPECT_TRUE(fs::is_empty(back));
}

// The serial-modem protocol through an RFC 2217 server: a file there and back.
TEST(CliThroughDeviceServerModem, FilesGoAndComeBack)
{
    Fixture f(Transport::Modem, Ser2net::Mode::Rfc2217);
    ASSERT_TRUE(f.server->started()) << f.server->problem();
    const auto bytes = cncsim::randomBytes(20000, 11);
    cncsim::writeFile(f.local / "A.CNC", bytes);
    CliRun r = runCli(f.cli({"put", (f.local / "A.CNC").string()}));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(cncsim::readFile(f.store / "area1" / "A.CNC"), bytes);

    const fs::path back = f.dir.path() / "back";
    r = runCli(f.cli({"--to", back.string(), "get", "A.CNC"}));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(cncsim::readFile(back / "A.CNC"), bytes);
}

// A device server that is not there is named with the system's reason.
TEST(CliThroughDeviceServerModem, AnAbsentServerIsNamed)
{
    std::uint16_t closed = 0;
    {
        const auto listener = platform::TcpListener::listen({{127, 0, 0, 1}, 0});
        ASSERT_TRUE(listener);
        closed = listener->localPort();
    }
    const std::string target = "rfc2217://127.0.0.1:" + std::to_string(closed);
    const CliRun r = runCli({"--serial", target, "ls"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("cannot open serial port " + target), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("refused"), std::string::npos) << r.err;
}

} // namespace
