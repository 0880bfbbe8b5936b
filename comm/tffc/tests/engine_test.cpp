// The TFFC request engine and command layouts, against a CNC played by the
// test.

#include "tffc_fixture.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <future>
#include <string>

using namespace tffc_test;

namespace {

// Runs fn on its own thread, so the blocking API call proceeds while the test thread plays the
// CNC; get() on the returned future waits for it.
template <class Fn>
auto inBackground(Fn&& fn)
{
    return std::async(std::launch::async, std::forward<Fn>(fn));
}

// A request from its class on: the sequence number before it starts
// wherever the instance's numbering started.
Bytes withoutSequence(const Bytes& request)
{
    // Expects at least the two sequence bytes.
    return Bytes(request.begin() + 2, request.end());
}

std::uint16_t sequenceOf(const Bytes& message)
{
    // The sequence number is little-endian in bytes 0 and 1.
    return static_cast<std::uint16_t>(message[0] | (message[1] << 8));
}

class Engine : public ::testing::Test {
protected:
    // Declared before pc because members are built in declaration order, and pc needs cnc.port().
    ScriptedCnc cnc;
    PcSide pc{cnc.port()};
};

struct MatchCase {
    // Used both as the printed case and as the generated test name.
    const char* name;
    // Builds the CNC's answer from the request that was received.
    std::function<Bytes(const Bytes& request)> reply;
    // The code that TFFC_CloseAllEx should return.
    int expected;
};

std::vector<MatchCase> matchCases()
{
    // A reply's byte 3 is the command with 0x80 set, so 0x8F answers command 15. A wrong command,
    // a clear reply bit, another sequence number or another class never matches, and the request
    // ends as 0x8100.
    return {
        {"Matching", [](const Bytes& r) { return replyHead(r); }, 0},
        {"ErrorReply", [](const Bytes& r) { return replyHead(r, true) + u16(0x8007); }, 0x8007},
        {"ErrorReplyWithoutCode", [](const Bytes& r) { return replyHead(r, true); }, 0x8002},
        {"WrongCommandBits",
         [](const Bytes& r) { return Bytes{r[0], r[1], r[2], 0x80 | 14} + u16(0); }, 0x8100},
        {"ReplyBitClear", [](const Bytes& r) { return Bytes{r[0], r[1], r[2], 15} + u16(0); },
         0x8100},
        {"OtherSequence",
         [](const Bytes& r) { return Bytes{static_cast<std::uint8_t>(r[0] + 1), r[1], r[2], 0x8F}; },
         0x8100},
        {"OtherClass", [](const Bytes& r) { return Bytes{r[0], r[1], 210, 0x8F}; }, 0x8100},
    };
}

void PrintTo(const MatchCase& c, std::ostream* os)
{
    *os << c.name;
}

class ReplyMatching : public Engine, public ::testing::WithParamInterface<MatchCase> {};

} // namespace

TEST_P(ReplyMatching, OnlyTheMatchingReplyEndsTheRequest)
{
    auto result = inBackground([&] { return TFFC_CloseAllEx(pc.inst, 7); });
    const auto req = cnc.request();
    ASSERT_TRUE(req);
    // After the sequence number comes class 0, command 15, then the argument 7 as a little-endian
    // word.
    EXPECT_EQ(withoutSequence(*req), (Bytes{0, 15} + u16(7)));
    cnc.send(GetParam().reply(*req));
    const int code = result.get();
    EXPECT_EQ(code, GetParam().expected);

    const auto ended = pc.recorder.notes(TFFC_MSG_STATE, TFFC_STATE_ENDED);
    ASSERT_EQ(ended.size(), 1u);
    // The lParam is 15, that is (class 0 << 16) | command 15.
    EXPECT_EQ(ended[0].lParam, 15);
    EXPECT_EQ(pc.recorder.notes(TFFC_MSG_STATE, TFFC_STATE_QUEUED).at(0).lParam, 15);
    // Errors of the CNC are notified; a time-out is not.
    EXPECT_EQ(pc.recorder.notes(TFFC_MSG_ERROR).size(), code != 0 && code != 0x8100 ? 1u : 0u);
}

// The last argument names each instance after its case, such as
// Cases/ReplyMatching.OnlyTheMatchingReplyEndsTheRequest/Matching.
INSTANTIATE_TEST_SUITE_P(Cases, ReplyMatching, ::testing::ValuesIn(matchCases()),
                         [](const ::testing::TestParamInfo<MatchCase>& row) { return row.param.name; });

TEST_F(Engine, WaitModeOneEndsAtTheFirstReplyOfAnyKind)
{
    // All three wait times are set to 20 s, so that only the wait mode can explain an early end.
    TFFC_SetWaitTimeEx(pc.inst, 20000, 20000, 20000);
    TFFC_SetWaitModeEx(pc.inst, 1);
    const auto start = std::chrono::steady_clock::now();
    auto result = inBackground([&] { return TFFC_CloseAllEx(pc.inst, 0); });
    const auto req = cnc.request();
    ASSERT_TRUE(req);
    // The reply carries the next sequence number, so it belongs to no pending request.
    cnc.send(Bytes{static_cast<std::uint8_t>((*req)[0] + 1), 0, 0, 0x8F});
    EXPECT_EQ(result.get(), 0x8100);
    // One wait, ended by the stray reply, not the 20 s wait time.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST_F(Engine, SequenceNumbersCountUpAndWrapFrom65535ToZero)
{
    // Runs one CloseAll against an accepting CNC and returns the sequence number it used, or -1
    // when no request arrived.
    auto closeAll = [&] {
        auto result = inBackground([&] { return TFFC_CloseAllEx(pc.inst, 0); });
        const auto req = cnc.request();
        EXPECT_TRUE(req);
        if (!req)
            return -1;
        EXPECT_EQ((*req)[3], 15);
        cnc.send(replyHead(*req));
        EXPECT_EQ(result.get(), 0);
        return static_cast<int>(sequenceOf(*req));
    };
    const int first = closeAll();
    ASSERT_GE(first, 0);
    // Link tests up to the number before 65535.
    const int linkTests = (65534 - first + 65536) % 65536;
    for (int i = 0; i < linkTests; ++i)
        ASSERT_EQ(TFFC_SendTestLinkCmdEx(pc.inst), 0);
    // Most link tests overflowed the socket; empty what is left of them.
    while (cnc.request(200)) {
    }
    EXPECT_EQ(closeAll(), 65535);
    EXPECT_EQ(closeAll(), 0);
}

TEST(EngineSequence, EachInstanceStartsItsNumberingElsewhere)
{
    ScriptedCnc cnc;
    std::vector<std::uint16_t> firsts;
    for (int i = 0; i < 4; ++i) {
        // Each pass makes a new PcSide against the same CNC and records the first sequence number
        // that instance sends.
        PcSide pc(cnc.port());
        auto result = inBackground([&] { return TFFC_CloseAllEx(pc.inst, 0); });
        const auto req = cnc.request();
        ASSERT_TRUE(req);
        firsts.push_back(sequenceOf(*req));
        cnc.send(replyHead(*req));
        EXPECT_EQ(result.get(), 0);
    }
    // Four equal starts by chance: once in 2^48 runs.
    EXPECT_NE(std::count(firsts.begin(), firsts.end(), firsts[0]), 4);
}

TEST_F(Engine, LinkTestIsAnExtendedRequestNobodyWaitsFor)
{
    EXPECT_EQ(TFFC_SendTestLinkCmdEx(pc.inst), 0);
    const auto req = cnc.request();
    ASSERT_TRUE(req);
    // The link test is class 0, command 63, followed by the six body bytes.
    EXPECT_EQ(withoutSequence(*req), (Bytes{0, 63, 1, 0, 2, 0, 0, 0}));
    // No QUEUED note is sent, because no caller waits for this request.
    EXPECT_TRUE(pc.recorder.notes(TFFC_MSG_STATE, TFFC_STATE_QUEUED).empty());
}

namespace {

struct LimitCase {
    const char* name;
    // Makes one call with a length chosen to sit just at or just past a limit.
    std::function<int(CommSockInstance*)> call;
    // Whether a request should reach the CNC.
    bool sent;
    bool errorNotified; // 9025 with 0x8002 when refused
};

std::vector<LimitCase> limitCases()
{
    // Kept static so that the returned lambdas can still use them after limitCases returns.
    static std::uint8_t buf[2048];
    static std::string longName(1029, 'N'); // 1030 bytes with its zero
    static std::string tooLong(1030, 'N');
    auto read = [](unsigned short n) {
        return [n](CommSockInstance* i) {
            std::uint32_t off = 0;
            unsigned short len = n;
            return TFFC_ReadFileEx(i, 1, &off, buf, &len);
        };
    };
    auto write = [](unsigned short n) {
        return [n](CommSockInstance* i) {
            std::uint32_t off = 0;
            unsigned short len = n;
            return TFFC_WriteFileEx(i, 1, &off, buf, &len);
        };
    };
    auto servo = [](unsigned short n) {
        return [n](CommSockInstance* i) {
            unsigned short len = n;
            return TFFC_ServoCtrl(i, 1, buf, &len);
        };
    };
    auto readDir = [](unsigned short n) {
        return [n](CommSockInstance* i) {
            unsigned short bytes = n;
            unsigned short count = 0;
            return TFFC_ReadDirEx(i, 1, buf, &bytes, &count);
        };
    };
    // The edge pairs are: reads and writes allowed up to 1026 bytes, servo data up to 1030, an
    // extended name up to 1030 bytes with its zero, and directory reads up to 1028. A refusal
    // gives 0x8002, and only the directory refusal sends no error note. File kind 4 is refused
    // with 0x8001.
    return {
        {"Read1026", read(1026), true, false},
        {"Read1027", read(1027), false, true},
        {"Write1026", write(1026), true, false},
        {"Write1027", write(1027), false, true},
        {"Servo1030", servo(1030), true, false},
        {"Servo1031", servo(1031), false, true},
        {"Extended1030",
         [](CommSockInstance* i) { return TFFC_GetPartResSizeEx(i, longName.c_str(), buf); }, true,
         false},
        {"Extended1031",
         [](CommSockInstance* i) { return TFFC_GetPartResSizeEx(i, tooLong.c_str(), buf); }, false,
         true},
        {"ReadDir1028", readDir(1028), true, false},
        {"ReadDir1029", readDir(1029), false, false},
        {"UpdateFileKind4", [](CommSockInstance* i) { return TFFC_UpdateFileEx(i, 4, buf); }, false,
         false},
    };
}

void PrintTo(const LimitCase& c, std::ostream* os)
{
    *os << c.name;
}

class LengthLimits : public Engine, public ::testing::WithParamInterface<LimitCase> {};

} // namespace

TEST_P(LengthLimits, RefusedBeforeAnythingIsSent)
{
    const LimitCase& c = GetParam();
    const int code = c.call(pc.inst);
    // Waits 3 s for a request that should be sent, and only 100 ms to confirm that nothing comes.
    const auto req = cnc.request(c.sent ? 3000 : 100);
    EXPECT_EQ(req.has_value(), c.sent);
    if (c.sent) {
        // The scripted CNC never answers, so even an accepted request returns 0x8100.
        EXPECT_EQ(code, 0x8100); // nobody answered
    } else {
        EXPECT_EQ(code, std::string(c.name) == "UpdateFileKind4" ? 0x8001 : 0x8002);
        EXPECT_EQ(pc.recorder.notes(TFFC_MSG_ERROR).size(), c.errorNotified ? 1u : 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, LengthLimits, ::testing::ValuesIn(limitCases()),
                         [](const ::testing::TestParamInfo<LimitCase>& row) { return row.param.name; });

TEST_F(Engine, CloseReportsEveryRefusalAs800A)
{
    auto result = inBackground([&] { return TFFC_CloseFileEx(pc.inst, 3); });
    const auto req = cnc.request();
    ASSERT_TRUE(req);
    EXPECT_EQ(withoutSequence(*req), (Bytes{0, 4} + u16(3)));
    // The CNC's own code 0x8007 is replaced by 0x800A in the result.
    cnc.send(replyHead(*req, true) + u16(0x8007));
    EXPECT_EQ(result.get(), 0x800A);
}

TEST_F(Engine, StatusRequestOfAFiveCharacterName)
{
    std::uint8_t record[TFFC_STATUS_RECORD];
    auto result = inBackground([&] { return TFFC_FileStatEx(pc.inst, "O1234", record); });
    const auto req = cnc.request();
    ASSERT_TRUE(req);
    ASSERT_EQ(req->size(), 14u);
    // Byte 3 is command 6, then comes the word 6, then "O1234" with its zero, which is 6 bytes.
    EXPECT_EQ(Bytes(req->begin() + 3, req->begin() + 12), (Bytes{6, 6, 0, 'O', '1', '2', '3', '4', 0}));
    cnc.send(replyHead(*req, true) + u16(0x8004));
    EXPECT_EQ(result.get(), 0x8004);
    // Not notifying also holds when the CNC answers 0x8004.
    EXPECT_TRUE(pc.recorder.notes(TFFC_MSG_ERROR).empty()); // status errors are not notified
}

TEST_F(Engine, RemoteSizeOnAnUnmountedVolumeMountsAndAsksAgain)
{
    std::uint32_t size = 0;
    auto result = inBackground([&] { return TFFC_GetRemoteFileSizeEx(pc.inst, "O1", &size); });
    std::vector<int> seen;
    Bytes record(52, 0);
    record[28] = 0x34;
    record[29] = 0x12;
    // The script is: status error 0x8012, then the answer to a mount, then status error 0x8004,
    // then a 52-byte record whose bytes 28 and 29 hold the size, 0x1234.
    const std::vector<Bytes> answers = {u16(0x8012), Bytes{}, u16(0x8004), u16(52) + record};
    for (std::size_t i = 0; i < answers.size(); ++i) {
        const auto req = cnc.request();
        ASSERT_TRUE(req) << "request " << i;
        seen.push_back((*req)[3]);
        const bool error = i == 0 || i == 2;
        if (i == 1) {
            // The mount is an extended request (command 63) with sub-code 3 and a 1-byte body
            // holding only a zero, that is, the empty name.
            EXPECT_EQ(*req, (Bytes{(*req)[0], (*req)[1], 0, 63, 3, 0, 1, 0, 0})); // mount ""
            cnc.send(replyHead(*req) + u16(3) + u16(0));
        } else {
            cnc.send(replyHead(*req, error) + answers[i]);
        }
    }
    EXPECT_EQ(result.get(), 0);
    EXPECT_EQ(seen, (std::vector<int>{6, 63, 6, 6}));
    EXPECT_EQ(size, 0x1234u);
}

TEST_F(Engine, ReadAtTheEndStillSetsLengthAndOffset)
{
    std::uint8_t buf[64];
    std::uint32_t offset = 2048;
    unsigned short length = 64;
    auto result = inBackground([&] { return TFFC_ReadFileEx(pc.inst, 1, &offset, buf, &length); });
    const auto req = cnc.request();
    ASSERT_TRUE(req);
    // Class 0, command 2, handle 1, length 64, then the offset 2048 as a 32-bit little-endian
    // value.
    EXPECT_EQ(withoutSequence(*req), (Bytes{0, 2} + u16(1) + u16(64) + u16(2048) + u16(0)));
    // An error reply with no data still carries an offset, 2500, which is written back together
    // with length 0.
    cnc.send(replyHead(*req, true) + u16(0) + u16(0) + u32(2500) + u16(0x8011));
    EXPECT_EQ(result.get(), 0x8011);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(offset, 2500u);
}

TEST_F(Engine, RepliesThatLieAboutLengthsAreNeverFollowed)
{
    std::uint8_t guard[128];
    std::memset(guard, 0xEE, sizeof guard);
    std::uint32_t offset = 0;
    unsigned short length = 16;
    // 1000 bytes claimed, 4 carried, 16 wanted: nothing is copied.
    auto read = inBackground([&] { return TFFC_ReadFileEx(pc.inst, 1, &offset, guard, &length); });
    auto req = cnc.request();
    ASSERT_TRUE(req);
    // The reply claims 1000 bytes but carries only 4.
    cnc.send(replyHead(*req) + u16(0) + u16(1000) + u32(0) + Bytes{1, 2, 3, 4});
    EXPECT_EQ(read.get(), 0x8002);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(guard[0], 0xEE);

    unsigned short bytes = 32;
    unsigned short count = 0;
    auto dir = inBackground([&] { return TFFC_ReadDirEx(pc.inst, 1, guard, &bytes, &count); });
    req = cnc.request();
    ASSERT_TRUE(req);
    // The reply claims 500 bytes but carries only 40, so the directory read also fails without
    // writing into guard.
    cnc.send(replyHead(*req) + u16(0) + u16(3) + u16(500) + Bytes(40, 7));
    EXPECT_EQ(dir.get(), 0x8002);
    EXPECT_EQ(guard[0], 0xEE);
}

TEST_F(Engine, ChannelQuerySendsTheChannelAndTakesTheReply)
{
    std::uint8_t buf[TFFC_MAX_REPLY_DATA] = {};
    auto result = inBackground([&] { return TFFC_GetRunSorletEx(pc.inst, 2, buf); });
    const auto req = cnc.request();
    ASSERT_TRUE(req);
    // Extended sub-code 17 with a 1-byte body holding channel 2.
    EXPECT_EQ(withoutSequence(*req), (Bytes{0, 63, 17, 0, 1, 0, 2}));
    cnc.send(replyHead(*req) + u16(17) + u16(4) + Bytes{2, 'O', '7', 0});
    EXPECT_EQ(result.get(), 0);
    // The reply's data after its sub-code and length lands in buf: buf[0] is the channel 2 and
    // buf+1 is "O7".
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf + 1)), "O7");
}

TEST_F(Engine, ServoControlEndsWithItsClassInTheNotification)
{
    char text[] = "4,5,6";
    auto result = inBackground([&] { return TFFC_WriteServoNOEx(pc.inst, text); });
    const auto req = cnc.request();
    ASSERT_TRUE(req);
    // Class 210, command 62, sub-code 2, then the text length 6, which counts "4,5,6" and its
    // zero.
    EXPECT_EQ(Bytes(req->begin() + 2, req->begin() + 8), (Bytes{210, 62, 2, 0, 6, 0}));
    cnc.send(replyHead(*req) + u16(2) + u16(6) + Bytes{'4', ',', '5', ',', '6', 0});
    EXPECT_EQ(result.get(), 0);
    EXPECT_EQ(pc.recorder.notes(TFFC_MSG_STATE, TFFC_STATE_ENDED).at(0).lParam, (210 << 16) | 62);
}

TEST_F(Engine, RawTestRequestAndReply)
{
    TffcTestRequest req{};
    req.sequence = 0x1234;
    req.command = 6;
    req.words[0] = 5;
    req.words[1] = 0x4241;
    req.wordCount = 2;
    req.dataLength = 3;
    req.data = "xyz";
    std::uint8_t out[6];
    auto result = inBackground([&] { return TFFC_TestEx(pc.inst, &req, out, sizeof out); });
    const auto got = cnc.request();
    ASSERT_TRUE(got);
    // The given sequence 0x1234, class 0, command 6, the words 5 and 0x4241 in little-endian
    // order, then "xyz".
    EXPECT_EQ(*got, (Bytes{0x34, 0x12, 0, 6, 5, 0, 0x41, 0x42, 'x', 'y', 'z'}));
    cnc.send(replyHead(*got, true) + u16(0x8004) + Bytes{9, 9, 9});
    EXPECT_EQ(result.get(), 6);
    // The 9-byte reply is cut to the 6 bytes of out: the sequence, class 0, 0xC6 (command 6 with
    // the top bits that replyHead set for this error reply), then 0x8004.
    EXPECT_EQ(Bytes(out, out + 6), (Bytes{0x34, 0x12, 0, 0xC6, 0x04, 0x80}));
}

TEST(EngineSettings, BlockSizeLimitsAndMissingService)
{
    CommSockInstance* inst = CommSock_CreateInstance();
    ASSERT_NE(inst, nullptr);
    // A bare instance has no service: the setting is refused and a request returns 0x8108.
    EXPECT_EQ(TFFC_SetTranDataLenEx(inst, 64), 0); // no service yet
    EXPECT_EQ(TFFC_CloseAllEx(inst, 0), 0x8108);
    // Service 13 is refused, 12 is accepted once, and a second registration of 12 is refused.
    EXPECT_EQ(TFFC_RegisterEx(inst, 100, 13, nullptr), 0);
    ASSERT_EQ(TFFC_RegisterEx(inst, 100, 12, nullptr), 1);
    EXPECT_EQ(TFFC_RegisterEx(inst, 100, 12, nullptr), 0);
    for (const int size : {63, 1025})
        EXPECT_EQ(TFFC_SetTranDataLenEx(inst, static_cast<unsigned short>(size)), 0) << size;
    for (const int size : {64, 1024})
        EXPECT_EQ(TFFC_SetTranDataLenEx(inst, static_cast<unsigned short>(size)), 1) << size;
    // Without a device the request is queued and dropped: a time-out.
    TFFC_SetWaitTimeEx(inst, 10, 10, 10);
    EXPECT_EQ(TFFC_CloseAllEx(inst, 0), 0x8100);
    CommSock_CloseEx(inst);
    // After the close, the default instance is gone, so the plain call returns 0x8108 as well.
    EXPECT_EQ(TFFC_CloseFile(1), 0x8108); // no default instance
}

namespace {

struct Responder {
    std::unique_ptr<platform::UdpSocket> socket;
    // The device name this socket reports in its answer.
    std::string name;
};

#if defined(_WIN32)
// Whether a datagram from 127.0.0.2 is reported as coming from there; Wine
// reports every 127.0.0.x sender as 127.0.0.1.
bool loopbackSendersKept()
{
    auto to = platform::UdpSocket::open({{127, 0, 0, 1}, 0}, false);
    auto from = platform::UdpSocket::open({{127, 0, 0, 2}, 0}, false);
    if (!to || !from)
        return false;
    const std::uint8_t byte = 1;
    from->sendTo(&byte, 1, {{127, 0, 0, 1}, to->localPort()});
    std::uint8_t buf[4];
    platform::Ipv4Endpoint seen;
    to->receiveFrom(buf, sizeof buf, seen, {}, 2000);
    return seen.address == std::array<std::uint8_t, 4>{127, 0, 0, 2};
}
#endif

} // namespace

TEST(Discovery, OneRecordPerAnsweringCncAndTheNameFilter)
{
#if defined(_WIN32)
    if (!loopbackSendersKept())
        GTEST_SKIP() << "datagrams from 127.0.0.2 and .3 arrive as from 127.0.0.1 here (Wine)";
#endif
    ScriptedCnc cnc(true);
    const unsigned char broadcast[4] = {127, 0, 0, 255};
    PcSide pc(cnc.port(), broadcast);
    Responder mill{platform::UdpSocket::open({{127, 0, 0, 2}, 0}, false), "MILL-A"};
    Responder lathe{platform::UdpSocket::open({{127, 0, 0, 3}, 0}, false), "LATHE-B"};
    // The reply data is a 32-bit type, then the name with its zero, after sub-code 16 and the data
    // length.
    auto sysInfo = [](const Bytes& req, const std::string& name, std::uint32_t type) {
        Bytes data = u32(type);
        data.insert(data.end(), name.begin(), name.end());
        data.push_back(0);
        return replyHead(req) + u16(16) + u16(static_cast<std::uint16_t>(data.size())) + data;
    };

    for (const char* filter : {static_cast<const char*>(nullptr), "LATHE"}) {
        TffcDeviceInfo records[4] = {};
        // With no filter both CNCs are wanted; "LATHE" should keep only LATHE-B.
        const int wanted = filter ? 1 : 2;
        auto found = std::async(std::launch::async, [&] {
            return TFFC_GetDeviceSysInfoEx(pc.inst, records, wanted, filter);
        });
        const auto req = cnc.request();
        ASSERT_TRUE(req);
        // Discovery is extended sub-code 16 with an empty body.
        EXPECT_EQ(*req, (Bytes{(*req)[0], (*req)[1], 0, 63, 16, 0, 0, 0}));
        cnc.send(sysInfo(*req, mill.name, 7), mill.socket.get());
        cnc.send(sysInfo(*req, mill.name, 7), mill.socket.get()); // the same CNC again
        cnc.send(sysInfo(*req, lathe.name, 9), lathe.socket.get());
        // The mill answers twice but yields one record, so the count is still 2, or 1 with the
        // filter.
        ASSERT_EQ(found.get(), wanted);
        const TffcDeviceInfo& last = records[wanted - 1];
        EXPECT_STREQ(last.name, "LATHE-B");
        EXPECT_EQ(last.type, 9u);
        const std::uint8_t ip[4] = {127, 0, 0, 3};
        EXPECT_EQ(std::memcmp(&last.ip, ip, 4), 0);
        if (!filter) {
            EXPECT_STREQ(records[0].name, "MILL-A");
        }
    }
    TffcDeviceInfo none[1];
    // Asking for zero records returns 0, yet the request is still sent.
    EXPECT_EQ(TFFC_GetDeviceSysInfoEx(pc.inst, none, 0, nullptr), 0);
    EXPECT_TRUE(cnc.request());
}
