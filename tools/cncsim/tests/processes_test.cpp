// The cncsim program itself: started as a process, reached over UDP and TCP,
// two of them at once for a CNC-to-CNC transfer; what it says when it cannot
// start, and the file handles of a client that never closes them.

#include "sim_thread.h"

#include "brevix/tffc.h"
#include "platform/error_text.h"
#include "platform/process.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// A cncsim process and where it listens.
struct RunningSim {
    // Null when cncsim could not be started or its first line was not a READY line; every test
    // asserts on it before using the process.
    std::unique_ptr<platform::ChildProcess> process;
    // Second word of the READY line; connectTo treats "udp" as UDP and any other word as TCP.
    std::string kind;
    // Third word of the READY line, read as a port number by connectTo.
    std::string where;
};

// Starts cncsim and waits, with a 10000 timeout, for its first line, which must read "READY <kind>
// <where>". Any other first word, or no line at all, resets the process so the caller sees a null
// process.
RunningSim startSim(const std::vector<std::string>& args)
{
    RunningSim sim;
    sim.process = platform::ChildProcess::start(CNCSIM_PATH, args);
    if (!sim.process)
        return sim;
    const auto line = sim.process->readLine(10000);
    // A missing line becomes an empty stream, so ready stays empty and the check below fails.
    std::istringstream words(line.value_or(""));
    std::string ready;
    words >> ready >> sim.kind >> sim.where;
    if (ready != "READY")
        sim.process.reset();
    return sim;
}

// Opens a link on loopback to the port in sim.where and registers TFFC on it. On any failure the
// instance is closed and null is returned; otherwise the caller owns it and must close it.
CommSockInstance* connectTo(const RunningSim& sim)
{
    static const unsigned char loopback[4] = {127, 0, 0, 1};
    CommSockInstance* inst = CommSock_CreateInstance();
    // std::stoi throws if where does not begin with a number.
    const int port = std::stoi(sim.where);
    // A UDP link needs a local port, so a free one is looked up; the TCP link passes 0 for the
    // local port.
    const int ok = sim.kind == "udp"
                       ? CommSock_SelectNetEx(inst, loopback, platform::findFreeUdpPort(), port)
                       : CommSock_SelectTcpNetEx(inst, loopback, 0, port);
    if (!ok || !TFFC_RegisterEx(inst, 100, 12, nullptr)) {
        CommSock_CloseEx(inst);
        return nullptr;
    }
    return inst;
}

// Runs cncsim to its end with its standard error joined to its output:
// what it printed and its exit status.
std::pair<std::string, int> runToEnd(const std::vector<std::string>& args)
{
    // The third argument joins standard error to the output, so failure messages show up in the
    // lines read here.
    auto process = platform::ChildProcess::start(CNCSIM_PATH, args, true);
    if (!process)
        return {"", -1};
    std::string text;
    // Reads until readLine yields no value; each line gets its newline back, so non-empty text
    // always ends with one.
    while (const auto line = process->readLine(10000))
        text += *line + "\n";
    // stop() returns the exit status once the output has run out.
    return {text, process->stop()};
}

// Returns the whole file as bytes, unchanged; a file that cannot be opened gives an empty string.
std::string fileText(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

// --help must print the usage line first. A --udp port of 70000 lies above 65535, so cncsim must
// refuse the command line with status 2 and never print READY.
TEST(CncsimProcess, HelpAndBadOptions)
{
    auto help = platform::ChildProcess::start(CNCSIM_PATH, {"--help"});
    ASSERT_TRUE(help);
    // rfind at position 0 is a starts-with test: it returns 0 only when the line begins with the
    // text.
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
    // String literal concatenation makes the expected line "cncsim " followed by SUITE_VERSION
    // exactly.
    EXPECT_EQ(sim->readLine(10000), std::optional<std::string>("cncsim " SUITE_VERSION));
    EXPECT_FALSE(sim->readLine(10000)); // nothing more
    EXPECT_EQ(sim->stop(), 0);
}

// A seeded program goes into A's store. Then A runs over UDP and B over TCP with --unmounted. B
// must report its name, and a transmit from A to B must leave a byte-for-byte copy in B's store.
TEST(CncsimProcess, TwoProcessesAndATransferBetweenThem)
{
    cncsim::TempDir storeA("cncsim-a");
    cncsim::TempDir storeB("cncsim-b");
    std::string program = "%\r\nO0042\r\n";
    // A fixed seed gives the same program on every run, so a failure can be reproduced.
    std::mt19937 rng(9);
    for (int i = 0; i < 20000; ++i)
        program += "N" + std::to_string(i) + " G01 X" + std::to_string(rng() % 1000) + "\r\n";
    // The temporary stream is destroyed at the end of the statement, so the file is complete and
    // closed before either cncsim starts.
    std::ofstream(storeA.path() / "O0042", std::ios::binary) << program;

    RunningSim a = startSim({"--root", storeA.path().string(), "--udp", "0", "--name", "MILL-A"});
    RunningSim b = startSim({"--root", storeB.path().string(), "--tcp", "0", "--name", "MILL-B",
                             "--unmounted"});
    ASSERT_TRUE(a.process && b.process);
    CommSockInstance* toA = connectTo(a);
    CommSockInstance* toB = connectTo(b);
    ASSERT_TRUE(toA && toB);

    // Zero-filled, so the name read from byte 4 ends in a NUL even when the reply is short.
    std::uint8_t info[TFFC_MAX_REPLY_DATA] = {};
    ASSERT_EQ(TFFC_GetCncSysInfoEx(toB, info), 0);
    EXPECT_STREQ(reinterpret_cast<char*>(info + 4), "MILL-B");

    // Both links are passed: the file is read from A and written to B, and 0 means success.
    EXPECT_EQ(TFFC_CncTransmitFileEx(toA, "O0042", toB, "O0042"), 0);
    EXPECT_EQ(fileText(storeB.path() / "O0042"), program);

    CommSock_CloseEx(toA);
    CommSock_CloseEx(toB);
    // stop() returns the exit status, and 0 shows the process ended on its own terms.
    EXPECT_EQ(a.process->stop(), 0); // SIGTERM ends it cleanly
    EXPECT_EQ(b.process->stop(), 0);
}

// A CNC type and a seed are 32-bit numbers: the largest is taken, decimal
// or hex, wherever a long is shorter than 64 bits too.
TEST(CncsimProcess, TypeAndSeedTakeTheWholeThirtyTwoBits)
{
    // 0xFFFFFFFF as hex and 4294967295 as decimal are both the largest 32-bit value. The type is
    // then read back from the info record.
    cncsim::TempDir store("cncsim-type");
    RunningSim sim = startSim({"--root", store.path().string(), "--udp", "0", "--type",
                               "0xFFFFFFFF", "--seed", "4294967295"});
    ASSERT_TRUE(sim.process);
    CommSockInstance* inst = connectTo(sim);
    ASSERT_TRUE(inst);
    std::uint8_t info[TFFC_MAX_REPLY_DATA] = {};
    ASSERT_EQ(TFFC_GetCncSysInfoEx(inst, info), 0);
    std::uint32_t type = 0; // little-endian at the start of the record
    // Bytes are taken from index 3 down, so info[3] ends up most significant. For example, bytes
    // 78 56 34 12 give 0x12345678.
    for (int i = 3; i >= 0; --i)
        type = type << 8 | static_cast<std::uint32_t>(info[i]);
    EXPECT_EQ(type, 0xFFFFFFFFu);
    CommSock_CloseEx(inst);
    EXPECT_EQ(sim.process->stop(), 0);
}

namespace {

// What a start that cannot succeed is given: ports already taken, a file
// where a folder should be. In the cases below "{dir}", "{file}", "{udp}" and
// "{tcp}" stand for them.
struct StartScene {
    // Ports of the sockets the test keeps open, so a cncsim binding them fails with address in
    // use.
    std::uint16_t busyUdp = 0;
    std::uint16_t busyTcp = 0;
    // Not created by the test, so cncsim is the one that must make it.
    fs::path dir;
    fs::path file;

    // Replaces only the first occurrence of each mark, in the order dir, file, udp, tcp; a text
    // holding one mark twice keeps the second occurrence.
    std::string fill(std::string text) const
    {
        const std::pair<std::string, std::string> marks[] = {
            {"{dir}", dir.string()},
            {"{file}", file.string()},
            {"{udp}", std::to_string(busyUdp)},
            {"{tcp}", std::to_string(busyTcp)}};
        for (const auto& [mark, value] : marks) {
            if (const auto at = text.find(mark); at != std::string::npos)
                text.replace(at, mark.size(), value);
        }
        return text;
    }
};

// One failing start: its test name, arguments with marks, the expected exit status and the texts
// the output must contain.
struct StartFailure {
    const char* name;
    std::vector<std::string> args;
    // Status 1 marks a failure of the machine or its files, and 2 a wrong command line.
    int status;
    std::vector<std::string> says; // texts the message must hold
    const char* notOnWindows = nullptr; // why the case is left out there
};

// errorText gives the platform's own wording of each errno, so the expected text matches the
// message however the system phrases it.
const StartFailure kStartFailures[] = {
    {"BindTcpToAnAddressNotOnTheMachine",
     {"--root", "{dir}", "--tcp", "0", "--bind", "192.0.2.1"},
     1,
     {"192.0.2.1", platform::errorText(EADDRNOTAVAIL)}},
    {"BindUdpToAnAddressNotOnTheMachine",
     {"--root", "{dir}", "--udp", "0", "--bind", "192.0.2.1"},
     1,
     {"192.0.2.1", platform::errorText(EADDRNOTAVAIL)},
     "a UDP socket binds to any address here (Wine)"},
    {"TcpPortInUse",
     {"--root", "{dir}", "--tcp", "{tcp}"},
     1,
     {"127.0.0.1:{tcp}", platform::errorText(EADDRINUSE)}},
    {"UdpPortInUse",
     {"--root", "{dir}", "--udp", "{udp}"},
     1,
     {"127.0.0.1:{udp}", platform::errorText(EADDRINUSE)}},
    {"RootInsideAFile", {"--root", "{file}/cnc", "--udp", "0"}, 1,
     {"{file}/cnc", platform::errorText(ENOTDIR)}},
    {"RootIsAFile", {"--root", "{file}", "--udp", "0"}, 1, {"{file}", platform::errorText(ENOTDIR)}},
    {"WrongCommandLine",
     {"--root", "{dir}", "--udp", "70000"},
     2,
     {"--udp needs a port number", "Try 'cncsim --help'"}},
    {"TypeBeyondThirtyTwoBits",
     {"--root", "{dir}", "--udp", "0", "--type", "0x100000000"},
     2,
     {"--type needs a number"}},
};

// Lets gtest print a case by its name instead of as raw bytes.
void PrintTo(const StartFailure& c, std::ostream* os)
{
    *os << c.name;
}

class CncsimStart : public testing::TestWithParam<StartFailure> {};

} // namespace

// Ports are held by the test's own sockets, and a file is put where a folder would be. cncsim then
// runs to its end, and its status and output are checked against the case.
TEST_P(CncsimStart, NamesTheReasonAndExitsWithItsStatus)
{
    const StartFailure& c = GetParam();
#if defined(_WIN32)
    if (c.notOnWindows)
        GTEST_SKIP() << c.notOnWindows;
#endif
    cncsim::TempDir temp("cncsim-start");
    // Both stay open until the test ends, so their ports remain taken while cncsim runs.
    auto udp = platform::UdpSocket::open({{127, 0, 0, 1}, 0}, false);
    auto tcp = platform::TcpListener::listen({{127, 0, 0, 1}, 0});
    ASSERT_TRUE(udp && tcp);
    StartScene scene{udp->localPort(), tcp->localPort(), temp.path() / "cnc",
                     temp.path() / "a-file"};
    // The file must exist before cncsim starts for the cases that use {file} to get ENOTDIR.
    std::ofstream(scene.file) << "not a folder\n";

    std::vector<std::string> args;
    // Marks are filled in per argument, so "{file}/cnc" becomes the file's path followed by
    // "/cnc".
    for (const std::string& arg : c.args)
        args.push_back(scene.fill(arg));
    const auto [text, status] = runToEnd(args);
    EXPECT_EQ(status, c.status) << text;
    // Every message starts at the very beginning of the output with "cncsim: ".
    EXPECT_EQ(text.rfind("cncsim: ", 0), 0u) << text;
    for (const std::string& wanted : c.says) {
        const std::string part = scene.fill(wanted);
        EXPECT_TRUE(text.find(part) != std::string::npos) << "wanted: " << part << "\n" << text;
    }
    // Only a wrong command line should point the user to --help.
    if (c.status != 2) { // not the command line's fault
        EXPECT_TRUE(text.find("--help") == std::string::npos) << text;
    }
    // The message must state the reason in cncsim's own words, not pass on the text of a
    // filesystem exception.
    EXPECT_TRUE(text.find("filesystem error") == std::string::npos) << text;
}

// Each case is reported under its own name, so names must be unique and made only of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Failures, CncsimStart, testing::ValuesIn(kStartFailures),
                         [](const testing::TestParamInfo<StartFailure>& row) {
                             return std::string(row.param.name);
                         });

namespace {

struct HeldHandles {
    const char* name;
    std::vector<std::string> options;
    // Compared with the open result masked to its low 16 bits.
    int nextOpen; // the result of one open more than the table holds
};

// By default the handles of files still open are kept, so the extra open fails with the code
// shown. With an idle time of 0 they may be freed, so the extra open returns 0.
const HeldHandles kHeldHandles[] = {
    {"InUseAreKept", {}, 0x8006},
    {"IdleAreFreed", {"--handle-idle-ms", "0"}, 0},
};

void PrintTo(const HeldHandles& c, std::ostream* os)
{
    *os << c.name;
}

class CncsimHandles : public testing::TestWithParam<HeldHandles> {};

} // namespace

// Files opened by a client that never closes them (killed half-way).
TEST_P(CncsimHandles, FilesLeftOpen)
{
    cncsim::TempDir store("cncsim-handles");
    std::vector<std::string> args = {"--root", store.path().string(), "--udp", "0"};
    // The case's options come after the base arguments.
    args.insert(args.end(), GetParam().options.begin(), GetParam().options.end());
    RunningSim sim = startSim(args);
    ASSERT_TRUE(sim.process);
    CommSockInstance* cnc = connectTo(sim);
    ASSERT_TRUE(cnc);

    unsigned short handle = 0;
    // Fills the whole file table: kMaxFiles files, O0, O1 and so on, opened for writing and never
    // closed; each open must return 0.
    for (std::size_t i = 0; i < cncsim::FileStore::kMaxFiles; ++i) {
        const std::string name = "O" + std::to_string(i);
        ASSERT_EQ(TFFC_OpenFileEx(cnc, name.c_str(), TFFC_MODE_WRITE, &handle) & 0xFFFF, 0) << i;
    }
    EXPECT_EQ(TFFC_OpenFileEx(cnc, "O9", TFFC_MODE_WRITE, &handle) & 0xFFFF,
              GetParam().nextOpen);

    // Only the link is closed, never the files, as with a client killed half-way; cncsim must
    // still exit with status 0.
    CommSock_CloseEx(cnc);
    EXPECT_EQ(sim.process->stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(Handles, CncsimHandles, testing::ValuesIn(kHeldHandles),
                         [](const testing::TestParamInfo<HeldHandles>& row) {
                             return std::string(row.param.name);
                         });
