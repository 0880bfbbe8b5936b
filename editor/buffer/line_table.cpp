/*
 * Holds the lines of a program as a GapArray of records, each pointing either into one shared
 * block of text by position or at a kLineBufferSize buffer taken from m_buffers. Loading fills the
 * block and records through startLoad and finishLoad; edits turn block records into owning ones,
 * and the block itself is never written. Past the loader's limit, keepWindowOnly makes a large
 * file: m_fileOffsets holds every line's offset, m_records only a window of lines from
 * m_windowFirst, all with their own buffers, and moveWindow refills the window from the file.
 * Insert and remove assume the table is not a large file.
 */
#include "line_table.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace editbuf {

namespace {

std::size_t lineLength(std::string_view text)
{
    return std::min(text.size(), static_cast<std::size_t>(kMaxLineLength));
}

} // namespace

LineTable::LineTable() { reset(); }

// Block records cost nothing to drop; only the buffers of owning records go back to the pool.
void LineTable::giveBuffersBack(std::size_t first, std::size_t n)
{
    for (std::size_t i = first; i < first + n; ++i)
        if (m_records[i].ownsBuffer())
            m_buffers.give(m_records[i].buffer());
}

void LineTable::clear()
{
    m_records.release();
    // Clearing the pool invalidates every owned buffer, so the records that pointed at them go
    // first.
    m_buffers.clear();
    m_block.release();
    m_blockUsed = 0;
    m_fileOffsets.clear();
    m_windowFirst = 0;
}

void LineTable::reset()
{
    clear();
    // The table is never empty: one zero-length line at position 0 of an empty block.
    m_records.push_back(Record::inBlock(0, 0, 0));
}

void LineTable::swap(LineTable& other) noexcept
{
    m_records.swap(other.m_records);
    m_buffers.swap(other.m_buffers);
    m_block.swap(other.m_block);
    std::swap(m_blockUsed, other.m_blockUsed);
    m_fileOffsets.swap(other.m_fileOffsets);
    std::swap(m_windowFirst, other.m_windowFirst);
}

const LineTable::Record* LineTable::held(int n) const
{
    if (!largeFile())
        return &m_records[static_cast<std::size_t>(n)];
    const int i = n - m_windowFirst;
    return i >= 0 && static_cast<std::size_t>(i) < m_records.size()
               ? &m_records[static_cast<std::size_t>(i)]
               : nullptr;
}

std::string_view LineTable::text(int n) const
{
    const Record* line = held(n);
    // A zero-length line never touches the block, which may be released.
    if (!line || line->length() == 0)
        return {};
    const char* at = line->ownsBuffer() ? line->buffer() : m_block.data() + line->blockPosition();
    return {at, line->length()};
}

LineEnd LineTable::lineEnd(int n) const
{
    const Record* line = held(n);
    return line ? line->end() : LineEnd::None;
}

std::int64_t LineTable::fileOffset(int n) const
{
    // A large file keeps the offset of every line, inside the window or not.
    if (largeFile())
        return m_fileOffsets[static_cast<std::size_t>(n)];
    return m_records[static_cast<std::size_t>(n)].fileOffset();
}

void LineTable::assign(std::string_view text, const std::vector<std::string_view>& lines)
{
    // The new block and records are built before clear(), so a failed allocation leaves the old
    // content in place.
    LargeBuffer block;
    block.resize(text.size());
    if (!text.empty())
        std::memcpy(block.data(), text.data(), text.size());
    GapArray<Record> records;
    records.reserve(std::max<std::size_t>(lines.size(), 1));
    for (std::string_view line : lines)
        records.push_back(Record::inBlock(static_cast<std::size_t>(line.data() - text.data()),
                                          lineLength(line), 0));
    if (records.empty())
        records.push_back(Record::inBlock(0, 0, 0));
    clear();
    m_records.swap(records);
    m_block = std::move(block);
    m_blockUsed = text.size();
}

bool LineTable::liesInBlock(std::string_view text) const
{
    const auto begin = reinterpret_cast<std::uintptr_t>(m_block.data());
    const auto at = reinterpret_cast<std::uintptr_t>(text.data());
    // The whole cut line must lie within the used bytes: with 1000 used, a 150-byte line at
    // position 900 ends at 1050 and is copied to a buffer.
    return m_blockUsed > 0 && at >= begin && at - begin + lineLength(text) <= m_blockUsed;
}

LineTable::Record LineTable::makeRecord(std::string_view text, std::int64_t fileOffset,
                                       LineEnd end)
{
    const std::size_t length = lineLength(text);
    // Empty lines take no buffer and share position 0.
    if (length == 0)
        return Record::inBlock(0, 0, fileOffset, end);
    // The block never changes, so a piece of it can be shared, not copied.
    if (liesInBlock(text))
        return Record::inBlock(static_cast<std::size_t>(text.data() - m_block.data()), length,
                               fileOffset, end);
    // Only the line's bytes are copied, with no terminating zero; the record carries the length.
    char* buffer = m_buffers.take();
    std::memcpy(buffer, text.data(), length);
    return Record::owning(buffer, length, fileOffset, end);
}

void LineTable::setText(int n, std::string_view text)
{
    Record& line = record(n);
    // A line that owns a buffer is rewritten in place and keeps its file offset and end.
    if (line.ownsBuffer()) {
        const std::size_t length = lineLength(text);
        if (length > 0)
            std::memmove(line.buffer(), text.data(), length); // text may lie in this buffer
        line.setLength(length);
        return;
    }
    // A block line is never written in place, since the block is shared: it becomes a new block
    // slice or an owning copy, with its file offset and end kept.
    line = makeRecord(text, line.fileOffset(), line.end());
}

void LineTable::insertAfter(int n, std::string_view text, LineEnd end)
{
    assert(!largeFile());
    // An inserted line was not read from the file, so its file offset is 0.
    m_records.insert(static_cast<std::size_t>(n) + 1, makeRecord(text, 0, end));
}

void LineTable::removeAt(int n)
{
    assert(!largeFile());
    if (m_records.size() <= 1)
        return;
    giveBuffersBack(static_cast<std::size_t>(n), 1);
    m_records.erase(static_cast<std::size_t>(n), 1);
}

void LineTable::removeRange(int first, int n)
{
    assert(!largeFile());
    if (n <= 0 || first < 1 || first >= count())
        return;
    const auto from = static_cast<std::size_t>(first);
    const std::size_t removed = std::min(static_cast<std::size_t>(n), m_records.size() - from);
    giveBuffersBack(from, removed);
    m_records.erase(from, removed);
}

void LineTable::startLoad(std::size_t expectedLines)
{
    clear();
    m_records.reserve(expectedLines);
}

void LineTable::finishLoad(LargeBuffer block, std::size_t used)
{
    // used bounds which block bytes liesInBlock lets records share.
    m_block = std::move(block);
    m_blockUsed = used;
}

void LineTable::keepWindowOnly(const char* block, int windowLines)
{
    // Every record loaded so far gives its offset, so lines outside the window can still be read
    // back from the file.
    FileOffsets offsets;
    for (std::size_t i = 0; i < m_records.size(); ++i)
        offsets.push_back(m_records[i].fileOffset());
    const std::size_t held = std::min(static_cast<std::size_t>(windowLines), m_records.size());
    GapArray<Record> window;
    window.reserve(held);
    // The loaded records own no buffers: the pool holds only the window's.
    for (std::size_t i = 0; i < held; ++i) {
        const Record& line = m_records[i];
        // The text is still in the loader's block, passed as block, since startLoad cleared
        // m_block; each window line gets its own buffer so that moveWindow can hand the buffers
        // on.
        char* buffer = m_buffers.take();
        if (line.length() > 0)
            std::memcpy(buffer, block + line.blockPosition(), line.length());
        window.push_back(Record::owning(buffer, line.length(), line.fileOffset(), line.end()));
    }
    m_records.swap(window);
    m_block.release();
    m_blockUsed = 0;
    m_fileOffsets.swap(offsets);
    m_windowFirst = 0;
}

void LineTable::moveWindow(int first, const ReadLine& read)
{
    const int size = static_cast<int>(m_records.size());
    const int oldFirst = m_windowFirst;
    const auto inOld = [&](int line) { return line >= oldFirst && line < oldFirst + size; };
    const auto inNew = [&](int line) { return line >= first && line < first + size; };

    // The buffers of the lines that leave the window go to the lines that enter it.
    std::vector<char*> spare;
    for (int line = oldFirst; line < oldFirst + size; ++line)
        if (!inNew(line))
            spare.push_back(record(line).buffer());
    GapArray<Record> window;
    window.reserve(static_cast<std::size_t>(size));
    for (int line = first; line < first + size; ++line) {
        if (inOld(line)) {
            window.push_back(record(line));
            continue;
        }
        char* buffer = spare.back(); // as many lines enter as leave
        spare.pop_back();
        // A line that enters is read from the file at its offset, so a line that left and comes
        // back holds its file text again; read reports its length and end, cut to 254 bytes.
        const std::int64_t offset = m_fileOffsets[static_cast<std::size_t>(line)];
        LineEnd end = LineEnd::None;
        const std::size_t length =
            std::min(read(offset, buffer, end), std::size_t(kMaxLineLength));
        window.push_back(Record::owning(buffer, length, offset, end));
    }
    m_records.swap(window);
    m_windowFirst = first;
}

} // namespace editbuf
