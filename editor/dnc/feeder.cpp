/*
 * Splits a program's text into lines, optionally behind restart preamble lines, and packs runs of
 * those lines into blocks of serial sections for the DNC service. A driver passes each status and
 * error message of the service to a Feeder, which answers with a Step: send a block, end the
 * transfer, or do nothing. Blocks are built only when a NEXT status arrives. The next NEXT credits
 * the block as acknowledged, so m_next runs ahead of m_ackedNext by at most one block. Once the
 * CNC repeats its answers, a timed record of acknowledgements fixes the position a resume may
 * trust.
 */
#include "feeder.h"

#include "brevix/dnc.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace dncfeed {
namespace {

// The buffer every block is built in, and the largest block size the Feeder accepts.
constexpr std::size_t kBufferSize = 1024;

} // namespace

TextLines::TextLines(std::string text) : m_text(std::move(text))
{
    // Lines end at LF; a file with no LF at all and some CR has older line
    // ends, a lone CR each.
    const bool lineFeeds = m_text.find('\n') != std::string::npos;
    // LF is chosen if any LF exists, else CR if any CR exists. With neither, LF is never found, so
    // the whole text is one line. For example, "G0\rG1\r" splits at CR into lines starting at 0
    // and 3.
    const char end = lineFeeds || m_text.find('\r') == std::string::npos ? '\n' : '\r';
    std::size_t pos = 0;
    // Empty text gives no lines, and a final line end adds no empty last line.
    while (pos < m_text.size()) {
        m_starts.push_back(pos);
        const std::size_t nl = m_text.find(end, pos);
        pos = nl == std::string::npos ? m_text.size() : nl + 1;
    }
}

std::string_view TextLines::line(std::size_t index) const
{
    // The index must be below lineCount(); m_starts is indexed without a check.
    const std::size_t start = m_starts[index];
    std::size_t end = index + 1 < m_starts.size() ? m_starts[index + 1] : m_text.size();
    // LF is dropped first and then a CR before it, so "G1\r\n" gives "G1". In CR-split text only
    // the second test applies.
    if (end > start && m_text[end - 1] == '\n')
        --end;
    if (end > start && m_text[end - 1] == '\r')
        --end;
    return std::string_view(m_text).substr(start, end - start);
}

PrefixedLines::PrefixedLines(std::vector<std::string> prefix, const LineSource& rest,
                             std::size_t from)
    : m_prefix(std::move(prefix)), m_rest(rest), m_from(std::min(from, rest.lineCount()))
{
}

std::size_t PrefixedLines::lineCount() const
{
    return m_prefix.size() + m_rest.lineCount() - m_from;
}

std::string_view PrefixedLines::line(std::size_t index) const
{
    if (index < m_prefix.size())
        return m_prefix[index];
    return m_rest.line(m_from + index - m_prefix.size());
}

std::size_t PrefixedLines::lengthBound() const
{
    std::size_t longest = 0;
    for (const std::string& l : m_prefix)
        longest = std::max(longest, l.size());
    return std::max(longest, m_rest.lengthBound());
}

std::size_t PrefixedLines::programLine(std::size_t index) const
{
    // With 2 preamble lines and from 10, indexes 0 and 1 give 10, and index 3 gives 11.
    return index < m_prefix.size() ? m_from : m_from + index - m_prefix.size();
}

std::optional<std::size_t> firstLineWithNul(const LineSource& lines)
{
    for (std::size_t i = 0; i < lines.lineCount(); ++i) {
        if (lines.line(i).find('\0') != std::string_view::npos)
            return i;
    }
    return std::nullopt;
}

std::size_t blockSizeFor(bool network, int baud)
{
    if (network)
        return 1024;
    switch (baud) {
    case 1200: return 32;
    case 2400: return 64;
    case 4800: return 128;
    case 9600: return 256;
    default: return 1024;
    }
}

Message messageFor(Ending ending)
{
    switch (ending) {
    case Ending::Completed: return {59396, "完成DNC传送!", "the whole program has been sent"};
    case Ending::CncCancelled: return {59397, "DNC传送被取消!", "the CNC cancelled the transfer"};
    case Ending::TooManyErrors:
        return {59404, "CNC发生的错误超过最大数,主动停止了DNC!",
                "the CNC's errors exceeded its maximum; DNC stopped"};
    case Ending::UnknownData: return {59400, "未知数据格式!", "unknown data format"};
    case Ending::CommError: return {59398, "DNC通信出错!", "DNC communication error"};
    case Ending::NoAcknowledgement:
        return {30070, "DNC已停止:第%d块(第%d至%d行)重发%d次后CNC仍未确认。",
                "DNC stopped: the CNC did not acknowledge block %d (lines %d to %d) after %d "
                "resends"};
    case Ending::LinkLost:
        return {30071, "DNC已停止:CNC的端口已关闭,第%d块(第%d至%d行)未被确认。",
                "DNC stopped: the CNC's port is closed; block %d (lines %d to %d) was not "
                "acknowledged"};
    case Ending::StoppedByUser: break;
    }
    // StoppedByUser gets id 0 and an empty text, and only the English gloss says anything.
    return {0, "", "stopped"};
}

std::string describeEnding(Ending ending, const Unacknowledged& block, bool chinese)
{
    const auto n = [](std::size_t v) { return static_cast<int>(v); };
    // snprintf cuts a longer text to fit the 256 bytes.
    char text[256];
    switch (ending) {
    case Ending::NoAcknowledgement:
        if (chinese)
            std::snprintf(text, sizeof text, "DNC已停止:第%d块(第%d至%d行)重发%d次后CNC仍未确认。",
                          n(block.block), n(block.firstLine), n(block.lastLine),
                          kResendsBeforeGivingUp);
        else
            std::snprintf(text, sizeof text,
                          "DNC stopped: the CNC did not acknowledge block %d (lines %d to %d) "
                          "after %d resends",
                          n(block.block), n(block.firstLine), n(block.lastLine),
                          kResendsBeforeGivingUp);
        return text;
    case Ending::LinkLost:
        if (chinese)
            std::snprintf(text, sizeof text,
                          "DNC已停止:CNC的端口已关闭,第%d块(第%d至%d行)未被确认。",
                          n(block.block), n(block.firstLine), n(block.lastLine));
        else
            std::snprintf(text, sizeof text,
                          "DNC stopped: the CNC's port is closed; block %d (lines %d to %d) was "
                          "not acknowledged",
                          n(block.block), n(block.firstLine), n(block.lastLine));
        return text;
    default: break;
    }
    // Every other ending uses its fixed text from messageFor.
    const Message m = messageFor(ending);
    return chinese ? m.text : m.gloss;
}

Feeder::Feeder(const LineSource& lines, std::size_t startLine, std::size_t blockSize)
    : m_lines(lines), m_blockSize(blockSize), m_next(startLine), m_ackedNext(startLine)
{
    // Until an acknowledgement ages past the horizon, the certain position stays at the start
    // line.
    m_certain.next = startLine;
    if (blockSize == 0 || blockSize > kBufferSize)
        throw std::invalid_argument("block size must be 1 to 1024 bytes");
    if (startLine >= lines.lineCount())
        throw std::invalid_argument("the start line is past the end of the program");
    // lengthBound() is tested before each line, so no line is scanned when the source already
    // guarantees short lines. Lines before startLine are never checked.
    for (std::size_t i = startLine; lines.lengthBound() > kLongestLine && i < lines.lineCount();
         ++i) {
        if (lines.line(i).size() > kLongestLine)
            throw std::invalid_argument("line " + std::to_string(i + 1) + " is longer than " +
                                        std::to_string(kLongestLine) + " bytes");
    }
}

Block Feeder::buildBlock()
{
    std::array<std::uint8_t, kBufferSize> buffer{};
    Block block;
    block.firstLine = m_next;
    std::size_t cursor = m_next;
    int used = 0;
    // The block's first line always goes in, whatever the block size.
    const std::string first(m_lines.line(cursor));
    // The first line gets the whole buffer as room, not the block size. A 40-byte section
    // therefore goes out alone as a block even when the block size is 32.
    DNC_SerialSection(buffer.data(), static_cast<int>(buffer.size()), first.c_str(), &used);
    std::size_t bytes = static_cast<std::size_t>(used);
    while (bytes < m_blockSize && cursor + 1 < m_lines.lineCount()) {
        const std::string following(m_lines.line(cursor + 1));
        int added = 0;
        // A following line whose section does not fit in the room left under the block size ends
        // the block and starts the next one.
        if (!DNC_SerialSection(buffer.data() + bytes, static_cast<int>(m_blockSize - bytes),
                               following.c_str(), &added))
            break;
        ++cursor; // an empty line adds no section but is passed over all the same
        bytes += static_cast<std::size_t>(added);
    }
    block.command = DNC_CMD_MIDDLE;
    if (!m_sending) {
        m_sending = true;
        // Only the first block of a run carries the FIRST command.
        block.command = DNC_CMD_FIRST;
    }
    // The block reaching the program's last line is LAST, even when it is also the first.
    if (cursor + 1 == m_lines.lineCount()) {
        // When every line of this last block was empty, a single space is sent, so the block is
        // not empty.
        if (bytes == 0) {
            int added = 0;
            DNC_SerialSection(buffer.data(), static_cast<int>(buffer.size()), " ", &added);
            bytes = static_cast<std::size_t>(added);
        }
        block.command = DNC_CMD_LAST;
    }
    block.sections.assign(buffer.begin(), buffer.begin() + static_cast<long>(bytes));
    block.lines = cursor + 1 - m_next;
    m_next = cursor + 1;
    ++m_blocks;
    // The next NEXT status credits this block as acknowledged.
    m_outstanding = true;
    return block;
}

Step Feeder::onStatus(int status)
{
    Step step;
    switch (status) {
    case DNC_STATUS_NEXT:
        // A NEXT status with no block outstanding, such as the one before the first block, credits
        // nothing.
        if (m_outstanding) {
            m_outstanding = false;
            m_ackedNext = m_next;
            ++m_blocksAcked;
            noteAcknowledged();
        }
        // After the last block is acknowledged, the following NEXT ends the transfer as Completed.
        if (m_next < m_lines.lineCount()) {
            step.kind = Step::Send;
            step.block = buildBlock();
        } else {
            step.kind = Step::End;
            step.ending = Ending::Completed;
        }
        break;
    case DNC_STATUS_CANCELLED:
        step.kind = Step::End;
        step.ending = Ending::CncCancelled;
        break;
    case DNC_STATUS_STOPPED:
        step.kind = Step::End;
        step.ending = Ending::TooManyErrors;
        step.cancelFirst = true;
        // The message is shown only if a block was already sent.
        step.showMessage = m_sending;
        break;
    // Repeats only switch certainLine() and certainBlocks() over to m_certain.
    case DNC_STATUS_REPEATS: m_repeatsSeen = true; break;
    default: break; // 3 and 4 change nothing
    }
    return step;
}

void Feeder::noteAcknowledged()
{
    const auto now = std::chrono::steady_clock::now();
    m_recent.push_back({now, m_ackedNext, m_blocksAcked});
    const auto horizon = std::chrono::milliseconds(DNC_REPEAT_HORIZON_MS);
    // Entries at least one horizon old are popped oldest first, so m_certain ends at the newest of
    // them. For example, with a horizon of 2 s and acks at 0, 1 and 3 s, the ack at 3 s moves the
    // 0 and 1 s entries out, leaving the 1 s entry in m_certain.
    while (!m_recent.empty() && m_recent.front().at + horizon <= now) {
        m_certain = m_recent.front();
        m_recent.pop_front();
    }
}

Step Feeder::onError(int code)
{
    Step step;
    step.kind = Step::End;
    step.ending = code == DNC_ERROR_NO_ACK      ? Ending::NoAcknowledgement
                  : code == DNC_ERROR_LINK_LOST ? Ending::LinkLost
                  : code == DNC_ERROR_UNKNOWN   ? Ending::UnknownData
                                                : Ending::CommError;
    // The CNC hears that the computer stopped, unless its end is gone.
    step.cancelFirst = m_sending && step.ending != Ending::LinkLost;
    step.showMessage = m_sending;
    return step;
}

Unacknowledged Feeder::unacknowledged() const
{
    if (!m_outstanding)
        return {};
    return {m_blocksAcked + 1, m_ackedNext + 1, m_next};
}

ModemLine modemLineAt(const LineSource& lines, std::size_t next)
{
    const std::size_t count = lines.lineCount();
    const auto blank = [](std::string_view line) {
        return line.find_first_not_of(" \t\r\n") == std::string_view::npos;
    };
    // Blank lines are passed over, but never the last line. The caller must pass a next below the
    // line count.
    while (next + 1 < count && blank(lines.line(next)))
        ++next;
    ModemLine out;
    out.text = std::string(lines.line(next));
    const bool last = next + 1 == count;
    if (last && blank(out.text))
        out.text = " ";
    if (!last)
        out.text += "\r\n";
    // A one-line program's only line counts as the first and gets position 0.
    out.position = next == 0 ? 0 : last ? 2 : 1;
    out.next = next + 1;
    return out;
}

} // namespace dncfeed
