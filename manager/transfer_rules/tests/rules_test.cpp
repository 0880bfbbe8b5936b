// The transfer rules and the progress counters: CNC names, what may be sent,
// TFFC entry names, message ids of result and error codes, K texts,
// percentages, speed and the marks of the file list.

#include "transfer_ids.h"
#include "transfer_progress.h"
#include "transfer_rules.h"

#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace lanvoy {
namespace {

// Builds a definition named TEST for a protocol. The modem one lists its patterns under numbers 1,
// 0 and 5 with no directory; the others list them under /prg, /sys and the root, which the
// destination tests below rely on.
cncsys::CncSysConfig definition(int protocol, int nameLen = 12,
                                std::vector<std::string> forceNames = {})
{
    cncsys::CncSysConfig def;
    def.name = "TEST";
    def.protocol = protocol;
    def.tfNameLen = nameLen;
    def.forceNames = std::move(forceNames);
    if (protocol == cncsys::kProtocolModem) {
        def.paths = {{1, "", {"*.CNC"}}, {0, "", {"*.PAR"}}, {5, "", {"PLC.BIN"}}};
    } else {
        def.paths = {
            {0, "/prg", {"*.CNC"}}, {0, "/sys", {"PARAM.PAR", "*.DAT"}}, {0, "", {"*.TXT"}}};
    }
    return def;
}

// --- CNC names --------------------------------------------------------------

struct NameCase
{
    const char* localPath;
    int nameLen;
    std::vector<std::string> forceNames;
    const char* name;
    // True when the expected name was taken from forceNames; an extensionless name equal to a
    // forced name, such as PLC, still expects false.
    bool forced;
};

// Test logs name a case by the path it starts from and the name it gives.
void PrintTo(const NameCase& c, std::ostream* os)
{
    *os << c.localPath << " -> " << c.name;
}

class CncNames : public ::testing::TestWithParam<NameCase>
{
};

TEST_P(CncNames, FollowTheNamingRule)
{
    const NameCase& c = GetParam();
    const auto def = definition(cncsys::kProtocolTffc, c.nameLen, c.forceNames);
    const CncName got = CncNameFor(c.localPath, def);
    EXPECT_EQ(got.name, c.name);
    EXPECT_EQ(got.forced, c.forced);
}

// O-number names are upper-cased, leading zeros are dropped and the number is padded or cut to
// four digits, so O00012345 becomes O1234; other .CNC names become O0000.CNC. At length 8,
// O0012.CNC loses a stem character and gives O001.CNC. A forced name is chosen by the local file's
// extension, an exact case-insensitive match first. It is then fitted itself, so PARAMETERS.PAR at
// 8 gives PARA.PAR.
INSTANTIATE_TEST_SUITE_P(
    Table, CncNames,
    ::testing::Values(NameCase{"C:\\proj\\O12.cnc", 12, {}, "O0012.CNC", false},
                      NameCase{"/home/p/O123456.CNC", 12, {}, "O1234.CNC", false},
                      NameCase{"PART.CNC", 12, {}, "O0000.CNC", false},
                      NameCase{"O0000.cnc", 12, {}, "O0000.CNC", false},
                      NameCase{"O0.CNC", 12, {}, "O0000.CNC", false},
                      NameCase{"O00012345.CNC", 12, {}, "O1234.CNC", false},
                      NameCase{"O01234.CNC", 12, {}, "O1234.CNC", false},
                      NameCase{"dir/sub\\o7.Cnc", 12, {}, "O0007.CNC", false},
                      NameCase{"OA12.CNC", 12, {}, "O0000.CNC", false},
                      NameCase{"P12.CNC", 12, {}, "O0000.CNC", false},
                      // A ".CNC" file ignores forced names.
                      NameCase{"O12.CNC", 12, {"X.CNC"}, "O0012.CNC", false},
                      // The fitted length applies to O-numbers as well.
                      NameCase{"O12.CNC", 8, {}, "O001.CNC", false},
                      NameCase{"PROGRAM01.PAR", 8, {}, "PROG.PAR", false},
                      NameCase{"PROGRAM01.PAR", 3, {}, "PRO", false},
                      NameCase{"ABC.PAR", 12, {"PARAM.PAR"}, "PARAM.PAR", true},
                      NameCase{"C:\\p\\param.par", 12, {"PLC.BIN", "PARAM.PAR"}, "PARAM.PAR", true},
                      // An exact name comes before an item of the same extension.
                      NameCase{"PARAM2.PAR", 12, {"PARAM1.PAR", "param2.par"}, "param2.par", true},
                      NameCase{"PLC", 12, {"PLC"}, "PLC", false},
                      NameCase{"abc.par", 12, {"PARAMS", "PARAM.PAR"}, "PARAM.PAR", true},
                      NameCase{"SETUP", 12, {"SETUP"}, "SETUP", false},
                      NameCase{"LONGNAMEWITHOUTDOT", 8, {}, "LONGNAME", false},
                      NameCase{"ABC.TXT", 12, {"PARAM.PAR"}, "ABC.TXT", false},
                      NameCase{"LONGPARAMETERS.PAR", 8, {"PARAMETERS.PAR"}, "PARA.PAR", true}));

// A valid name is O or o, at least one digit, then .cnc in any case with nothing after; O.cnc,
// O1a.cnc, O 1.cnc and O-1.cnc fail.
TEST(ONumberNames, EdgeLengthsAndCharacters)
{
    const struct
    {
        const char* name;
        bool expected;
    } table[] = {
        {"O1.cnc", true},
        {"o1.CNC", true},
        {"O12.cnc", true},
        {"O12345678.Cnc", true},
        {"O.cnc", false},
        {"O1.cn", false},
        {"", false},
        {"O1a.cnc", false},
        {"A12.cnc", false},
        {"O12.cnd", false},
        {"O12.CNC.bak", false},
        {"O 1.cnc", false},
        {"Ocnc.cnc", false},
        {"O-1.cnc", false},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(IsONumberName(row.name), row.expected);
    }
}

// The last extension is kept whole and the stem is cut to fit; when the extension alone is longer
// than the limit, the name is cut from its start. A.BC.D at 4 keeps .D and two stem characters,
// giving A..D. A.B.LONGEXT at 6 cannot keep .LONGEXT, so it becomes A.B.LO.
TEST(NameLength, KeepsTheExtensionWhenItFits)
{
    const struct
    {
        const char* name;
        std::size_t limit;
        const char* expected;
    } table[] = {
        {"ABC.PAR", 7, "ABC.PAR"},
        {"ABC.PAR", 30, "ABC.PAR"},
        {"PROGRAM01.PAR", 8, "PROG.PAR"},
        {"PROGRAM01.PAR", 5, "P.PAR"},
        {"PROGRAM01.PAR", 4, ".PAR"},
        {"PROGRAM01.PAR", 3, "PRO"},
        {"A.B.LONGEXT", 6, "A.B.LO"},
        {"A.BC.D", 4, "A..D"},
        {"NODOTNAME", 4, "NODO"},
        {"", 0, ""},
        {"ABC", 0, ""},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(std::string(row.name) + " " + std::to_string(row.limit));
        EXPECT_EQ(FitNameLength(row.name, row.limit), row.expected);
    }
}

// --- What may be sent, and the entry names ------------------------------------

TEST(Sendable, ByProtocol)
{
    const auto tffc = definition(cncsys::kProtocolTffc);
    const auto modem = definition(cncsys::kProtocolModem);
    auto other = definition(cncsys::kProtocolTffc);
    // A protocol number the rules do not know makes nothing sendable, not even O1.CNC.
    other.protocol = 1999;
    const struct
    {
        const cncsys::CncSysConfig* def;
        const char* file;
        bool expected;
    } table[] = {
        {&tffc, "O1.CNC", true},       {&tffc, "C:\\x\\param.par", true},
        {&tffc, "/x/y.dat", true},     {&tffc, "ABC.PAR", false},
        {&tffc, "notes.txt", false},   {&tffc, "README", false},
        {&modem, "O1.CNC", true},      {&modem, "ABC.PAR", true},
        {&modem, "D:\\plc.bin", true}, {&modem, "ABC.BIN", false},
        {&modem, "ABC.DOC", false},    {&other, "O1.CNC", false},
        {&other, "PARAM.PAR", false},
    };
    // In these rows TFFC accepts *.CNC, PARAM.PAR in any case and *.DAT, but not ABC.PAR,
    // notes.txt or README. The modem definition takes PLC.BIN only by that name, so ABC.BIN fails.
    for (const auto& row : table) {
        SCOPED_TRACE(std::string(row.file) + " " + std::to_string(row.def->protocol));
        EXPECT_EQ(IsSendable(row.file, *row.def), row.expected);
    }
}

TEST(EntryNames, TffcAndSerialModem)
{
    const auto tffc = definition(cncsys::kProtocolTffc);
    EXPECT_EQ(TffcSendDestination("C:\\p\\O12.cnc", "O0012.CNC", tffc), "/prg/O0012.CNC");
    // The directory is the local file's, whatever name the CNC gets.
    EXPECT_EQ(TffcSendDestination("/p/abc.dat", "PARAM.PAR", tffc), "/sys/PARAM.PAR");
    // abc.par matches no path pattern, since only PARAM.PAR does, so this send goes to the root
    // even though the CNC name would match /sys.
    EXPECT_EQ(TffcSendDestination("/p/abc.par", "PARAM.PAR", tffc), "/PARAM.PAR");
    // Receiving has only the CNC name, so its pattern picks the directory; X.DOC matches nothing
    // and lands at the root.
    EXPECT_EQ(TffcReceiveSource("PARAM.PAR", tffc), "/sys/PARAM.PAR");
    EXPECT_EQ(TffcReceiveSource("X.DOC", tffc), "/X.DOC");
    EXPECT_EQ(TffcReceiveDestination("C:\\in\\", "O0012.CNC"), "C:\\in\\O0012.CNC");
    // Only the part after the CNC name's last backslash is kept.
    EXPECT_EQ(ModemReceiveTarget("D:\\in\\", "SUB\\O1.CNC"), "D:\\in\\O1.CNC");
    EXPECT_EQ(ModemReceiveTarget("D:\\in\\", "O1.CNC"), "D:\\in\\O1.CNC");

    // .CNC gives 32 and .BIN gives 4, also behind a path. Anything else gives 1, including bare
    // CNC or BIN and x.cnc\file, where .cnc is not at the end.
    const struct
    {
        const char* name;
        int expected;
    } classes[] = {
        {"O1.CNC", 32}, {"C:\\p\\o1.cnc", 32}, {"PLC.BIN", 4},
        {"a.Bin", 4},   {"PARAM.PAR", 1},      {"CNC", 1},
        {"BIN", 1},     {"x.cnc\\file", 1},
    };
    for (const auto& row : classes) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ModemFileClass(row.name), row.expected);
    }
}

// --- Message ids ----------------------------------------------------------------

TEST(ResultCodes, EveryRowOfTheTableHasItsText)
{
    // Codes 0x8001 to 0x801E map to 32100 plus their low byte, and 0x8100 to 0x8109 map to 32200
    // plus it, so 0x800A gives 32110; 0x8013 and 0x8015 are gaps. The code is cut to its low 16
    // bits first, so 0x18004 counts as 0x8004 and -1 as 0xFFFF.
    const struct
    {
        int code;
        int id;
    } table[] = {
        {0x8001, 32101},
        {0x8002, 32102},
        {0x8003, 32103},
        {0x8004, 32104},
        {0x8005, 32105},
        {0x8006, 32106},
        {0x8007, 32107},
        {0x8008, 32108},
        {0x8009, 32109},
        {0x800A, 32110},
        {0x800B, 32111},
        {0x800C, 32112},
        {0x800D, 32113},
        {0x800E, 32114},
        {0x800F, 32115},
        {0x8010, 32116},
        {0x8011, 32117},
        {0x8012, 32118},
        {0x8014, 32120},
        {0x8016, 32122},
        {0x8017, 32123},
        {0x8018, 32124},
        {0x8019, 32125},
        {0x801A, 32126},
        {0x801B, 32127},
        {0x801C, 32128},
        {0x801D, 32129},
        {0x801E, 32130},
        {0x8100, 32200},
        {0x8101, 32201},
        {0x8102, 32202},
        {0x8103, 32203},
        {0x8104, 32204},
        {0x8105, 32205},
        {0x8106, 32206},
        {0x8107, 32207},
        {0x8108, 32208},
        {0x8109, 32209},
        {0xFFFF, ids::kUnknownError},
        // Only the low 16 bits count.
        {0x18004, 32104},
        {-1, ids::kUnknownError},
        // Codes without a text of their own.
        {0x8013, ids::kUnknownCode},
        {0x8015, ids::kUnknownCode},
        {0x8000, ids::kUnknownCode},
        {0x801F, ids::kUnknownCode},
        {0x810A, ids::kUnknownCode},
        {0x80FF, ids::kUnknownCode},
        {0, ids::kUnknownCode},
        {0x1234, ids::kUnknownCode},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.code);
        EXPECT_EQ(CodeMessageId(row.code), row.id);
        EXPECT_EQ(CodeHasOwnMessage(row.code), row.id != ids::kUnknownCode);
    }
    // The insert is the low 16 bits read as unsigned: 0x8013 is 32787, and so is 0x28013.
    EXPECT_EQ(ResultCodeInsert(0x8013), 32787u);
    EXPECT_EQ(ResultCodeInsert(0x28013), 32787u);
}

TEST(ModemErrors, TextsAndFatality)
{
    // Only these codes have a text, at kModemErrorBase plus the code; every other code from -1 to
    // 30 gives -1.
    const std::vector<int> withText = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 13, 15, 19, 20, 21, 22};
    for (int code = -1; code <= 30; ++code) {
        SCOPED_TRACE(code);
        const bool has = std::find(withText.begin(), withText.end(), code) != withText.end();
        EXPECT_EQ(ModemErrorMessageId(code), has ? ids::kModemErrorBase + code : -1);
    }

    // Code 5 is fatal only at severities 1 to 3, while 20 and 22 are fatal at every severity
    // tried; 11 and 21 are not fatal at 0.
    const struct
    {
        int code;
        int severity;
        bool fatal;
    } table[] = {
        {5, 0, false}, {5, 1, true},   {5, 2, true},   {5, 3, true},   {5, 4, false},
        {5, 5, false}, {5, -1, false}, {11, 0, false}, {21, 0, false}, {20, 0, true},
        {20, 4, true}, {22, 0, true},  {22, 4, true},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(std::to_string(row.code) + "/" + std::to_string(row.severity));
        EXPECT_EQ(ModemErrorIsFatal(row.code, row.severity), row.fatal);
    }
}

// --- Progress ---------------------------------------------------------------------

TEST(Progress, KValues)
{
    // Bytes are rounded to the nearest K with a half going up, so 1536 gives 2, and 0 still shows
    // as 1; the largest 32-bit count gives 4194304.
    const struct
    {
        std::uint32_t bytes;
        std::uint32_t k;
    } table[] = {
        {0, 1},
        {1, 1},
        {1023, 1},
        {1024, 1},
        {1535, 1},
        {1536, 2},
        {2047, 2},
        {2048, 2},
        {2559, 2},
        {2560, 3},
        {0xFFFFFFFFu, 4194304},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.bytes);
        EXPECT_EQ(TransferProgress::KValue(row.bytes), row.k);
    }
}

TEST(Progress, StartFillsTheListAndResetsEverything)
{
    // This first run leaves every counter changed, so the second start must be seen to reset them
    // all.
    TransferProgress p;
    p.start({"C:\\a.cnc"}, 0);
    p.setWhole(100);
    p.beginFile(0, 50);
    p.modemProgress(50, true);
    p.retry();
    p.tick(1000);

    p.start({"C:\\x\\O1.CNC", "/sys/PARAM.PAR"}, 5000);
    // start prefixes each line with four blanks, where the marks go later, counts files from 1 and
    // leaves no file current.
    EXPECT_EQ(p.lines(), (std::vector<std::string>{"    C:\\x\\O1.CNC", "    /sys/PARAM.PAR"}));
    EXPECT_EQ(p.fileNumber(), 1);
    EXPECT_EQ(p.fileCount(), 2);
    EXPECT_EQ(p.currentFile(), -1);
    EXPECT_EQ(p.markedLine(), -1);
    EXPECT_EQ(p.retries(), 0);
    EXPECT_EQ(p.doneText(), ""); // nothing until a file's size is known
    EXPECT_EQ(p.sizeText(), "");
    EXPECT_EQ(p.kbPerSecondText(), "");
    EXPECT_EQ(p.percent(), 0);
    EXPECT_EQ(p.bytesPerSecond(), 0u);
    EXPECT_EQ(p.speedBytes() + p.totalBytes() + p.overallDone() + p.fileDone(), 0u);
    EXPECT_EQ(p.elapsedMs(), 0u);
    // The start time becomes the last tick, so elapsed time is measured from it.
    EXPECT_EQ(p.lastTick(), 5000u);
}

TEST(Progress, BeginFileAndModemCounters)
{
    TransferProgress p;
    p.start({"a", "b"}, 0);
    p.beginFile(1, 1536);
    // 1536 bytes round to 2K; fileNumber is the index plus one.
    EXPECT_EQ(p.sizeText(), "/2K");
    EXPECT_EQ(p.doneText(), "0K");
    EXPECT_EQ(p.fileNumber(), 2);
    EXPECT_EQ(p.currentFile(), 1);
    EXPECT_EQ(p.fileBarRange(), 1536u);

    // A step flagged true adds to the speed count and the file's start bytes as well as to the
    // done counts; a step flagged false adds only to the done counts. So 1000 and 600 give 1000
    // and 1600.
    p.modemProgress(1000, true);
    p.modemProgress(600, false);
    EXPECT_EQ(p.speedBytes(), 1000u);
    EXPECT_EQ(p.fileStartBytes(), 1000u);
    EXPECT_EQ(p.fileDone(), 1600u);
    EXPECT_EQ(p.overallDone(), 1600u);
    EXPECT_EQ(p.doneText(), "2K");
    EXPECT_EQ(p.fileBarPos(), 1600u);
    EXPECT_EQ(p.percent(), 0); // no total announced

    p.retry();
    p.retry();
    EXPECT_EQ(p.retries(), 2);

    // skipFile clears the file counters and moves on to the next index.
    p.skipFile();
    EXPECT_EQ(p.fileDone(), 0u);
    EXPECT_EQ(p.fileStartBytes(), 0u);
    EXPECT_EQ(p.currentFile(), 2);
}

// Modem steps add up, so done may reach or pass the total, yet the percent stops at 99; 3000000000
// of 4000000000 gives 75 with no overflow.
TEST(Progress, ModemPercentNeverShows100)
{
    const struct
    {
        std::uint32_t total;
        std::vector<std::uint32_t> steps;
        int percent;
    } table[] = {
        {1000, {500}, 50},
        {1000, {999}, 99},
        {1000, {500, 500}, 99},
        {1000, {1000, 1000}, 99},
        {4000000000u, {3000000000u}, 75},
        {3, {1}, 33},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.total);
        TransferProgress p;
        p.start({"a"}, 0);
        p.setWhole(row.total);
        for (std::uint32_t step : row.steps)
            p.modemProgress(step, true);
        EXPECT_EQ(p.percent(), row.percent);
    }
}

// Below two million done, the percent is done times 100 over the total; from two million on, it is
// done over a hundredth of the total, so 2000000 / 30000 gives 66. The result never passes 99, and
// the overall bar follows done.
TEST(Progress, TffcPercentSwitchesToHundredthsAtTwoMillion)
{
    const struct
    {
        std::uint32_t total;
        std::uint32_t done;
        int percent;
    } table[] = {
        {1000, 500, 50},
        {1000, 999, 99},
        {1000, 1000, 99},
        {3000000, 1999999, 66},
        {3000000, 2000000, 66},
        {3000000, 3000000, 99},
        // 2100000 / 30000 = 70, where 2100000 x 100 / 3000099 would give 69.
        {3000099, 2100000, 70},
        {3000099, 1999999, 66},
        {50, 2000000, 99},
        {4000000000u, 3000000000u, 75},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(std::to_string(row.total) + " " + std::to_string(row.done));
        TransferProgress p;
        p.start({"a"}, 0);
        p.setWhole(row.total);
        p.tffcProgress(row.done, row.done);
        EXPECT_EQ(p.percent(), row.percent);
        EXPECT_EQ(p.overallBarPos(), row.done);
    }

    TransferProgress p;
    p.start({"a"}, 0);
    p.setWhole(3000000);
    // Steps of 7919 sweep the whole range, past the two-million switch, to check the cap at every
    // point.
    for (std::uint32_t done = 0; done <= 3000000; done += 7919) {
        p.tffcProgress(done, done);
        ASSERT_LE(p.percent(), 99) << done;
    }
}

TEST(Progress, TffcCountersAndTexts)
{
    TransferProgress p;
    p.start({"a"}, 0);
    // The first value is the file's bytes and the second the overall ones; speed counts the
    // overall bytes.
    p.tffcProgress(1536, 4096);
    EXPECT_EQ(p.fileDone(), 1536u);
    EXPECT_EQ(p.fileStartBytes(), 1536u);
    EXPECT_EQ(p.overallDone(), 4096u);
    EXPECT_EQ(p.speedBytes(), 4096u);
    EXPECT_EQ(p.doneText(), "2K");
    EXPECT_EQ(p.fileBarPos(), 1536u);
    EXPECT_EQ(p.percent(), 0); // no total announced
}

// Speed is speed bytes times 1000 over unpaused elapsed milliseconds. Ticks while paused add no
// time, so 1000 bytes stay at 1000/s, and one more second halves it to 500.
TEST(Progress, SpeedDoesNotFallWhilePaused)
{
    TransferProgress p;
    p.start({"a"}, 10000);
    p.tick(10000);
    EXPECT_EQ(p.bytesPerSecond(), 0u); // no time has passed yet

    p.tffcProgress(1000, 1000);
    p.tick(11000);
    EXPECT_EQ(p.bytesPerSecond(), 1000u);

    p.setPaused(true);
    p.tick(12000);
    p.tick(15000);
    EXPECT_EQ(p.elapsedMs(), 1000u);
    EXPECT_EQ(p.bytesPerSecond(), 1000u);

    p.setPaused(false);
    p.tick(16000);
    EXPECT_EQ(p.elapsedMs(), 2000u);
    EXPECT_EQ(p.bytesPerSecond(), 500u);

    // Large counts do not overflow.
    TransferProgress q;
    q.start({"a"}, 0);
    q.tffcProgress(0, 4000000000u);
    q.tick(1);
    // 4000000000 bytes in 1 ms is 4e12 bytes per second, which needs a 64-bit result.
    EXPECT_EQ(q.bytesPerSecond(), 4000000000000ull);
}

TEST(Progress, SpeedInKbAndTimeLeft)
{
    TransferProgress p;
    p.start({"a"}, 0);
    EXPECT_FALSE(p.secondsLeft()); // nothing measured yet
    p.tffcProgress(25600, 25600);
    p.tick(2000);
    // 25600 bytes in 2 s is 12800 B/s, shown as 12.5 K per second.
    EXPECT_EQ(p.kbPerSecondText(), "12.5");
    EXPECT_FALSE(p.secondsLeft()); // the whole size is not known
    p.setWhole(25600 + 12800 * 42 + 1);
    // 12800 x 42 + 1 bytes remain at 12800 B/s, which is 42 s and a little more, so the answer is
    // 43.
    EXPECT_EQ(p.secondsLeft(), std::optional<std::uint64_t>(43)); // a part second counts
    p.tffcProgress(0, 25600 + 12800 * 42 + 1);
    EXPECT_EQ(p.secondsLeft(), std::optional<std::uint64_t>(0));
}

TEST(Progress, AmountsAndDurationsAsPeopleReadThem)
{
    const struct
    {
        std::uint64_t bytes;
        const char* text;
    } amounts[] = {{0, "0 B"},          {812, "812 B"},         {1023, "1023 B"},
                   {1024, "1.0 kB"},    {1331, "1.3 kB"},       {1048575, "1.0 MB"},
                   {1468006, "1.4 MB"}, {5ull << 30, "5.0 GB"}, {3ull << 50, "3072.0 TB"}};
    // Below 1024 bytes, amounts stay in B; above that they take one decimal in the largest unit up
    // to TB. So 1331 shows as 1.3 kB, and 1048575, which rounds to 1024.0 kB, shows as 1.0 MB.
    // Durations are m:ss under an hour and h:mm:ss from an hour on.
    for (const auto& row : amounts)
        EXPECT_EQ(TransferProgress::amountText(row.bytes), row.text) << row.bytes;
    const struct
    {
        std::uint64_t seconds;
        const char* text;
    } durations[] = {{0, "0:00"}, {7, "0:07"}, {725, "12:05"}, {3753, "1:02:33"}};
    for (const auto& row : durations)
        EXPECT_EQ(TransferProgress::durationText(row.seconds), row.text) << row.seconds;
}

TEST(Progress, MarksOfHandledActiveAndSkippedFiles)
{
    const struct
    {
        const char* name;
        std::vector<std::pair<int, bool>> marks; // line, active
        std::vector<std::string> lines;
        std::vector<int> data;
    } table[] = {
        {"three files", {{0, true}, {1, true}, {2, true}}, {"##  a", "##  b", "->  c"}, {1, 1, 1}},
        {"second skipped",
         {{0, true}, {1, false}, {2, true}},
         {"##  a", "    b", "->  c"},
         {1, 0, 1}},
        {"active then skipped",
         {{0, true}, {1, true}, {1, false}},
         {"##  a", "    b", "    c"},
         {1, 0, 0}},
        {"first skipped", {{0, false}}, {"    a", "    b", "    c"}, {0, 0, 0}},
        {"out of range", {{0, true}, {7, true}}, {"##  a", "    b", "    c"}, {1, 0, 0}},
    };
    // Marking a line active turns the previous active line from -> into ##, even when the new line
    // is out of range; marking a line inactive blanks it. lineData is 1 for a ## or -> line and 0
    // for a blank one.
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        TransferProgress p;
        p.start({"a", "b", "c"}, 0);
        for (const auto& [line, active] : row.marks)
            p.markFile(line, active);
        EXPECT_EQ(p.lines(), row.lines);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(p.lineData(i), row.data[static_cast<std::size_t>(i)]) << i;
    }

    TransferProgress p;
    p.start({"a", "b", "c"}, 0);
    for (int i = 0; i < 3; ++i)
        p.beginFile(i, 100);
    EXPECT_EQ(p.lines(), (std::vector<std::string>{"##  a", "##  b", "->  c"}));
    EXPECT_EQ(p.markedLine(), 2);
    EXPECT_EQ(p.fileNumber(), 3);
    EXPECT_EQ(p.fileCount(), 3);
}

} // namespace
} // namespace lanvoy
