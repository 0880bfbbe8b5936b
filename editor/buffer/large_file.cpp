// Large-file mode: the lines past the window live in the file, found again
// by their offsets.

#include "edit_state.h"
#include "file_lines.h"

#include <algorithm>

namespace editbuf {

std::string EditState::fileLineText(int line, FileLineReader& reader, LineEnd* end) const
{
    if (!m_lines.fileBacked(line)) {
        if (end)
            *end = m_lines.lineEnd(line);
        return std::string(m_lines.text(line));
    }
    char text[kLineBufferSize];
    int length = 0;
    std::int64_t offset = 0;
    reader.seek(m_lines.fileOffset(line));
    const bool read = reader.next(text, length, offset);
    if (end)
        *end = read ? reader.lastEnd() : LineEnd::None;
    return read ? std::string(text, static_cast<std::size_t>(length)) : std::string();
}

// The file offset of a position: the line's offset plus the bytes up to the
// column, counting the bytes that loading dropped.
std::int64_t EditState::filePosition(Position p, FileLineReader& reader) const
{
    const char dropped = m_lineBreak == LineBreak::Cr ? '\n' : '\r';
    const std::int64_t start = m_lines.fileOffset(p.line);
    std::int64_t at = start;
    int stored = 0;
    while (stored < p.column) {
        const std::string chunk = reader.readRaw(at, at + 512, 512);
        if (chunk.empty())
            break;
        for (char c : chunk) {
            if (stored == p.column)
                break;
            ++at;
            if (c != dropped)
                ++stored;
        }
    }
    return at;
}

std::string EditState::fileBytesBetween(Position from, Position to, std::size_t max)
{
    FileLineReader reader(m_doubleByte, 64 << 10);
    if (!openFile(reader))
        return std::string();
    const std::int64_t begin = filePosition(from, reader);
    const std::int64_t end = filePosition(to, reader);
    std::string bytes = reader.readRaw(begin, end, max);
    if (m_lineBreak == LineBreak::Cr) {
        // Each "\r" ends a line: as "\r\n" the lines split wherever the text goes.
        std::string lines;
        lines.reserve(bytes.size() + bytes.size() / 8);
        for (char c : bytes) {
            lines += c;
            if (c == '\r')
                lines += '\n';
        }
        bytes.swap(lines);
    }
    return bytes;
}

void EditState::MoveLargeFileWindow()
{
    if (!m_largeFile)
        return;
    const int count = m_lines.count();
    const int rows = m_visibleRows;
    const int top = m_topLine;
    const int windowFirst = m_lines.windowFirst();
    const int windowLast = m_lines.windowLast();
    int first = windowFirst;
    if (windowFirst != 0 && top < windowFirst + 300) {
        first = top < 501 ? 0 : top - 500;
    } else {
        if (windowLast == count - 1 || windowLast - 300 >= top + rows)
            return;
        first = top + rows < count - kWindowLines ? top + rows - 500 : count - kWindowLines;
    }
    first = std::clamp(std::min(first, top), 0, count - kWindowLines);
    if (first != windowFirst)
        moveWindowTo(first);
}

void EditState::moveWindowTo(int first)
{
    FileLineReader reader(m_doubleByte, std::size_t(1) << 20);
    if (!openFile(reader))
        return; // the file is gone: the window stays where it was
    m_lines.moveWindow(first, [&reader](std::int64_t offset, char* buffer, LineEnd& end) {
        int length = 0;
        std::int64_t at = 0;
        reader.seek(offset);
        if (!reader.next(buffer, length, at))
            length = 0;
        end = reader.lastEnd();
        return static_cast<std::size_t>(length);
    });
}

} // namespace editbuf
