// The cncsim program itself: started as a process, reached over UDP and TCP,
// two of them at once for a CNC-to-CNC transfer.

#include "sim_thread.h"

#include "brevix/tffc.h"
#include "platform/process.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// A cncsim process and where it listens.
struct RunningSim {
    std::unique_ptr<platform::ChildProcess> process;
    std::string kind;
    std::string where;
};

RunningSim startSim(const std::vector<std::string>& args)
{
    RunningSim sim;
    sim.process = platform::ChildProcess::start(CNCSIM_PATH, args);
    if (!sim.process)
        return sim;
    const auto line = sim.process->readLine(10000);
    std::istringstream words(line.value_or(""));
    std::string ready;
    words >> ready >> sim.kind >> sim.where;
    if (ready != "READY")
        sim.process.reset();
    return sim;
}

CommSockInstance* connectTo(const RunningSim& sim)
{
    static const unsigned char loopback[4] = {127, 0, 0, 1};
    CommSockInstance* inst = CommSock_CreateInstance();
    const int port = std::stoi(sim.where);
    const int ok = sim.kind == "udp"
                       ? CommSock_SelectNetEx(inst, loopback, platform::findFreeUdpPort(), port)
                       : CommSock_SelectTcpNetEx(inst, loopback, 0, port);
    if (!ok || !TFFC_RegisterEx(inst, 100, 12, nullptr)) {
        CommSock_CloseEx(inst);
        return nullptr;
    }
    return inst;
}

std::string fileText(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

TEST(CncsimProcess, HelpAndBadOptions)
{
    auto help = platform::ChildProcess::start(CNCSIM_PATH, {"--help"});
    ASSERT_TRUE(help);
    EXPECT_EQ(help->readLine(10000).value_or("").rfind("usage: cncsim", 0), 0u);
    auto bad = platform::ChildProcess::start(CNCSIM_PATH, {"--udp", "70000", "--root", "/tmp"});
    ASSERT_TRUE(bad);
    EXPECT_FALSE(bad->readLine(10000)); // no READY line
    EXPECT_EQ(bad->stop(), 2);
}

TEST(CncsimProcess, PrintsItsVersion)
{
    auto sim = platform::ChildProcess::start(CNCSIM_PATH, {"--version"});
    ASSERT_TRUE(sim);
    EXPECT_EQ(sim->readLine(10000), std::optional<std::string>("cncsim " SUITE_VERSION));
    EXPECT_FALSE(sim->readLine(10000)); // nothing more
    EXPECT_EQ(sim->stop(), 0);
}

TEST(CncsimProcess, TwoProcessesAndATransferBetweenThem)
{
    cncsim::TempDir storeA("cncsim-a");
    cncsim::TempDir storeB("cncsim-b");
    std::string program = "%\r\nO0042\r\n";
    std::mt19937 rng(9);
    for (int i = 0; i < 20000; ++i)
        program += "N" + std::to_string(i) + " G01 X" + std::to_string(rng() % 1000) + "\r\n";
    std::ofstream(storeA.path() / "O0042", std::ios::binary) << program;

    RunningSim a = startSim({"--root", storeA.path().string(), "--udp", "0", "--name", "MILL-A"});
    RunningSim b = startSim({"--root", storeB.path().string(), "--tcp", "0", "--name", "MILL-B",
                             "--unmounted"});
    ASSERT_TRUE(a.process && b.process);
    CommSockInstance* toA = connectTo(a);
    CommSockInstance* toB = connectTo(b);
    ASSERT_TRUE(toA && toB);

    std::uint8_t info[TFFC_MAX_REPLY_DATA] = {};
    ASSERT_EQ(TFFC_GetCncSysInfoEx(toB, info), 0);
    EXPECT_STREQ(reinterpret_cast<char*>(info + 4), "MILL-B");

    EXPECT_EQ(TFFC_CncTransmitFileEx(toA, "O0042", toB, "O0042"), 0);
    EXPECT_EQ(fileText(storeB.path() / "O0042"), program);

    CommSock_CloseEx(toA);
    CommSock_CloseEx(toB);
    EXPECT_EQ(a.process->stop(), 0); // SIGTERM ends it cleanly
    EXPECT_EQ(b.process->stop(), 0);
}
