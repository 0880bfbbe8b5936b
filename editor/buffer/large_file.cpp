// Large-file mode: the lines past the window live in the file, found again
// by their offsets.

#include "edit_state.h"
#include "file_lines.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace editbuf {

std::string EditState::fileLineText(int line, FileLineReader& reader) const
{
    const Line& record = lineAt(line);
    if (!record.fileBacked())
        return std::string(record.view());
    char text[kLineBufferSize];
    int length = 0;
    std::int64_t offset = 0;
    reader.seek(record.fileOffset);
    if (!reader.next(text, length, offset))
        return std::string();
    return std::string(text, static_cast<std::size_t>(length));
}

// The file offset of a position: the line's offset plus the bytes up to the
// column, counting the "\r" bytes that loading dropped.
std::int64_t EditState::filePosition(Position p, FileLineReader& reader) const
{
    const std::int64_t start = lineAt(p.line).fileOffset;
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
            if (c != '\r')
                ++stored;
        }
    }
    return at;
}

std::string EditState::fileBytesBetween(Position from, Position to, std::size_t max)
{
    FileLineReader reader(m_doubleByte, 64 << 10);
    if (!reader.open(m_path))
        return std::string();
    const std::int64_t begin = filePosition(from, reader);
    const std::int64_t end = filePosition(to, reader);
    return reader.readRaw(begin, end, max);
}

void EditState::MoveLargeFileWindow()
{
    if (!m_largeFile)
        return;
    const int count = m_lines.count();
    const int rows = m_visibleRows;
    const int top = m_topLine;
    int first = m_windowFirst;
    if (m_windowFirst != 0 && top < m_windowFirst + 300) {
        first = top < 501 ? 0 : top - 500;
    } else {
        if (m_windowLast == count - 1 || m_windowLast - 300 >= top + rows)
            return;
        first = top + rows < count - kWindowLines ? top + rows - 500 : count - kWindowLines;
    }
    first = std::clamp(std::min(first, top), 0, count - kWindowLines);
    if (first != m_windowFirst)
        moveWindowTo(first);
}

void EditState::moveWindowTo(int first)
{
    FileLineReader reader(m_doubleByte, std::size_t(1) << 20);
    if (!reader.open(m_path))
        return; // the file is gone: the window stays where it was
    const int last = first + kWindowLines - 1;

    // The buffers of the lines that leave the window go to the lines that enter it.
    std::vector<char*> spare;
    Line* line = m_lines.at(m_windowFirst);
    for (int i = m_windowFirst; i <= m_windowLast; ++i, line = line->next) {
        if (i >= first && i <= last)
            continue;
        spare.push_back(line->text);
        line->text = nullptr;
        line->length = 0;
    }
    char text[kLineBufferSize];
    int length = 0;
    std::int64_t offset = 0;
    line = m_lines.at(first);
    for (int i = first; i <= last; ++i, line = line->next) {
        if (!line->fileBacked())
            continue;
        if (!spare.empty()) {
            line->text = spare.back();
            spare.pop_back();
        }
        reader.seek(line->fileOffset);
        if (!reader.next(text, length, offset))
            length = 0;
        LineRing::setText(*line, std::string_view(text, static_cast<std::size_t>(length)));
    }
    for (char* buffer : spare)
        std::free(buffer);
    m_windowFirst = first;
    m_windowLast = last;
}

} // namespace editbuf
