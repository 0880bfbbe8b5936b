// lanvoy-cli's transfers against a simulated CNC on a thread of the test,
// over TFFC (UDP) and the serial-modem protocol (a pty): the journal line of
// every file, and the project commands send-project and receive --project.

#include "cli_run.h"
#include "cncsys/transfer_journal.h"
#include "commands.h"
#include "options.h"

#include "memory_tree.h"
#include "project_file.h"
#include "recorded_messages.h"
#include "sim_thread.h"
#include "workspace_commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using cncsim::Transport;
using cli_test::CliRun;
using cli_test::runCli;
using cli_test::operator+;
using cli_test::count;

namespace {

// Maps each transport to the CLI's link options; only the modem adds --modem on top of the plain
// serial ones. The trailing return covers an enum value outside the four cases.
std::vector<std::string> linkArgs(const cncsim::SimThread& sim)
{
    switch (sim.transport()) {
    case Transport::Udp: return {"--udp", "127.0.0.1:" + std::to_string(sim.port())};
    case Transport::Tcp: return {"--tcp", "127.0.0.1:" + std::to_string(sim.port())};
    case Transport::Serial: return {"--serial", sim.serialPath()};
    case Transport::Modem: return {"--serial", sim.serialPath(), "--modem"};
    }
    return {};
}

// Builds the link text the journal is expected to hold. Every transport other than UDP gets the
// serial form with 115200; the suite only runs UDP and Modem.
std::string linkText(const cncsim::SimThread& sim)
{
    if (sim.transport() == Transport::Udp)
        return "udp 127.0.0.1:" + std::to_string(sim.port());
    return "serial " + sim.serialPath() + " 115200";
}


// CRC-32 (IEEE 802.3) bit by bit, as "%08x".
std::string crcText(const std::vector<std::uint8_t>& bytes)
{
    // The mask 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the
    // polynomial is XORed in only when a 1 is shifted out. The final ~crc inverts the result for
    // output.
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::uint8_t b : bytes) {
        crc ^= b;
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    char text[16];
    std::snprintf(text, sizeof text, "%08x", ~crc);
    return text;
}

// One journal record after its first field is dropped; the fields fill these members in this
// order.
struct JournalLine {
    std::string program, cnc, link, direction, local, cncName, bytes, crc, result;
};

// Blank lines and lines starting with '#' are skipped. resize(10) pads a short line with empty
// fields, so f[1]..f[9] can always be read; f[0] is never used.
std::vector<JournalLine> readJournal(const fs::path& path)
{
    std::vector<JournalLine> lines;
    std::ifstream in(path);
    std::string text;
    while (std::getline(in, text)) {
        if (text.empty() || text[0] == '#')
            continue;
        std::vector<std::string> f;
        for (const std::string_view one : cncsys::splitFields(text))
            f.push_back(cncsys::unescapedField(one)); // a Windows path holds backslashes
        f.resize(10);
        lines.push_back({f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9]});
    }
    return lines;
}

// The files below a folder, by their paths relative to it.
std::set<std::string> filesBelow(const fs::path& dir)
{
    std::set<std::string> found;
    // generic_string gives forward slashes, so the results compare equal to the "prog/..." strings
    // of the Model maps on any platform.
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        if (e.is_regular_file())
            found.insert(fs::relative(e.path(), dir).generic_string());
    }
    return found;
}

// Two models: a TFFC mill and a serial-modem lathe with the same kinds of
// files; one file type (ladders) has no place on either.
constexpr const char* kDefinitions = R"([MAIN]
Supports=2
FileTypes=3
FileType1=5,*.NC|*.CNC
FileType2=1,*.EXE
FileType3=2,*.PAR|*.TOL|*.LD
[CNCSYS1]
Name=Test Mill
Type=1
Protocol=2001
TFNameLen=9
SpeciesCount=2
Species1=Programs,*.NC|*.CNC
Species2=Parameters,*.PAR|*.TOL
PathCount=2
Path1=/prog,*.NC|*.CNC
Path2=/param,*.PAR|*.TOL
ForceName=PARAM.PAR
[CNCSYS2]
Name=Test Lathe
Type=2
Protocol=2000
TFNameLen=9
SpeciesCount=2
Species1=Programs,*.NC|*.CNC
Species2=Parameters,*.PAR|*.TOL
PathCount=3
Path1=1,*.NC|*.CNC
Path2=2,*.PAR|*.TOL
Path3=3,*.XYZ
ForceName=PARAM.PAR
)";

// A CNC model and where its files lie in the simulated CNC's store.
struct Model {
    // The suite-name suffix, also printed by PrintTo.
    const char* name;
    // Selects the link that SimThread offers and, through linkArgs and linkText, the options and
    // journal text the tests expect.
    Transport transport;
    // Passed to CreateProjectFile; matches the Type= value of the [CNCSYS] section of the same
    // name.
    int type;
    const char* cncName; // the model's name in the definitions
    // Where a file sent under each CNC name should end up. The mill keeps DATA.XYZ at the store
    // root because its definition has no path for *.XYZ. The lathe's numbered paths appear here as
    // areaN folders.
    std::map<std::string, std::string> place; // CNC name -> path in the store
};

const Model kMill{"tffc", Transport::Udp, 1, "Test Mill",
                  {{"O0012.CNC", "prog/O0012.CNC"}, {"PROGRA.NC", "prog/PROGRA.NC"},
                   {"PARAM.PAR", "param/PARAM.PAR"}, {"TOOL.TOL", "param/TOOL.TOL"},
                   {"O0001.CNC", "prog/O0001.CNC"}, {"O0002.CNC", "prog/O0002.CNC"},
                   {"DATA.XYZ", "DATA.XYZ"}}};
const Model kLathe{"modem", Transport::Modem, 2, "Test Lathe",
                   {{"O0012.CNC", "area1/O0012.CNC"}, {"PROGRA.NC", "area1/PROGRA.NC"},
                    {"PARAM.PAR", "area2/PARAM.PAR"}, {"TOOL.TOL", "area2/TOOL.TOL"},
                    {"O0001.CNC", "area1/O0001.CNC"}, {"O0002.CNC", "area1/O0002.CNC"},
                    {"DATA.XYZ", "area3/DATA.XYZ"}}};

// gtest calls this to print the parameter in failure messages instead of a dump of the struct's
// bytes.
void PrintTo(const Model& model, std::ostream* out)
{
    *out << model.name;
}

class CliTransfer : public testing::TestWithParam<Model> {
protected:
    // The initialiser list reads m_dir, which works only because m_dir is declared before store,
    // local and journal. Members are built in declaration order, not in the order of this list.
    CliTransfer()
        : m_dir("cli-transfer"), store(m_dir.path() / "store"), local(m_dir.path() / "local"),
          journal(m_dir.path() / "journal" / "transfers.tsv")
    {
        cncsim::CncConfig config;
        config.root = store;
        // prog and param are created before the simulator starts on the store.
        fs::create_directories(store / "prog");
        fs::create_directories(store / "param");
        sim = std::make_unique<cncsim::SimThread>(GetParam().transport, config);
        // The definitions go both to disk, for the CLI's --definitions, and into the `definitions`
        // table that the tests' ProjectFiles objects read.
        cncsim::writeFile(m_dir.path() / "RUZEZ_1.cfg", std::string(kDefinitions));
        definitions.Load((m_dir.path() / "RUZEZ_1.cfg").string(),
                         cncsys::CncSysConfigTable::kAll);
    }

    // The arguments every run shares: the link, the journal, the definitions.
    std::vector<std::string> common() const
    {
        // cli_test's operator+ joins the two argument vectors; the link options come first.
        return linkArgs(*sim) + std::vector<std::string>{
                                    "--journal", journal.string(), "--definitions",
                                    (m_dir.path() / "RUZEZ_1.cfg").string()};
    }
    fs::path inStore(const std::string& cncName) const
    {
        // at() throws for a CNC name missing from the model's map. A mistyped name then fails the
        // test instead of pointing at a wrong path.
        return store / GetParam().place.at(cncName);
    }

    cncsim::TempDir m_dir;
    fs::path store;
    fs::path local;
    fs::path journal;
    std::unique_ptr<cncsim::SimThread> sim;
    cncsys::CncSysConfigTable definitions;
    workspace::RecordedMessages messages;
};

} // namespace

// ---- the journal ------------------------------------------------------------

TEST_P(CliTransfer, JournalHasALinePerFileWithTheCrcOfItsBytes)
{
    const auto a = cncsim::randomBytes(5000, 1);
    const auto b = cncsim::randomBytes(17, 2);
    cncsim::writeFile(local / "A.CNC", a);
    cncsim::writeFile(local / "B.CNC", b);
    // The lathe is addressed by area number, the mill by folder; both put the files where the
    // programs live.
    const std::vector<std::string> area = GetParam().transport == Transport::Modem
                                              ? std::vector<std::string>{"--area", "1"}
                                              : std::vector<std::string>{"--to", "prog"};
    CliRun r = runCli(common() + area + std::vector<std::string>{
                                         "--cnc-model", "Mill 7", "put",
                                         (local / "A.CNC").string(), (local / "B.CNC").string()});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // A.CNC is checked beside where O0001.CNC would lie, i.e. in the programs folder of either
    // model.
    EXPECT_EQ(cncsim::readFile(inStore("O0001.CNC").parent_path() / "A.CNC"), a);

    // Back again: one arrives, one the CNC does not have, one is there already.
    const fs::path back = m_dir.path() / "back";
    // A local B.CNC already exists and there is no --overwrite, so receiving B.CNC must leave it
    // alone.
    cncsim::writeFile(back / "B.CNC", std::string("older"));
    const std::string prefix = GetParam().transport == Transport::Modem ? "" : "prog/";
    r = runCli(common() + area + std::vector<std::string>{
                                     "--cnc-model", "Mill 7", "--to", back.string(), "get",
                                     prefix + "A.CNC",
                                     prefix + "NONE.CNC", prefix + "B.CNC"});
    // Exit 1 comes from NONE.CNC, which the CNC does not have; A.CNC is still received.
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_EQ(cncsim::readFile(back / "A.CNC"), a);
    EXPECT_EQ(cncsim::readText(back / "B.CNC"), "older");

    const auto lines = readJournal(journal);
    // Two sends plus three receives: every file gets a line, including the failed one and the
    // skipped one.
    ASSERT_EQ(lines.size(), 5u);
    struct Want {
        std::string direction, local, cncName, bytes, crc, result;
    };
    // On the lathe the journal's CNC name has no folder part, since --area names the place.
    const std::string sentTo = GetParam().transport == Transport::Modem ? "" : "prog/";
    const std::vector<Want> wanted = {
        {"send", (local / "A.CNC").string(), sentTo + "A.CNC", "5000", crcText(a), "ok"},
        {"send", (local / "B.CNC").string(), sentTo + "B.CNC", "17", crcText(b), "ok"},
        {"receive", (back / "A.CNC").string(), prefix + "A.CNC", "5000", crcText(a), "ok"},
        {"receive", (back / "NONE.CNC").string(), prefix + "NONE.CNC", "0", "", "failed: "},
        {"receive", (back / "B.CNC").string(), prefix + "B.CNC", "0", "", "skipped"},
    };
    for (const Want& w : wanted) {
        // Lines are looked up by direction and CNC name, so their order in the journal does not
        // matter. Each pair is unique here.
        const auto line = std::find_if(lines.begin(), lines.end(), [&](const JournalLine& l) {
            return l.direction == w.direction && l.cncName == w.cncName;
        });
        ASSERT_NE(line, lines.end()) << w.direction << " " << w.cncName;
        EXPECT_EQ(line->program, "lanvoy-cli");
        EXPECT_EQ(line->cnc, "Mill 7");
        EXPECT_EQ(line->link, linkText(*sim));
        EXPECT_EQ(line->local, w.local);
        EXPECT_EQ(line->bytes, w.bytes) << w.cncName;
        EXPECT_EQ(line->crc, w.crc) << w.cncName;
        // Only a prefix is compared, because a failure result carries the reason after "failed: ".
        EXPECT_EQ(line->result.substr(0, w.result.size()), w.result) << line->result;
    }
}

TEST_P(CliTransfer, AJournalThatCannotBeWrittenIsReportedOnceAndTheFilesGo)
{
    cncsim::writeFile(local / "O0001.CNC", std::string("G01 X1\r\n"));
    cncsim::writeFile(local / "O0002.CNC", std::string("G01 X2\r\n"));
    // "plain" is a regular file, so no journal can be created below it.
    cncsim::writeFile(m_dir.path() / "plain", std::string("a file, not a folder"));
    const std::string unwritable = (m_dir.path() / "plain" / "transfers.tsv").string();
    std::vector<std::string> args = linkArgs(*sim) + std::vector<std::string>{
                                                         "--journal", unwritable, "put"};
    // end() - 1 is the position of "put", so the mill's --to prog goes in before the command word.
    if (GetParam().transport == Transport::Udp)
        args.insert(args.end() - 1, {"--to", "prog"});
    args.push_back((local / "O0001.CNC").string());
    args.push_back((local / "O0002.CNC").string());
    const CliRun r = runCli(args);
    // Exit 0 means a journal that cannot be written does not fail the transfer.
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const std::string said = "lanvoy-cli: cannot write the transfer journal " + unwritable + ": ";
    // Two files are sent, but the journal error must be reported exactly once.
    EXPECT_EQ(count(r.err, said), 1u) << r.err;
    EXPECT_EQ(cncsim::readText(inStore("O0001.CNC")), "G01 X1\r\n");
    EXPECT_EQ(cncsim::readText(inStore("O0002.CNC")), "G01 X2\r\n");
}

// ---- send-project -------------------------------------------------------------

TEST_P(CliTransfer, SendProjectSendsTheProjectsFilesUnderTheirCncNames)
{
    const Model& model = GetParam();
    const fs::path dir = m_dir.path() / "cell";
    const fs::path ncp = dir / "cell.ncp";
    // O12.cnc and sub/PROGRAM01.NC test renaming and subfolders. ABC.PAR should arrive as
    // PARAM.PAR per ForceName. NOTES.TXT matches no file type and SETUP.EXE no species. LADDER.LD
    // has a file type but no path on either model.
    const std::map<std::string, std::vector<std::uint8_t>> files = {
        {"O12.cnc", cncsim::randomBytes(3000, 3)}, {"sub/PROGRAM01.NC", cncsim::randomBytes(40, 4)},
        {"ABC.PAR", cncsim::randomBytes(100, 5)},  {"TOOL.TOL", cncsim::randomBytes(60, 6)},
        {"SETUP.EXE", cncsim::randomBytes(10, 7)}, {"NOTES.TXT", cncsim::randomBytes(10, 8)},
        {"LADDER.LD", cncsim::randomBytes(10, 9)}};
    workspace::ProjectFiles project(definitions, messages);
    fs::create_directories(dir);
    // model.type ties the project to this model's [CNCSYS] section.
    ASSERT_TRUE(project.CreateProjectFile("Cell", ncp.string(), model.type));
    {
        workspace::MemoryTree tree;
        const auto node = project.LoadProject(tree, tree.root(), ncp.string());
        ASSERT_TRUE(node);
        for (const auto& [name, bytes] : files) {
            cncsim::writeFile(dir / name, bytes);
            ASSERT_TRUE(project.AddFileNode(tree, node, (dir / name).string(), true)) << name;
        }
        ASSERT_TRUE(project.SaveProject(tree, node));
        // Node data is freed before the tree leaves scope at the end of the block.
        workspace::ProjectFiles::FreeNodeData(tree, tree.root());
    }
    // The CNC has an older O0012.CNC.
    cncsim::writeFile(inStore("O0012.CNC"), std::string("older"));

    CliRun r = runCli(common() + std::vector<std::string>{"send-project", ncp.string()});
    EXPECT_EQ(r.status, 1) << r.out << r.err; // the ladder has no place on the CNC
    EXPECT_NE(r.err.find("LADDER.LD: the CNC model " + std::string(model.cncName) +
                         " has no place for this file"),
              std::string::npos)
        << r.err;
    const std::set<std::string> sent = {model.place.at("O0012.CNC"), model.place.at("PROGRA.NC"),
                                        model.place.at("PARAM.PAR"), model.place.at("TOOL.TOL")};
    // Exactly these four files reach the store. EXE, TXT and LD are not sent, and the existing
    // prog and param folders hold no extra files.
    EXPECT_EQ(filesBelow(store), sent);
    EXPECT_EQ(cncsim::readText(inStore("O0012.CNC")), "older");
    EXPECT_EQ(cncsim::readFile(inStore("PROGRA.NC")), files.at("sub/PROGRAM01.NC"));
    EXPECT_EQ(cncsim::readFile(inStore("PARAM.PAR")), files.at("ABC.PAR"));
    EXPECT_EQ(cncsim::readFile(inStore("TOOL.TOL")), files.at("TOOL.TOL"));

    // With --overwrite the older O0012.CNC is replaced. Exit stays 1 because the ladder still has
    // no place.
    r = runCli(common() + std::vector<std::string>{"--overwrite", "send-project", ncp.string()});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_EQ(cncsim::readFile(inStore("O0012.CNC")), files.at("O12.cnc"));
    EXPECT_EQ(filesBelow(store), sent);

    // The journal: the skipped file, then the same files again with the
    // old one replaced; the types that never go to a CNC are not there.
    std::map<std::string, std::vector<std::string>> results; // local name -> results
    for (const JournalLine& l : readJournal(journal)) {
        EXPECT_EQ(l.cnc, model.cncName);
        EXPECT_EQ(l.direction, "send");
        // Keyed by the local file name only, so sub/PROGRAM01.NC counts as PROGRAM01.NC. Each
        // vector collects results in journal order: first run, then second.
        results[fs::path(l.local).filename().string()].push_back(l.result);
    }
    const std::string noPlace = "failed: the CNC model " + std::string(model.cncName) +
                                " has no place for this file";
    // O12.cnc is "skipped" then "ok" across the two runs. LADDER.LD fails both times, and
    // SETUP.EXE and NOTES.TXT have no lines at all.
    const std::map<std::string, std::vector<std::string>> wanted = {
        {"O12.cnc", {"skipped", "ok"}},   {"PROGRAM01.NC", {"ok", "ok"}},
        {"ABC.PAR", {"ok", "ok"}},        {"TOOL.TOL", {"ok", "ok"}},
        {"LADDER.LD", {noPlace, noPlace}}};
    EXPECT_EQ(results, wanted);
}

// ---- receive --project ----------------------------------------------------------

TEST_P(CliTransfer, NewProjectTakesItsFilesByKindAndSends)
{
    const Model& model = GetParam();
    const fs::path dir = m_dir.path() / "made";
    cncsim::writeFile(dir / "O0001.CNC", cncsim::randomBytes(500, 31));
    cncsim::writeFile(dir / "PARAM.PAR", cncsim::randomBytes(90, 32));
    const fs::path ncp = dir / "Made.ncp";
    // new-project takes no link options: it only needs the definitions to know the model.
    const std::vector<std::string> make = {"--definitions", (m_dir.path() / "RUZEZ_1.cfg").string(), "new-project",
                                           "--cnc-model", model.cncName, ncp.string(),
                                           (dir / "O0001.CNC").string(), (dir / "PARAM.PAR").string()};
    CliRun r = runCli(make);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // A second time leaves the project as it is.
    r = runCli(make);
    // An existing project file makes the second call fail with exit 1 rather than rewrite it.
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("exists already"), std::string::npos) << r.err;

    // Both files have a place on either model, so this send exits 0.
    r = runCli(common() + std::vector<std::string>{"send-project", ncp.string()});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(cncsim::readFile(inStore("O0001.CNC")), cncsim::readFile(dir / "O0001.CNC"));
    EXPECT_EQ(cncsim::readFile(inStore("PARAM.PAR")), cncsim::readFile(dir / "PARAM.PAR"));

    // A model the definitions do not hold is named with the ones they do.
    r = runCli({"--definitions", (m_dir.path() / "RUZEZ_1.cfg").string(), "new-project", "--cnc-model", "QZ99",
                (dir / "Other.ncp").string()});
    // Exit 2, not the 1 of a failed transfer. No project file may be left behind.
    EXPECT_EQ(r.status, 2);
    // The error must list this model's name in double quotes among the known ones.
    EXPECT_NE(r.err.find(std::string("\"") + model.cncName + "\""), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / "Other.ncp"));
}

TEST_P(CliTransfer, ReceivePlacesTheFilesInTheProjectByTheirKind)
{
    const Model& model = GetParam();
    const fs::path dir = m_dir.path() / "cell";
    const fs::path ncp = dir / "cell.ncp";
    workspace::ProjectFiles project(definitions, messages);
    fs::create_directories(dir);
    ASSERT_TRUE(project.CreateProjectFile("Cell", ncp.string(), model.type));
    // The project already holds a local O0001.CNC in Programs, so receiving O0001.CNC must report
    // it as already there.
    cncsim::writeFile(dir / "O0001.CNC", std::string("older"));
    {
        workspace::MemoryTree tree;
        const auto node = project.LoadProject(tree, tree.root(), ncp.string());
        ASSERT_TRUE(node);
        // The species folder is found by its Programs name from the definitions.
        const auto programs = workspace::findChildFolder(tree, node, "Programs");
        ASSERT_TRUE(project.AddFileNode(tree, programs, (dir / "O0001.CNC").string(), true));
        ASSERT_TRUE(project.SaveProject(tree, node));
        workspace::ProjectFiles::FreeNodeData(tree, tree.root());
    }
    std::map<std::string, std::vector<std::uint8_t>> onCnc;
    unsigned seed = 20;
    // Seeds 20 to 23 give the four CNC files distinct contents. DATA.XYZ matches no species, so it
    // has no folder of its kind in the project.
    for (const char* name : {"O0001.CNC", "O0002.CNC", "PARAM.PAR", "DATA.XYZ"}) {
        onCnc[name] = cncsim::randomBytes(700, seed++);
        cncsim::writeFile(inStore(name), onCnc[name]);
    }

    // --overwrite lets O0001.CNC replace the local "older" copy.
    CliRun r = runCli(common() + std::vector<std::string>{"receive", "--project", ncp.string(),
                                                       "--overwrite", "O0001.CNC", "O0002.CNC",
                                                       "PARAM.PAR", "DATA.XYZ"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    for (const auto& [name, bytes] : onCnc)
        EXPECT_EQ(cncsim::readFile(dir / name), bytes) << name;
    EXPECT_NE(r.out.find("O0001.CNC (already in the project)"), std::string::npos) << r.out;

    // The same CNC file received into another folder takes the place of the
    // project's file of that name: one CNC name, one file.
    r = runCli(common() + std::vector<std::string>{"receive", "--project", ncp.string(), "--into",
                                                   (dir / "incoming").string(), "O0002.CNC"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(cncsim::readFile(dir / "incoming" / "O0002.CNC"), onCnc["O0002.CNC"]);
    EXPECT_NE(r.out.find("in the project in place of " + (dir / "O0002.CNC").string()),
              std::string::npos)
        << r.out;

    // What the project file on disk says: each file under the folder of its
    // kind, the one of no kind under the project, nothing twice.
    workspace::MemoryTree tree;
    const auto node = project.LoadProject(tree, tree.root(), ncp.string());
    ASSERT_TRUE(node);
    // A multimap, so a file listed twice in the project shows up as two entries and fails the
    // comparison.
    std::multimap<std::string, std::string> parentOf; // path -> folder
    // std::function is needed because the lambda calls itself. Each file node records the label
    // (column 0) of its direct parent, at any depth.
    std::function<void(workspace::WorkspaceTree::Node)> walk = [&](auto n) {
        for (auto c = tree.firstChild(n); c; c = tree.nextSibling(c)) {
            if (const auto* f = dynamic_cast<const workspace::FileNodeData*>(tree.data(c)))
                parentOf.emplace(fs::relative(f->fullPath, dir).generic_string(),
                                 tree.text(n, 0));
            walk(c);
        }
    };
    walk(node);
    // The project's top node is labelled with the project and model names, e.g. "Cell (Test
    // Mill)".
    const std::string top = "Cell (" + std::string(model.cncName) + ")";
    const std::multimap<std::string, std::string> wanted = {{"O0001.CNC", "Programs"},
                                                            {"incoming/O0002.CNC", "Programs"},
                                                            {"PARAM.PAR", "Parameters"},
                                                            {"DATA.XYZ", top}};
    // DATA.XYZ sits directly under the top node, and incoming/O0002.CNC stands alone in place of
    // dir/O0002.CNC.
    EXPECT_EQ(parentOf, wanted);
    workspace::ProjectFiles::FreeNodeData(tree, tree.root());
}

// Each test runs once per model. The lambda names the instances tffc and modem from Model::name.
INSTANTIATE_TEST_SUITE_P(Protocols, CliTransfer, testing::Values(kMill, kLathe),
                         [](const testing::TestParamInfo<Model>& row) {
                             return std::string(row.param.name);
                         });
