#pragma once

// The DNC run log: one line for every DNC run that Sorlet or lanvoy-cli
// starts, appended when the run ends to "dnc-runs.tsv" beside the transfer
// journal, so that a run cut short can be resumed where the CNC stopped
// taking the program, and a shop can see what ran where.
//
// The format is stable. UTF-8 text, one record per line, fields separated by
// one tab and escaped as the journal's, in this order:
//   run        the run's name: its start time "YYYYMMDD-HHMMSS" and a
//              number that makes it unique in the log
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
// The first line of a new log names the fields, starting with "#".

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace cncsys {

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

    bool completed() const { return result == "completed"; }
    // Where a resumed run starts: the line after the last acknowledged one.
    std::uint64_t resumeLine() const { return acknowledged + 1; }
};

class DncRunLog {
public:
    // The log beside the user's transfer journal.
    DncRunLog();
    explicit DncRunLog(std::string path) : m_path(std::move(path)) {}
    // The log beside the journal file `journalPath`.
    static DncRunLog besideJournal(const std::string& journalPath);

    const std::string& path() const { return m_path; }

    // A name for a run starting now that no record of the log has.
    std::string newRunName() const;
    // Appends the record; false when the log cannot be written.
    bool append(const DncRunRecord& record) const;
    // Every record, oldest first; damaged lines are passed over.
    std::vector<DncRunRecord> read() const;
    // The record named `run`; "last" names the newest one, and with a
    // program path given the newest one of that program.
    std::optional<DncRunRecord> find(const std::string& run,
                                     const std::string& programPath = {}) const;

    static const char* header();

private:
    std::string m_path;
};

} // namespace cncsys
