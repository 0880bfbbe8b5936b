#pragma once

// The DNC run log: one line for every DNC run that Sorlet or lanvoy-cli
// starts, appended when the run ends to "dnc-runs.tsv" beside the transfer
// journal, so that a run cut short can be resumed where the CNC stopped
// taking the program, and a shop can see what ran where.
//
// The format is stable. UTF-8 text, one record per line, fields separated by
// one tab and escaped as the journal's, in this order:
//   run        the run's name, given when it starts: its start time
//              "YYYYMMDD-HHMMSS", the process id of the program that ran it
//              and that program's count of runs ("20261213-103112-4711-1"),
//              so that no two runs have one name, whichever programs start
//              them at once (see newRunName; logs written before have
//              "YYYYMMDD-HHMMSS-N")
//   started    local time of the start, "YYYY-MM-DD HH:MM:SS"
//   ended      local time of the end
//   program    "sorlet" or "lanvoy-cli"
//   cnc        the CNC model
//   link       as in the journal ("udp 127.0.0.1:6000", "serial ...")
//   channel    the DNC channel, 1 or 2 (0 for the serial-modem protocol)
//   path       the part program's absolute path
//   crc32      CRC-32 of the program's bytes as the run read them, 8 hex digits
//   lines      the program's line count
//   startLine  the first program line sent, counted from 1
//   preamble   how many restart lines went before it (0: none)
//   acknowledged  the last program line the CNC acknowledged, counted from 1
//              (startLine - 1 when it took none)
//   result     "completed", "cancelled", or "failed"
//   cause      what ended the run, in words (empty when it completed)
// The first line of a new log names the fields, starting with "#". Fields
// added later go at the end; a reader takes lines with more fields than it
// knows.
//
// A run belongs to its machine: the CNC model and the link (cnc and link).
// A record is used for a resume only when every field holds what its run
// could have written (checkRecord).

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace cncsys {

// What makes a record one that no run could have written: the first field
// found wrong, as the header names it, and what it reads.
struct DncRecordFault {
    enum class Kind {
        None,
        Missing,       // empty
        Unreadable,    // not a number (crc32: not 8 hex digits)
        OutOfRange,    // a number outside low..high
        UnknownResult, // none of "completed", "cancelled", "failed"
    };
    Kind kind = Kind::None;
    std::string field;
    std::string value;
    std::uint64_t low = 0, high = 0; // OutOfRange: the values the field may hold

    explicit operator bool() const { return kind != Kind::None; }
};

// The fault in English words: "acknowledged reads 18446744073709551615,
// which is not between 9 and 405".
std::string describe(const DncRecordFault& fault);

// The machine a run goes to.
struct DncMachine {
    std::string cnc;  // the CNC model
    std::string link; // as the log names it
};

struct DncRunRecord {
    std::string run;
    std::string started, ended;
    std::string program;
    std::string cnc;
    std::string link;
    int channel = 1;
    std::string path;
    std::uint32_t crc32 = 0;
    std::uint64_t lines = 0;
    std::uint64_t startLine = 1;
    std::uint64_t preamble = 0;
    std::uint64_t acknowledged = 0;
    std::string result;
    std::string cause;

    // Set by reading: what is wrong with the record as the log holds it.
    DncRecordFault fault;

    bool completed() const { return result == "completed"; }
    // Whether the run went to `machine`: the model by the definitions' rule
    // (case-blind), the link exactly.
    bool ranOn(const DncMachine& machine) const;
    DncMachine machine() const { return {cnc, link}; }
    // Where a resumed run starts: the line after the last acknowledged one.
    std::uint64_t resumeLine() const { return acknowledged + 1; }
};

// The first field of `record` that its run could not have written: a name,
// link and path, a channel of 0 to 2, at least one line, a start line among
// them, an acknowledged line from the one before the start to the last (the
// last for a completed run), a known result. None when it is whole.
DncRecordFault checkRecord(const DncRunRecord& record);

// What a search of the log found: the record asked for, and for "last" with
// none on the machine, the newest run of the program on another one.
struct DncRunFound {
    std::optional<DncRunRecord> run;
    std::optional<DncRunRecord> elsewhere;
};

class DncRunLog {
public:
    // The log beside the user's transfer journal.
    DncRunLog();
    explicit DncRunLog(std::string path) : m_path(std::move(path)) {}
    // The log beside the journal file `journalPath`.
    static DncRunLog besideJournal(const std::string& journalPath);

    const std::string& path() const { return m_path; }

    // A name for a run starting at `start` that no other run has, without
    // reading the log: the name is claimed by creating a file of that name
    // in "dnc-run-names" beside the log, which only one program can do, so
    // that a program with the process id of one that ended in the same
    // second takes the next count. Claims of other seconds are removed.
    std::string newRunName(std::time_t start = std::time(nullptr)) const;
    // Appends the record; false when the log cannot be written.
    bool append(const DncRunRecord& record) const;
    // Every record, oldest first, with its fault; lines that are no record
    // (too few fields) are passed over. For small logs: it holds them all.
    std::vector<DncRunRecord> read() const;
    // The record named `run`; "last" names the newest one, and with a
    // program path given the newest one of that program. The log is read
    // line by line, keeping only the newest match.
    std::optional<DncRunRecord> find(const std::string& run,
                                     const std::string& programPath = {}) const;
    // The same on a machine: "last" is the newest run of `programPath` on
    // `machine` (a program path is needed), with the newest one elsewhere
    // when there is none; a name finds its run wherever it ran.
    DncRunFound find(const std::string& run, const std::string& programPath,
                     const DncMachine& machine) const;

    static const char* header();

private:
    std::string m_path;
};

} // namespace cncsys
