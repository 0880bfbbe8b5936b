#pragma once

// Building the blocks of a DNC transfer from the lines of a program, and
// turning the DNC service's status and error messages into the next step.
// No GUI code: the editor and lanvoy-cli both drive a transfer with it.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dncfeed {

// The lines of a program, without their line ends.
class LineSource {
public:
    virtual ~LineSource() = default;
    virtual std::size_t lineCount() const = 0;
    virtual std::string_view line(std::size_t index) const = 0;
    // No line is longer than this; the feeder checks the lines itself only
    // when it could exceed what a block carries.
    virtual std::size_t lengthBound() const { return static_cast<std::size_t>(-1); }
};

// Lines split from a file's bytes at LF, a CR before it dropped; in a file
// with no LF at all, at each CR (the line end of older machines).
class TextLines : public LineSource {
public:
    explicit TextLines(std::string text);
    std::size_t lineCount() const override { return m_starts.size(); }
    const std::string& text() const { return m_text; }
    std::string_view line(std::size_t index) const override;

private:
    std::string m_text;
    std::vector<std::size_t> m_starts;
};

// The lines of a restart: preamble lines, then a program's lines from `from`.
class PrefixedLines : public LineSource {
public:
    PrefixedLines(std::vector<std::string> prefix, const LineSource& rest, std::size_t from);
    std::size_t lineCount() const override;
    std::string_view line(std::size_t index) const override;
    std::size_t lengthBound() const override;
    std::size_t prefixCount() const { return m_prefix.size(); }
    // The program line (from 0) behind a line of this source, or the first
    // program line for a preamble line.
    std::size_t programLine(std::size_t index) const;

private:
    std::vector<std::string> m_prefix;
    const LineSource& m_rest;
    std::size_t m_from;
};

// Section bytes a block may take: 1024 over a network; over a serial line
// 32, 64, 128 or 256 at 1200 to 9600 baud, 1024 at any other rate.
std::size_t blockSizeFor(bool network, int baud);

// The longest line a block can carry (its section in the 1024-byte buffer).
constexpr std::size_t kLongestLine = 1022;

struct Block {
    std::vector<std::uint8_t> sections;
    std::uint8_t command = 2; // 0 first, 2 middle, 1 last
    std::size_t firstLine = 0;
    std::size_t lines = 0;    // lines passed over, empty ones included
};

// How a transfer ended, and the message the user sees for it.
enum class Ending {
    Completed,       // 59396: the last block was acknowledged
    CncCancelled,    // 59397
    TooManyErrors,   // 59404: status 5, the CNC stopped for its errors
    UnknownData,     // 59400: error 19
    CommError,       // 59398: any other error
    StoppedByUser,
    NoAcknowledgement, // error 10: a block resent 20 times, never acknowledged
    LinkLost,          // error 11: the CNC closed its port or connection
};

struct Message {
    int id;           // the editor's string id, 0 for none
    const char* text; // the system's own text (Chinese)
    const char* gloss;
};
// For the endings that name a block (NoAcknowledgement, LinkLost) the texts
// are formats, filled by describeEnding.
Message messageFor(Ending ending);

// The block the CNC did not acknowledge when a run ended, counted from 1
// within the run, with its lines counted from 1 in the program.
struct Unacknowledged {
    std::size_t block = 0; // 0: none was outstanding
    std::size_t firstLine = 0;
    std::size_t lastLine = 0;
};
// The ending's text, Chinese or English, with the block filled in.
std::string describeEnding(Ending ending, const Unacknowledged& block, bool chinese);
// How many resends a block gets before it is given up.
constexpr int kResendsBeforeGivingUp = 20;

// What the program does next after a message of the DNC service.
struct Step {
    enum Kind { Nothing, Send, End } kind = Nothing;
    Block block;                   // with Send
    Ending ending = Ending::Completed;
    bool cancelFirst = false;      // End: send the cancel packet, then close
    bool showMessage = true;       // End: errors before the first block end quietly
};

// One line of a DNC run by lines (the serial-modem library), as the CNC asks
// for it: blank lines (spaces, tabs, CR and LF only) are passed over except
// the last, which goes as " "; every line but the last carries "\r\n".
struct ModemLine {
    std::string text;
    int position = 1;      // 0 for the program's first line, 2 for its last, else 1
    std::size_t next = 0;  // the line to send after this one
};
// The line to send when the CNC asks at index `next` (< lineCount()).
ModemLine modemLineAt(const LineSource& lines, std::size_t next);

class Feeder {
public:
    // Refuses (throws std::invalid_argument) a start line past the end, a
    // block size outside 1..1024, and lines longer than kLongestLine.
    Feeder(const LineSource& lines, std::size_t startLine, std::size_t blockSize);

    Step onStatus(int status);
    Step onError(int code);

    // The line after the last block sent, and the blocks sent.
    std::size_t nextLine() const { return m_next; }
    std::size_t blocksSent() const { return m_blocks; }
    // The line after the last block the CNC acknowledged, and the blocks it
    // acknowledged: what the CNC has taken for certain.
    std::size_t acknowledgedLine() const { return m_ackedNext; }
    std::size_t blocksAcknowledged() const { return m_blocksAcked; }
    // The block sent and not yet acknowledged (block 0 when none).
    Unacknowledged unacknowledged() const;
    bool sending() const { return m_sending; }
    // The CNC was seen to repeat its answers (status 6). An acknowledgement
    // may then be a late repeat credited to a block the CNC never took, so
    // what a resume may trust are the blocks acknowledged at least the
    // repeat horizon of dnc.h before the last acknowledgement; without
    // repeats, every acknowledged block.
    bool repeatsSeen() const { return m_repeatsSeen; }
    std::size_t certainLine() const { return m_repeatsSeen ? m_certain.next : m_ackedNext; }
    std::size_t certainBlocks() const
    {
        return m_repeatsSeen ? m_certain.blocks : m_blocksAcked;
    }

private:
    Block buildBlock();
    void noteAcknowledged();

    const LineSource& m_lines;
    std::size_t m_blockSize;
    std::size_t m_next;
    std::size_t m_blocks = 0;
    std::size_t m_ackedNext;
    std::size_t m_blocksAcked = 0;
    bool m_outstanding = false; // the last block sent waits for its acknowledgement
    bool m_sending = false;
    struct Acknowledged {
        std::chrono::steady_clock::time_point at;
        std::size_t next = 0;
        std::size_t blocks = 0;
    };
    bool m_repeatsSeen = false;
    Acknowledged m_certain;             // the newest beyond the horizon
    std::deque<Acknowledged> m_recent;  // those within it, oldest first
};

// The first line (counted from 0) holding a NUL byte, if any: such a program
// is not text, and a NUL would end its line early on the wire.
std::optional<std::size_t> firstLineWithNul(const LineSource& lines);

} // namespace dncfeed
