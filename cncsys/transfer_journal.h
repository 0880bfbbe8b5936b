#pragma once

// The transfer journal: one line for every file that Lanvoy or lanvoy-cli
// moves to or from a CNC, appended to "transfers.tsv" in the user's data
// folder ($XDG_DATA_HOME/lanvoy, by default ~/.local/share/lanvoy), so that
// a shop can show what went to which machine and when.
//
// The format is stable. UTF-8 text, one record per line, fields separated by
// one tab, in this order:
//   time       local time of the file's end, "YYYY-MM-DD HH:MM:SS"
//   program    "lanvoy" or "lanvoy-cli"
//   cnc        the CNC model as the definition or the user names it
//   link       "udp 192.168.0.100:6000", "tcp ...", "serial /dev/ttyS0 115200"
//   direction  "send" or "receive"
//   local      the local file's path
//   cncName    the file's name (or path) on the CNC
//   bytes      the bytes moved, decimal
//   crc32      CRC-32 (IEEE 802.3) of the local file's bytes, 8 hex digits,
//              empty when the file did not arrive whole
//   result     "ok", "cancelled", "skipped" or "failed: <text>"
// A tab, a line end or a backslash inside a field is written as "\t", "\n",
// "\r" or "\\". The first line of a new journal names the fields, starting
// with "#".

#include <cstdint>
#include <ctime>
#include <string_view>
#include <vector>
#include <optional>
#include <string>

namespace cncsys {

struct JournalEntry {
    std::string program;
    std::string cnc;
    std::string link;
    bool send = true;
    std::string localPath;
    std::string cncName;
    std::uint64_t bytes = 0;
    std::optional<std::uint32_t> crc32;
    std::string result = "ok";
};

// CRC-32 (IEEE 802.3, reflected, initial and final 0xFFFFFFFF), continued
// from `crc`.
std::uint32_t crc32(const void* data, std::size_t n, std::uint32_t crc = 0);
// The CRC-32 and size of a file's bytes; nothing when it cannot be read.
struct FileDigest {
    std::uint64_t bytes;
    std::uint32_t crc32;
};
std::optional<FileDigest> digestFile(const std::string& path);

class TransferJournal {
public:
    // The journal in the user's data folder.
    TransferJournal();
    explicit TransferJournal(std::string path) : m_path(std::move(path)) {}

    const std::string& path() const { return m_path; }
    // The folder the journal lives in.
    std::string folder() const;

    // Appends one line; false when the journal cannot be written (the
    // transfer goes on; the caller says so once).
    bool append(const JournalEntry& entry);
    // The line `append` writes for an entry, with `time` as its time text.
    static std::string format(const JournalEntry& entry, const std::string& time);
    static const char* header();

private:
    std::string m_path;
};

// A field of the journal or the DNC run log with its tabs, line ends and
// backslashes written as "\t", "\n", "\r", "\\", and back.
std::string escapedField(const std::string& field);
std::string unescapedField(std::string_view field);
// The tab-separated fields of a line of the journal or of a log written like it.
std::vector<std::string_view> splitFields(std::string_view line);
// Local time as the journal writes it, "YYYY-MM-DD HH:MM:SS".
std::string localTimeText(std::time_t t);

// The default journal file: $XDG_DATA_HOME/lanvoy/transfers.tsv, or
// $HOME/.local/share/lanvoy/transfers.tsv.
std::string defaultJournalPath();

} // namespace cncsys
