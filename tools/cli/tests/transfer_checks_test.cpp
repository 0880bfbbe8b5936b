// put and get against a CNC played by the test over UDP, one that keeps
// its files in memory and may lie: a file that never ends, a copy that
// reads back other than it was written, a size that changes, writes or a
// delete that it refuses. What arrives, what the CNC keeps, and what the
// user is told.

#include "cli_run.h"

#include "sim_thread.h"
#include "comm/tffc/tests/tffc_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace cli_test;
using tffc_test::Bytes;
using tffc_test::errorReply;
using tffc_test::replyHead;
using tffc_test::u16;
using tffc_test::u32;
using tffc_test::operator+;

namespace {

constexpr std::uint8_t kOpen = 1, kRead = 2, kWrite = 3, kClose = 4, kDelete = 5, kStat = 6,
                       kExtended = 63;
constexpr std::uint16_t kModeWrite = 26;
constexpr std::size_t kMostReads = 200; // a CNC that never ends a file falls silent then

// How the CNC lies.
struct Lies {
    bool endless = false;                    // every read gets all it asks for
    std::optional<std::size_t> flipOnRead;   // this byte reads back changed
    std::optional<std::size_t> endOnRead;    // reads end here
    std::uint32_t laterStatsAdd = 0;         // every status after the first
    std::optional<std::size_t> refuseWrites; // writes from this offset on: disk full
    bool refuseDelete = false;
};

// Designated initialisers that leave members out draw a warning from g++;
// the rows say what they change this way instead.
Lies lies(void (*change)(Lies&))
{
    Lies l;
    change(l);
    return l;
}

std::uint16_t u16At(const Bytes& b, std::size_t at)
{
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

std::uint32_t u32At(const Bytes& b, std::size_t at)
{
    return static_cast<std::uint32_t>(u16At(b, at)) |
           static_cast<std::uint32_t>(u16At(b, at + 2)) << 16;
}

std::string nameAt(const Bytes& b, std::size_t at)
{
    std::string name;
    for (std::size_t i = at; i < b.size() && b[i] != 0; ++i)
        name.push_back(static_cast<char>(b[i]));
    return name;
}

// The CNC, answering on a thread of its own until it goes.
class FileCnc {
public:
    explicit FileCnc(Lies lies) : m_lies(lies) {}
    std::vector<std::string> link() const
    {
        return {"--udp", "127.0.0.1:" + std::to_string(m_cnc.port()), "--timeout", "300",
                "--retries", "0", "--no-journal"};
    }
    void put(const std::string& name, const Bytes& bytes)
    {
        std::lock_guard lock(m_lock);
        m_files[name] = bytes;
    }
    std::optional<Bytes> file(const std::string& name)
    {
        std::lock_guard lock(m_lock);
        const auto it = m_files.find(name);
        return it == m_files.end() ? std::nullopt : std::optional<Bytes>(it->second);
    }

private:

    std::optional<Bytes> answer(const Bytes& req)
    {
        switch (req[3]) {
        case kStat: {
            const auto it = m_files.find(nameAt(req, 6));
            if (it == m_files.end())
                return errorReply(req, 4, 0x8004);
            const auto size = static_cast<std::uint32_t>(it->second.size()) +
                              (m_stats++ > 0 ? m_lies.laterStatsAdd : 0);
            Bytes record(52, 0);
            for (std::size_t k = 0; k < 4; ++k)
                record[28 + k] = static_cast<std::uint8_t>(size >> (8 * k));
            return replyHead(req) + u16(52) + record;
        }
        case kOpen: {
            const std::string name = nameAt(req, 8);
            if (u16At(req, 4) == kModeWrite)
                m_files[name] = {};
            else if (!m_files.count(name))
                return errorReply(req, 8, 0x8004);
            m_open[++m_handles] = name;
            m_reads = 0;
            return replyHead(req) + u16(0) + u16(0) + u16(m_handles);
        }
        case kRead: {
            const std::uint16_t wanted = u16At(req, 6);
            const std::uint32_t offset = u32At(req, 8);
            const Bytes& all = m_files[m_open[u16At(req, 4)]];
            Bytes data;
            if (m_lies.endless) {
                if (++m_reads > kMostReads)
                    return std::nullopt;
                data.assign(wanted, 'x');
            } else {
                const std::size_t end = std::min(all.size(), m_lies.endOnRead.value_or(all.size()));
                if (offset >= end)
                    return errorReply(req, 12, 0x8011);
                data.assign(all.begin() + offset,
                            all.begin() + static_cast<std::ptrdiff_t>(
                                              std::min<std::size_t>(end, offset + wanted)));
                if (m_lies.flipOnRead && *m_lies.flipOnRead >= offset &&
                    *m_lies.flipOnRead < offset + data.size())
                    data[*m_lies.flipOnRead - offset] ^= 0xFF;
            }
            return replyHead(req) + u16(u16At(req, 4)) +
                   u16(static_cast<std::uint16_t>(data.size())) + u32(offset) + data;
        }
        case kWrite: {
            const std::uint16_t n = u16At(req, 6);
            const std::uint32_t offset = u32At(req, 8);
            if (m_lies.refuseWrites && offset >= *m_lies.refuseWrites)
                return errorReply(req, 12, 0x801C);
            Bytes& all = m_files[m_open[u16At(req, 4)]];
            all.resize(std::max<std::size_t>(all.size(), offset + n));
            std::copy(req.begin() + 12, req.begin() + 12 + n, all.begin() + offset);
            return replyHead(req) + u16(u16At(req, 4)) + u16(n) + u32(offset);
        }
        case kClose: return replyHead(req);
        case kDelete:
            if (m_lies.refuseDelete || !m_files.erase(nameAt(req, 6)))
                return errorReply(req, 4, 0x800B);
            return replyHead(req);
        case kExtended: return replyHead(req) + u16(u16At(req, 4)) + u16(0);
        default: return errorReply(req, 4, 0x8001);
        }
    }

    Lies m_lies;
    std::mutex m_lock;
    std::map<std::string, Bytes> m_files;
    std::map<std::uint16_t, std::string> m_open;
    std::uint16_t m_handles = 0;
    std::size_t m_reads = 0;
    std::size_t m_stats = 0;
    tffc_test::CncThread m_cnc{[this](const Bytes& req) { // the last
        std::lock_guard lock(m_lock);
        return answer(req);
    }};
};

// One put or get of A.NC (3000 bytes), and how it must end.
struct CheckCase {
    const char* name;
    Lies lies;
    bool sending;
    std::vector<std::string> options;
    int status;
    std::string said;   // a part of standard error ("": nothing there)
    bool cncKeepsIt;    // the CNC has A.NC afterwards
    bool localArrives;  // get: A.NC arrives in the local folder
};

void PrintTo(const CheckCase& c, std::ostream* os)
{
    *os << c.name;
}

const CheckCase kCases[] = {
    {"GetOfAFileThatNeverEnds", lies([](Lies& l) { l.endless = true; }), false, {}, 1,
     "A.NC: the CNC sent more than the 3000 bytes it stated for the file", true, false},
    {"GetWhole", {}, false, {}, 0, "", true, true},
    {"GetVerified", {}, false, {"--verify"}, 0, "", true, true},
    {"GetWhoseSizeChangesAfterwards", lies([](Lies& l) { l.laterStatsAdd = 10; }), false,
     {"--verify"}, 1,
     "A.NC: verification failed: the CNC states 3010 bytes for A.NC, 3000 arrived", true, true},
    {"PutVerified", {}, true, {"--verify"}, 0, "", true, false},
    {"PutReadBackOtherwise", lies([](Lies& l) { l.flipOnRead = 1500; }), true, {"--verify"}, 1,
     "A.NC: verification failed: the CNC's copy of A.NC differs from the file at offset 1500",
     true, false},
    {"PutReadBackShort", lies([](Lies& l) { l.endOnRead = 1000; }), true, {"--verify"}, 1,
     "A.NC: verification failed: the CNC's copy of A.NC has only 1000 of the file's 3000 bytes",
     true, false},
    {"PutThatFillsTheCnc", lies([](Lies& l) { l.refuseWrites = 1024; }), true, {}, 1,
     "not enough storage on the CNC (0x801C); the part of it that reached the CNC was deleted: "
     "the CNC has no A.NC now",
     false, false},
    {"PutThatFillsTheCncWhichKeepsThePart", lies([](Lies& l) {
         l.refuseWrites = 1024;
         l.refuseDelete = true;
     }),
     true, {}, 1, "the CNC may hold a partial A.NC: deleting it failed; delete it there (rm A.NC)",
     true, false},
};

class CliTransferChecks : public testing::TestWithParam<CheckCase> {
protected:
    CliTransferChecks() : m_dir("cli-checks") {}
    cncsim::TempDir m_dir;
};

} // namespace

TEST_P(CliTransferChecks, WhatArrivesAndWhatTheUserIsTold)
{
    const CheckCase& c = GetParam();
    FileCnc cnc(c.lies);
    const Bytes data = cncsim::randomBytes(3000, 40);
    const fs::path local = m_dir.path() / "local";
    // The user's own files beside the one that arrives.
    const std::set<std::string> users = {"A.NC.part", ".A.NC.part"};
    for (const std::string& name : users)
        cncsim::writeFile(local / name, std::string("mine"));
    if (c.sending)
        cncsim::writeFile(local / "A.NC", data);
    else
        cnc.put("A.NC", data);

    const std::vector<std::string> command =
        c.sending ? std::vector<std::string>{"put", (local / "A.NC").string()}
                  : std::vector<std::string>{"--to", local.string(), "get", "A.NC"};
    const CliRun r = runCli(cnc.link() + c.options + command);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    if (c.said.empty())
        EXPECT_EQ(r.err, "");
    else
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    EXPECT_EQ(cnc.file("A.NC").has_value(), c.cncKeepsIt);

    std::set<std::string> wanted = users;
    if (c.sending || c.localArrives)
        wanted.insert("A.NC");
    std::set<std::string> found;
    for (const auto& e : fs::directory_iterator(local))
        found.insert(e.path().filename().string());
    EXPECT_EQ(found, wanted);
    for (const std::string& name : users)
        EXPECT_EQ(cncsim::readText(local / name), "mine") << name;
    if (c.localArrives) {
        EXPECT_EQ(cncsim::readFile(local / "A.NC"), data);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, CliTransferChecks, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<CheckCase>& row) {
                             return std::string(row.param.name);
                         });

TEST(CliVerify, GoesWithPutAndGetOnly)
{
    for (const char* command : {"ls", "rm", "dnc"})
        EXPECT_EQ(runCli({"--udp", "127.0.0.1:9", "--verify", command, "A.NC"}).status, 2)
            << command;
}

// Over the serial-modem protocol the file is received back into a folder of
// its own for the comparison, and the size comes from the area's listing.
TEST(CliVerify, SerialModemFilesAreReadBackAndMeasured)
{
    cncsim::TempDir dir("cli-modem-verify");
    cncsim::CncConfig config;
    config.root = dir.path() / "cnc";
    cncsim::SimThread sim(cncsim::Transport::Modem, config);
    const Bytes data = cncsim::randomBytes(3000, 41);
    const fs::path local = dir.path() / "local" / "A.NC";
    cncsim::writeFile(local, data);
    const std::vector<std::string> link = {"--serial", sim.serialPath(), "--modem", "--area", "1",
                                           "--no-journal", "--verify"};

    CliRun r = runCli(link + std::vector<std::string>{"put", local.string()});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(cncsim::readFile(dir.path() / "cnc" / "area1" / "A.NC"), data);
    const fs::path back = dir.path() / "back";
    r = runCli(link + std::vector<std::string>{"--to", back.string(), "get", "A.NC"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(cncsim::readFile(back / "A.NC"), data);
    // Nothing of the reading back is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(back), fs::directory_iterator()), 1);
}
