/*
 * Turns a program into tape bytes and writes them to a serial port, so that the bytes written but
 * not yet carried by the line never exceed what the control still takes after it stops the line.
 * Tape hands out the tape one piece at a time: leader, opening '%', each program line, closing
 * '%', trailer. Sender::run pulls pieces into a pending buffer, reads the control's XON/XOFF or
 * checks CTS, waits while the line is held, and writes in chunks whenever the window has room.
 * onTheWay estimates the bytes still in transit, and noteLeft turns that estimate into the lines
 * and bytes that have left, which it reports as progress.
 */
#include "sender.h"

#include "tape_code.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <vector>

namespace plain {
namespace {

using Clock = std::chrono::steady_clock;
using Nanos = std::chrono::nanoseconds;

// What XOFF costs on its way: its own character and the one in the
// control's transmitter ahead of it, during which bytes keep coming.
constexpr std::size_t kXoffTransit = 2;

// The tape as pieces: leader, the marks, each line, trailer.
struct Piece {
    std::vector<std::uint8_t> bytes;
    bool endsLine = false;    // a program line's last byte
    bool endsProgram = false; // the ending '%'
};

// Walks m_step from 0 (leader) through 1 (opening mark), 2 (program lines, staying there while
// m_next counts them), 3 (closing mark) to 4 (trailer); any step past that ends the tape. A step
// that yields no bytes falls through to the next one with continue.
class Tape {
public:
    Tape(const Settings& s, const Lines& lines) : m_writer(s), m_lines(lines)
    {
        const std::size_t n = lines.count();
        // An empty program gets both marks. For {"%", "O1", "%"} neither mark is added. For a lone
        // {"%"}, openMark is false, and closeMark is true through n == 1 && !openMark, so the line
        // opens the tape and a written '%' closes it.
        m_openMark = n == 0 || !isPercentLine(lines.line(0));
        // A lone '%' line opens the tape and needs another to close it.
        m_closeMark = n == 0 || !isPercentLine(lines.line(n - 1)) || (n == 1 && !m_openMark);
    }

    // The next piece; false at the end or when a line cannot be encoded
    // (why() then says so).
    bool next(Piece& out)
    {
        // The caller reuses one Piece, so the bytes and flags of the previous piece must go.
        out.bytes.clear();
        out.endsLine = out.endsProgram = false;
        for (;;) {
            switch (m_step) {
            case 0:
                ++m_step;
                m_writer.leader(out.bytes);
                // A leaderCount of 0 gives no bytes; the step moves on instead of returning an
                // empty piece.
                if (!out.bytes.empty())
                    return true;
                continue;
            case 1:
                ++m_step;
                if (m_openMark) {
                    m_writer.line("%", out.bytes, m_why);
                    return true;
                }
                continue;
            case 2:
                if (m_next < m_lines.count()) {
                    if (!m_writer.line(m_lines.line(m_next), out.bytes, m_why)) {
                        m_why = "line " + std::to_string(m_next + 1) + ": " + m_why;
                        m_failed = true;
                        return false;
                    }
                    ++m_next;
                    out.endsLine = true;
                    // When the program ends with its own '%' line, that line's piece carries the
                    // program's end; otherwise the written closing mark does.
                    out.endsProgram = !m_closeMark && m_next == m_lines.count();
                    return true;
                }
                ++m_step;
                continue;
            case 3:
                ++m_step;
                if (m_closeMark) {
                    m_writer.line("%", out.bytes, m_why);
                    out.endsProgram = true;
                    return true;
                }
                continue;
            case 4:
                ++m_step;
                m_writer.leader(out.bytes);
                if (!out.bytes.empty())
                    return true;
                continue;
            // Past the trailer, next keeps returning false with failed() false, which run takes as
            // the tape's normal end.
            default: return false;
            }
        }
    }

    bool failed() const { return m_failed; }
    const std::string& why() const { return m_why; }

private:
    TapeWriter m_writer;
    const Lines& m_lines;
    bool m_openMark = true;
    bool m_closeMark = true;
    int m_step = 0;
    std::size_t m_next = 0;
    bool m_failed = false;
    std::string m_why;
};

class Sender {
public:
    // Derives the pacing. At 9600 baud with 7E2, bitsPerChar is 11, so a character takes
    // 1e9*11/9600 ≈ 1,145,833 ns. With xoffOverrun 64, the window is 62 bytes and the chunk is 15.
    // An xoffOverrun of 2 or less gives a window of 1, and max(1u, baud) keeps a baud of 0 from
    // dividing.
    Sender(platform::SerialPort& port, const Settings& s, const platform::Event& stop,
           const SendProgress& progress)
        : m_port(port), m_settings(s), m_stop(stop), m_progress(progress),
          m_charTime(Nanos(1'000'000'000LL * bitsPerChar(s) / std::max(1u, s.baud))),
          m_window(std::max<std::size_t>(1, s.xoffOverrun > kXoffTransit
                                                ? s.xoffOverrun - kXoffTransit
                                                : 1)),
          m_chunk(std::max<std::size_t>(1, m_window / 4))
    {
    }

    SendReport run(const Lines& lines)
    {
        Tape tape(m_settings, lines);
        Piece piece;
        std::vector<std::uint8_t> pending; // bytes of pieces taken, not yet written
        std::size_t pendingAt = 0;
        bool more = true;
        m_lineFree = Clock::now();
        for (;;) {
            if (m_stop.isSet())
                return end(SendEnding::Cancelled, "cancelled");
            // Keep a few pieces ready, so that a write is never short of bytes.
            while (more && pending.size() - pendingAt < m_window) {
                if (!tape.next(piece)) {
                    more = false;
                    if (tape.failed())
                        return end(SendEnding::Unencodable, tape.why());
                    break;
                }
                if (pendingAt > 0) {
                    pending.erase(pending.begin(),
                                  pending.begin() + static_cast<std::ptrdiff_t>(pendingAt));
                    pendingAt = 0;
                }
                pending.insert(pending.end(), piece.bytes.begin(), piece.bytes.end());
                // m_queued is the running tape offset, so each recorded line end is the offset
                // just past that line's last byte.
                m_queued += piece.bytes.size();
                if (piece.endsLine)
                    m_lineEnds.push_back(m_queued);
                if (piece.endsProgram)
                    m_programEnd = m_queued;
            }
            // Polls without waiting, so that an XOFF that came since the last write is seen before
            // any more bytes go out.
            if (!takeControlBytes(0))
                return end(SendEnding::LineFailed, "the serial line failed");
            // A control that read the ending '%' may stop the line for good;
            // the trailer is then left out.
            if (m_held && m_programEnd > 0 && m_written >= m_programEnd) {
                // Marks the rest (the trailer) as consumed, and clears m_held, so that the loop
                // only drains the bytes in flight and completes instead of waiting for an XON that
                // may never come.
                pendingAt = pending.size();
                more = false;
                m_held = false;
            }
            // Waits for the control only when bytes remain to write; bytes already in flight drain
            // anyway.
            if (pending.size() > pendingAt && !waitWhileHeld())
                return m_report;
            const std::size_t inFlight = onTheWay();
            noteLeft(inFlight);
            const std::size_t unwritten = pending.size() - pendingAt;
            // Nothing left to write: the run completes once the estimate says every byte has
            // crossed, and until then it sleeps for the estimated drain time.
            if (unwritten == 0) {
                if (inFlight == 0)
                    return end(SendEnding::Completed, {});
                if (!waitFor(untilLeft(inFlight, 0)))
                    return end(SendEnding::LineFailed, "the serial line failed");
                continue;
            }
            const std::size_t room = inFlight < m_window ? m_window - inFlight : 0;
            const Nanos untilChunk =
                untilLeft(inFlight, m_window > m_chunk ? m_window - m_chunk : 0);
            // Writes when the room holds a full chunk (or all that is left), or when any room
            // exists and a chunk's room is under 1 ms away. For example, with window 62, chunk 15
            // and 50 in flight, room is 12 and untilChunk is 3 characters (≈3.4 ms), so the loop
            // waits; at 47 in flight it writes 15.
            if (room >= std::min(m_chunk, unwritten) ||
                (room > 0 && untilChunk < std::chrono::milliseconds(1))) {
                const std::size_t n = std::min(room, unwritten);
                const int wrote = m_port.write(pending.data() + pendingAt, n,
                                               m_settings.xonTimeoutMs, m_wakes);
                if (wrote > 0) {
                    const auto now = Clock::now();
                    // m_lineFree is when the line will have carried every written byte; it is
                    // extended from now if the line had already gone idle.
                    m_lineFree = std::max(m_lineFree, now) + Nanos(m_charTime * wrote);
                    m_written += static_cast<std::uint64_t>(wrote);
                    pendingAt += static_cast<std::size_t>(wrote);
                }
                // A short write ends the run: as Cancelled when stop is set, as HeldTooLong when
                // RTS/CTS wrote a nonnegative count (CTS low past xonTimeoutMs), otherwise as
                // LineFailed.
                if (wrote != static_cast<int>(n)) {
                    if (m_stop.isSet())
                        return end(SendEnding::Cancelled, "cancelled");
                    if (wrote >= 0 && m_settings.flow == Flow::RtsCts)
                        return end(SendEnding::HeldTooLong,
                                   "the control held CTS low for longer than " +
                                       seconds(m_settings.xonTimeoutMs));
                    return end(SendEnding::LineFailed,
                               wrote < 0 ? "the serial line failed"
                                         : "the serial line took no bytes for " +
                                               seconds(m_settings.xonTimeoutMs));
                }
                continue;
            }
            // Room for a chunk is not there yet: sleeps until the estimate says it will be,
            // reading the control's bytes meanwhile.
            if (!waitFor(untilChunk))
                return end(SendEnding::LineFailed, "the serial line failed");
        }
    }

private:
    static std::string seconds(int ms)
    {
        // For example, 120000 gives "120 s" and 1500 gives "1500 ms".
        return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
    }

    // Bytes written that have not crossed the line yet: by the baud rate
    // since they were written, or the system's output queue, whichever is more.
    std::size_t onTheWay() const
    {
        const auto now = Clock::now();
        std::size_t byTime = 0;
        // Rounds the remaining line time up to whole characters: 2.5 characters' worth counts as
        // 3.
        if (m_lineFree > now)
            byTime = static_cast<std::size_t>((m_lineFree - now + m_charTime - Nanos(1)) /
                                              m_charTime);
        const int queued = m_port.outputQueued();
        // A negative queue count counts as 0, leaving the time estimate alone.
        return std::max(byTime, queued > 0 ? static_cast<std::size_t>(queued) : 0);
    }

    Nanos untilLeft(std::size_t inFlight, std::size_t target) const
    {
        return inFlight > target ? Nanos(m_charTime * static_cast<long long>(inFlight - target))
                                 : Nanos(0);
    }

    void noteLeft(std::size_t inFlight)
    {
        // left is the number of bytes written minus those in flight, never below 0. A smaller
        // value than the one already reported is ignored, so progress never moves back.
        const std::uint64_t left = m_written - std::min<std::uint64_t>(m_written, inFlight);
        if (left <= m_report.bytesLeft && m_report.bytesLeft != 0)
            return;
        m_report.bytesLeft = left;
        bool linesMoved = false;
        // A line counts as gone once its end offset is within the bytes that left; the callback
        // fires only when the line count changed.
        while (!m_lineEnds.empty() && m_lineEnds.front() <= left) {
            m_lineEnds.pop_front();
            ++m_report.linesLeft;
            linesMoved = true;
        }
        if (m_progress && linesMoved)
            m_progress(m_report.linesLeft, m_report.bytesLeft);
    }

    // Reads what the control sent, waiting up to `timeoutMs` for the first
    // byte; XOFF and XON change the line's state. False when the line failed.
    bool takeControlBytes(int timeoutMs)
    {
        std::uint8_t buf[256];
        // The stop event is in m_wakes, so the read returns early when stop is set.
        const int n = m_port.read(buf, sizeof buf, 0, m_wakes, timeoutMs);
        if (n < 0)
            return false;
        // Without XON/XOFF, the bytes are read and dropped.
        if (m_settings.flow != Flow::XonXoff)
            return true;
        for (int i = 0; i < n; ++i) {
            // The control's answers are ISO; its parity bit is no part of the code.
            const std::uint8_t c = buf[i] & 0x7F;
            // A repeated XOFF while held neither restarts the hold clock nor counts another stop;
            // an XON always releases the hold.
            if (c == kXoff && !m_held) {
                m_held = true;
                m_heldSince = Clock::now();
                ++m_report.stops;
            } else if (c == kXon) {
                m_held = false;
            }
        }
        return true;
    }

    bool ctsLow() const
    {
        if (m_settings.flow != Flow::RtsCts)
            return false;
        const auto cts = m_port.clearToSend();
        // A port that cannot tell the CTS state counts as CTS high.
        return cts.has_value() && !*cts;
    }

    // While the control holds the line: waits for XON (or CTS), the stop or
    // the time-out. False with the report's ending set when the run ends.
    bool waitWhileHeld()
    {
        // CTS going low becomes the same held state as an XOFF, with its own start time and stop
        // count.
        if (!m_held && ctsLow()) {
            m_held = true;
            m_heldSince = Clock::now();
            ++m_report.stops;
        }
        while (m_held) {
            if (m_stop.isSet()) {
                end(SendEnding::Cancelled, "cancelled");
                return false;
            }
            // The time-out runs from the control's stop, not from each pass of the loop.
            const auto held = Clock::now() - m_heldSince;
            const auto limit = std::chrono::milliseconds(m_settings.xonTimeoutMs);
            if (held >= limit) {
                end(SendEnding::HeldTooLong,
                    std::string(m_settings.flow == Flow::RtsCts ? "the control held CTS low"
                                                                : "XON did not come") +
                        " within " + seconds(m_settings.xonTimeoutMs) + " of the control's stop");
                return false;
            }
            // Keeps progress moving while held, since bytes already written still drain.
            noteLeft(onTheWay());
            const int wait = static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(limit - held).count());
            // CTS brings no byte to wake on, so the loop polls in reads of at most 5 ms and reads
            // CTS again after each. For XON, it waits up to the time left, but at least 1 ms,
            // since 0 would only poll.
            if (m_settings.flow == Flow::RtsCts) {
                if (!takeControlBytes(std::min(wait, 5)))
                    return lineFailed();
                m_held = ctsLow();
            } else if (!takeControlBytes(std::max(1, wait))) {
                return lineFailed();
            }
        }
        return true;
    }

    bool lineFailed()
    {
        end(SendEnding::LineFailed, "the serial line failed");
        return false;
    }

    // Waits about `d` (at least a millisecond), taking the control's bytes
    // meanwhile.
    bool waitFor(Nanos d)
    {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
        // The 1..1000 ms clamp keeps the loop from spinning and has it look at the stop and the
        // line at least once a second.
        return takeControlBytes(static_cast<int>(std::clamp<long long>(ms, 1, 1000)));
    }

    SendReport end(SendEnding ending, std::string why)
    {
        m_report.ending = ending;
        m_report.why = std::move(why);
        // These are the bytes taken from the tape so far; they make up the whole tape only once
        // every piece was taken.
        m_report.bytes = m_queued;
        return m_report;
    }

    platform::SerialPort& m_port;
    const Settings& m_settings;
    const platform::Event& m_stop;
    const SendProgress& m_progress;
    // A one-event wake list, the stop, handed to every port read and write.
    const platform::Event* m_wakeList[1] = {&m_stop};
    std::span<const platform::Event* const> m_wakes{m_wakeList};
    Nanos m_charTime;
    std::size_t m_window;
    std::size_t m_chunk;
    // The estimated time at which the line will have carried every byte written so far.
    Clock::time_point m_lineFree;
    std::uint64_t m_written = 0;
    std::uint64_t m_queued = 0;
    std::uint64_t m_programEnd = 0; // tape offset after the ending '%' (0: not taken yet)
    std::deque<std::uint64_t> m_lineEnds; // tape offsets where program lines end
    bool m_held = false;
    Clock::time_point m_heldSince;
    SendReport m_report;
};

} // namespace

SendReport sendTape(platform::SerialPort& port, const Settings& settings, const Lines& lines,
                    const platform::Event& stop, const SendProgress& progress)
{
    // Bad settings are reported before the port is touched, as LineFailed with the reason.
    if (const auto why = whyUnusable(settings)) {
        SendReport r;
        r.ending = SendEnding::LineFailed;
        r.why = *why;
        return r;
    }
    Sender sender(port, settings, stop, progress);
    return sender.run(lines);
}

SendReport sendTape(const std::string& device, const Settings& settings, const Lines& lines,
                    const platform::Event& stop, const SendProgress& progress)
{
    auto port = platform::SerialPort::open(device, lineMode(settings));
    if (!port) {
        SendReport r;
        r.ending = SendEnding::LineFailed;
        r.why = "cannot open " + device + ": " +
                platform::SerialPort::whyNotOpened(device, lineMode(settings));
        return r;
    }
    return sendTape(*port, settings, lines, stop, progress);
}

// Splits at LF when the text has any LF, otherwise at CR. A trailing separator adds no empty last
// line: "a\nb\n" gives starts {0, 2}, two lines; "a\n\nb" gives three; an empty text gives none.
TextLines::TextLines(std::string text)
    : m_text(std::move(text)), m_sep(m_text.find('\n') != std::string::npos ? '\n' : '\r')
{
    std::size_t at = 0;
    while (at < m_text.size()) {
        m_starts.push_back(at);
        const auto end = m_text.find(m_sep, at);
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
}

std::string_view TextLines::line(std::size_t index) const
{
    // index must be below count(); no check is made here.
    const std::size_t start = m_starts[index];
    std::size_t end = m_text.find(m_sep, start);
    if (end == std::string::npos)
        end = m_text.size();
    std::string_view l(m_text.data() + start, end - start);
    // Only in LF mode is a CR before the LF dropped: "G1\r\n" gives "G1".
    if (m_sep == '\n' && !l.empty() && l.back() == '\r')
        l.remove_suffix(1);
    return l;
}

} // namespace plain
