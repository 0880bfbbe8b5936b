// Whole-file transfers against the simulated CNC over UDP, TCP and a pty,
// and the protocol cases of transfers against a CNC played by the test.

#include "sim_thread.h"
#include "tffc_fixture.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <future>
#include <random>
#include <set>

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

// `e` starts zeroed and strncpy copies at most size - 1 bytes, so each name stays terminated;
// longer names are cut short.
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
    // Members are built in declaration order, so `store` exists before `sim` is given its path as
    // the CNC's root.
    explicit Link(Transport t, CncConfig config = {}, unsigned baud = 0)
        : local("tffc-local"), store("tffc-store"), sim(t, withRoot(config, store.path()), baud)
    {
        inst = CommSock_CreateInstance();
        EXPECT_TRUE(sim.connect(inst));
        EXPECT_EQ(TFFC_RegisterEx(inst, 100, 12, nullptr), 1);
        TFFC_SetMsgProcEx(inst, &Recorder::notifyProc, &Recorder::queryProc, &recorder);
        TFFC_SetWaitTimeEx(inst, 2000, 1000, 1000);
    }
    // The instance is closed in the body, before the simulator and temporary folders it used are
    // destroyed.
    ~Link() { CommSock_CloseEx(inst); }

    // Takes the config by value so the caller's copy keeps its own root.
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

// The names in a folder.
std::set<std::string> namesIn(const fs::path& dir)
{
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.insert(e.path().filename().string());
    return names;
}

} // namespace

namespace cncsim {
// Lets gtest print a Transport by name in failure messages.
void PrintTo(Transport t, std::ostream* os)
{
    *os << (t == Transport::Udp ? "UDP" : t == Transport::Tcp ? "TCP" : "serial");
}
} // namespace cncsim

TEST_P(RoundTrip, ListsOfFilesComeBackByteForByte)
{
    Link link(GetParam());
    // Covers an empty file, a short program, a few blocks and a large file; the serial case uses a
    // tenth of the large size.
    const std::vector<std::pair<std::string, Bytes>> files = {
        {"EMPTY.NC", {}},
        {"O0001", Bytes{'%', '\r', '\n', 'G', '0', '1', ' ', 'X', '1', '0', '\r', '\n', '%'}},
        {"TOOL.DAT", randomBytes(5000, 1)},
        {"BIG.BIN", randomBytes(GetParam() == Transport::Serial ? 300'000 : 3'000'000, 2)},
    };
    std::vector<TffcFileEntry> out;
    std::vector<TffcFileEntry> back;
    // Received copies go into a folder of their own, so they cannot overwrite the files that were
    // sent.
    fs::create_directory(link.local.path() / "back");
    for (const auto& [name, data] : files) {
        writeFile(link.local.path() / name, data);
        out.push_back(entry((link.local.path() / name).string(), name));
        back.push_back(entry(name, (link.local.path() / "back" / name).string()));
    }
    ASSERT_EQ(TFFC_SendFilesEx(link.inst, out.data(), static_cast<int>(out.size()), 1), 0);
    ASSERT_EQ(TFFC_ReceiveFilesEx(link.inst, back.data(), static_cast<int>(back.size()), 1), 0);
    for (const auto& [name, data] : files) {
        // Each file is checked twice: once as the CNC stored it and once as it came back.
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

// 2500 bytes fill two 1024-byte blocks and leave 452 bytes for a third.
TEST(Transfer, A2500ByteSendInBlocksOf1024)
{
    Link link(Transport::Udp);
    const fs::path file = link.local.path() / "P2500";
    writeFile(file, randomBytes(2500, 3));
    ASSERT_EQ(TFFC_SendFileEx(link.inst, file.string().c_str(), "P2500"), 0);

    const auto progress = link.recorder.notes(TFFC_MSG_PROGRESS);
    ASSERT_EQ(progress.size(), 4u);
    // The running total after each block, with the final total reported a second time; wParam and
    // lParam both carry it.
    const std::vector<uintptr_t> done = {1024, 2048, 2500, 2500};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(progress[i].wParam, done[i]);
        EXPECT_EQ(progress[i].lParam, static_cast<intptr_t>(done[i]));
    }
    EXPECT_EQ(link.recorder.notes(TFFC_MSG_STATE, TFFC_STATE_TOTAL).at(0).lParam, 2500);
    EXPECT_EQ(link.recorder.notes(TFFC_MSG_STATE, TFFC_STATE_FILE_DONE).size(), 1u);
}

// A file with no data still gets one progress note, of 0 bytes.
TEST(Transfer, EmptyFileIsOpenedClosedAndReportedOnce)
{
    Link link(Transport::Udp);
    const fs::path file = link.local.path() / "EMPTY";
    writeFile(file, Bytes{});
    ASSERT_EQ(TFFC_SendFileEx(link.inst, file.string().c_str(), "EMPTY"), 0);
    const auto progress = link.recorder.notes(TFFC_MSG_PROGRESS);
    ASSERT_EQ(progress.size(), 1u);
    EXPECT_EQ(progress[0], (Note{TFFC_MSG_PROGRESS, 0, 0}));
    EXPECT_TRUE(fs::exists(link.store.path() / "EMPTY"));
}

// The CNC holds 3000 bytes, but the entry asks for 2999.
TEST(Transfer, ReceivedSizeMustMatchAndAnOlderCopySurvivesAFailure)
{
    Link link(Transport::Udp);
    writeFile(link.store.path() / "O9", randomBytes(3000, 4));
    const fs::path target = link.local.path() / "O9";
    writeFile(target, Bytes{'o', 'l', 'd'});

    TffcFileEntry e = entry("O9", target.string());
    e.size = 2999; // not what the CNC holds
    // The mismatch fails the call with 0x8011.
    EXPECT_EQ(TFFC_ReceiveFilesEx(link.inst, &e, 1, 0), 0x8011);
    EXPECT_EQ(readFile(target), (Bytes{'o', 'l', 'd'}));
    // The old file is left untouched, and no other name is left behind in the folder.
    EXPECT_EQ(namesIn(link.local.path()), (std::set<std::string>{"O9"}));
    EXPECT_EQ(link.recorder.notes(TFFC_MSG_STATE, TFFC_STATE_FILE_FAILED).size(), 1u);

    // With the right size the same entry succeeds and replaces the old copy.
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
    // An answer of 2 makes the call return 0x8107, the same code the cancel cases below expect.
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
    // Here lParam points to the file's entry; a nonzero answer to FILE_BEGIN skips that file, and
    // the comparison converts to 1 for B1 only.
    link.recorder.onQuery = [](const Note& n) -> intptr_t {
        if (n.message != TFFC_MSG_STATE || n.wParam != TFFC_STATE_FILE_BEGIN)
            return 0;
        return std::string(reinterpret_cast<const TffcFileEntry*>(n.lParam)->destination) == "B1";
    };
    EXPECT_EQ(TFFC_SendFilesEx(link.inst, list.data(), 2, 1), 0);
    EXPECT_FALSE(fs::exists(link.store.path() / "B1"));
    EXPECT_TRUE(fs::exists(link.store.path() / "B2"));
}

// About one reply in ten is dropped; the shorter waits make each lost reply cost less time.
TEST(Transfer, LostBlockRepliesAreRepeatedAndTheFileStaysWhole)
{
    CncConfig lossy;
    lossy.faults.dropReplyPercent = 10;
    Link link(Transport::Udp, lossy);
    TFFC_SetWaitTimeEx(link.inst, 300, 100, 300);
    const Bytes data = randomBytes(200'000, 5);
    writeFile(link.local.path() / "LOSSY", data);
    ASSERT_EQ(TFFC_SendFileEx(link.inst, (link.local.path() / "LOSSY").string().c_str(), "LOSSY"),
              0);
    ASSERT_EQ(TFFC_ReceiveFileEx(link.inst, "LOSSY", (link.local.path() / "BACK").string().c_str()),
              0);
    EXPECT_EQ(readFile(link.store.path() / "LOSSY"), data);
    EXPECT_EQ(readFile(link.local.path() / "BACK"), data);
    // At least one REPEAT state shows that lost replies were sent again rather than the file
    // failing.
    EXPECT_GT(link.recorder.notes(TFFC_MSG_STATE, TFFC_STATE_REPEAT).size(), 0u);
}

TEST(Transfer, CncToCnc)
{
    // The copy goes from a CNC reached over UDP to one reached over TCP, from store to store.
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
    EXPECT_EQ(TFFC_SendFileEx(link.inst, (link.local.path() / "M1").string().c_str(), "M1"), 0);
    EXPECT_EQ(readFile(link.store.path() / "M1"), Bytes(50, 'm'));
}

namespace {

// `cancelAt` is the pump call on which the transfer is cancelled.
struct PumpCounter {
    CommSockInstance* inst = nullptr;
    int pumps = 0;
    int cancelAt = 3;
};

} // namespace

TEST(Transfer, TheOwnerIsPumpedDuringAFastTransferAndCanCancel)
{
    CncConfig slow;
    // Each reply is delayed 2 ms, so single waits stay short while the whole transfer is not.
    slow.faults.delayMs = 2; // every wait is short, the transfer is not
    Link link(Transport::Udp, slow);
    PumpCounter counter{link.inst};
    CommOwnerWindow owner{};
    owner.context = &counter;
    // The pump counts its calls and cancels on the third.
    owner.pump = [](void* c) {
        auto* pc = static_cast<PumpCounter*>(c);
        if (++pc->pumps == pc->cancelAt)
            TFFC_CancelTranEx(pc->inst);
    };
    // A second instance registered with the owner window.
    CommSockInstance* inst = CommSock_CreateInstance();
    ASSERT_TRUE(link.sim.connect(inst));
    ASSERT_EQ(TFFC_RegisterEx(inst, 100, 12, &owner), 1);
    // The counter was made with link.inst; it is pointed at the instance that will run the
    // transfer, which is the one that must be cancelled.
    counter.inst = inst;

    const fs::path target = link.local.path() / "CANCELLED";
    writeFile(link.store.path() / "LONG", randomBytes(1024 * 200, 7));
    // A 200 KiB file is long enough for three pumps to happen before it ends.
    EXPECT_EQ(TFFC_ReceiveFileEx(inst, "LONG", target.string().c_str()), 0x8107);
    EXPECT_GE(counter.pumps, counter.cancelAt);
    // Cancelling leaves no partial file in the local folder.
    EXPECT_TRUE(namesIn(link.local.path()).empty()); // nothing half-written anywhere
    CommSock_CloseEx(inst);
}

TEST(Directories, ListingAcrossRefillsAndIntoSlots)
{
    Link link(Transport::Udp);
    for (int i = 1; i <= 8; ++i)
        writeFile(link.store.path() / ("F" + std::to_string(i) + ".NC"), Bytes(static_cast<std::size_t>(i), 'f'));
    fs::create_directory(link.store.path() / "SUB");
    // With 64 bytes per reply the listing needs several refills, and the test checks that none of
    // them loses or repeats a name.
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
    // Five slots for nine names: the call fills five and returns 5; slot 2 is F3.NC, which holds 3
    // bytes.
    EXPECT_EQ(TFFC_GetDirDataEx(link.inst, "/", slots, 5), 5);
    EXPECT_EQ(slots[2].size, 3u);
    EXPECT_EQ(slots[2].attributes & 0x170000u, 0x100000u);

    // An empty folder lists nothing; after that the folder and F1.NC are removed.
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
    // A 32-byte entry: length 32, attribute word 0x100000, size 1 and 12 zero bytes, then the name
    // from byte 24, padded to 32, which leaves room for 8 bytes.
    auto entryBytes = [](const std::string& name) {
        Bytes e = u32(32) + u32(0x100000) + u32(1) + Bytes(12, 0);
        e.insert(e.end(), name.begin(), name.end());
        e.resize(32, 0);
        return e;
    };
    // The listing blocks on replies, so it runs on another thread while this thread plays the CNC.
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
    // No reply is sent, so PcSide's 800 ms wait runs out and the read is sent again within
    // request()'s 3000 ms.
    req = cnc.request(); // refill: no answer, time-out
    ASSERT_TRUE(req);
    req = cnc.request(); // tried again
    ASSERT_TRUE(req);
    cnc.send(replyHead(*req) + u16(0) + u16(1) + u16(32) + entryBytes("TWO"));
    req = cnc.request(); // the end
    // A count of 0 ends the listing.
    cnc.send(replyHead(*req) + u16(0) + u16(0) + u16(0));
    req = cnc.request(); // close directory
    ASSERT_TRUE(req);
    // Byte 3 of a request is its command; 9 is the close-directory request.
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
    // The listing stops at the zero-length entry, leaving one filled slot.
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
                             [&] { return TFFC_SendFileEx(pc.inst, file.string().c_str(), "R"); });
    // The status request is answered twice with error 0x8004, which the send treats as "missing"
    // and goes on.
    for (int status = 0; status < 2; ++status) { // the exists test: missing
        auto req = cnc.request();
        ASSERT_TRUE(req);
        ASSERT_EQ((*req)[3], 6);
        cnc.send(replyHead(*req, true) + u16(0x8004));
    }
    auto req = cnc.request();
    ASSERT_EQ((*req)[3], 1); // open
    cnc.send(replyHead(*req) + u16(0) + u16(0) + u16(4));
    // Error code 0x8008 sits at offset 12, after head, two u16s and a u32; two refusals, then the
    // write of all 100 bytes is accepted.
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
    // One REPEAT note for each refused write, and the first one carries the refusal's code.
    ASSERT_EQ(repeats.size(), 2u);
    EXPECT_EQ(repeats[0].lParam, 0x8008);
}

// ---- the received file's partial file ------------------------------------------

TEST(Transfer, TheReceivedFileCollectsInAHiddenFileOfItsOwnBesideTheUsersFiles)
{
    Link link(Transport::Udp);
    const Bytes data = randomBytes(3000, 8);
    writeFile(link.store.path() / "P1", data);
    // Files of the user's that a partial file of P1 might be taken for.
    const std::set<std::string> users = {"P1.part", ".P1.part", "P1.tmp"};
    for (const std::string& name : users)
        writeFile(link.local.path() / name, Bytes{'u', 's', 'e', 'r'});
    // What the folder holds while the first block comes in.
    std::set<std::string> during;
    // Wraps the recorder so that the folder can be listed at the first progress note, while the
    // partial file is still being written.
    struct Watch {
        Recorder* recorder;
        fs::path dir;
        std::set<std::string>* during;
    } watch{&link.recorder, link.local.path(), &during};
    TFFC_SetMsgProcEx(
        link.inst,
        [](void* w, unsigned m, uintptr_t wp, intptr_t lp) -> intptr_t {
            auto* watchIt = static_cast<Watch*>(w);
            // `during` is cleared before each call, so only the first progress of each call is
            // listed; the user files keep it non-empty after that.
            if (m == TFFC_MSG_PROGRESS && watchIt->during->empty())
                *watchIt->during = namesIn(watchIt->dir);
            return Recorder::notifyProc(watchIt->recorder, m, wp, lp);
        },
        [](void* w, unsigned m, uintptr_t wp, intptr_t lp) -> intptr_t {
            return Recorder::queryProc(static_cast<Watch*>(w)->recorder, m, wp, lp);
        },
        &watch);

    for (const std::uint32_t size : {2999u, 3000u}) { // a failure, then the whole file
        TffcFileEntry e = entry("P1", (link.local.path() / "P1").string());
        e.size = size;
        during.clear();
        EXPECT_EQ(TFFC_ReceiveFilesEx(link.inst, &e, 1, 0), size == 3000 ? 0 : 0x8011);
        std::vector<std::string> partials;
        for (const std::string& name : during) {
            if (!users.count(name))
                partials.push_back(name);
        }
        // Exactly one name that is not a user file: the hidden partial, starting ".P1." but not
        // ".P1.part".
        ASSERT_EQ(partials.size(), 1u) << size;
        EXPECT_EQ(partials[0].rfind(".P1.", 0), 0u) << partials[0];
        EXPECT_NE(partials[0], ".P1.part");
        for (const std::string& name : users)
            EXPECT_EQ(readFile(link.local.path() / name), (Bytes{'u', 's', 'e', 'r'})) << name;
    }
    // After the failure and then the success, only the user files and the finished P1 are left.
    std::set<std::string> after = users;
    after.insert("P1");
    EXPECT_EQ(namesIn(link.local.path()), after);
    EXPECT_EQ(readFile(link.local.path() / "P1"), data);
}

// ---- a CNC that keeps sending ----------------------------------------------------

TEST(Transfer, AFileLongerThanItsStatusSaidIsNotFollowed)
{
    ScriptedCnc cnc;
    PcSide pc(cnc.port());
    TempDir dir("tffc-endless");
    const fs::path target = dir.path() / "O5";
    auto result = std::async(std::launch::async, [&] {
        return TFFC_ReceiveFileEx(pc.inst, "O5", target.string().c_str());
    });
    // Status: 5000 bytes. Then every read gets all it asks for, as if the
    // file went on for ever; after 20 reads the CNC falls silent.
    int reads = 0;
    bool closed = false;
    while (!closed) {
        const auto req = cnc.request(3000);
        ASSERT_TRUE(req) << "after " << reads << " reads";
        switch ((*req)[3]) {
        case 6: {
            // Bytes 28 and 29 hold 5000 little-endian: 0x88, 0x13.
            Bytes record(52, 0);
            record[28] = 5000 & 0xFF;
            record[29] = 5000 >> 8;
            cnc.send(replyHead(*req) + u16(52) + record);
            break;
        }
        case 1: cnc.send(replyHead(*req) + u16(0) + u16(0) + u16(4)); break;
        case 2: {
            // Bytes 6 and 7 of a read hold the length wanted, and bytes 8 to 11 the offset, which
            // is echoed back.
            const std::uint16_t wanted = static_cast<std::uint16_t>((*req)[6] | ((*req)[7] << 8));
            const Bytes at(req->begin() + 8, req->begin() + 12);
            // The first 20 reads get all they ask for; after that the CNC stops answering.
            if (++reads <= 20)
                cnc.send(replyHead(*req) + u16(4) + u16(wanted) + at + Bytes(wanted, 'x'));
            break;
        }
        case 4:
            cnc.send(replyHead(*req));
            closed = true;
            break;
        // Any command other than status, open, read or close fails the test.
        default: FAIL() << "command " << int((*req)[3]);
        }
    }
    EXPECT_EQ(result.get(), 0x8011);
    // Four reads reach 4096 bytes, under 5000; the fifth reaches 5120, which runs past 5000, so
    // reading stops there.
    EXPECT_EQ(reads, 5); // 4 x 1024 bytes, and the block that runs past 5000
    EXPECT_EQ(pc.recorder.notes(TFFC_MSG_PROGRESS).back().wParam, 5u * 1024u);
    EXPECT_EQ(pc.recorder.notes(TFFC_MSG_STATE, TFFC_STATE_FILE_FAILED).size(), 1u);
    // The failed file leaves nothing in the target folder.
    EXPECT_TRUE(namesIn(dir.path()).empty());
}

// ---- a send that does not complete -------------------------------------------------

namespace {

struct PartialCase {
    const char* name;
    // Command number mapped to the error the simulated CNC answers it with.
    std::map<int, int> errorFor; // the simulated CNC's refusals by command
    int cancelAtBlock;           // 0: no cancel
    int expected;
    // The state expected at the end of the send, once each.
    unsigned ending; // TFFC_STATE_PARTIAL_REMOVED or _KEPT
};

void PrintTo(const PartialCase& c, std::ostream* os)
{
    *os << c.name;
}

class PartialSend : public ::testing::TestWithParam<PartialCase> {};

// Counts progress notes and cancels its instance at `atBlock`; with atBlock 0 it never cancels,
// since the count starts at 1.
struct Canceller {
    CommSockInstance* inst;
    Recorder* recorder;
    int atBlock;
    int blocks = 0;
};

} // namespace

TEST_P(PartialSend, TheCncKeepsNoPartOfAFileThatDidNotArriveWhole)
{
    const PartialCase& c = GetParam();
    CncConfig config;
    config.faults.errorFor = c.errorFor;
    Link link(Transport::Udp, config);
    // With no retransmissions, a refusal fails the file at once instead of being repeated.
    TFFC_SetRetranTimesEx(link.inst, 0);
    Canceller canceller{link.inst, &link.recorder, c.cancelAtBlock};
    TFFC_SetMsgProcEx(
        link.inst,
        [](void* v, unsigned m, uintptr_t w, intptr_t l) -> intptr_t {
            auto* can = static_cast<Canceller*>(v);
            if (m == TFFC_MSG_PROGRESS && ++can->blocks == can->atBlock)
                TFFC_CancelTranEx(can->inst);
            return Recorder::notifyProc(can->recorder, m, w, l);
        },
        [](void* v, unsigned m, uintptr_t w, intptr_t l) -> intptr_t {
            return Recorder::queryProc(static_cast<Canceller*>(v)->recorder, m, w, l);
        },
        &canceller);
    writeFile(link.store.path() / "O7", Bytes{'o', 'l', 'd'}); // replaced when it opens
    writeFile(link.local.path() / "O7", randomBytes(10'000, 9));
    TffcFileEntry e = entry((link.local.path() / "O7").string(), "O7");

    EXPECT_EQ(TFFC_SendFilesEx(link.inst, &e, 1, 1), c.expected);
    // The destination is left on the CNC only when the partial is reported as kept.
    EXPECT_EQ(fs::exists(link.store.path() / "O7"), c.ending == TFFC_STATE_PARTIAL_KEPT);
    const auto ending = link.recorder.notes(TFFC_MSG_STATE, c.ending);
    ASSERT_EQ(ending.size(), 1u);
    // The ending note's lParam points to the file's entry.
    EXPECT_STREQ(reinterpret_cast<const TffcFileEntry*>(ending[0].lParam)->destination, "O7");
    // The ending comes before the failure of the file.
    const auto notes = link.recorder.notes();
    // The FILE_FAILED note for the same entry pointer must come after the ending note.
    const auto failed = std::find(notes.begin(), notes.end(),
                                  Note{TFFC_MSG_STATE, TFFC_STATE_FILE_FAILED, ending[0].lParam});
    EXPECT_LT(std::find(notes.begin(), notes.end(), ending[0]), failed);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PartialSend,
    ::testing::Values(
        PartialCase{"DiskFull", {{3, 0x801C}}, 0, 0x801C, TFFC_STATE_PARTIAL_REMOVED},
        PartialCase{"CancelledAfterTwoBlocks", {}, 2, 0x8107, TFFC_STATE_PARTIAL_REMOVED},
        PartialCase{"CancelledAndTheDeleteRefused", {{5, 0x800B}}, 2, 0x8107,
                    TFFC_STATE_PARTIAL_KEPT}),
    [](const ::testing::TestParamInfo<PartialCase>& row) { return std::string(row.param.name); });

TEST(Transfer, CncToCncKeepsNoPartOfAFileThatDidNotArriveWhole)
{
    CncConfig full;
    // Only the receiving CNC refuses writes; each side gets no retransmissions.
    full.faults.errorFor[3] = 0x801C;
    Link a(Transport::Udp);
    Link b(Transport::Udp, full);
    TFFC_SetRetranTimesEx(a.inst, 0);
    TFFC_SetRetranTimesEx(b.inst, 0);
    writeFile(a.store.path() / "SHARED", randomBytes(3000, 10));
    TffcFileEntry e = entry("SHARED", "COPY");
    EXPECT_EQ(TFFC_CncTransmitFilesEx(a.inst, b.inst, &e, 1, 1), 0x801C);
    EXPECT_FALSE(fs::exists(b.store.path() / "COPY"));
    // The removal of the partial copy is reported on the source instance's recorder.
    EXPECT_EQ(a.recorder.notes(TFFC_MSG_STATE, TFFC_STATE_PARTIAL_REMOVED).size(), 1u);
}
