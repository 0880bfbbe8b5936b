/*
 * Reads a file's lines through one block buffer. m_bufferStart is the file offset of the buffer's
 * first byte, m_length is how many bytes were read into it and m_index is the next byte, so
 * position() is the offset of the next byte to read. The open overloads set the line break and
 * pass the stream to startOn, which sizes the buffer and resets that state. next() copies runs of
 * bytes with memchr and refills from position() whenever the buffer runs out; seek() moves inside
 * the buffer when it can and refills around the offset otherwise. readRaw() and size() move the
 * stream and empty the buffer, which drops position() to 0, so a seek() must come before the next
 * next().
 */
#include "file_lines.h"

#include "double_byte.h"
#include "line_limits.h"

#include "platform/file_stream.h"
#include "platform/utf8_path.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string_view>

namespace editbuf {

// A zero size is raised to 1 because a zero-byte buffer would make every fread return nothing, and
// each refill would look like the end of the file.
FileLineReader::FileLineReader(bool doubleByte, std::size_t bufferSize)
    : m_doubleByte(doubleByte), m_largestBuffer(std::max<std::size_t>(bufferSize, 1))
{
}

FileLineReader::~FileLineReader()
{
    // The stream is owned here, including one that was handed to open(FILE*).
    if (m_file)
        std::fclose(m_file);
}

bool FileLineReader::open(const std::string& path)
{
    if (!openFile(path))
        return false;
    // The break is found only after the stream is in place. Where findLineBreak leaves the file
    // position does not matter, because refill seeks before every read.
    m_break = findLineBreak(m_file);
    return true;
}

bool FileLineReader::open(const std::string& path, LineBreak lineBreak)
{
    m_break = lineBreak;
    return openFile(path);
}

bool FileLineReader::open(std::FILE* file, LineBreak lineBreak)
{
    m_break = lineBreak;
    std::optional<std::int64_t> size;
    // If the seek to the end fails, size stays unknown and startOn uses the largest buffer.
    if (file && platform::seekFileEnd(file))
        size = platform::filePosition(file);
    return startOn(file, size);
}

bool FileLineReader::openFile(const std::string& path)
{
    std::error_code ec;
    const std::filesystem::path file = platform::pathFromUtf8(path);
    // When the path is not a regular file, startOn(nullptr) closes any file that was open before,
    // so a failed open leaves nothing open.
    if (!std::filesystem::is_regular_file(file, ec))
        return startOn(nullptr, std::nullopt);
    // If file_size fails, ec is set and the size is passed as unknown.
    const std::uintmax_t size = std::filesystem::file_size(file, ec);
    return startOn(platform::openFile(path, "rb"),
                   ec ? std::nullopt : std::optional<std::int64_t>(static_cast<std::int64_t>(size)));
}

bool FileLineReader::startOn(std::FILE* file, std::optional<std::int64_t> size)
{
    if (m_file)
        std::fclose(m_file);
    m_file = file;
    if (!m_file)
        return false;
    // The buffer fits the file: a short program does not cost the large
    // buffer that a long one reads best with.
    constexpr std::size_t kSmallestBuffer = 4096;
    // Example with a 1 MB largest buffer: a 100-byte file gets 4096 bytes, a 10000-byte file gets
    // 10001 bytes and a 5 MB file gets 1 MB.
    const std::size_t wanted =
        !size || *size < 0
            ? m_largestBuffer
            : static_cast<std::size_t>(std::min<std::uint64_t>(
                  m_largestBuffer, std::max<std::uint64_t>(kSmallestBuffer,
                                                          static_cast<std::uint64_t>(*size) + 1)));
    // The buffer only grows and is reused on a later open. m_capacity keeps the larger size, and
    // refill reads that much.
    if (!m_buffer || m_capacity < wanted) {
        m_buffer.reset(new char[wanted]);
        m_capacity = wanted;
    }
    // These resets make position() 0 and the buffer empty, so the first next() refills from the
    // start of the file.
    m_bufferStart = 0;
    m_length = m_index = 0;
    m_done = false;
    m_failed = false;
    return m_file != nullptr;
}

bool FileLineReader::refill(std::int64_t from)
{
    // If the seek fails, the buffer is emptied but m_bufferStart is kept.
    if (!m_file || from < 0 || !platform::seekFile(m_file, from)) {
        m_length = m_index = 0;
        return false;
    }
    m_bufferStart = from;
    m_length = std::fread(m_buffer.get(), 1, m_capacity, m_file);
    m_index = 0;
    // A zero-byte read counts as a failure only when the stream's error flag is set; at the end of
    // the file it is just false.
    if (m_length == 0 && std::ferror(m_file))
        m_failed = true;
    return m_length > 0;
}

void FileLineReader::seek(std::int64_t offset)
{
    m_done = false;
    // An offset inside the bytes already read only moves m_index and needs no I/O.
    if (offset >= m_bufferStart && offset < m_bufferStart + static_cast<std::int64_t>(m_length)) {
        m_index = static_cast<std::size_t>(offset - m_bufferStart);
        return;
    }
    // Start the buffer half a buffer early, so that walking lines backwards
    // reads each block about twice, not once per line.
    std::int64_t from = offset - static_cast<std::int64_t>(m_capacity / 2);
    if (from < 0)
        from = 0;
    refill(from);
    if (offset - m_bufferStart <= static_cast<std::int64_t>(m_length))
        m_index = static_cast<std::size_t>(offset - m_bufferStart);
    else
        m_index = m_length; // past the end of the file
}

int FileLineReader::get()
{
    // The byte is returned as unsigned so that 0xFF is not mistaken for EOF.
    if (m_index == m_length && !refill(position()))
        return EOF;
    return static_cast<unsigned char>(m_buffer[m_index++]);
}

bool FileLineReader::next(char* out, int& length, std::int64_t& offset)
{
    length = 0;
    out[0] = '\0';
    m_lastEnd = LineEnd::None;
    // The outputs are reset above even when no line is returned.
    if (m_done || !m_file)
        return false;
    // In Cr mode "\n" is dropped; otherwise "\r" is dropped, so "\r\n" ends at the "\n" and the
    // line is reported as CrLf.
    const char lineBreak = m_break == LineBreak::Cr ? '\r' : '\n';
    const char dropped = m_break == LineBreak::Cr ? '\n' : '\r';
    offset = position();
    auto stored = static_cast<std::size_t>(0);
    bool afterCr = false; // the last byte read was a dropped "\r"
    for (;;) {
        if (m_index == m_length && !refill(position())) {
            m_done = true;
            break;
        }
        // Copy the run up to the next dropped byte or line break, at most
        // what the line still takes.
        const char* run = m_buffer.get() + m_index;
        // scan is bounded both by the bytes left in the buffer and by the room left in the line.
        const std::size_t scan = std::min(m_length - m_index, kMaxLineLength - stored);
        const auto* end = static_cast<const char*>(std::memchr(run, lineBreak, scan));
        const std::size_t upToEnd = end ? static_cast<std::size_t>(end - run) : scan;
        const auto* drop = static_cast<const char*>(std::memchr(run, dropped, upToEnd));
        const std::size_t n = drop ? static_cast<std::size_t>(drop - run) : upToEnd;
        std::memcpy(out + stored, run, n);
        stored += n;
        m_index += n;
        // A stored byte between a "\r" and the break cancels CrLf. For example, "a\rb\n" reads as
        // "ab" ending Lf.
        if (n > 0)
            afterCr = false;
        // When n < scan, run[n] is either the line break or a dropped byte.
        if (n < scan) {
            ++m_index; // a dropped byte is skipped, the line break ends the line
            if (run[n] == lineBreak) {
                m_lastEnd = endAtBreak(afterCr);
                break;
            }
            afterCr = run[n] == '\r';
            continue;
        }
        if (stored < kMaxLineLength)
            continue; // the buffer ran out
        // This pass copied at least one byte, so stepping m_index back stays inside the buffer.
        if (m_doubleByte && isFirstOfPair(std::string_view(out, stored), stored - 1)) {
            --stored; // the first byte of a pair goes to the next line
            --m_index;
            break;
        }
        int c;
        // Once the line is full, dropped bytes are skipped. A break that comes right after ends
        // this line, so 254 bytes followed by "\n" make one line and not two.
        while ((c = get()) == dropped)
            afterCr = c == '\r';
        if (c == EOF)
            m_done = true;
        else if (c == lineBreak)
            m_lastEnd = endAtBreak(afterCr);
        else
            unget();
        break;
    }
    // out must hold kMaxLineLength bytes plus the terminator.
    out[stored] = '\0';
    length = static_cast<int>(stored);
    return true;
}

std::string FileLineReader::readRaw(std::int64_t from, std::int64_t to, std::size_t max)
{
    std::string bytes;
    if (!m_file || from < 0 || to <= from || !platform::seekFile(m_file, from))
        return bytes;
    // The result is capped at max bytes, and it is shorter when the file ends early.
    std::int64_t want = to - from;
    if (static_cast<std::uint64_t>(want) > max)
        want = static_cast<std::int64_t>(max);
    bytes.resize(static_cast<std::size_t>(want));
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), m_file));
    // The read went around the buffer, so position() falls to 0 until the next seek().
    m_length = m_index = 0; // the block buffer no longer matches the file position
    m_bufferStart = 0;
    return bytes;
}

std::int64_t FileLineReader::size()
{
    // Returns 0 when no file is open or the seek to the end fails, and empties the buffer just as
    // readRaw does.
    if (!m_file || !platform::seekFileEnd(m_file))
        return 0;
    const std::optional<std::int64_t> end = platform::filePosition(m_file);
    m_length = m_index = 0;
    m_bufferStart = 0;
    return end.value_or(0);
}

} // namespace editbuf
