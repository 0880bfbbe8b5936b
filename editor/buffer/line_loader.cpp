#include "line_loader.h"

#include "double_byte.h"

#include "platform/file_stream.h"
#include "platform/utf8_path.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <filesystem>

namespace editbuf {

namespace {

// The block is first sized to the file, up to this; a larger file grows it.
constexpr std::size_t kLargestFirstBlock = std::size_t(1) << 30;

constexpr auto kMaxStored = static_cast<std::size_t>(kMaxLineLength);

} // namespace

LineLoader::LineLoader(bool doubleByte, int largeFileLines, int windowLines, std::size_t chunkSize)
    : m_doubleByte(doubleByte), m_largeFileLines(largeFileLines), m_windowLines(windowLines),
      m_chunkSize(std::max<std::size_t>(chunkSize, 1))
{
    assert(windowLines <= largeFileLines);
}

LineLoader::~LineLoader()
{
    if (m_file)
        std::fclose(m_file);
}

bool LineLoader::load(const std::string& path, LineTable& lines)
{
    std::error_code ec;
    const std::filesystem::path file = platform::pathFromUtf8(path);
    if (!std::filesystem::is_regular_file(file, ec))
        return false;
    const std::uintmax_t size = std::filesystem::file_size(file, ec);
    if (m_file)
        std::fclose(m_file);
    m_file = platform::openFile(path, "rb");
    if (!m_file)
        return false;
    std::setvbuf(m_file, nullptr, _IONBF, 0); // chunks go straight into the block
    m_break = findLineBreak(m_file);
    m_lineBreak = m_break == LineBreak::Cr ? '\r' : '\n';
    m_dropped = m_break == LineBreak::Cr ? '\n' : '\r';
    m_usualEnd = LineEnd::None;

    // One byte more than the file, so that the read that meets its end needs
    // no larger block.
    const std::size_t expected =
        ec ? 0 : static_cast<std::size_t>(std::min<std::uintmax_t>(size, kLargestFirstBlock));
    m_block.resize(expected + 1);
    m_stream.release();
    m_data = m_block.data();
    m_capacity = m_block.capacity();
    m_filled = 0;
    m_base = 0;
    m_eof = m_failed = m_largeFile = false;
    m_count = 0;
    m_lines = &lines;
    // A file holds at most a line a byte, and one more.
    lines.startLoad(std::min(expected + 1, static_cast<std::size_t>(m_largeFileLines) + 1));

    std::int64_t pos = 0;
    while (!m_failed) {
        const bool more = readLine(pos);
        if (!m_largeFile && m_count > m_largeFileLines)
            becomeLargeFile(pos);
        if (!more)
            break;
    }
    m_stream.release();
    if (m_failed) {
        std::fclose(m_file);
        m_file = nullptr;
        m_block.release();
        return false;
    }
    if (!m_largeFile) {
        m_block.resize(m_filled);
        lines.finishLoad(std::move(m_block), m_filled);
    }
    return true;
}

bool LineLoader::readLine(std::int64_t& pos)
{
    for (;;) {
        const std::size_t index = indexOf(pos);
        const std::size_t held = m_filled - index;
        const char* text = m_data + index;
        const auto* end = static_cast<const char*>(
            std::memchr(text, m_lineBreak, std::min(held, kMaxStored)));
        if (end) {
            // Fewer than 254 bytes: the line break ends the line whatever they are.
            const auto raw = static_cast<std::size_t>(end - text);
            addLine(index, raw, pos, endAtBreak(raw > 0 && text[raw - 1] == '\r'));
            pos += static_cast<std::int64_t>(raw) + 1;
            return true;
        }
        if (held >= kMaxStored)
            return readLongLine(pos);
        if (m_eof) {
            addLine(index, held, pos, LineEnd::None); // the last line, without a line break
            return false;
        }
        if (m_largeFile)
            dropBefore(pos);
        readMore();
    }
}

void LineLoader::addLine(std::size_t index, std::size_t rawLength, std::int64_t offset,
                         LineEnd end)
{
    std::size_t length = rawLength;
    if (!m_largeFile) {
        // Every dropped byte goes: the bytes after it move up within the line.
        char* text = m_data + index;
        if (auto* drop = static_cast<char*>(std::memchr(text, m_dropped, rawLength))) {
            char* out = drop;
            for (const char* in = drop + 1; in < text + rawLength; ++in)
                if (*in != m_dropped)
                    *out++ = *in;
            length = static_cast<std::size_t>(out - text);
        }
    }
    addFinishedLine(index, length, offset, end);
}

void LineLoader::addFinishedLine(std::size_t index, std::size_t length, std::int64_t offset,
                                 LineEnd end)
{
    ++m_count;
    if (m_usualEnd == LineEnd::None)
        m_usualEnd = end;
    if (m_largeFile)
        m_lines->appendFileBacked(offset);
    else
        m_lines->appendLoaded(index, length, offset, end);
}

// A line with no line break among its first 254 bytes, read byte by byte as
// FileLineReader::next() reads it. Its stored bytes are moved together at
// its start as they are found.
bool LineLoader::readLongLine(std::int64_t& pos)
{
    const std::size_t start = indexOf(pos);
    std::size_t out = start; // where the next stored byte goes
    std::int64_t at = pos;
    std::size_t stored = 0;
    std::size_t highRun = 0; // high bytes at the end of the stored ones
    bool full = false;
    bool afterCr = false;   // the last byte read was a dropped "\r"
    LineEnd end = LineEnd::None;
    std::int64_t next = -1; // where the next line begins; -1: no line follows
    for (;;) {
        if (at == endOfData()) {
            if (m_eof)
                break;
            if (m_largeFile) {
                dropBefore(at);
            } else {
                // The dropped bytes leave a hole behind the stored ones:
                // the next chunk is read over it.
                m_base = at - static_cast<std::int64_t>(out);
                m_filled = out;
            }
            readMore();
            continue;
        }
        const char c = m_data[indexOf(at)];
        if (c == m_dropped) {
            // Skipped, after 254 bytes too: the line break still ends this line.
            afterCr = c == '\r';
            ++at;
            continue;
        }
        if (c == m_lineBreak) {
            end = endAtBreak(afterCr);
            next = at + 1;
            break;
        }
        if (full) {
            next = at;
            break;
        }
        if (m_doubleByte && stored == kMaxStored - 1 && isHighByte(c) && highRun % 2 == 0) {
            next = at; // a first byte of a pair cannot be the 254th: it begins the next line
            break;
        }
        afterCr = false;
        highRun = isHighByte(c) ? highRun + 1 : 0;
        if (!m_largeFile)
            m_data[out++] = c;
        ++at;
        full = ++stored == kMaxStored;
    }
    addFinishedLine(start, stored, pos, end);
    if (next < 0)
        return false;
    if (!m_largeFile) {
        // A long run of dropped bytes would stay in the block as a hole: close it.
        const std::size_t hole = indexOf(next) - out;
        if (hole > std::max(m_chunkSize / 4, kMaxStored)) {
            std::memmove(m_data + out, m_data + indexOf(next), m_filled - indexOf(next));
            m_filled -= hole;
            m_base += static_cast<std::int64_t>(hole);
        }
    }
    pos = next;
    return true;
}

void LineLoader::readMore()
{
    if (m_filled == m_capacity) {
        // Only the block fills up, when the file has grown since it was opened.
        assert(!m_largeFile);
        m_block.resize(m_capacity + std::max(m_capacity / 2, m_chunkSize));
        m_data = m_block.data();
        m_capacity = m_block.capacity();
    }
    const std::size_t want = std::min(m_chunkSize, m_capacity - m_filled);
    const std::size_t got = std::fread(m_data + m_filled, 1, want, m_file);
    m_filled += got;
    if (got < want) {
        m_eof = true;
        m_failed = std::ferror(m_file) != 0;
    }
}

void LineLoader::dropBefore(std::int64_t pos)
{
    const std::size_t done = indexOf(pos);
    if (done == 0)
        return;
    std::memmove(m_data, m_data + done, m_filled - done);
    m_filled -= done;
    m_base = pos;
}

void LineLoader::becomeLargeFile(std::int64_t pos)
{
    m_lines->keepWindowOnly(m_block.data(), m_windowLines);
    // The bytes held past pos go to the stream buffer: at most a chunk and a
    // line's worth.
    const std::size_t from = indexOf(pos);
    const std::size_t kept = m_filled - from;
    m_stream.resize(std::max(kept, m_chunkSize + kMaxStored));
    if (kept > 0)
        std::memcpy(m_stream.data(), m_data + from, kept);
    m_block.release();
    m_data = m_stream.data();
    m_capacity = m_stream.capacity();
    m_filled = kept;
    m_base = pos;
    m_largeFile = true;
}

} // namespace editbuf
