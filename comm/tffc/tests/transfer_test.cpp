// Whole-file transfers against the simulated CNC over UDP, TCP and a pty,
// and the protocol cases of transfers against a CNC played by the test.

#include "sim_thread.h"
#include "tffc_fixture.h"

#include <cstring>
#include <fstream>
#include <future>
#include <random>

using namespace tffc_test;
using cncsim::CncConfig;
using cncsim::SimThread;
using cncsim::randomBytes;
using cncsim::readFile;
using cncsim::TempDir;
using cncsim::writeFile;
using cncsim::Transport;
namespace fs = std::filesystem;

namespace {

TffcFileEntry entry(const std::string& source, const std::string& destination)
{
    TffcFileEntry e{};
    std::strncpy(e.source, source.c_str(), sizeof e.source - 1);
    std::strncpy(e.destination, destination.c_str(), sizeof e.destination - 1);
    return e;
}

// The computer and a simulated CNC joined by one transport.
class Link {
public:
    explicit Link(Transport t, CncConfig config = {}, unsigned baud = 0)
        : local("tffc-local"), store("tffc-store"), sim(t, withRoot(config, store.path()), baud)
    {
        inst = CommSock_CreateInstance();
        EXPECT_TRUE(sim.connect(inst));
        EXPECT_EQ(TFFC_RegisterEx(inst, 100, 12, nullptr), 1);
        TFFC_SetMsgProcEx(inst, &Recorder::notifyProc, &Recorder::queryProc, &recorder);
        TFFC_SetWaitTimeEx(inst, 2000, 1000, 1000);
    }
    ~Link() { CommSock_CloseEx(inst); }

    static CncConfig withRoot(CncConfig c, const fs::path& root)
    {
        c.root = root;
        return c;
    }

    TempDir local;
    TempDir store;
    SimThread sim;
    CommSockInstance* inst = nullptr;
    Recorder recorder;
};

class RoundTrip : public ::testing::TestWithParam<Transport> {};

} // namespace

namespace cncsim {
void PrintTo(Transport t, std::ostream* os)
{
    *os << (t == Transport::Udp ? "UDP" : t == Transport::Tcp ? "TCP" : "serial");
}
} // namespace cncsim

TEST_P(RoundTrip, ListsOfFilesComeBackByteForByte)
{
    Link link(GetParam());
    const std::vector<std::pair<std::string, Bytes>> files = {
        {"EMPTY.NC", {}},
        {"O0001", Bytes{'%', '\r', '\n', 'G', '0', '1', ' ', 'X', '1', '0', '\r', '\n', '%'}},
        {"TOOL.DAT", randomBytes(5000, 1)},
        {"BIG.BIN", randomBytes(GetParam() == Transport::Serial ? 300'000 : 3'000'000, 2)},
    };
    std::vector<TffcFileEntry> out;
    std::vector<TffcFileEntry> back;
    fs::create_directory(link.local.path() / "back");
    for (const auto& [name, data] : files) {
        writeFile(link.local.path() / name, data);
        out.push_back(entry((link.local.path() / name).string(), name));
        back.push_back(entry(name, (link.local.path() / "back" / name).string()));
    }
    ASSERT_EQ(TFFC_SendFilesEx(link.inst, out.data(), static_cast<int>(out.size()), 1), 0);
    ASSERT_EQ(TFFC_ReceiveFilesEx(link.inst, back.data(), static_cast<int>(back.size()), 1), 0);
    for (const auto& [name, data] : files) {
        EXPECT_EQ(readFile(link.store.path() / name), data) << name << " on the CNC";
        EXPECT_EQ(readFile(link.local.path() / "back" / name), data) << name << " received";
    }
}

INSTANTIATE_TEST_SUITE_P(Transports, RoundTrip,
                         ::testing::Values(Transport::Udp, Transport::Tcp, Transport::Serial),
                         [](const ::testing::TestParamInfo<Transport>& row) {
                             return row.param == Transport::Udp   ? std::string("Udp")
                                    : row.param == Transport::Tcp ? std::string("Tcp")
                                                                  : std::string("Serial");
                         });

TEST(Transfer, A2500ByteSendInBlocksOf1024)
{
    Link link(Transport::Udp);
    const fs::path file = link.local.path() / "P2500";
    writeFile(file, randomBytes(2500, 3));
    ASSERT_EQ(TFFC_SendFileEx(link.inst, file.c_str(), "P2500"), 0);

    const auto progress = link.recorder.notes(TFFC_MSG_PROGRESS);
    ASSERT_EQ(progress.size(), 4u);
    const std::vector<uintptr_t> done = {1024, 2048, 2500, 2500};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(progress[i].wParam, done[i]);
        EXPECT_EQ(progress[i].lParam, static_cast<intptr_t>(done[i]));
    }
    EXPECT_EQ(link.recorder.notes(TFFC_MSG_STATE, TFFC_STATE_TOTAL).at(0).lParam, 2500);
    EXPECT_EQ(link.recorder.notes(TFFC_MSG_STATE, TFFC_STATE_FILE_DONE).size(), 1u);
}

TEST(Transfer, EmptyFileIsOpenedClosedAndReportedOnce)
{
    Link link(Transport::Udp);
    const fs::path file = link.local.path() / "EMPTY";
    writeFile(file, Bytes{});
    ASSERT_EQ(TFFC_SendFileEx(link.inst, file.c_str(), "EMPTY"), 0);
    const auto progress = link.recorder.notes(TFFC_MSG_PROGRESS);
    ASSERT_EQ(progress.size(), 1u);
    EXPECT_EQ(progress[0], (Note{TFFC_MSG_PROGRESS, 0, 0}));
    EXPECT_TRUE(fs::exists(link.store.path() / "EMPTY"));
}

TEST(Transfer, ReceivedSizeMustMatchAndAnOlderCopySurvivesAFailure)
{
    Link link(Transport::Udp);
    writeFile(link.store.path() / "O9", randomBytes(3000, 4));
    const fs::path target = link.local.path() / "O9";
    writeFile(target, Bytes{'o', 'l', 'd'});

    TffcFileEntry e = entry("O9", target.string());
    e.size = 2999; // not what the CNC holds
    EXPECT_EQ(TFFC_ReceiveFilesEx(link.inst, &e, 1, 0), 0x8011);
    EXPECT_EQ(readFile(target), (Bytes{'o', 'l', 'd'}));
    EXPECT_FALSE(fs::exists(target.string() + ".part"));
    EXPECT_EQ(link.recorder.notes(TFFC_MSG_STATE, TFFC_STATE_FILE_FAILED).size(), 1u);

    e.size = 3000;
    EXPECT_EQ(TFFC_ReceiveFilesEx(link.inst, &e, 1, 0), 0);
    EXPECT_EQ(readFile(target), readFile(link.store.path() / "O9"));
}

TEST(Transfer, OverwriteAnswersInAList)
{
    Link link(Transport::Udp);
    std::vector<TffcFileEntry> list;
    for (const char* name : {"A1", "A2", "A3"}) {
        writeFile(link.local.path() / name, Bytes(100, static_cast<std::uint8_t>(name[1])));
        writeFile(link.store.path() / name, Bytes{'x'});
        list.push_back(entry((link.local.path() / name).string(), name));
    }
    // Overwrite A1, skip A2, overwrite A3.
    link.recorder.onQuery = [](const Note& n) -> intptr_t {
        if (n.message != TFFC_MSG_EXISTS)
            return 0;
        return std::string(reinterpret_cast<const char*>(n.lParam)) == "A2" ? 1 : 0;
    };
    EXPECT_EQ(TFFC_SendFilesEx(link.inst, list.data(), 3, 1), 0);
    EXPECT_EQ(readFile(link.store.path() / "A1"), Bytes(100, '1'));
    EXPECT_EQ(readFile(link.store.path() / "A2"), Bytes{'x'});
    EXPECT_EQ(readFile(link.store.path() / "A3"), Bytes(100, '3'));
    // The skipped file counts as done: the last total is all three.
    EXPECT_EQ(link.recorder.notes(TFFC_MSG_PROGRESS).back().lParam, 300);

    // Any other answer cancels the whole call.
    link.recorder.onQuery = [](const Note& n) -> intptr_t { return n.message == TFFC_MSG_EXISTS ? 2 : 0; };
    EXPECT_EQ(TFFC_SendFilesEx(link.inst, list.data(), 3, 1), 0x8107);
}

TEST(Transfer, SkippingAFileAtItsStartGoesOnWithTheNext)
{
    Link link(Transport::Udp);
    std::vector<TffcFileEntry> list;
    for (const char* name : {"B1", "B2"}) {
        writeFile(link.local.path() / name, Bytes(10, 'b'));
        list.push_back(entry((link.local.path() / name).string(), name));
    }
    link.recorder.onQuery = [](const Note& n) -> intptr_t {
        if (n.message != TFFC_MSG_STATE || n.wParam != TFFC_STATE_FILE_BEGIN)
            return 0;
        return std::string(reinterpret_cast<const TffcFileEntry*>(n.lParam)->destination) == "B1";
    };
    EXPECT_EQ(TFFC_SendFilesEx(link.inst, list.data(), 2, 1), 0);
    EXPECT_FALSE(fs::exists(link.store.path() / "B1"));
    EXPECT_TRUE(fs::exists(link.store.path() / "B2"));
}

TEST(Transfer, LostBlockRepliesAreRepeatedAndTheFileStaysWhole)
{
    CncConfig lossy;
    lossy.faults.dropReplyPercent = 10;
    Link link(Transport::Udp, lossy);
    TFFC_SetWaitTimeEx(link.inst, 300, 100, 300);
    const Bytes data = randomBytes(200'000, 5);
    writeFile(link.local.path() / "LOSSY", data);
    ASSERT_EQ(TFFC_SendFileEx(link.inst, (link.local.path() / "LOSSY").c_str(), "LOSSY"), 0);
    ASSERT_EQ(TFFC_ReceiveFileEx(link.inst, "LOSSY", (link.local.path() / "BACK").c_str()), 0);
    EXPECT_EQ(readFile(link.store.path() / "LOSSY"), data);
    EXPECT_EQ(readFile(link.local.path() / "BACK"), data);
    EXPECT_GT(link.recorder.notes(TFFC_MSG_STATE, TFFC_STATE_REPEAT).size(), 0u);
}

TEST(Transfer, CncToCnc)
{
    Link a(Transport::Udp);
    Link b(Transport::Tcp);
    writeFile(a.store.path() / "SHARED", randomBytes(7000, 6));
    TffcFileEntry e = entry("SHARED", "COPY");
    ASSERT_EQ(TFFC_CncTransmitFilesEx(a.inst, b.inst, &e, 1, 1), 0);
    EXPECT_EQ(readFile(b.store.path() / "COPY"), readFile(a.store.path() / "SHARED"));
    EXPECT_EQ(TFFC_CncTransmitFileEx(a.inst, "SHARED", b.inst, "COPY2"), 0);
    EXPECT_EQ(readFile(b.store.path() / "COPY2"), readFile(a.store.path() / "SHARED"));
}

TEST(Transfer, NotMountedVolumeIsMountedOnTheWay)
{
    CncConfig unmounted;
    unmounted.mounted = false;
    Link link(Transport::Udp, unmounted);
    writeFile(link.local.path() / "M1", Bytes(50, 'm'));
    EXPECT_EQ(TFFC_SendFileEx(link.inst, (link.local.path() / "M1").c_str(), "M1"), 0);
    EXPECT_EQ(readFile(link.store.path() / "M1"), Bytes(50, 'm'));
}

namespace {

struct PumpCounter {
    CommSockInstance* inst = nullptr;
    int pumps = 0;
    int cancelAt = 3;
};

} // namespace

TEST(Transfer, TheOwnerIsPumpedDuringAFastTransferAndCanCancel)
{
    CncConfig slow;
    slow.faults.delayMs = 2; // every wait is short, the transfer is not
    Link link(Transport::Udp, slow);
    PumpCounter counter{link.inst};
    CommOwnerWindow owner{};
    owner.context = &counter;
    owner.pump = [](void* c) {
        auto* pc = static_cast<PumpCounter*>(c);
        if (++pc->pumps == pc->cancelAt)
            TFFC_CancelTranEx(pc->inst);
    };
    // A second instance registered with the owner window.
    CommSockInstance* inst = CommSock_CreateInstance();
    ASSERT_TRUE(link.sim.connect(inst));
    ASSERT_EQ(TFFC_RegisterEx(inst, 100, 12, &owner), 1);
    counter.inst = inst;

    const fs::path target = link.local.path() / "CANCELLED";
    writeFile(link.store.path() / "LONG", randomBytes(1024 * 200, 7));
    EXPECT_EQ(TFFC_ReceiveFileEx(inst, "LONG", target.c_str()), 0x8107);
    EXPECT_GE(counter.pumps, counter.cancelAt);
    EXPECT_FALSE(fs::exists(target)); // nothing half-written under the final name
    EXPECT_FALSE(fs::exists(target.string() + ".part"));
    CommSock_CloseEx(inst);
}

TEST(Directories, ListingAcrossRefillsAndIntoSlots)
{
    Link link(Transport::Udp);
    for (int i = 1; i <= 8; ++i)
        writeFile(link.store.path() / ("F" + std::to_string(i) + ".NC"), Bytes(static_cast<std::size_t>(i), 'f'));
    fs::create_directory(link.store.path() / "SUB");
    ASSERT_EQ(TFFC_SetTranDataLenEx(link.inst, 64), 1); // two entries a reply

    TffcDirData* h = TFFC_OpenDirDataHandleEx(link.inst, "/");
    ASSERT_NE(h, nullptr);
    TffcDirEntry e;
    std::vector<std::string> names;
    while (TFFC_ReadDirDataEx(link.inst, h, &e))
        names.push_back(e.name);
    TFFC_CloseDirDataHandleEx(link.inst, h);
    EXPECT_EQ(names, (std::vector<std::string>{"F1.NC", "F2.NC", "F3.NC", "F4.NC", "F5.NC",
                                               "F6.NC", "F7.NC", "F8.NC", "SUB"}));

    TffcDirEntry slots[5];
    EXPECT_EQ(TFFC_GetDirDataEx(link.inst, "/", slots, 5), 5);
    EXPECT_EQ(slots[2].size, 3u);
    EXPECT_EQ(slots[2].attributes & 0x170000u, 0x100000u);

    EXPECT_EQ(TFFC_MkDirEx(link.inst, "EMPTY", 0), 0);
    h = TFFC_OpenDirDataHandleEx(link.inst, "EMPTY");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(TFFC_ReadDirDataEx(link.inst, h, &e), 0);
    TFFC_CloseDirDataHandleEx(link.inst, h);
    EXPECT_EQ(TFFC_RmDirEx(link.inst, "EMPTY", 0), 0);
    EXPECT_EQ(TFFC_DeleteFileEx(link.inst, "F1.NC"), 0);
    EXPECT_FALSE(fs::exists(link.store.path() / "F1.NC"));
}

TEST(Directories, ARefillThatTimesOutOnceContinues)
{
    ScriptedCnc cnc;
    PcSide pc(cnc.port());
    auto entryBytes = [](const std::string& name) {
        Bytes e = u32(32) + u32(0x100000) + u32(1) + Bytes(12, 0);
        e.insert(e.end(), name.begin(), name.end());
        e.resize(32, 0);
        return e;
    };
    auto listing = std::async(std::launch::async, [&] {
        std::vector<std::string> names;
        TffcDirData* h = TFFC_OpenDirDataHandleEx(pc.inst, "/");
        if (!h)
            return names;
        TffcDirEntry e;
        while (TFFC_ReadDirDataEx(pc.inst, h, &e))
            names.push_back(e.name);
        TFFC_CloseDirDataHandleEx(pc.inst, h);
        return names;
    });
    auto req = cnc.request(); // open directory
    ASSERT_TRUE(req);
    cnc.send(replyHead(*req) + u16(0) + u16(5));
    req = cnc.request(); // first read
    cnc.send(replyHead(*req) + u16(0) + u16(1) + u16(32) + entryBytes("ONE"));
    req = cnc.request(); // refill: no answer, time-out
    ASSERT_TRUE(req);
    req = cnc.request(); // tried again
    ASSERT_TRUE(req);
    cnc.send(replyHead(*req) + u16(0) + u16(1) + u16(32) + entryBytes("TWO"));
    req = cnc.request(); // the end
    cnc.send(replyHead(*req) + u16(0) + u16(0) + u16(0));
    req = cnc.request(); // close directory
    ASSERT_TRUE(req);
    EXPECT_EQ((*req)[3], 9);
    cnc.send(replyHead(*req));
    EXPECT_EQ(listing.get(), (std::vector<std::string>{"ONE", "TWO"}));
}

TEST(Directories, EntriesWhoseLengthsLieEndTheListing)
{
    ScriptedCnc cnc;
    PcSide pc(cnc.port());
    TffcDirEntry slots[4];
    auto listed = std::async(std::launch::async,
                             [&] { return TFFC_GetDirDataEx(pc.inst, "/", slots, 4); });
    auto req = cnc.request();
    cnc.send(replyHead(*req) + u16(0) + u16(5));
    req = cnc.request();
    // A good entry, then one of length 0, then one running past the reply.
    Bytes good = u32(32) + u32(0x100000) + u32(1) + Bytes(12, 0) + Bytes{'O', 'K', 0, 0, 0, 0, 0, 0};
    Bytes zero = u32(0) + Bytes(28, 0);
    cnc.send(replyHead(*req) + u16(0) + u16(3) + u16(64) + good + zero);
    req = cnc.request(); // close
    ASSERT_TRUE(req);
    cnc.send(replyHead(*req));
    EXPECT_EQ(listed.get(), 1);
    EXPECT_STREQ(slots[0].name, "OK");
}

TEST(Transfer, ABlockThatFailsTwiceIsRepeated)
{
    ScriptedCnc cnc;
    PcSide pc(cnc.port());
    TempDir dir("tffc-repeat");
    const fs::path file = dir.path() / "R";
    writeFile(file, Bytes(100, 'r'));
    auto result = std::async(std::launch::async,
                             [&] { return TFFC_SendFileEx(pc.inst, file.c_str(), "R"); });
    for (int status = 0; status < 2; ++status) { // the exists test: missing
        auto req = cnc.request();
        ASSERT_TRUE(req);
        ASSERT_EQ((*req)[3], 6);
        cnc.send(replyHead(*req, true) + u16(0x8004));
    }
    auto req = cnc.request();
    ASSERT_EQ((*req)[3], 1); // open
    cnc.send(replyHead(*req) + u16(0) + u16(0) + u16(4));
    for (int attempt = 0; attempt < 3; ++attempt) {
        req = cnc.request();
        ASSERT_TRUE(req);
        ASSERT_EQ((*req)[3], 3);
        if (attempt < 2)
            cnc.send(replyHead(*req, true) + u16(0) + u16(0) + u32(0) + u16(0x8008));
        else
            cnc.send(replyHead(*req) + u16(0) + u16(100) + u32(0));
    }
    req = cnc.request();
    ASSERT_EQ((*req)[3], 4); // close
    cnc.send(replyHead(*req));
    EXPECT_EQ(result.get(), 0);
    const auto repeats = pc.recorder.notes(TFFC_MSG_STATE, TFFC_STATE_REPEAT);
    ASSERT_EQ(repeats.size(), 2u);
    EXPECT_EQ(repeats[0].lParam, 0x8008);
}
