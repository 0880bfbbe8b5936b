// Profile files, paths, CNC definitions and communication settings.

#include "cnc_sys_config.h"
#include "comm_settings.h"
#include "file_warnings.h"
#include "paths.h"
#include "profile.h"
#include "serial_ports.h"

#include "platform/socket.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace cncsys;

namespace {

// A folder with a random name under the system temporary folder, removed together with its
// contents when the object is destroyed.
class TempFolder {
public:
    TempFolder()
    {
        std::random_device rd;
        m_path = fs::temp_directory_path() / ("cncsys-" + std::to_string(rd()));
        fs::create_directories(m_path);
    }
    ~TempFolder() { fs::remove_all(m_path); }
    // The name is only joined to the folder; no subfolder is created.
    std::string file(const std::string& name) const { return (m_path / name).string(); }

private:
    fs::path m_path;
};

// Read in binary mode so that CRLF endings can be compared exactly.
std::string text(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write(const std::string& path, const std::string& content)
{
    // Binary mode keeps "\n" as written, so each test controls the exact line endings.
    std::ofstream(path, std::ios::binary) << content;
}

} // namespace

TEST(Profile, ReadsWithoutRegardToCaseAndWritesOneKeyOnly)
{
    TempFolder dir;
    const std::string ini = dir.file("RUZEZ.ini");
    write(ini, "; settings\r\n[CommSet]\r\n  Baud =  9600  \r\nname=\"quoted\"\r\n\r\n"
               "[Other]\r\n; keep me\r\nx=1\r\n");
    // The section and key are found despite different case, and the blanks around "9600" are
    // stripped.
    EXPECT_EQ(getProfileInt("commset", "BAUD", 0, ini), 9600);
    EXPECT_EQ(getProfileString("COMMSET", "name", "", ini), "quoted");
    EXPECT_EQ(getProfileString("CommSet", "absent", "dflt", ini), "dflt");
    EXPECT_EQ(getProfileInt("Other", "x", 5, ini), 1);

    ASSERT_TRUE(writeProfileString("commset", "port", "3", ini));
    ASSERT_TRUE(writeProfileString("COMMSET", "baud", "19200", ini));
    ASSERT_TRUE(writeProfileString("New", "k", "v", ini));
    // Traced: baud is rewritten in place with the new spelling; port goes after "name=..." ahead
    // of the blank line; [New] is appended after a blank line because "x=1" was the last line; and
    // CRLF is kept because the file used it.
    EXPECT_EQ(text(ini), "; settings\r\n[CommSet]\r\nbaud=19200\r\nname=\"quoted\"\r\nport=3\r\n\r\n"
                         "[Other]\r\n; keep me\r\nx=1\r\n\r\n[New]\r\nk=v\r\n");

    const std::string fresh = dir.file("sub/folder/new.ini");
    // save creates the missing folders "sub/folder".
    ASSERT_TRUE(writeProfileString("A", "b", "c", fresh));
    EXPECT_EQ(getProfileString("a", "B", "", fresh), "c");
    // A missing file reads as an empty document, so the fallback is returned.
    EXPECT_EQ(getProfileInt("A", "b", 7, dir.file("missing.ini")), 7);
}

// Numbers are read in 64 bits on every system (a long may have 32), so that
// one file reads the same everywhere.
TEST(Profile, NumbersHaveSixtyFourBitsEverywhere)
{
    TempFolder dir;
    const std::string ini = dir.file("n.ini");
    write(ini, "[S]\nCount=4294967296\nMost=9223372036854775807\nLeast=-9223372036854775808\n"
               "Over=9223372036854775808\n");
    const ProfileDocument doc = ProfileDocument::load(ini);
    // Fails at compile time if integer ever returns a narrower type.
    static_assert(std::is_same_v<decltype(doc.integer("S", "Count", 0)), std::int64_t>);
    struct Row {
        const char* key;
        std::int64_t value;
    };
    // Count is 2^32, one more than 32 bits hold. Over is INT64_MAX + 1, which from_chars reads as
    // an unsigned value but which lies above the signed maximum.
    for (const Row& r : {Row{"Count", std::int64_t(1) << 32},
                         Row{"Most", INT64_MAX},
                         Row{"Least", INT64_MIN},
                         Row{"Over", 7}}) // too long for 64 bits: the fallback
        EXPECT_EQ(doc.integer("S", r.key, 7), r.value) << r.key;
    EXPECT_EQ(leadingInteger("-9223372036854775809"), std::nullopt);
    // Only Over is out of range, so it is the one warning.
    ASSERT_EQ(doc.warnings().size(), 1u);
    EXPECT_EQ(doc.warnings()[0].key, "Over");
}

TEST(Paths, CombineResolvesAgainstTheBase)
{
    struct Row {
        const char* base;
        const char* text;
        const char* expected;
    };
    // For the first row, "C:\Suite\Bin\" loses its trailing slash, "../" removes "Bin", and
    // "/Templates/a.CNC" is appended. The "\tpl\a" row shows that a leading backslash stays
    // relative.
    for (const Row& r : {Row{"C:\\Suite\\Bin\\", "..\\Templates\\a.CNC", "C:/Suite/Templates/a.CNC"},
                         Row{"/opt/suite/bin/", "../Templates/a.CNC", "/opt/suite/Templates/a.CNC"},
                         Row{"/opt/suite/bin/", "D:\\x.CNC", "D:/x.CNC"},
                         Row{"/opt/suite/bin/", "/abs/x", "/abs/x"},
                         Row{"/opt/suite/bin/", "tpl\\a", "/opt/suite/bin/tpl/a"},
                         Row{"/opt/suite/bin/", "\\tpl\\a", "/opt/suite/bin/tpl/a"},
                         Row{"/a/b/", "..\\..\\c", "/c"},
                         Row{"bin", "../../x", "../../x"}})
        EXPECT_EQ(CombinePath(r.base, r.text), r.expected) << r.base << " + " << r.text;
    const std::string dir = ProgramDirectory();
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(dir.back(), '/');
    EXPECT_TRUE(fs::is_directory(dir));
    // The expected path places the definition file in a Config folder one level above the given
    // bin folder.
    EXPECT_EQ(definitionFilePath("/opt/suite/bin/", 1), "/opt/suite/Config/RUZEZ_1.cfg");
}

namespace {

// The file is written, loaded and its folder removed before returning, so the table cannot rely on
// the file afterwards. The Windows-style base makes resolved program paths begin with "C:/Suite/".
CncSysConfigTable loaded(const std::string& cfg, Flavour flavour = Flavour::Lanvoy)
{
    TempFolder dir;
    write(dir.file("d.cfg"), cfg);
    CncSysConfigTable table(flavour);
    table.Load(dir.file("d.cfg"), CncSysConfigTable::kAll, "C:\\Suite\\Bin\\");
    return table;
}

} // namespace

TEST(Definitions, SectionsWithoutANameAreSkipped)
{
    // CNCSYS2 has no Name and is skipped, and CNCSYS3 sets no Type or TFNameLen.
    const auto t = loaded("[MAIN]\nSupports=3\n[CNCSYS1]\nName=A\nType=7\n"
                          "[CNCSYS2]\nType=8\n[CNCSYS3]\nName=C\n");
    ASSERT_EQ(t.systems().size(), 2u);
    EXPECT_EQ(t.systems()[0].name, "A");
    EXPECT_EQ(t.systems()[1].name, "C");
    EXPECT_EQ(t.systems()[1].type, -1); // defaults
    EXPECT_EQ(t.systems()[1].tfNameLen, 12);
    EXPECT_EQ(t.IndexOfType(7), 0);
    // Type 8 belonged only to the skipped section.
    EXPECT_EQ(t.IndexOfType(8), -1);
}

TEST(Definitions, ItemListsAndToolLookup)
{
    // Builds 25 patterns, "*.X0" to "*.X24", to exceed the list limit seen below.
    std::string many = "E.exe,";
    for (int i = 0; i < 25; ++i)
        many += "*.X" + std::to_string(i) + (i < 24 ? "|" : "");
    const auto t = loaded("[MAIN]\nTools=3\nTool1=Editor.exe,*.cnc|*.txt\nTool2=" + many +
                          "\nTool3=..\\View.exe,*.*\nFileTypes=1\nFileType1=5,*.NC\n");
    ASSERT_EQ(t.tools().size(), 3u);
    EXPECT_EQ(t.tools()[0].patterns, (Patterns{"*.cnc", "*.TXT"})); // only the last upper-cased
    EXPECT_EQ(t.tools()[0].program, "C:/Suite/Bin/Editor.exe");
    // Only 20 of the 25 patterns are kept.
    EXPECT_EQ(t.tools()[1].patterns.size(), 20u);
    // "a.CNC" matches "*.cnc", so pattern matching ignores case.
    EXPECT_EQ(t.FindEditTool("/x/a.CNC"), &t.tools()[0]);
    EXPECT_EQ(t.FindEditTool("b.txt"), &t.tools()[0]);
    EXPECT_EQ(t.FindEditTool("c.doc"), &t.tools()[2]); // the catch-all
    // "..\View.exe" goes up from "C:/Suite/Bin" to "C:/Suite".
    EXPECT_EQ(t.tools()[2].program, "C:/Suite/View.exe");
    EXPECT_EQ(t.FindFileType("O1.nc"), 5);
    // A name that no file type matches gets 3.
    EXPECT_EQ(t.FindFileType("O1.zzz"), 3);
}

TEST(Definitions, PathRulesByProtocolAndTheirLookups)
{
    // Model 1 (Protocol 2000) drops "Path2=bad". Model 2 (Protocol 2001) keeps the leading "3" of
    // Path1 as text and sets its area to 0.
    const auto t = loaded("[MAIN]\nSupports=2\n"
                          "[CNCSYS1]\nName=M\nProtocol=2000\nPathCount=3\nPath1=3,*.CNC\n"
                          "Path2=bad\nPath3=5,*.*\n"
                          "[CNCSYS2]\nName=T\nProtocol=2001\nPathCount=2\nPath1=3,*.CNC\n"
                          "Path2=/par,PARAM.PAR\nSpeciesCount=2\nSpecies1=Programs,*.CNC\n"
                          "Species2=Rest,*.*\nForceName=PARAM.PAR|LADDER.LD\n");
    const CncSysConfig& modem = t.systems()[0];
    ASSERT_EQ(modem.paths.size(), 2u);
    EXPECT_EQ(modem.paths[0].area, 3);
    EXPECT_EQ(CncSysConfigTable::FindPathArea("O1.cnc", modem), 3);
    EXPECT_EQ(CncSysConfigTable::FindPathArea("x.doc", modem), 5); // catch-all above 0
    const CncSysConfig& tffc = t.systems()[1];
    EXPECT_EQ(tffc.paths[0].area, 0);
    EXPECT_EQ(tffc.paths[0].pathText, "3");
    EXPECT_EQ(CncSysConfigTable::FindPathDir("param.par", tffc), "/par");
    // An unmatched name gets an empty folder and area -1.
    EXPECT_EQ(CncSysConfigTable::FindPathDir("x.doc", tffc), "");
    EXPECT_EQ(CncSysConfigTable::FindPathArea("x.doc", tffc), -1);
    // Only the name after the folder, "O9.CNC", is matched against the rule.
    EXPECT_TRUE(CncSysConfigTable::PathAccepts("prog/O9.CNC", tffc.paths[0]));
    EXPECT_EQ(CncSysConfigTable::FindSpecies("prog/O9.CNC", tffc), 0);
    EXPECT_EQ(CncSysConfigTable::FindSpecies("notes.txt", tffc), 1);
    EXPECT_EQ(tffc.forceNames, (std::vector<std::string>{"PARAM.PAR", "LADDER.LD"}));
}

TEST(Definitions, NewFileTemplatesAndFilters)
{
    const auto t = loaded("[MAIN]\nSupports=1\n[CNCSYS1]\nName=A\nNewFileCount=3\n"
                          "NewFile1=Program|O0001.CNC|..\\Templates\\a.CNC\n"
                          "NewFile2=only one|bar\nNewFile3=Param|PARAM|D:\\x.CNC\n");
    const auto& files = t.systems()[0].newFiles;
    // "NewFile2=only one|bar" has two pieces instead of three and is dropped.
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].templatePath, "C:/Suite/Templates/a.CNC");
    EXPECT_EQ(files[1].templatePath, "D:/x.CNC");
    // The filter is built from the name and the sample file's extension. "PARAM" has no extension,
    // so it gives the bare name and "*.*".
    EXPECT_EQ(CncSysConfigTable::NewFileFilter(files[0]), "Program(*.CNC)|*.CNC|");
    EXPECT_EQ(CncSysConfigTable::NewFileFilter(files[1]), "Param|*.*|");
}

TEST(Definitions, TheEditorsFlavourAndItsBuiltInModels)
{
    const auto t = loaded("[MAIN]\nSupports=1\n[CNCSYS1]\nName=A very long model name indeed\n"
                          "Type=4\nDNCPath=2\n",
                          Flavour::Sorlet);
    ASSERT_EQ(t.systems().size(), 1u);
    EXPECT_EQ(t.systems()[0].name, "A very long mo"); // 14 characters
    EXPECT_EQ(t.systems()[0].dncPath, 2);
    CncSysConfig out;
    EXPECT_TRUE(t.CopyOfType(4, out));
    EXPECT_FALSE(t.CopyOfType(5, out));

    // An empty file in this flavour yields two built-in models.
    const auto none = loaded("", Flavour::Sorlet);
    ASSERT_EQ(none.systems().size(), 2u);
    EXPECT_EQ(none.systems()[0].name, "QM20");
    EXPECT_EQ(none.systems()[0].protocol, kProtocolModem);
    EXPECT_EQ(none.systems()[1].name, "QT40");
    EXPECT_EQ(none.systems()[1].type, 1);
    EXPECT_TRUE(loaded("").systems().empty()); // Lanvoy has no built-ins
}

// A damaged count is followed only to its list's maximum, and named once.
TEST(Definitions, AbsurdCountsStopAtTheirMaximumWithOneWarning)
{
    using T = CncSysConfigTable;
    const std::string model = "[MAIN]\nSupports=1\n[CNCSYS1]\nName=A\n";
    struct Row {
        std::string cfg;
        const char* section;
        const char* key;
        std::size_t tried; // numbered entries looked for
    };
    // Counts that fit in 64 bits stop at their list's maximum. Counts of 300 nines or -1 try
    // nothing. Model rows add 1 for the model section itself.
    for (const Row& r :
         {Row{"[MAIN]\nSupports=2147483647\n", "MAIN", "Supports", T::kMostModels},
          Row{"[MAIN]\nTools=2147483647\n", "MAIN", "Tools", T::kMostMainEntries},
          Row{"[MAIN]\nFileTypes=9223372036854775807\n", "MAIN", "FileTypes", T::kMostMainEntries},
          Row{"[MAIN]\nSupports=" + std::string(300, '9') + "\n", "MAIN", "Supports", 0},
          Row{"[MAIN]\nTools=-1\n", "MAIN", "Tools", 0},
          Row{model + "NewFileCount=2147483647\n", "CNCSYS1", "NewFileCount",
              1 + T::kMostModelEntries},
          Row{model + "PathCount=2147483647\nPath1=/a,*.CNC\n", "CNCSYS1", "PathCount",
              1 + T::kMostModelEntries},
          Row{model + "SpeciesCount=2147483647\n", "CNCSYS1", "SpeciesCount",
              1 + T::kMostModelEntries}}) {
        const auto t = loaded(r.cfg);
        EXPECT_EQ(t.entriesTried(), r.tried) << r.key;
        ASSERT_EQ(t.warnings().size(), 1u) << r.key;
        // The warning names the loaded file, its section and its key.
        EXPECT_EQ(t.warnings()[0].file, t.path());
        EXPECT_EQ(t.warnings()[0].section, r.section);
        EXPECT_EQ(t.warnings()[0].key, r.key);
    }
    // What the file does hold is kept.
    const auto t = loaded(model + "PathCount=2147483647\nPath1=/a,*.CNC\n");
    ASSERT_EQ(t.systems().size(), 1u);
    EXPECT_EQ(t.systems()[0].paths.size(), 1u);
}

// A plain-text model's line keys: the defaults, every key given, and words
// or numbers a key does not take, which keep the default and are named.
TEST(Definitions, PlainTextKeysAndTheirDefaults)
{
    // Model A relies on every default, B sets every key, and C mixes accepted values with rejected
    // ones. In C, "ASCII", data bits 9 and an overrun of 0 are rejected, while "even" and "xonxoff
    // " with its trailing blank are accepted once trimmed.
    const auto t = loaded("[MAIN]\nSupports=3\n"
                          "[CNCSYS1]\nName=A\nProtocol=2002\n"
                          "[CNCSYS2]\nName=B\nProtocol=2002\nPlainCode=eia\nPlainLineEnd=LF\n"
                          "PlainLeader=Space\nPlainLeaderCount=0\nPlainParity=N\n"
                          "PlainStopBits=1\nPlainFlow=RTSCTS\nPlainXoffOverrun=300\n"
                          "PlainXonTimeout=9\nPlainSilence=2\n"
                          "[CNCSYS3]\nName=C\nProtocol=2002\nPlainCode=ASCII\nPlainParity=even\n"
                          "PlainDataBits=9\nPlainFlow=xonxoff \nPlainXoffOverrun=0\n");
    ASSERT_EQ(t.systems().size(), 3u);
    const PlainTextKeys& a = t.systems()[0].plain;
    EXPECT_FALSE(a.eia);
    EXPECT_EQ(a.lineEnd, 'b');
    EXPECT_EQ(a.leaderChar, '\0');
    EXPECT_EQ(a.leaderCount, 20);
    EXPECT_EQ(a.parity, 'e');
    EXPECT_EQ(a.dataBits, 7);
    EXPECT_EQ(a.stopBits, 2);
    EXPECT_EQ(a.flow, 'x');
    EXPECT_EQ(a.xoffOverrun, 64);
    EXPECT_EQ(a.xonTimeoutSeconds, 120);
    EXPECT_EQ(a.silenceSeconds, 5);

    const PlainTextKeys& b = t.systems()[1].plain;
    EXPECT_TRUE(b.eia);
    EXPECT_EQ(b.dataBits, 8); // EIA's own default
    EXPECT_EQ(b.lineEnd, 'l');
    EXPECT_EQ(b.leaderChar, ' ');
    EXPECT_EQ(b.leaderCount, 0);
    // "N" is read as 'n', so the parity word ignores case.
    EXPECT_EQ(b.parity, 'n');
    EXPECT_EQ(b.stopBits, 1);
    EXPECT_EQ(b.flow, 'h');
    EXPECT_EQ(b.xoffOverrun, 300);
    EXPECT_EQ(b.xonTimeoutSeconds, 9);
    EXPECT_EQ(b.silenceSeconds, 2);

    const PlainTextKeys& c = t.systems()[2].plain;
    EXPECT_FALSE(c.eia);
    EXPECT_EQ(c.parity, 'e');
    EXPECT_EQ(c.dataBits, 7);
    EXPECT_EQ(c.flow, 'x');
    EXPECT_EQ(c.xoffOverrun, 64);
    std::vector<std::string> keys;
    for (const FileWarning& w : t.warnings())
        keys.push_back(w.key);
    // Each rejected key is named once, in the order it was read.
    EXPECT_EQ(keys, (std::vector<std::string>{"PlainCode", "PlainDataBits", "PlainXoffOverrun"}));
}

TEST(Definitions, NumbersAnIntDoesNotHoldKeepTheirDefaults)
{
    // Each number exceeds an int: 4294967299 is 2^32 + 3, so a 32-bit wrap would yield area 3
    // instead of the default 0.
    const auto t = loaded("[MAIN]\nSupports=1\nFileTypes=1\nFileType1=99999999999,*.NC\n"
                          "[CNCSYS1]\nName=A\nType=99999999999\nProtocol=2000\n"
                          "TFNameLen=-99999999999999999999999\nPathCount=1\n"
                          "Path1=4294967299,*.CNC\n");
    ASSERT_EQ(t.systems().size(), 1u);
    EXPECT_EQ(t.systems()[0].type, -1);
    EXPECT_EQ(t.systems()[0].tfNameLen, 12);
    EXPECT_EQ(t.systems()[0].paths.at(0).area, 0);
    EXPECT_EQ(t.FindFileType("O1.NC"), 0);
    std::vector<std::string> keys;
    for (const FileWarning& w : t.warnings())
        keys.push_back(w.key);
    // FileType1 comes from [MAIN] yet is warned last, so the file types are read after the model
    // sections.
    EXPECT_EQ(keys, (std::vector<std::string>{"Type", "TFNameLen", "Path1", "FileType1"}));
}

TEST(Definitions, TheSampleFilesOfBothLanguages)
{
    // SUITE_RESOURCES is supplied by the build and points to the sample files of both languages.
    for (int lang : {0, 1}) {
        CncSysConfigTable t;
        t.Load(std::string(SUITE_RESOURCES) + "/Config/RUZEZ_" + std::to_string(lang) + ".cfg",
               CncSysConfigTable::kAll, "/opt/suite/bin/");
        ASSERT_EQ(t.systems().size(), 3u) << lang;
        // The streamed message is evaluated only when the check fails, so front() is never called
        // on an empty list.
        EXPECT_TRUE(t.warnings().empty()) << t.warnings().front().message();
        EXPECT_EQ(t.systems()[0].protocol, kProtocolTffc);
        EXPECT_EQ(t.systems()[1].protocol, kProtocolModem);
        EXPECT_EQ(t.systems()[2].forceNames.size(), 4u);
        EXPECT_EQ(t.FindFileType("O0001.CNC"), 5);
        EXPECT_EQ(t.FindFileType("run.exe"), 1);
        EXPECT_EQ(t.FindEditTool("O0001.NC")->program, "/opt/suite/bin/sorlet");
        EXPECT_EQ(CncSysConfigTable::FindPathArea("O1.NC", t.systems()[1]), 1);
        EXPECT_EQ(CncSysConfigTable::FindPathDir("x.PAR", t.systems()[0]), "/param");
        EXPECT_EQ(t.systems()[0].newFiles[0].templatePath,
                  "/opt/suite/Templates/part_program.CNC");
        EXPECT_TRUE(fs::exists(std::string(SUITE_RESOURCES) + "/Templates/part_program.CNC"));
    }
}

TEST(CommSettingsFile, DefaultsPartialAddressAndWhatEachProgramWrites)
{
    TempFolder dir;
    const std::string ini = dir.file("RUZEZ.ini");
    // With no file present, every field takes its default.
    CommSettings s;
    s.ReadCommSettings(ini, Flavour::Lanvoy);
    EXPECT_EQ(s.commDevice, kDeviceSerial);
    EXPECT_EQ(s.port, 1);
    EXPECT_EQ(s.baud, 115200u);
    EXPECT_EQ(s.destIp, (std::array<std::uint8_t, 4>{192, 168, 0, 100}));
    EXPECT_EQ(s.destPort, 6000u);
    EXPECT_EQ(s.localPort, 6001u);
    EXPECT_EQ(s.modeText(), "115200,n,8,1");

    write(ini, "[CommSet]\nDestIP=10.1\nDestPort=7000\nLocalPort=7001\n");
    s.ReadCommSettings(ini, Flavour::Lanvoy);
    // "10.1" fills only the first two octets, and the rest keep the default 0.100.
    EXPECT_EQ(s.destIp, (std::array<std::uint8_t, 4>{10, 1, 0, 100}));

    // Lanvoy with the serial device leaves the network keys as they were.
    s.commDevice = kDeviceSerial;
    s.port = 3;
    s.WriteCommSettings(ini, Flavour::Lanvoy);
    // The DestIP text "10.1" stays exactly as written in the file.
    EXPECT_EQ(getProfileString("CommSet", "DestIP", "", ini), "10.1");
    EXPECT_EQ(getProfileInt("CommSet", "port", 0, ini), 3);
    // Sorlet writes every key, its CNC type first.
    s.cncType = 2;
    s.WriteCommSettings(ini, Flavour::Sorlet);
    // Sorlet writes the full dotted form of the address it holds.
    EXPECT_EQ(getProfileString("CommSet", "DestIP", "", ini), "10.1.0.100");
    EXPECT_EQ(getProfileInt("CommSet", "CNCType", 0, ini), 2);

    CncSysConfigTable defs(Flavour::Sorlet);
    defs.Load(dir.file("none.cfg"), CncSysConfigTable::kSystems);
    CommSettings sorlet;
    sorlet.ReadCommSettings(dir.file("none.ini"), Flavour::Sorlet, &defs);
    EXPECT_EQ(sorlet.cncType, 2u); // the first definition's type
}

// A number outside its key's range, however long, keeps the default, is
// named once, and the default is what is written back.
TEST(CommSettingsFile, NumbersOutOfRangeKeepTheDefaults)
{
    TempFolder dir;
    const std::string ini = dir.file("RUZEZ.ini");
    struct Row {
        std::string line;
        const char* key;
    };
    // Each row breaks one key: a number too long to read, a negative value, a value just past its
    // limit, an octet above 255, an octet too long, or a CNCType past the int range.
    for (const Row& r : {Row{"port=" + std::string(10240, '9'), "port"},
                         Row{"port=-727379969", "port"},
                         Row{"port=301", "port"},
                         Row{"baud=-1", "baud"},
                         Row{"baud=4294967296", "baud"},
                         Row{"CommDevice=-2", "CommDevice"},
                         Row{"LocalPort=65537", "LocalPort"},
                         Row{"DestPort=99999999999999999999", "DestPort"},
                         Row{"DestIP=10.0.0.256", "DestIP"},
                         Row{"DestIP=10.0.99999999999.1", "DestIP"},
                         Row{"CNCType=2147483648", "CNCType"}}) {
        write(ini, "[CommSet]\n" + r.line + "\n");
        CommSettings s;
        const std::vector<FileWarning> warnings = s.ReadCommSettings(ini, Flavour::Sorlet);
        const CommSettings d;
        EXPECT_EQ(s.port, d.port) << r.line;
        EXPECT_EQ(s.baud, d.baud) << r.line;
        EXPECT_EQ(s.commDevice, d.commDevice) << r.line;
        EXPECT_EQ(s.localPort, d.localPort) << r.line;
        EXPECT_EQ(s.destPort, d.destPort) << r.line;
        EXPECT_EQ(s.destIp, d.destIp) << r.line;
        EXPECT_EQ(s.cncType, d.cncType) << r.line;
        ASSERT_EQ(warnings.size(), 1u) << r.line;
        // The text is copied from the warning itself, so only file, section and key are checked.
        EXPECT_EQ(warnings[0], (FileWarning{ini, "CommSet", r.key, warnings[0].text}));
    }

    write(ini, "[CommSet]\nport=" + std::string(10240, '9') + "\n");
    CommSettings s;
    s.ReadCommSettings(ini, Flavour::Lanvoy);
    s.WriteCommSettings(ini, Flavour::Lanvoy);
    // The rejected port keeps its default of 1, and that default is what gets written back.
    EXPECT_EQ(getProfileString("CommSet", "port", "", ini), "1");
}

// The program's handler hears of each warning once, however often the file
// is read, and the warning names the file, the section and the key.
TEST(FileWarnings, EachReachesTheProgramOnce)
{
    TempFolder dir;
    const std::string ini = dir.file("RUZEZ.ini");
    write(ini, "[Language]\nLang=99999999999\n");
    std::vector<std::string> heard;
    // The handler is cleared afterwards so later tests do not write into this local vector.
    setFileWarningHandler([&](const FileWarning& w) { heard.push_back(w.message()); });
    EXPECT_EQ(getProfileInt("Language", "Lang", 0, ini), 0);
    EXPECT_EQ(getProfileInt("Language", "Lang", 0, ini), 0);
    setFileWarningHandler(nullptr);
    // The range shown comes from the INT_MIN and INT_MAX bounds that getProfileInt passes.
    EXPECT_EQ(heard, (std::vector<std::string>{
                         ini + ": [Language] Lang: \"99999999999\" is not a number from "
                               "-2147483648 to 2147483647; 0 is kept"}));
}

TEST(CommSettingsFile, FreeLocalPortAndNodeAddress)
{
    // The start is the last two octets plus 1000; a port taken is passed over.
    const std::array<std::uint8_t, 4> cnc{10, 0, 0x9C, 0x40}; // 40000 + 1000
    // Occupies UDP port 41000. When that open fails, only the lower bound is checked.
    auto taken = platform::UdpSocket::open({{0, 0, 0, 0}, 41000}, false);
    const std::uint32_t port = FindFreeLocalPort(cnc);
    EXPECT_GE(port, 41000u);
    if (taken) {
        EXPECT_GT(port, 41000u);
    }
    // 255 * 256 + 200 = 65480, and adding 1000 would go past 65535.
    EXPECT_GE(FindFreeLocalPort({10, 0, 255, 200}), 65480u); // high starts get no +1000
    // 0 * 256 + 100 = 100, plus 1000 gives 1100.
    EXPECT_GE(FindFreeLocalPort({192, 168, 0, 100}), 1100u);

    EXPECT_EQ(LocalNodeAddress(kDeviceSerial), 254);
    const std::uint8_t node = LocalNodeAddress(kDeviceNetwork);
    EXPECT_TRUE(node >= 1 && node <= 253 && node != 100) << int(node);
}

// [SerialPorts] gives port numbers devices of the user's choosing.
TEST(SerialPortMap, MappedPortsNameTheirDevices)
{
    // Uses the process id for a unique name and removes the file as soon as it has been read.
    const std::filesystem::path ini =
        std::filesystem::temp_directory_path() / ("ports-" + std::to_string(::getpid()) + ".ini");
    std::ofstream(ini) << "[CommSet]\r\nport=9\r\n[SerialPorts]\r\n9=/dev/pts/7\r\n"
                          "102=/dev/serial/by-id/usb-FTDI-if00\r\n301=/dev/ignored\r\n";
    const cncsys::SerialPortMap map = cncsys::readSerialPortMap(ini.string());
    std::filesystem::remove(ini);
    // Key 301 is ignored, and "port=9" in [CommSet] plays no part in the map.
    EXPECT_EQ(map, (cncsys::SerialPortMap{{9, "/dev/pts/7"}, {102, "/dev/serial/by-id/usb-FTDI-if00"}}));
    EXPECT_EQ(cncsys::serialDevicePath(9, map), "/dev/pts/7");
    // Port 2 is not mapped, so the numbering rule gives ttyS1.
    EXPECT_EQ(cncsys::serialDevicePath(2, map), "/dev/ttyS1");

    const std::vector<cncsys::SerialPortChoice> choices = cncsys::withMappedPorts(
        {{1, "/dev/ttyS0"}, {2, "/dev/ttyS1"}, {102, "/dev/ttyUSB1"}}, map);
    // 102 takes the mapped device, 9 is added, and the result is sorted.
    EXPECT_EQ(choices, (std::vector<cncsys::SerialPortChoice>{
                           {1, "/dev/ttyS0"},
                           {2, "/dev/ttyS1"},
                           {9, "/dev/pts/7"},
                           {102, "/dev/serial/by-id/usb-FTDI-if00"}}));

    EXPECT_EQ(cncsys::serialDeviceProblem("/dev/no-such-tty"), cncsys::SerialDeviceProblem::Missing);
    // /dev/null exists and can be read and written.
    EXPECT_EQ(cncsys::serialDeviceProblem("/dev/null"), cncsys::SerialDeviceProblem::None);
}

// A port may be a device server on the network; its file tells nothing.
TEST(SerialPortMap, DeviceServersAreTargetsToo)
{
    const std::filesystem::path ini = std::filesystem::temp_directory_path() /
                                      ("servers-" + std::to_string(::getpid()) + ".ini");
    std::ofstream(ini) << "[SerialPorts]\r\n9=rfc2217://10.0.0.50:4001\r\n10=TCP://mill-3:2001\r\n";
    const cncsys::SerialPortMap map = cncsys::readSerialPortMap(ini.string());
    std::filesystem::remove(ini);
    EXPECT_EQ(cncsys::serialDevicePath(9, map), "rfc2217://10.0.0.50:4001");
    EXPECT_EQ(cncsys::serialDevicePath(10, map), "TCP://mill-3:2001");
    for (const auto& [port, device] : map) {
        EXPECT_TRUE(cncsys::isDeviceServer(device)) << device;
        // A device-server address reports None without any file being checked.
        EXPECT_EQ(cncsys::serialDeviceProblem(device), cncsys::SerialDeviceProblem::None);
    }
    EXPECT_FALSE(cncsys::isDeviceServer("/dev/ttyUSB0"));
    // Only the tcp and rfc2217 schemes count as device servers.
    EXPECT_FALSE(cncsys::isDeviceServer("telnet://10.0.0.50:4001"));
}
