// lanvoy-cli fed what a careless user gives it: a project that names one
// file a thousand times or holds only items of no known kind, a cancel
// while a project is read, CNC names that get could not fetch back, and
// CNC model names that are not UTF-8.

#include "cli_run.h"

#include "project_file.h"
#include "recorded_messages.h"
#include "sim_thread.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace cli_test;
using cncsim::Transport;

namespace {

// A TFFC mill and a serial-modem lathe; programs (*.NC) have a place on
// both, set-up programs (*.EXE) never go to a CNC.
constexpr const char* kDefinitions = R"([MAIN]
Supports=2
FileTypes=2
FileType1=5,*.NC
FileType2=1,*.EXE
[CNCSYS1]
Name=Mill
Type=1
Protocol=2001
TFNameLen=9
PathCount=1
Path1=/prog,*.NC
[CNCSYS2]
Name=Lathe
Type=2
Protocol=2000
TFNameLen=9
PathCount=1
Path1=1,*.NC
)";

// The value's four bytes, least significant first: le32(0x01020304) gives "\x04\x03\x02\x01".
std::string le32(std::uint32_t v)
{
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFFu);
    return bytes;
}

// A project file of the CNC type with `count` items at its top, whose
// bytes are `items`.
std::string projectBytes(std::uint32_t type, std::uint32_t count, const std::string& items)
{
    std::string header = "NCPJ" + le32(0x00010000) + le32(48) + le32(type) + "Cell";
    // Pads the header with zeros to 48 bytes, so that the item count starts at byte 48.
    header.resize(48, '\0');
    return header + le32(count) + items;
}

// A file item with its stored (relative) path.
std::string fileItem(const std::string& stored)
{
    // A kind byte of 1, then one byte for the length, then the path: "A.NC" gives "\x01\x04A.NC".
    return std::string(1, '\x01') + static_cast<char>(stored.size()) + stored;
}

std::string repeated(const std::string& bytes, std::size_t n)
{
    std::string out;
    out.reserve(bytes.size() * n);
    for (std::size_t i = 0; i < n; ++i)
        out += bytes;
    return out;
}

// An item kind this program does not know: one byte, nothing after it.
constexpr char kUnknownKind = '\x07';

std::size_t journalLines(const fs::path& path)
{
    std::ifstream in(path);
    std::size_t n = 0;
    for (std::string line; std::getline(in, line);)
        n += !line.empty() && line[0] != '#';
    return n;
}

std::set<std::string> filesBelow(const fs::path& dir)
{
    std::set<std::string> found;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        if (e.is_regular_file())
            found.insert(fs::relative(e.path(), dir).generic_string());
    }
    return found;
}

class CarelessInput : public testing::Test {
protected:
    // m_dir is declared before store, so it is already built when store's initializer reads its
    // path.
    CarelessInput() : m_dir("cli-careless"), store(m_dir.path() / "store")
    {
        // Files put over UDP land in store/prog and files put over the modem land in store/area1,
        // as the tests below expect.
        fs::create_directories(store / "prog");
        fs::create_directories(store / "area1");
        cncsim::writeFile(definitions(), std::string(kDefinitions));
    }

    fs::path definitions() const { return m_dir.path() / "RUZEZ_1.cfg"; }
    fs::path journal() const { return m_dir.path() / "transfers.tsv"; }

    // The project file `name` in the test's folder with the given bytes.
    std::string project(const std::string& name, const std::string& bytes) const
    {
        cncsim::writeFile(m_dir.path() / name, bytes);
        return (m_dir.path() / name).string();
    }

    // Any simulator started earlier is replaced; link() needs this to have been called first.
    void startCnc(Transport transport)
    {
        cncsim::CncConfig config;
        config.root = store;
        sim = std::make_unique<cncsim::SimThread>(transport, config);
    }
    std::vector<std::string> link() const
    {
        if (sim->transport() == Transport::Modem)
            return {"--serial", sim->serialPath(), "--modem", "--area", "1"};
        return {"--udp", "127.0.0.1:" + std::to_string(sim->port())};
    }
    std::vector<std::string> common() const
    {
        return {"--journal", journal().string(), "--definitions", definitions().string()};
    }

    cncsim::TempDir m_dir;
    fs::path store;
    std::unique_ptr<cncsim::SimThread> sim;
};

} // namespace

// ---- send-project of damaged projects ------------------------------------------

TEST_F(CarelessInput, AFileTheProjectNamesAThousandTimesGoesOnceAndIsComplainedOfOnce)
{
    // One thousand items all name A.NC: the file is expected to go once, to be named once on
    // stderr with a count of the other 999, and to leave one journal line.
    startCnc(Transport::Udp);
    cncsim::writeFile(m_dir.path() / "A.NC", std::string("G01 X1\r\n"));
    const std::string ncp =
        project("many.ncp", projectBytes(1, 1000, repeated(fileItem("A.NC"), 1000)));

    const CliRun r = runCli(link() + common() + std::vector<std::string>{"send-project", ncp});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(count(r.err, "A.NC"), 1u) << r.err;
    EXPECT_NE(r.err.find("and 999 more items name the same file"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("1 of 1 files sent"), std::string::npos) << r.out;
    EXPECT_EQ(cncsim::readText(store / "prog" / "A.NC"), "G01 X1\r\n");
    EXPECT_EQ(journalLines(journal()), 1u);
}

TEST_F(CarelessInput, AProjectWithNothingToSendSaysWhatWasSkippedAndFails)
{
    // SETUP.EXE exists and matches the *.EXE file type, which never goes to a CNC.
    cncsim::writeFile(m_dir.path() / "SETUP.EXE", std::string("MZ"));
    struct Case {
        const char* name;
        std::string bytes;
        std::string said;
    };
    // Every case must fail before any CNC is needed. "stays" holds one file of that type and three
    // unknown items, and both reasons have to be reported in one sentence.
    const Case cases[] = {
        {"unknown", projectBytes(1, 100000, std::string(100000, kUnknownKind)),
         "skipped 100,000 items of a kind this program does not know"},
        {"empty", projectBytes(1, 0, ""), ": it names no files"},
        {"gone", projectBytes(1, 1, fileItem("GONE.NC")), "skipped 1 file that no longer exists"},
        {"stays", projectBytes(1, 4, fileItem("SETUP.EXE") + std::string(3, kUnknownKind)),
         "skipped 3 items of a kind this program does not know, 1 file of a type that does not "
         "go to a CNC"},
    };
    for (const Case& c : cases) {
        const std::string ncp = project(std::string(c.name) + ".ncp", c.bytes);
        // No CNC answers there: nothing may need one.
        const CliRun r = runCli(common() + std::vector<std::string>{"--udp", "127.0.0.1:9",
                                                                    "send-project", ncp});
        EXPECT_EQ(r.status, 1) << c.name << r.out << r.err;
        EXPECT_NE(r.err.find("nothing in the project " + ncp + " could be sent"),
                  std::string::npos)
            << c.name << r.err;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << c.name << r.err;
        // When nothing can be sent, no "0 of 0" summary is printed.
        EXPECT_EQ(r.out.find("0 of 0"), std::string::npos) << c.name << r.out;
    }
}

TEST_F(CarelessInput, ACancelledSendOfALargeProjectMovesAndJournalsNothing)
{
    startCnc(Transport::Udp);
    cncsim::writeFile(m_dir.path() / "A.NC", std::string("G01 X1\r\n"));
    const std::string projects[] = {
        project("many.ncp", projectBytes(1, 1000, repeated(fileItem("A.NC"), 1000))),
        project("unknown.ncp", projectBytes(1, 100000, std::string(100000, kUnknownKind)))};
    for (const std::string& ncp : projects) {
        // The stop is set before the run, so both the project of repeats and the project of
        // 100,000 unknown items must be abandoned while they are read.
        const CliRun r =
            runCli(link() + common() + std::vector<std::string>{"send-project", ncp}, true);
        EXPECT_EQ(r.status, 130) << ncp << r.out << r.err;
        EXPECT_EQ(r.err, "lanvoy-cli: cancelled\n") << ncp;
        EXPECT_EQ(r.out, "") << ncp;
    }
    EXPECT_EQ(journalLines(journal()), 0u);
    // No file reaches the simulator's store.
    EXPECT_EQ(filesBelow(store), std::set<std::string>{});
}

// The reader of the item list looks at the stop as it goes and ends at the
// first look that finds it set, without a message.
TEST(ProjectReading, AStopEndsTheReadingOfTheItemList)
{
    cncsim::TempDir dir("cli-careless-read");
    cncsim::writeFile(dir.path() / "RUZEZ_1.cfg", std::string(kDefinitions));
    cncsys::CncSysConfigTable definitions;
    definitions.Load((dir.path() / "RUZEZ_1.cfg").string(), cncsys::CncSysConfigTable::kAll);
    const fs::path ncp = dir.path() / "unknown.ncp";
    cncsim::writeFile(ncp, projectBytes(1, 100000, std::string(100000, kUnknownKind)));

    workspace::RecordedMessages messages;
    workspace::ProjectFiles files(definitions, messages);
    int looks = 0;
    // The stop is found set only on its second look, so the reader gets past its first look and
    // then ends without a message.
    files.stopAsked = [&looks] { return ++looks == 2; };
    EXPECT_FALSE(files.ReadProjectFile(ncp.string()));
    EXPECT_TRUE(files.stopped);
    EXPECT_EQ(looks, 2);
    EXPECT_TRUE(messages.shown.empty());

    // With no stop check, the same file is read to its end. The new read clears stopped and counts
    // every unknown item.
    files.stopAsked = nullptr;
    const auto read = files.ReadProjectFile(ncp.string());
    ASSERT_TRUE(read);
    EXPECT_FALSE(files.stopped);
    EXPECT_EQ(read->unknownItems, 100000u);
}

// ---- put of names that cannot come back ---------------------------------------------

struct NameCase {
    const char* name;
    Transport transport;
    std::string file;  // the local file's name, which the CNC would get
    std::string shown; // how a message shows it
};

// Lets a failure name its case instead of printing the case's raw bytes.
void PrintTo(const NameCase& c, std::ostream* os)
{
    *os << c.name;
}

class PutOfAName : public CarelessInput, public testing::WithParamInterface<NameCase> {};

TEST_P(PutOfAName, ThatGetCouldNotFetchBackIsRefusedAndTheOthersGo)
{
    const NameCase& c = GetParam();
    startCnc(c.transport);
    const fs::path local = m_dir.path() / "local";
    cncsim::writeFile(local / c.file, std::string("G01 X1\r\n"));
    cncsim::writeFile(local / "GOOD.NC", std::string("G01 X2\r\n"));

    // One name is refused while GOOD.NC still goes, and the status of 1 reports the refusal.
    const CliRun r = runCli(link() + common() +
                            std::vector<std::string>{"put", (local / c.file).string(),
                                                     (local / "GOOD.NC").string()});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("the CNC name \"" + c.shown + "\" holds a control character"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(wellFormedUtf8(r.err));
    // Over the modem, puts land in area 1 of the store.
    const std::string area = c.transport == Transport::Modem ? "area1/" : "";
    EXPECT_EQ(filesBelow(store), std::set<std::string>{area + "GOOD.NC"});
}

// Each case's name becomes its test name, so it must be a valid identifier.
INSTANTIATE_TEST_SUITE_P(
    Names, PutOfAName,
    testing::Values(NameCase{"Newline", Transport::Udp, "A\nB.NC", "A\\nB.NC"},
                    NameCase{"Tab", Transport::Udp, "A\tB.NC", "A\\tB.NC"},
                    NameCase{"Escape", Transport::Udp, "A\x1b[2JB.NC", "A\\x1b[2JB.NC"},
                    NameCase{"ModemNewline", Transport::Modem, "A\nB.NC", "A\\nB.NC"}),
    [](const testing::TestParamInfo<NameCase>& row) { return std::string(row.param.name); });

// ---- CNC model names that are not UTF-8 ------------------------------------------------

// The definitions of a careless hand: a model name in Latin-1 with a
// terminal's clear-screen in it, another in Latin-1. {tffc} and {modem}
// stand for a project of each, {dir} for the test's folder.
constexpr const char* kLatin1Definitions = "[MAIN]\nSupports=2\nFileTypes=2\n"
                                           "FileType1=5,*.NC\nFileType2=2,*.LD\n"
                                           "[CNCSYS1]\nName=Fr\xe4se\x1b[2J\nType=1\n"
                                           "Protocol=2001\nTFNameLen=9\nPathCount=1\n"
                                           "Path1=/prog,*.NC\n"
                                           "[CNCSYS2]\nName=Dreh\xfc\nType=2\nProtocol=2000\n"
                                           "TFNameLen=9\nPathCount=1\nPath1=1,*.NC\n";

struct ModelCase {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string said; // on either stream
};

void PrintTo(const ModelCase& c, std::ostream* os)
{
    *os << c.name;
}

// In the JSON case each backslash of the escape is doubled once more by JSON, so \xe4 appears as
// \\xe4. "ANewProject" passes the raw Latin-1 byte, matching the definitions byte for byte.
const ModelCase kModelCases[] = {
    {"LinkOfTheOtherProtocol",
     {"--serial", "/dev/null", "--modem", "send-project", "{tffc}"},
     2,
     "the project's CNC model Fr\\xe4se\\x1b[2J speaks TFFC"},
    {"NoPlaceForAFile",
     {"--udp", "127.0.0.1:9", "send-project", "{tffc}"},
     1,
     "the CNC model Fr\\xe4se\\x1b[2J has no place for this file"},
    {"NoPlaceForAFileInJson",
     {"--json", "--udp", "127.0.0.1:9", "send-project", "{tffc}"},
     1,
     "\"message\":\"the CNC model Fr\\\\xe4se\\\\x1b[2J has no place for this file\""},
    {"NoAreaForAName",
     {"--serial", "/dev/null", "receive", "--project", "{modem}", "LADDER.LD"},
     1,
     "the CNC model Dreh\\xfc has no file area for this name"},
    {"AModelTheDefinitionsDoNotHold",
     {"new-project", "--cnc-model", "QZ", "{dir}/N.ncp"},
     2,
     "(it has \"Fr\\xe4se\\x1b[2J\", \"Dreh\\xfc\")"},
    {"ANewProject",
     {"new-project", "--cnc-model", "Dreh\xfc", "{dir}/M.ncp"},
     0,
     "for Dreh\\xfc with 0 files"},
};

class ModelName : public CarelessInput, public testing::WithParamInterface<ModelCase> {};

TEST_P(ModelName, IsShownEscaped)
{
    // Replaces the definitions the fixture wrote with the Latin-1 ones.
    cncsim::writeFile(definitions(), std::string(kLatin1Definitions));
    cncsim::writeFile(m_dir.path() / "LADDER.LD", std::string("ladder"));
    const std::string items = fileItem("LADDER.LD");
    // Project type 1 gives the first model and type 2 gives the second, as the expected messages
    // show.
    const std::pair<std::string, std::string> names[] = {
        {"{tffc}", project("tffc.ncp", projectBytes(1, 1, items))},
        {"{modem}", project("modem.ncp", projectBytes(2, 1, items))},
        {"{dir}", m_dir.path().string()}};
    std::vector<std::string> args = {"--no-journal", "--definitions", definitions().string()};
    // a is a copy, so the case itself stays intact; only the first occurrence of each placeholder
    // is replaced.
    for (std::string a : GetParam().args) {
        for (const auto& [from, to] : names) {
            if (const auto at = a.find(from); at != std::string::npos)
                a.replace(at, from.size(), to);
        }
        args.push_back(a);
    }
    const CliRun r = runCli(args);
    EXPECT_EQ(r.status, GetParam().status) << r.out << r.err;
    EXPECT_NE((r.out + r.err).find(GetParam().said), std::string::npos) << r.out << r.err;
    EXPECT_TRUE(wellFormedUtf8(r.out)) << r.out;
    EXPECT_TRUE(wellFormedUtf8(r.err)) << r.err;
    // No raw ESC byte may reach either stream: the clear-screen in the model name must come out
    // escaped.
    EXPECT_EQ((r.out + r.err).find('\x1b'), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Cases, ModelName, testing::ValuesIn(kModelCases),
                         [](const testing::TestParamInfo<ModelCase>& row) {
                             return std::string(row.param.name);
                         });
