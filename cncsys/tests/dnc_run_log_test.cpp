// The DNC run log's records as a resume reads them: each field checked, the
// run of a program on one machine, names that no two runs share, and logs
// written before (fewer fields, old names) and after (more fields).

#include "dnc_run_log.h"

#include "platform/host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;
using cncsys::DncMachine;
using cncsys::DncRecordFault;
using cncsys::DncRunLog;
using cncsys::DncRunRecord;

namespace {

// A crafted log in a folder of its own.
struct LogFile {
    // The log's file sits inside the folder, and dir is declared before log, so dir is built
    // first; swapping the two members would build the log's path from an unset dir.
    LogFile() : dir(fs::temp_directory_path() / folderName()), log((dir / "dnc-runs.tsv").string())
    {
        // Clearing first drops whatever a killed earlier run with the same process id and test
        // left behind, so each test starts from an empty folder.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    ~LogFile() { fs::remove_all(dir); }
    // One folder for each test and row of a table.
    static std::string folderName()
    {
        // For a parameterized row, name() carries the row after a slash, as in
        // AreCheckedFieldByField/Whole; the slash becomes a dash so the result stays one folder
        // name and not a path.
        std::string name = "dnc-run-log-" + std::to_string(platform::processId()) + "-" +
                           testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '-');
        return name;
    }
    void write(const std::string& text) const
    {
        // Binary mode keeps each "\n" as written, with no "\r\n" on Windows, and appending lets
        // several writes build one file.
        std::ofstream(log.path(), std::ios::binary | std::ios::app) << text;
    }
    fs::path dir;
    DncRunLog log;
};

// A record line: run, cnc, link, channel, path, crc32, lines, startLine,
// acknowledged, result; the other fields as a run writes them.
std::string line(const std::string& run, const std::string& cnc, const std::string& link,
                 const std::string& channel, const std::string& path, const std::string& crc,
                 const std::string& lines, const std::string& startLine,
                 const std::string& acknowledged, const std::string& result)
{
    // Fifteen tab-separated fields: run, the two times and the program, then the caller's fields
    // with a fixed 0 between startLine and acknowledged, and a fixed cause last; the newline ends
    // the record.
    return run + "\t2026-12-13 10:00:00\t2026-12-13 10:05:00\tlanvoy-cli\t" + cnc + "\t" + link +
           "\t" + channel + "\t" + path + "\t" + crc + "\t" + lines + "\t" + startLine + "\t0\t" +
           acknowledged + "\t" + result + "\tno acknowledgement\n";
}

std::string good(const std::string& acknowledged, const std::string& result = "failed")
{
    return line("r1", "QT40", "udp 127.0.0.1:6000", "1", "/parts/O100.CNC", "deadbeef", "405",
                "10", acknowledged, result);
}

// One row of the table: the line to read, the fault kind it must get, and describe()'s words for
// it, empty when the kind is None.
struct FaultCase {
    const char* name;
    std::string line;
    DncRecordFault::Kind kind;
    std::string said; // describe()
};

// GoogleTest prints a failing parameter with this, so a row shows by its name rather than as raw
// bytes.
void PrintTo(const FaultCase& c, std::ostream* out)
{
    *out << c.name;
}

using Kind = DncRecordFault::Kind;

// The largest value a 64-bit unsigned number holds is read and then refused by range, while one
// more, or a minus sign, cannot be read as a number at all; results match by case, and completed
// needs acknowledged to equal lines.
const FaultCase kFaultCases[] = {
    {"Whole", good("200"), Kind::None, ""},
    {"NothingTaken", good("9"), Kind::None, ""},
    {"CompletedToTheEnd", good("405", "completed"), Kind::None, ""},
    {"AcknowledgedBeyondEveryCount", good("18446744073709551615"), Kind::OutOfRange,
     "acknowledged reads 18446744073709551615, which is not between 9 and 405"},
    {"AcknowledgedPastTheEnd", good("406"), Kind::OutOfRange,
     "acknowledged reads 406, which is not between 9 and 405"},
    {"AcknowledgedBeforeTheStart", good("3"), Kind::OutOfRange,
     "acknowledged reads 3, which is not between 9 and 405"},
    {"AcknowledgedNegative", good("-1"), Kind::Unreadable,
     "acknowledged reads \"-1\", which is not a number"},
    {"AcknowledgedTooLargeForAnyNumber", good("18446744073709551616"), Kind::Unreadable,
     "acknowledged reads \"18446744073709551616\", which is not a number"},
    {"ResultInCapitals", good("405", "COMPLETED"), Kind::UnknownResult,
     "result reads \"COMPLETED\", which is none of completed, cancelled and failed"},
    {"ResultEmpty", good("200", ""), Kind::UnknownResult,
     "result reads \"\", which is none of completed, cancelled and failed"},
    {"CompletedShortOfTheEnd", good("200", "completed"), Kind::OutOfRange,
     "acknowledged reads 200, which is not 405"},
    {"StartLineZero",
     line("r1", "QT40", "udp 127.0.0.1:6000", "1", "/p", "deadbeef", "405", "0", "0", "failed"),
     Kind::OutOfRange, "startLine reads 0, which is not between 1 and 405"},
    {"StartLinePastTheEnd",
     line("r1", "QT40", "udp 127.0.0.1:6000", "1", "/p", "deadbeef", "405", "500", "499",
          "failed"),
     Kind::OutOfRange, "startLine reads 500, which is not between 1 and 405"},
    {"NoLines",
     line("r1", "QT40", "udp 127.0.0.1:6000", "1", "/p", "deadbeef", "0", "1", "0", "failed"),
     Kind::OutOfRange, "lines reads 0, which is not at least 1"},
    {"ChannelThree",
     line("r1", "QT40", "udp 127.0.0.1:6000", "3", "/p", "deadbeef", "405", "1", "0", "failed"),
     Kind::OutOfRange, "channel reads 3, which is not between 0 and 2"},
    {"CrcShort",
     line("r1", "QT40", "udp 127.0.0.1:6000", "1", "/p", "beef", "405", "1", "0", "failed"),
     Kind::Unreadable, "crc32 reads \"beef\", which is not 8 hex digits"},
    {"NoPath",
     line("r1", "QT40", "udp 127.0.0.1:6000", "1", "", "deadbeef", "405", "1", "0", "failed"),
     Kind::Missing, "path is empty"},
    {"NoLink", line("r1", "QT40", "", "1", "/p", "deadbeef", "405", "1", "0", "failed"),
     Kind::Missing, "link is empty"},
};

class DncRunRecords : public testing::TestWithParam<FaultCase> {};

TEST_P(DncRunRecords, AreCheckedFieldByField)
{
    const FaultCase& c = GetParam();
    LogFile f;
    f.write(c.line);
    // Every row writes run r1, so a lookup by that name finds the one record.
    const auto run = f.log.find("r1");
    ASSERT_TRUE(run) << "a record with a fault is still found, to be refused by name";
    EXPECT_EQ(run->fault.kind, c.kind);
    EXPECT_EQ(cncsys::describe(run->fault), c.said);
    // A record built in memory gets the same verdict (numbers that could
    // not be read aside).
    if (c.kind != Kind::Unreadable) {
        DncRunRecord copy = *run;
        // With the stored fault cleared, checkRecord has only the fields to judge, and must reach
        // the kind the reader gave.
        copy.fault = {};
        EXPECT_EQ(cncsys::checkRecord(copy).kind, c.kind);
    }
}

// Row names become the last part of each test's name and, through folderName, of its folder;
// GoogleTest accepts only letters, digits and underscores there.
INSTANTIATE_TEST_SUITE_P(Fields, DncRunRecords, testing::ValuesIn(kFaultCases),
                         [](const testing::TestParamInfo<FaultCase>& row) {
                             return std::string(row.param.name);
                         });

TEST(DncRunLog, TheLastRunOfAProgramIsThatOfItsMachine)
{
    LogFile f;
    const std::string path = "/parts/O100.CNC";
    const DncMachine first{"QT40", "udp 127.0.0.1:6000"};
    const DncMachine second{"QT40", "udp 127.0.0.1:6001"};
    // Runs a and b send the same program over two links of one model; c sends another program, so
    // it must not count as the last run of path.
    f.write(line("a", "QT40", first.link, "1", path, "deadbeef", "1000", "1", "49", "failed") +
            line("b", "QT40", second.link, "1", path, "deadbeef", "1000", "1", "999", "failed") +
            line("c", "QT40", second.link, "1", "/parts/O200.CNC", "deadbeef", "10", "1", "5",
                 "failed"));

    // Only a ran path on first's link; b ran it later elsewhere, yet elsewhere stays empty when
    // the machine has a run of its own.
    auto found = f.log.find("last", path, first);
    ASSERT_TRUE(found.run);
    EXPECT_EQ(found.run->run, "a");
    EXPECT_FALSE(found.elsewhere);
    // The model by the definitions' rule, the link exactly.
    found = f.log.find("last", path, DncMachine{"qt40", first.link});
    ASSERT_TRUE(found.run);
    EXPECT_EQ(found.run->run, "a");
    // No run on this link, so run is empty and elsewhere points at b, the last run of path on any
    // machine.
    found = f.log.find("last", path, DncMachine{"QT40", "udp 127.0.0.2:6000"});
    EXPECT_FALSE(found.run);
    ASSERT_TRUE(found.elsewhere);
    EXPECT_EQ(found.elsewhere->run, "b");
    // A different model on the same link finds no run either.
    found = f.log.find("last", path, DncMachine{"QM20", first.link});
    EXPECT_FALSE(found.run);

    // A name finds its run wherever it ran; the record says where.
    found = f.log.find("b", path, first);
    ASSERT_TRUE(found.run);
    // first differs from b's machine only by its link, and that alone makes ranOn false.
    EXPECT_FALSE(found.run->ranOn(first));
    EXPECT_TRUE(found.run->ranOn(second));
}

TEST(DncRunLog, OldLinesAndLinesWithFieldsAddedLaterAreRead)
{
    LogFile f;
    // The header line is passed over, and the first run's name has the older date-and-number form.
    f.write(std::string(DncRunLog::header()) + "\n" +
            line("20261213-100000-1", "QT40", "udp 127.0.0.1:6000", "1", "/p", "deadbeef", "10",
                 "1", "4", "failed"));
    std::string later = line("later", "QT40", "udp 127.0.0.1:6000", "1", "/p", "deadbeef", "10",
                             "1", "5", "failed");
    // The extra field goes before the trailing newline, making sixteen fields, one more than
    // line() writes.
    later.insert(later.size() - 1, "\ta field added later");
    // The last line has only two fields and is dropped, so two runs come back.
    f.write(later + "a line\twith too few fields\n");
    const auto runs = f.log.read();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].run, "20261213-100000-1");
    EXPECT_FALSE(runs[0].fault);
    EXPECT_EQ(runs[1].acknowledged, 5u);
    EXPECT_FALSE(runs[1].fault);
    // With two records of /p, last means the one later in the file.
    EXPECT_EQ(f.log.find("last", "/p")->run, "later");
}

TEST(DncRunLog, RunsStartingInOneSecondGetTheirOwnNames)
{
    LogFile f;
    const std::time_t now = std::time(nullptr);
    // Both calls use the same second, so only what follows the time can tell the two names apart.
    const std::string a = f.log.newRunName(now);
    const std::string b = f.log.newRunName(now);
    EXPECT_NE(a, b);
    // Another program's names differ by its process id.
    const std::string pid = "-" + std::to_string(platform::processId()) + "-";
    ASSERT_NE(b.find(pid), std::string::npos) << b;
    EXPECT_EQ(a.substr(0, 16), b.substr(0, 16)); // "YYYYMMDD-HHMMSS-": the start
    EXPECT_EQ(a.substr(0, 16).find_first_not_of("0123456789-"), std::string::npos) << a;

    // Names an ended program with this process id took in this second are
    // passed over; claims of an earlier second are cleared.
    const std::string base = b.substr(0, b.rfind('-') + 1);
    const unsigned next = static_cast<unsigned>(std::stoul(b.substr(base.size()))) + 1;
    const fs::path claims = f.dir / "dnc-run-names";
    // Each file in dnc-run-names is a claimed name, so these three count as taken.
    for (unsigned n = next; n < next + 3; ++n)
        std::ofstream(claims / (base + std::to_string(n)));
    std::ofstream(claims / "19990101-000000-1-1");
    // Names are tried upward from next, past the three claims, so the answer is next + 3, -6 in
    // the example above.
    EXPECT_EQ(f.log.newRunName(now), base + std::to_string(next + 3));
    EXPECT_FALSE(fs::exists(claims / "19990101-000000-1-1"));
}

} // namespace
