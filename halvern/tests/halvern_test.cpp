// The library against the simulated CNC on a pty: every operation and
// message, the faults of a real line, and DNC by lines.

#include "halvern/modem_file_list.h"
#include "recording_owner.h"
#include "sim_thread.h"

#include "platform/pty.h"

#include <gtest/gtest.h>

#include <ostream>

#include <array>
#include <deque>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>

namespace fs = std::filesystem;
using cncsim::randomBytes;
using cncsim::readFile;
using cncsim::readText;
using cncsim::SimThread;
using cncsim::writeFile;
using cncsim::TempDir;
using cncsim::Transport;

namespace {

// The port number the tests map to the simulated CNC's pty through Halvern_SetPortPath.
constexpr int kPort = 7;

class HalvernTest : public ::testing::Test {
protected:
    // Must run before any Halvern call in a test: it roots the simulator in a temp folder and maps
    // the port to it. It registers the recording owner and sets 200 ms replies, 3 retries and a 20
    // ms busy poll.
    void start(cncsim::CncConfig config = {})
    {
        config.root = m_cncRoot.path();
        m_sim = std::make_unique<SimThread>(Transport::Modem, config);
        ASSERT_EQ(Halvern_SetPortPath(kPort, m_sim->serialPath().c_str()), 1);
        ASSERT_EQ(Halvern_SetPort(kPort, "115200,n,8,1"), 1);
        m_window = m_owner.window();
        Halvern_Init(&m_window);
        Halvern_SetTiming(200, 3, 20);
    }
    void TearDown() override
    {
        // Runs even after a failed test: DNC and the link are closed, then the owner is cleared so
        // no later message reaches this test's recorder.
        Halvern_NdncClose();
        Halvern_DisConnectAndClose();
        Halvern_Init(nullptr);
    }
    void connectAsMaster()
    {
        // IamMaster returns 1 as soon as the job is queued, so the ready event is what shows the
        // CNC took the request.
        ASSERT_EQ(Halvern_Connect(), 0);
        ASSERT_EQ(Halvern_IamMaster(), 1);
        ASSERT_TRUE(m_owner.waitFor(RecordingOwner::event(HALVERN_EVENT_READY)));
    }
    fs::path onCnc(int area, const std::string& name) const
    {
        // For example onCnc(3, "A.CNC") is root/area3/A.CNC, the layout the simulator keeps its
        // areas in.
        return m_cncRoot.path() / ("area" + std::to_string(area)) / name;
    }
    std::size_t bytesReported()
    {
        std::size_t n = 0;
        // Sums wParam of every bytes message, the byte counts the library reports as blocks move.
        for (const auto& m : m_owner.all())
            if (m.message == HALVERN_MSG_BYTES)
                n += m.wParam;
        return n;
    }
    int errorsWith(int code, int severity)
    {
        int n = 0;
        // Counts only errors matching both code and severity; retries report severity 0.
        for (const auto& m : m_owner.all())
            n += m.message == HALVERN_MSG_ERROR && m.wParam == static_cast<std::uintptr_t>(code)
                 && m.lParam == severity;
        return n;
    }

    TempDir m_cncRoot{"halvern-cnc"};
    TempDir m_local{"halvern-local"};
    std::unique_ptr<SimThread> m_sim;
    RecordingOwner m_owner;
    CommOwnerWindow m_window{};
};

// --- The link ----------------------------------------------------------------------

TEST_F(HalvernTest, ConnectTellsAPortThatDoesNotOpenFromASilentLine)
{
    start();
    // Port 8 points at a path that does not exist, so connect returns 1, the port did not open.
    Halvern_SetPortPath(kPort + 1, (m_local.path() / "no-such-device").string().c_str());
    ASSERT_EQ(Halvern_SetPort(kPort + 1, "9600,n,8,1"), 1);
    EXPECT_EQ(Halvern_Connect(), 1);

    // A pty nobody reads opens fine, but the greeting gets no answer, so connect returns 2.
    auto silent = platform::PtyMaster::open(); // nobody answers on it
    Halvern_SetPortPath(kPort + 1, silent->slavePath().c_str());
    EXPECT_EQ(Halvern_Connect(), 2);

    // A mode that does not parse is refused with 0, and the port keeps its working mode.
    EXPECT_EQ(Halvern_SetPort(kPort, "fast"), 0);
    ASSERT_EQ(Halvern_SetPort(kPort, "115200,n,8,1"), 1);
    EXPECT_EQ(Halvern_Connect(), 0);
    EXPECT_EQ(Halvern_DisConnectAndClose(), 0);
}

TEST_F(HalvernTest, AMissingDisconnectAcknowledgementIsReported)
{
    cncsim::CncConfig config;
    // The CNC never answers the disconnect, so DisConnectAndClose must return nonzero.
    config.modem.noDisconnectAck = true;
    start(config);
    ASSERT_EQ(Halvern_Connect(), 0);
    EXPECT_NE(Halvern_DisConnectAndClose(), 0);
}

// --- Listing -----------------------------------------------------------------------

TEST_F(HalvernTest, ListsAnAreaWithNamesAndSizes)
{
    start();
    // File i has i bytes and is named O(1000+i).CNC, giving sizes 0 to 299.
    for (int i = 0; i < 300; ++i) // more than one answer holds
        writeFile(onCnc(3, "O" + std::to_string(1000 + i) + ".CNC"), std::string(static_cast<std::size_t>(i), 'x'));
    writeFile(onCnc(4, "OTHER.CNC"), "x");
    ASSERT_EQ(Halvern_Connect(), 0);

    HalvernFileList* list = Halvern_GetPartFileList(3);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(Halvern_GetFileListSize(list), 300);
    std::array<char, HALVERN_PATH_BUFFER> name{};
    ModemFileDesc d{};
    d.first = name.data();
    // Index 123 is O1123.CNC with 123 bytes; index 300 is one past the end and gives 0.
    ASSERT_EQ(Halvern_GetFileInfoAt(list, 123, &d), 1);
    EXPECT_STREQ(name.data(), "O1123.CNC");
    EXPECT_EQ(d.size, 123u);
    EXPECT_EQ(Halvern_GetFileInfoAt(list, 300, &d), 0);
    Halvern_FreeFileList(list);

    // An area with no files gives an empty list, not a null one.
    HalvernFileList* empty = Halvern_GetPartFileList(9);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(Halvern_GetFileListSize(empty), 0);
    Halvern_FreeFileList(empty);
}

TEST_F(HalvernTest, AListingOnASlowLineKeepsTheOwnerAlive)
{
    TempDir root("halvern-slow");
    cncsim::CncConfig config;
    config.root = root.path();
    for (int i = 0; i < 200; ++i)
        writeFile(root.path() / "area1" / ("O" + std::to_string(2000 + i) + ".CNC"), "x");
    // The simulator is paced to the baud rate here, so the listing takes long enough for
    // runAndWait to pump.
    SimThread slow(Transport::Modem, config, 115200); // paced: about 0.3 s of answers
    Halvern_SetPortPath(kPort + 2, slow.serialPath().c_str());
    ASSERT_EQ(Halvern_SetPort(kPort + 2, "115200,n,8,1"), 1);
    m_window = m_owner.window();
    Halvern_Init(&m_window);
    ASSERT_EQ(Halvern_Connect(), 0);
    // pumps counts CommOwner_Pump calls; a rise during the listing shows the owner's window was
    // kept alive.
    const int before = m_owner.pumps;
    HalvernFileList* list = Halvern_GetPartFileList(1);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(Halvern_GetFileListSize(list), 200);
    Halvern_FreeFileList(list);
    EXPECT_GT(m_owner.pumps, before);
    EXPECT_EQ(Halvern_DisConnectAndClose(), 0); // while this CNC still runs
}

// --- Sending -----------------------------------------------------------------------

class SendAnswers : public HalvernTest, public ::testing::WithParamInterface<int> {};

TEST_P(SendAnswers, SendsFilesAndAsksAboutTheOneTheCncHas)
{
    const int answer = GetParam(); // 7 overwrite, 6 skip
    start();
    writeFile(onCnc(2, "EXIST.CNC"), "old");
    const auto big = randomBytes(5000, 1);
    writeFile(m_local.path() / "big.bin", big);
    writeFile(m_local.path() / "empty.cnc", "");
    writeFile(m_local.path() / "exist.cnc", "new text");
    // The answer goes back only for the exists question; every other sent message gets 0.
    m_owner.answer = [answer](const OwnerMessage& m) -> std::intptr_t {
        return m.message == HALVERN_MSG_CNC_FILE_EXISTS ? answer : 0;
    };
    connectAsMaster();

    halvern::ModemFileList files;
    files.add((m_local.path() / "big.bin").string(), "BIG.BIN", "", 2);
    files.add((m_local.path() / "empty.cnc").string(), "EMPTY.CNC", "", 2);
    files.add((m_local.path() / "exist.cnc").string(), "EXIST.CNC", "", 2);
    ASSERT_EQ(Halvern_SendFiles(files.data(), files.count()), 0);
    ASSERT_TRUE(m_owner.waitFor(RecordingOwner::event(HALVERN_EVENT_SEND_DONE)));

    EXPECT_EQ(readFile(onCnc(2, "BIG.BIN")), big);
    EXPECT_TRUE(fs::exists(onCnc(2, "EMPTY.CNC")));
    // EXIST.CNC is replaced only on answer 7; on 6 the CNC keeps its old text.
    EXPECT_EQ(readText(onCnc(2, "EXIST.CNC")), answer == 7 ? "new text" : "old");

    const auto all = m_owner.all();
    int questions = 0;
    std::vector<std::uint32_t> sizes;
    std::set<std::uintptr_t> phases;
    for (const auto& m : all) {
        if (m.message == HALVERN_MSG_CNC_FILE_EXISTS) {
            ++questions;
            EXPECT_EQ(m.text, "EXIST.CNC");
            EXPECT_TRUE(m.sent);
        }
        if (m.message == HALVERN_MSG_FILE_START) {
            sizes.push_back(m.size);
            // File start messages number the files from 1 in list order.
            EXPECT_EQ(m.wParam, sizes.size());
        }
        if (m.message == HALVERN_MSG_EVENT && m.wParam == HALVERN_EVENT_PHASE)
            phases.insert(static_cast<std::uintptr_t>(m.lParam));
    }
    EXPECT_EQ(questions, 1);
    // A file start is posted for every file, the skipped EXIST.CNC too, so sizes are 5000, 0, 8
    // whatever the answer.
    EXPECT_EQ(sizes, (std::vector<std::uint32_t>{5000, 0, 8}));
    EXPECT_EQ(phases, (std::set<std::uintptr_t>{1, 2, 3})); // file command, data out, command
    const auto total = m_owner.waitFor(RecordingOwner::event(HALVERN_EVENT_TOTAL_BYTES));
    ASSERT_TRUE(total);
    // The announced total counts all files, 5000 + 8 = 5008, even when EXIST.CNC is skipped later.
    EXPECT_EQ(total->lParam, 5000 + 8);
    // Bytes actually moved: 5000 on skip, 5008 on overwrite; the empty file adds nothing.
    EXPECT_EQ(bytesReported(), 5000u + (answer == 7 ? 8u : 0u));
    EXPECT_EQ(Halvern_DisConnectAndClose(), 0);
}

INSTANTIATE_TEST_SUITE_P(OverwriteOrSkip, SendAnswers, ::testing::Values(7, 6));

TEST_F(HalvernTest, OverwriteWordSendsWithoutAsking)
{
    start();
    writeFile(onCnc(1, "P.CNC"), "old");
    writeFile(m_local.path() / "p.cnc", "new");
    connectAsMaster();
    halvern::ModemFileList files;
    // With the trailing true the file replaces the CNC's copy without the exists question, as the
    // last check confirms.
    files.add((m_local.path() / "p.cnc").string(), "P.CNC", "", 1, 3, true);
    ASSERT_EQ(Halvern_SendFiles(files.data(), files.count()), 0);
    ASSERT_TRUE(m_owner.waitFor(RecordingOwner::event(HALVERN_EVENT_SEND_DONE)));
    EXPECT_EQ(readText(onCnc(1, "P.CNC")), "new");
    EXPECT_FALSE(m_owner.waitFor(RecordingOwner::message(HALVERN_MSG_CNC_FILE_EXISTS), 0, 0));
}

// --- Receiving ---------------------------------------------------------------------

TEST_F(HalvernTest, ReceivesIntoAFolderAndSkipsWhatTheOwnerDeclines)
{
    start();
    const auto p1 = randomBytes(3000, 2);
    writeFile(onCnc(2, "P1.CNC"), p1);
    writeFile(onCnc(2, "P2.CNC"), "");
    writeFile(onCnc(2, "P3.CNC"), "from the CNC");
    const fs::path folder = m_local.path() / "in";
    writeFile(folder / "P3.CNC", "kept");
    // The user's own file, named as a partial file of P1.CNC might be.
    writeFile(folder / "P1.CNC.halvern-part", "mine");
    m_owner.answer = [](const OwnerMessage& m) -> std::intptr_t {
        // The event carries a writable path buffer; emptying it tells the library to skip the
        // file, so P3.CNC keeps its local text.
        if (m.message == HALVERN_MSG_EVENT && m.wParam == HALVERN_EVENT_LOCAL_FILE_EXISTS)
            reinterpret_cast<char*>(m.lParam)[0] = '\0'; // skip it
        return 0;
    };
    connectAsMaster();

    halvern::ModemFileList files;
    // The second one's local path climbs out of the folder: it lands inside all the same.
    files.add("P1.CNC", (folder / "P1.CNC").string(), folder.string(), 2, 3000);
    // The local path climbs two levels out of the folder; the file must still land inside it.
    files.add("P2.CNC", (folder / ".." / ".." / "P2.CNC").string(), folder.string(), 2, 0);
    files.add("P3.CNC", (folder / "P3.CNC").string(), folder.string(), 2, 12);
    ASSERT_EQ(Halvern_ReceiveFiles(files.data(), files.count()), 0);
    ASSERT_TRUE(m_owner.waitFor(RecordingOwner::event(HALVERN_EVENT_RECEIVE_DONE)));

    EXPECT_EQ(readFile(folder / "P1.CNC"), p1);
    EXPECT_TRUE(fs::exists(folder / "P2.CNC"));
    EXPECT_FALSE(fs::exists(m_local.path().parent_path() / "P2.CNC"));
    EXPECT_EQ(readText(folder / "P3.CNC"), "kept");
    EXPECT_EQ(readText(folder / "P1.CNC.halvern-part"), "mine");
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.insert(e.path().filename().string());
    // Exactly these four names: no partial file is left over after the transfer.
    EXPECT_EQ(names, (std::set<std::string>{"P1.CNC", "P2.CNC", "P3.CNC", "P1.CNC.halvern-part"}));
    std::vector<std::string> started;
    std::vector<std::uint32_t> sizes;
    bool dataIn = false;
    for (const auto& m : m_owner.all()) {
        if (m.message == HALVERN_MSG_FILE_START) {
            started.push_back(m.text);
            sizes.push_back(m.size);
        }
        dataIn = dataIn || (m.message == HALVERN_MSG_EVENT && m.wParam == HALVERN_EVENT_PHASE && m.lParam == 4);
    }
    // Only P1 and P2 start, with their paths inside the folder; P3 is skipped before its start is
    // posted.
    EXPECT_EQ(started, (std::vector<std::string>{(folder / "P1.CNC").generic_string(),
                                        (folder / "P2.CNC").generic_string()}));
    EXPECT_EQ(sizes, (std::vector<std::uint32_t>{3000, 0}));
    EXPECT_TRUE(dataIn);
    // Only P1's 3000 bytes move; P2 is empty and P3 was skipped.
    EXPECT_EQ(bytesReported(), 3000u);
}

// --- Deleting ----------------------------------------------------------------------

TEST_F(HalvernTest, DeletesFilesAndReportsOneThatIsNotThere)
{
    start();
    writeFile(onCnc(5, "A.CNC"), "a");
    writeFile(onCnc(5, "B.CNC"), "b");
    ASSERT_EQ(Halvern_Connect(), 0);
    halvern::ModemFileList both;
    both.add("A.CNC", "", "", 5);
    both.add("B.CNC", "", "", 5);
    // 0 when every file was deleted; deleting A.CNC again finds it missing and returns nonzero.
    EXPECT_EQ(Halvern_DelCncFiles(both.data(), both.count()), 0);
    EXPECT_FALSE(fs::exists(onCnc(5, "A.CNC")));
    EXPECT_FALSE(fs::exists(onCnc(5, "B.CNC")));
    halvern::ModemFileList missing;
    missing.add("A.CNC", "", "", 5);
    EXPECT_NE(Halvern_DelCncFiles(missing.data(), missing.count()), 0);
}

// --- Cancelling --------------------------------------------------------------------

TEST_F(HalvernTest, CancelInTheMiddleLeavesNoHalfFileEitherWay)
{
    start();
    const auto big = randomBytes(300 * 1024, 3);
    writeFile(onCnc(1, "BIG.CNC"), big);
    writeFile(m_local.path() / "up.cnc", big);
    // The cancel fires on the first bytes message, so each transfer stops right after its first
    // block.
    m_owner.onPost = [](const OwnerMessage& m) {
        if (m.message == HALVERN_MSG_BYTES)
            Halvern_CancelFileTrans(); // right after the first block
    };
    connectAsMaster();

    halvern::ModemFileList down;
    down.add("BIG.CNC", (m_local.path() / "BIG.CNC").string(), m_local.path().string(), 1, 300 * 1024);
    ASSERT_EQ(Halvern_ReceiveFiles(down.data(), down.count()), 0);
    ASSERT_TRUE(m_owner.waitFor(RecordingOwner::message(HALVERN_MSG_BYTES)));
    // Disconnect ends the cancelled receive, then still gets the CNC's acknowledgement, so it
    // returns 0.
    EXPECT_EQ(Halvern_DisConnectAndClose(), 0); // waits for the transfer to end
    // Only the upload source remains locally: neither BIG.CNC nor any partial file of it.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_local.path()), fs::directory_iterator()), 1)
        << "only up.cnc";
    EXPECT_FALSE(m_owner.waitFor(RecordingOwner::event(HALVERN_EVENT_RECEIVE_DONE), 0, 0));

    // Counted from here on, so the upload's bytes message is told apart from the receive's.
    const std::size_t before = m_owner.size();
    // onPost is still set, so the upload is cancelled after its first block as well.
    connectAsMaster();
    halvern::ModemFileList up;
    up.add((m_local.path() / "up.cnc").string(), "UP.CNC", "", 1);
    ASSERT_EQ(Halvern_SendFiles(up.data(), up.count()), 0);
    ASSERT_TRUE(m_owner.waitFor(RecordingOwner::message(HALVERN_MSG_BYTES), before));
    EXPECT_EQ(Halvern_DisConnectAndClose(), 0);
    std::vector<std::string> onCncNow;
    for (const auto& e : fs::directory_iterator(m_cncRoot.path() / "area1"))
        onCncNow.push_back(e.path().filename().string());
    // The CNC holds only its own BIG.CNC: the cancelled upload left no UP.CNC behind.
    EXPECT_EQ(onCncNow, std::vector<std::string>{"BIG.CNC"});
}

// --- A poor line -------------------------------------------------------------------

struct LineFaultCase {
    const char* name;
    int damagePercent;
    int dropReplyPercent;
    int expectedCode; // reported with severity 0 while retrying
};

void PrintTo(const LineFaultCase& c, std::ostream* os) { *os << c.name; }

class LineFaults : public HalvernTest, public ::testing::WithParamInterface<LineFaultCase> {};

TEST_P(LineFaults, TransfersCompleteThroughRetries)
{
    cncsim::CncConfig config;
    config.faults.damagePercent = GetParam().damagePercent;
    config.faults.dropReplyPercent = GetParam().dropReplyPercent;
    // A fixed seed makes the damaged and dropped frames fall the same way on every run.
    config.faults.seed = 7;
    start(config);
    // 8 retries at 100 ms leave room for the 20% faults to be retried through.
    Halvern_SetTiming(100, 8, 20);
    const auto data = randomBytes(20 * 1024, 4);
    writeFile(m_local.path() / "up.bin", data);
    connectAsMaster();

    halvern::ModemFileList up;
    up.add((m_local.path() / "up.bin").string(), "UP.BIN", "", 1);
    ASSERT_EQ(Halvern_SendFiles(up.data(), up.count()), 0);
    ASSERT_TRUE(m_owner.waitFor(RecordingOwner::event(HALVERN_EVENT_SEND_DONE)));
    const std::size_t before = m_owner.size();
    halvern::ModemFileList down;
    down.add("UP.BIN", (m_local.path() / "UP.BIN").string(), m_local.path().string(), 1, 20 * 1024);
    ASSERT_EQ(Halvern_ReceiveFiles(down.data(), down.count()), 0);
    ASSERT_TRUE(m_owner.waitFor(RecordingOwner::event(HALVERN_EVENT_RECEIVE_DONE), before));

    EXPECT_EQ(readFile(onCnc(1, "UP.BIN")), data);
    EXPECT_EQ(readFile(m_local.path() / "UP.BIN"), data);
    // Each fault shows up as its expected code at severity 0, and none became fatal.
    EXPECT_GT(errorsWith(GetParam().expectedCode, 0), 0);
    EXPECT_FALSE(m_owner.waitFor(RecordingOwner::fatal(), 0, 0));
    if (GetParam().dropReplyPercent) {
        // Lost replies make the library resend, and the CNC counts the repeats as duplicates.
        EXPECT_GT(m_sim->cnc().modem().duplicates(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, LineFaults,
    ::testing::Values(LineFaultCase{"DamagedFrames", 20, 0, HALVERN_ERR_CHECKSUM},
                      LineFaultCase{"LostAcknowledgements", 0, 20, HALVERN_ERR_TIMEOUT}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(HalvernTest, ADeadLineEndsTheTransferFatally)
{
    cncsim::CncConfig config;
    config.modem.silentAfter = 6; // connect, master, open, three blocks
    start(config);
    // 50 ms replies and 2 retries make the dead line fail fast.
    Halvern_SetTiming(50, 2, 20);
    writeFile(m_local.path() / "up.bin", randomBytes(10 * 1024, 5));
    connectAsMaster();
    halvern::ModemFileList up;
    up.add((m_local.path() / "up.bin").string(), "UP.BIN", "", 1);
    ASSERT_EQ(Halvern_SendFiles(up.data(), up.count()), 0);
    const auto fatal = m_owner.waitFor(RecordingOwner::fatal());
    ASSERT_TRUE(fatal);
    EXPECT_EQ(fatal->wParam, static_cast<std::uintptr_t>(HALVERN_ERR_TOO_MANY));
    // Three timeouts, the first try and two retries, end the send with the fatal too-many error.
    EXPECT_EQ(errorsWith(HALVERN_ERR_TIMEOUT, 0), 3); // the first try and two retries
    // The CNC stays silent, so the disconnect gets no acknowledgement either.
    EXPECT_NE(Halvern_DisConnectAndClose(), 0);
    EXPECT_FALSE(m_owner.waitFor(RecordingOwner::event(HALVERN_EVENT_SEND_DONE), 0, 0));
}

TEST_F(HalvernTest, ABusyCncPausesTheTransfer)
{
    cncsim::CncConfig config;
    config.modem.busyEvery = 4;
    start(config);
    const auto data = randomBytes(10 * 1024, 6);
    writeFile(m_local.path() / "up.bin", data);
    connectAsMaster();
    halvern::ModemFileList up;
    up.add((m_local.path() / "up.bin").string(), "UP.BIN", "", 1);
    ASSERT_EQ(Halvern_SendFiles(up.data(), up.count()), 0);
    ASSERT_TRUE(m_owner.waitFor(RecordingOwner::event(HALVERN_EVENT_SEND_DONE)));
    EXPECT_EQ(readFile(onCnc(1, "UP.BIN")), data);

    std::vector<int> pauses;
    for (const auto& m : m_owner.all())
        if (m.message == HALVERN_MSG_EVENT
            && (m.wParam == HALVERN_EVENT_CNC_BUSY || m.wParam == HALVERN_EVENT_PAUSED
                || m.wParam == HALVERN_EVENT_RESUMED))
            pauses.push_back(static_cast<int>(m.wParam));
    ASSERT_GE(pauses.size(), 3u);
    // The first three event kinds must come in the order onCncBusy posts them: busy, paused, then
    // resumed.
    EXPECT_EQ(std::vector<int>(pauses.begin(), pauses.begin() + 3), (std::vector<int>{9, 12, 11}));
    EXPECT_GT(m_sim->cnc().modem().busyAnswers(), 0);
    // Busy answers are polled through, not counted as timeouts.
    EXPECT_EQ(errorsWith(HALVERN_ERR_TIMEOUT, 0), 0);
}

class ReadOnlyCnc : public HalvernTest, public ::testing::WithParamInterface<int> {};

TEST_P(ReadOnlyCnc, RefusesChangesFatally)
{
    cncsim::CncConfig config;
    // The simulator refuses changes with the given code; it must come back as the fatal error's
    // wParam with severity 2.
    config.modem.forbidCode = GetParam();
    start(config);
    writeFile(onCnc(1, "KEEP.CNC"), "k");
    writeFile(m_local.path() / "up.cnc", "u");
    connectAsMaster();
    halvern::ModemFileList up;
    up.add((m_local.path() / "up.cnc").string(), "UP.CNC", "", 1);
    ASSERT_EQ(Halvern_SendFiles(up.data(), up.count()), 0);
    const auto fatal = m_owner.waitFor(RecordingOwner::fatal());
    ASSERT_TRUE(fatal);
    EXPECT_EQ(fatal->wParam, static_cast<std::uintptr_t>(GetParam()));
    EXPECT_EQ(fatal->lParam, 2);
    halvern::ModemFileList keep;
    keep.add("KEEP.CNC", "", "", 1);
    // The delete is refused too and KEEP.CNC stays; the refused upload left no UP.CNC.
    EXPECT_NE(Halvern_DelCncFiles(keep.data(), keep.count()), 0);
    EXPECT_TRUE(fs::exists(onCnc(1, "KEEP.CNC")));
    EXPECT_FALSE(fs::exists(onCnc(1, "UP.CNC")));
}

INSTANTIATE_TEST_SUITE_P(Codes, ReadOnlyCnc, ::testing::Values(20, 22));

// --- DNC ---------------------------------------------------------------------------

struct DncCase {
    const char* name;
    int lines;
    cncsim::ModemFaults faults;
    int endStatus;   // the status that ends the run
    int linesTaken;  // lines the CNC has when it ends
    bool notices;    // status 3 seen on the way
    int dropPercent = 0; // acknowledgements the CNC loses
};

void PrintTo(const DncCase& c, std::ostream* os) { *os << c.name; }

class DncByLines : public HalvernTest, public ::testing::WithParamInterface<DncCase> {};

// Plays the editor: each status 1 is answered with the next line, "\r\n"
// after every line but the last.
TEST_P(DncByLines, LinesArriveAsTheCncAsksForThem)
{
    const DncCase& c = GetParam();
    cncsim::CncConfig config;
    config.modem = c.faults;
    config.faults.dropReplyPercent = c.dropPercent;
    config.dncOutput = m_local.path() / "dnc";
    start(config);
    // 50 ms replies with 8 retries let lost DNC acknowledgements be retried quickly.
    Halvern_SetTiming(50, 8, 20);
    std::vector<std::string> program;
    for (int i = 0; i < c.lines; ++i)
        program.push_back("N" + std::to_string(i) + " G01 X" + std::to_string(i % 360));

    // NdncStart returns nonzero when DNC starts.
    ASSERT_NE(Halvern_NdncStart(), 0);
    std::size_t seen = 0;
    int next = 0;
    int endStatus = 0;
    for (;;) {
        // seen is advanced past each status handled, so each wait looks only at newer statuses.
        const auto status = m_owner.waitFor(RecordingOwner::message(HALVERN_MSG_DNC_STATUS), seen);
        ASSERT_TRUE(status) << "no status after line " << next;
        seen = status->index + 1;
        const auto kind = static_cast<int>(status->wParam);
        // Status 3 is only a notice on the way; the loop waits for the next status.
        if (kind == 3)
            continue;
        // Any status but 1, or a 1 arriving after the last line was sent, ends the run with that
        // status.
        if (kind != 1 || next == c.lines) {
            endStatus = kind;
            break;
        }
        std::string text = program[static_cast<std::size_t>(next)];
        const bool last = next + 1 == c.lines;
        if (!last)
            text += "\r\n";
        // Position 0 marks the first line, 2 the last and 1 any other.
        ASSERT_EQ(Halvern_NdncSendData(text.c_str(), static_cast<int>(text.size()),
                                       next == 0 ? 0 : last ? 2 : 1), 1);
        ++next;
    }
    Halvern_NdncClose();

    EXPECT_EQ(endStatus, c.endStatus);
    std::string expected;
    // Each taken line is followed by "\r\n" unless it is the program's last; the 50 lines of
    // CncCancels all end with it.
    for (int i = 0; i < c.linesTaken; ++i)
        expected += program[static_cast<std::size_t>(i)] + (i + 1 < c.lines ? "\r\n" : "");
    // The simulator writes the lines it accepted to dnc-modem.txt in its output folder; equality
    // shows none is missing or written twice.
    EXPECT_TRUE(readText(m_local.path() / "dnc" / "dnc-modem.txt") == expected);
    bool noticed = false;
    for (const auto& m : m_owner.all())
        noticed = noticed || (m.message == HALVERN_MSG_DNC_STATUS && m.wParam == 3);
    EXPECT_EQ(noticed, c.notices);
    if (c.dropPercent) {
        // Duplicates above zero show lines really were resent, while the file check shows each was
        // written once.
        EXPECT_GT(m_sim->cnc().modem().duplicates(), 0);
    }
}

// These helpers build ModemFaults with just one DNC fault set.
cncsim::ModemFaults holdEvery(int n)
{
    cncsim::ModemFaults f;
    f.dncHoldEvery = n;
    return f;
}
cncsim::ModemFaults cancelAt(int n)
{
    cncsim::ModemFaults f;
    f.dncCancelAfter = n;
    return f;
}
cncsim::ModemFaults errorsAt(int n)
{
    cncsim::ModemFaults f;
    f.dncErrorsAfter = n;
    return f;
}

INSTANTIATE_TEST_SUITE_P(
    Table, DncByLines,
    ::testing::Values(DncCase{"TenThousandLines", 10000, {}, 1, 10000, false},
                      DncCase{"CncHolds", 300, holdEvery(100), 1, 300, true},
                      DncCase{"CncCancels", 300, cancelAt(50), 2, 50, false},
                      DncCase{"CncStopsAfterErrors", 300, errorsAt(70), 4, 70, false},
                      // A line whose acknowledgement is lost comes again, and is written once.
                      DncCase{"LostAcknowledgements", 1000, {}, 1, 1000, false, 3}),
    [](const auto& row) { return std::string(row.param.name); });

} // namespace
