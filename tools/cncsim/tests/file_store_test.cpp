// The simulated CNC's file store on its own: symbolic links in the root lead
// nowhere, for TFFC names and for the serial-modem CNC's file areas alike,
// and its tables of open files and directories stay bounded.

#include "sim_thread.h"

#include "comm/core/byte_order.h"
#include "sim/file_store.h"
#include "sim/modem_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <random>
#include <set>

namespace fs = std::filesystem;
using cncsim::FileStore;

namespace {

// Whether this system makes symbolic links for a test; the reason when not
// (Windows without the privilege, mingw-w64's C++ library, Wine).
std::optional<std::string> noLinksHere()
{
    // The probe runs once per process; its result is kept in the static. A link may point to a
    // target that does not exist, so the probe makes no file at all. The random suffix keeps
    // parallel runs apart, and the link is removed whether or not it was made.
    static const std::optional<std::string> why = [] () -> std::optional<std::string> {
        const fs::path probe = fs::temp_directory_path() /
                               ("cncsim-link-probe-" + std::to_string(std::random_device{}()));
        std::error_code ec;
        fs::create_symlink(probe / "target", probe.string() + "-link", ec);
        fs::remove(probe.string() + "-link");
        if (!ec)
            return std::nullopt;
        return "no symbolic link can be made here (" + ec.message() + "): links are not tested";
    }();
    return why;
}

// The codes and open modes as the store takes and returns them.
constexpr int kOk = 0;
constexpr int kWrongPath = 0x8004;
constexpr int kModeRead = 17;
constexpr int kModeWrite = 26;

// Only direct entries, listed by file name; links are listed as entries and not followed.
std::set<std::string> namesIn(const fs::path& dir)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    return names;
}

// A root with a file, a folder and links of every sort, and a folder
// outside it with a file that must stay untouched.
class LinkScene {
public:
    // The root ends up with O1, prog, and six links: one to a missing target, one to a file and
    // one to a folder, each pointing outside the root and inside it. The names are recorded only
    // after every link exists, so expectUntouched compares against all eight.
    LinkScene() : m_temp("cncsim-links")
    {
        fs::create_directories(root() / "prog");
        fs::create_directories(outside());
        cncsim::writeFile(root() / "O1", "%\nO1\n%\n");
        cncsim::writeFile(outside() / "secret", "outside\n");
        fs::create_symlink(outside() / "new", root() / "dangling-out");
        fs::create_symlink(outside() / "secret", root() / "file-out");
        fs::create_symlink(outside(), root() / "dir-out");
        fs::create_symlink(root() / "O2", root() / "dangling-in");
        fs::create_symlink(root() / "O1", root() / "file-in");
        fs::create_symlink(root() / "prog", root() / "dir-in");
        m_rootNames = namesIn(root());
    }
    fs::path root() const { return m_temp.path() / "root"; }
    fs::path outside() const { return m_temp.path() / "outside"; }

    // Nothing came or went, in the root or outside it.
    void expectUntouched() const
    {
        EXPECT_EQ(namesIn(root()), m_rootNames);
        // prog starts empty; the test that writes O7 and makes sub in it removes both again before
        // this check.
        EXPECT_TRUE(namesIn(root() / "prog").empty());
        EXPECT_EQ(namesIn(outside()), std::set<std::string>{"secret"});
        EXPECT_EQ(cncsim::readText(outside() / "secret"), "outside\n");
        EXPECT_EQ(cncsim::readText(root() / "O1"), "%\nO1\n%\n");
    }

private:
    cncsim::TempDir m_temp;
    std::set<std::string> m_rootNames;
};

// The names a directory handle lists, in order.
std::vector<std::string> names(FileStore& store, std::uint16_t handle)
{
    std::vector<std::string> out;
    std::vector<std::uint8_t> bytes;
    std::uint16_t count = 0;
    // readDir is asked again until it fails or gives no entries. Each record starts with its u32
    // total length, and its name is zero-terminated from byte 24. A record of 24 bytes or less, or
    // one running past the buffer, ends that chunk.
    while (store.readDir(handle, 1028, bytes, count) == kOk && count > 0) {
        for (std::size_t at = 0; at + 24 < bytes.size();) {
            const std::size_t length = brevix::getU32(bytes.data() + at);
            if (length <= 24 || at + length > bytes.size())
                break;
            out.emplace_back(reinterpret_cast<const char*>(bytes.data() + at + 24));
            at += length;
        }
    }
    return out;
}

enum class Op { Write, Read, Status, Remove, MakeDir, RemoveDir, OpenDir };

// The code returned is that of the first call that can refuse the name; the write and close after
// a good open are not checked.
int run(FileStore& store, Op op, const std::string& name)
{
    std::uint16_t handle = 0;
    std::uint8_t record[52];
    int code = kOk;
    switch (op) {
    case Op::Write:
        code = store.open(name, kModeWrite, handle);
        if (code == kOk) {
            const std::uint8_t text[] = "written\n";
            store.write(handle, 0, text, sizeof text - 1);
            store.close(handle);
        }
        return code;
    case Op::Read:
        code = store.open(name, kModeRead, handle);
        if (code == kOk)
            store.close(handle);
        return code;
    case Op::Status: return store.status(name, record);
    case Op::Remove: return store.remove(name);
    case Op::MakeDir: return store.makeDir(name);
    case Op::RemoveDir: return store.removeDir(name);
    case Op::OpenDir:
        code = store.openDir(name, handle);
        if (code == kOk)
            store.closeDir(handle);
        return code;
    }
    // Reached only for a value outside the enum; it keeps every path returning.
    return kOk;
}

struct LinkCase {
    const char* name;
    Op op;
    const char* cncName;
};

// gtest prints a parameter through this, so a failure names the case.
void PrintTo(const LinkCase& c, std::ostream* os)
{
    *os << c.name;
}

// Names mix separators and a leading slash, so both forms of splitting are reached before a link
// is met.
const LinkCase kLinkCases[] = {
    {"WriteThroughADanglingLinkOut", Op::Write, "dangling-out"},
    {"WriteThroughADanglingLinkIn", Op::Write, "dangling-in"},
    {"WriteOverAFileLinkOut", Op::Write, "file-out"},
    {"WriteOverAFileLinkIn", Op::Write, "file-in"},
    {"WriteIntoAFolderLinkOut", Op::Write, "dir-out/O5"},
    {"WriteIntoAFolderLinkIn", Op::Write, "/dir-in/O5"},
    {"ReadAFileLinkOut", Op::Read, "file-out"},
    {"ReadAFileLinkIn", Op::Read, "file-in"},
    {"ReadThroughAFolderLinkOut", Op::Read, "dir-out\\secret"},
    {"StatusOfAFileLinkIn", Op::Status, "file-in"},
    {"StatusOfADanglingLink", Op::Status, "dangling-in"},
    {"RemoveAFileLinkOut", Op::Remove, "file-out"},
    {"RemoveAFileLinkIn", Op::Remove, "file-in"},
    {"RemoveThroughAFolderLinkOut", Op::Remove, "dir-out/secret"},
    {"MakeDirThroughADanglingLink", Op::MakeDir, "dangling-out"},
    {"MakeDirInAFolderLinkOut", Op::MakeDir, "dir-out/sub"},
    {"RemoveAFolderLinkIn", Op::RemoveDir, "dir-in"},
    {"OpenAFolderLinkOut", Op::OpenDir, "dir-out"},
    {"OpenAFolderLinkIn", Op::OpenDir, "dir-in"},
};

class CncsimStoreLinks : public testing::TestWithParam<LinkCase> {};

} // namespace

TEST_P(CncsimStoreLinks, AreNeitherFollowedNorTouched)
{
    if (const auto why = noLinksHere())
        GTEST_SKIP() << *why;
    LinkScene scene;
    FileStore store(scene.root(), true);
    // Every case must be refused with kWrongPath and must leave the root and the outside folder as
    // they were.
    EXPECT_EQ(run(store, GetParam().op, GetParam().cncName), kWrongPath);
    scene.expectUntouched();
}

// The last argument names each test after its case.
INSTANTIATE_TEST_SUITE_P(Names, CncsimStoreLinks, testing::ValuesIn(kLinkCases),
                         [](const testing::TestParamInfo<LinkCase>& row) {
                             return std::string(row.param.name);
                         });

TEST(CncsimStoreLinks, AreLeftOutOfListingsAndRealEntriesStay)
{
    if (const auto why = noLinksHere())
        GTEST_SKIP() << *why;
    LinkScene scene;
    FileStore store(scene.root(), true);
    std::uint16_t handle = 0;
    ASSERT_EQ(store.openDir("/", handle), kOk);
    // The listing holds the real file and folder only; none of the six links shows up.
    EXPECT_EQ(names(store, handle), (std::vector<std::string>{"O1", "prog"}));
    EXPECT_EQ(store.closeDir(handle), kOk);

    // Real files and folders still work as before.
    EXPECT_EQ(run(store, Op::Write, "prog/O7"), kOk);
    EXPECT_EQ(cncsim::readText(scene.root() / "prog" / "O7"), "written\n");
    EXPECT_EQ(run(store, Op::Read, "\\prog\\O7"), kOk);
    EXPECT_EQ(run(store, Op::Remove, "prog/O7"), kOk);
    EXPECT_EQ(run(store, Op::MakeDir, "prog/sub"), kOk);
    EXPECT_EQ(run(store, Op::RemoveDir, "prog/sub"), kOk);
    scene.expectUntouched();
}

namespace {

// One kind of handle: how to open one, use it, and count those open.
struct HandleKind {
    const char* name;
    // The number of handles of this kind the store keeps at once.
    std::size_t table;
    int (*open)(FileStore& store, int n, std::uint16_t& handle);
    int (*use)(FileStore& store, std::uint16_t handle);
    std::size_t (*count)(const FileStore& store);
};

void PrintTo(const HandleKind& k, std::ostream* os)
{
    *os << k.name;
}

const HandleKind kHandleKinds[] = {
    {"Files", FileStore::kMaxFiles,
     [](FileStore& store, int n, std::uint16_t& handle) {
         // Each n opens a file of its own name.
         return store.open("O" + std::to_string(n), kModeWrite, handle);
     },
     [](FileStore& store, std::uint16_t handle) {
         const std::uint8_t byte = '%';
         return store.write(handle, 0, &byte, 1);
     },
     [](const FileStore& store) { return store.openFiles(); }},
    {"Directories", FileStore::kMaxDirs,
     [](FileStore& store, int, std::uint16_t& handle) { return store.openDir("/", handle); },
     [](FileStore& store, std::uint16_t handle) {
         std::vector<std::uint8_t> bytes;
         std::uint16_t count = 0;
         return store.readDir(handle, 1028, bytes, count);
     },
     [](const FileStore& store) { return store.openDirs(); }},
};

constexpr int kNoHandle = 0x8006;
constexpr int kBadHandle = 0x8007;
// How long a handle must go unused before the store may take it back when its table is full.
constexpr std::chrono::seconds kIdle{30};

// A store on a clock the test moves by hand.
class CncsimStoreHandles : public testing::TestWithParam<HandleKind> {
protected:
    cncsim::TempDir m_temp{"cncsim-handles"};
    cncsim::SteadyTime m_now{};
    // The store reads time only through this lambda, so time moves only when a test changes m_now.
    FileStore m_store{m_temp.path(), true, kIdle, [this] { return m_now; }};

    // Fills the table, a handle a second; their numbers.
    std::vector<std::uint16_t> fill()
    {
        std::vector<std::uint16_t> handles;
        // Handles open one second apart, so the first is the oldest; after the fill, m_now is
        // table seconds past the start.
        for (std::size_t i = 0; i < GetParam().table; ++i) {
            std::uint16_t handle = 0;
            EXPECT_EQ(GetParam().open(m_store, static_cast<int>(i), handle), kOk) << i;
            handles.push_back(handle);
            m_now += std::chrono::seconds(1);
        }
        return handles;
    }
};

} // namespace

TEST_P(CncsimStoreHandles, AFullTableRefusesTheNextWhileItsHandlesAreInUse)
{
    const cncsim::SteadyTime first = m_now;
    const auto handles = fill();
    // The first handle was last used at `first`, so one second short of kIdle none is idle yet. A
    // new open must fail with kNoHandle, the table must stay full, and every handle must still
    // work.
    m_now = first + kIdle - std::chrono::seconds(1); // the first has not quite gone idle
    std::uint16_t handle = 0;
    EXPECT_EQ(GetParam().open(m_store, 100, handle), kNoHandle);
    EXPECT_EQ(GetParam().count(m_store), GetParam().table);
    for (const std::uint16_t h : handles)
        EXPECT_EQ(GetParam().use(m_store, h), kOk) << h;
}

TEST_P(CncsimStoreHandles, TheLeastRecentlyUsedGoesOnceUnusedForTheIdleTime)
{
    const auto handles = fill();
    // Now every handle has gone unused for at least kIdle. Using handles[0] renews it, which
    // leaves handles[1] as the one taken back.
    m_now += kIdle;
    // The first is used again: the second is now the one unused longest.
    EXPECT_EQ(GetParam().use(m_store, handles[0]), kOk);
    std::uint16_t handle = 0;
    ASSERT_EQ(GetParam().open(m_store, 100, handle), kOk);
    // The new handle gets a number none of the old ones had, so a stale number cannot reach
    // another client's handle.
    EXPECT_EQ(std::count(handles.begin(), handles.end(), handle), 0); // a number not given before
    EXPECT_EQ(GetParam().use(m_store, handles[1]), kBadHandle);
    EXPECT_EQ(GetParam().use(m_store, handles[0]), kOk);
    EXPECT_EQ(GetParam().use(m_store, handle), kOk);

    // Clients that open and vanish, again and again, never grow the table.
    for (int i = 0; i < 1000; ++i) {
        m_now += kIdle;
        ASSERT_EQ(GetParam().open(m_store, i % 50, handle), kOk) << i;
    }
    EXPECT_EQ(GetParam().count(m_store), GetParam().table);
}

INSTANTIATE_TEST_SUITE_P(Kinds, CncsimStoreHandles, testing::ValuesIn(kHandleKinds),
                         [](const testing::TestParamInfo<HandleKind>& row) {
                             return std::string(row.param.name);
                         });

namespace {

// Serial-modem requests, one at a time, to a CNC whose area 1 is a real
// folder and whose areas 2 and 3 are links out (to a folder, to nothing).
class ModemLinkScene {
public:
    // Areas are the folders areaN of the root: area2 is a link to the outside folder and area3 a
    // link to nothing. area1 also holds a link to a file and a link to nothing. The server is made
    // only after every link exists.
    ModemLinkScene() : m_temp("cncsim-modem-links")
    {
        fs::create_directories(root() / "area1");
        fs::create_directories(outside());
        cncsim::writeFile(root() / "area1" / "O1", "%\nO1\n%\n");
        cncsim::writeFile(outside() / "secret", "outside\n");
        fs::create_symlink(outside(), root() / "area2");
        fs::create_symlink(outside() / "new", root() / "area3");
        fs::create_symlink(outside() / "secret", root() / "area1" / "file-out");
        fs::create_symlink(outside() / "new", root() / "area1" / "dangling-out");
        m_server.emplace(root(), m_temp.path() / "dnc", m_faults, m_lineFaults, m_dice);
    }
    fs::path root() const { return m_temp.path() / "root"; }
    fs::path outside() const { return m_temp.path() / "outside"; }

    halvern::Packet ask(std::uint8_t type, const std::vector<std::uint8_t>& payload)
    {
        // Each request gets the next sequence number. When there is no answer, a default packet is
        // used, whose type matches no reply.
        const auto answer = m_server->onPacket({type, ++m_sequence, payload});
        return answer.value_or(halvern::Packet{});
    }

    void expectUntouched() const
    {
        EXPECT_EQ(namesIn(root()), (std::set<std::string>{"area1", "area2", "area3"}));
        EXPECT_EQ(namesIn(root() / "area1"),
                  (std::set<std::string>{"O1", "dangling-out", "file-out"}));
        EXPECT_EQ(namesIn(outside()), std::set<std::string>{"secret"});
        EXPECT_EQ(cncsim::readText(outside() / "secret"), "outside\n");
    }

private:
    cncsim::TempDir m_temp;
    cncsim::ModemFaults m_faults;
    cncsim::Faults m_lineFaults;
    cncsim::Dice m_dice{1};
    std::optional<cncsim::ModemServer> m_server;
    std::uint8_t m_sequence = 0;
};

enum class ModemOp { Write, Read, Remove, List };

// Whether the CNC went along with it: a file written, opened or removed, or
// a listing with entries.
bool wentAlong(ModemLinkScene& scene, ModemOp op, std::uint8_t area, const std::string& name)
{
    using namespace halvern;
    std::vector<std::uint8_t> payload;
    switch (op) {
    case ModemOp::Write: {
        const std::string text = "written\n";
        const auto size = static_cast<std::uint32_t>(text.size());
        Writer(payload).u8(area).u8(0).u8(1).u32(size).name(name); // class 0, overwrite
        // A write counts only when both the open and the close are answered as replies; the answer
        // to the data itself is not checked.
        if (scene.ask(kOpenWrite, payload).type != (kOpenWrite | kReplyBit))
            return false;
        payload.clear();
        Writer(payload).u32(0).bytes(reinterpret_cast<const std::uint8_t*>(text.data()),
                                     text.size());
        scene.ask(kWriteData, payload);
        payload.clear();
        Writer(payload).u32(size);
        return scene.ask(kCloseWrite, payload).type == (kCloseWrite | kReplyBit);
    }
    case ModemOp::Read:
        Writer(payload).u8(area).name(name);
        return scene.ask(kOpenRead, payload).type == (kOpenRead | kReplyBit);
    case ModemOp::Remove:
        Writer(payload).u8(area).name(name);
        return scene.ask(kDelete, payload).type == (kDelete | kReplyBit);
    case ModemOp::List: {
        Writer(payload).u8(area).u32(0);
        // A listing counts only when it parses and reports more than zero entries, so an empty
        // area is not told apart from a refused one.
        const auto part = parseListPart(scene.ask(kList, payload).payload);
        return part && part->total > 0;
    }
    }
    return false;
}

struct ModemLinkCase {
    const char* name;
    ModemOp op;
    std::uint8_t area;
    const char* file;
};

void PrintTo(const ModemLinkCase& c, std::ostream* os)
{
    *os << c.name;
}

// Each case gives an area by its number, and in every case the server must not go along.
const ModemLinkCase kModemLinkCases[] = {
    {"WriteIntoAnAreaLinkOut", ModemOp::Write, 2, "O5"},
    {"WriteIntoADanglingAreaLink", ModemOp::Write, 3, "O5"},
    {"WriteOverAFileLinkOut", ModemOp::Write, 1, "file-out"},
    {"WriteOverADanglingLink", ModemOp::Write, 1, "dangling-out"},
    {"ReadFromAnAreaLinkOut", ModemOp::Read, 2, "secret"},
    {"ReadAFileLinkOut", ModemOp::Read, 1, "file-out"},
    {"RemoveInAnAreaLinkOut", ModemOp::Remove, 2, "secret"},
    {"RemoveAFileLinkOut", ModemOp::Remove, 1, "file-out"},
    {"ListAnAreaLinkOut", ModemOp::List, 2, ""},
};

class CncsimModemLinks : public testing::TestWithParam<ModemLinkCase> {};

} // namespace

TEST_P(CncsimModemLinks, AreNeitherFollowedNorTouched)
{
    if (const auto why = noLinksHere())
        GTEST_SKIP() << *why;
    ModemLinkScene scene;
    EXPECT_FALSE(wentAlong(scene, GetParam().op, GetParam().area, GetParam().file));
    scene.expectUntouched();
}

INSTANTIATE_TEST_SUITE_P(Areas, CncsimModemLinks, testing::ValuesIn(kModemLinkCases),
                         [](const testing::TestParamInfo<ModemLinkCase>& row) {
                             return std::string(row.param.name);
                         });

TEST(CncsimModemLinks, RealAreasAndFilesStillWork)
{
    if (const auto why = noLinksHere())
        GTEST_SKIP() << *why;
    ModemLinkScene scene;
    EXPECT_TRUE(wentAlong(scene, ModemOp::List, 1, ""));
    EXPECT_TRUE(wentAlong(scene, ModemOp::Read, 1, "O1"));
    // Area 4 does not exist yet: the write makes root/area4. Removing O4 later leaves that folder
    // in place, empty.
    EXPECT_TRUE(wentAlong(scene, ModemOp::Write, 4, "O4")); // a new area is made
    EXPECT_EQ(cncsim::readText(scene.root() / "area4" / "O4"), "written\n");
    EXPECT_TRUE(wentAlong(scene, ModemOp::Remove, 4, "O4"));
    EXPECT_TRUE(namesIn(scene.root() / "area4").empty());
}
