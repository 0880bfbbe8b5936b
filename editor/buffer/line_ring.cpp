#include "line_ring.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace editbuf {

LineRing::LineRing() { reset(); }

LineRing::~LineRing() { freeAll(); }

void LineRing::freeAll()
{
    // Only records in the ring can hold text: freeRecord already freed and nulled the text of
    // listed records, and the records themselves go with their blocks.
    Line* line = m_head;
    for (int i = 0; i < m_count; ++i, line = line->next)
        std::free(line->text);
    m_blocks.clear();
    m_lastBlockSize = 0;
    m_usedInLastBlock = 0;
    m_freeRecords = nullptr;
    m_head = nullptr;
    m_count = 0;
}

Line* LineRing::newRecord(bool withBuffer)
{
    // A reused record is overwritten with a fresh Line, so no stale links, offset or text pointer
    // survive from its last use.
    Line* line = m_freeRecords;
    if (line) {
        m_freeRecords = line->next;
        *line = Line();
    } else {
        if (m_usedInLastBlock == m_lastBlockSize) {
            // Blocks double up to kBlockRecords: a short program takes a
            // small block, a long one few allocations.
            m_lastBlockSize = m_lastBlockSize == 0 ? kFirstBlockRecords
                                                   : std::min(2 * m_lastBlockSize, kBlockRecords);
            // Each block is its own array, so records never move when later blocks are added and
            // the ring's pointers stay valid.
            m_blocks.push_back(std::make_unique<Line[]>(m_lastBlockSize));
            m_usedInLastBlock = 0;
        }
        line = &m_blocks.back()[m_usedInLastBlock++];
    }
    if (withBuffer)
        giveBuffer(*line);
    return line;
}

void LineRing::freeRecord(Line* line)
{
    std::free(line->text);
    line->text = nullptr;
    line->next = m_freeRecords;
    m_freeRecords = line;
}

void LineRing::giveBuffer(Line& line)
{
    if (line.text)
        return;
    // A record that already has a buffer keeps it with its text; a failed allocation throws
    // std::bad_alloc rather than leaving a null buffer.
    line.text = static_cast<char*>(std::malloc(kLineBufferSize));
    if (!line.text)
        throw std::bad_alloc();
    line.text[0] = '\0';
    line.length = 0;
}

void LineRing::dropBuffer(Line& line)
{
    std::free(line.text);
    line.text = nullptr;
    line.length = 0;
}

void LineRing::setText(Line& line, std::string_view text)
{
    giveBuffer(line);
    const std::size_t n = text.size() > kMaxLineLength ? kMaxLineLength : text.size();
    // memmove lets text lie in this line's own buffer; a 300-byte text keeps its first 254 bytes
    // with the zero at index 254.
    std::memmove(line.text, text.data(), n);
    line.text[n] = '\0';
    line.length = static_cast<std::uint16_t>(n);
}

void LineRing::reset()
{
    freeAll();
    m_head = newRecord(true);
    m_head->prev = m_head->next = m_head;
    m_count = 1;
    remember(0, m_head);
}

void LineRing::swap(LineRing& other) noexcept
{
    std::swap(m_blocks, other.m_blocks);
    std::swap(m_usedInLastBlock, other.m_usedInLastBlock);
    std::swap(m_lastBlockSize, other.m_lastBlockSize);
    std::swap(m_freeRecords, other.m_freeRecords);
    std::swap(m_head, other.m_head);
    std::swap(m_count, other.m_count);
    std::swap(m_cacheIndex, other.m_cacheIndex);
    std::swap(m_cacheLine, other.m_cacheLine);
}

Line* LineRing::at(int n) const
{
    // Start from whichever known record is nearest: head, last line or cache.
    int from = 0;
    Line* line = m_head;
    int best = n;
    if (m_count - 1 - n < best) {
        from = m_count - 1;
        line = m_head->prev;
        best = m_count - 1 - n;
    }
    const int toCache = n > m_cacheIndex ? n - m_cacheIndex : m_cacheIndex - n;
    if (m_cacheLine && toCache < best) {
        from = m_cacheIndex;
        line = m_cacheLine;
    }
    for (; from < n; ++from)
        line = line->next;
    for (; from > n; --from)
        line = line->prev;
    // The cache fields are mutable, so a const lookup still moves the cache.
    remember(n, line);
    return line;
}

Line* LineRing::insertAfter(int n, std::string_view text)
{
    Line* line = newRecord(true);
    setText(*line, text);
    // The record is made before the lookup, so a failed allocation leaves the ring and its count
    // unchanged.
    Line* before = at(n);
    line->prev = before;
    line->next = before->next;
    before->next->prev = line;
    before->next = line;
    ++m_count;
    remember(n + 1, line);
    return line;
}

Line* LineRing::append(bool withBuffer)
{
    Line* line = newRecord(withBuffer);
    Line* last = m_head->prev;
    line->prev = last;
    line->next = m_head;
    last->next = line;
    m_head->prev = line;
    // The cache is left alone: appending at the end changes no earlier line's number.
    ++m_count;
    return line;
}

void LineRing::removeAt(int n)
{
    if (m_count <= 1)
        return;
    Line* line = at(n);
    line->prev->next = line->next;
    line->next->prev = line->prev;
    if (line == m_head)
        m_head = line->next;
    Line* prev = line->prev;
    freeRecord(line);
    --m_count;
    if (n == 0)
        remember(0, m_head);
    else
        remember(n - 1, prev);
}

void LineRing::removeRange(int first, int n)
{
    if (n <= 0 || first < 1)
        return;
    // With first >= 1 the line before the range exists and is relinked to the first line after the
    // removed ones; the loop stops once one line is left.
    Line* before = at(first - 1);
    Line* line = before->next;
    for (int i = 0; i < n && m_count > 1; ++i) {
        Line* next = line->next;
        freeRecord(line);
        line = next;
        --m_count;
    }
    before->next = line;
    line->prev = before;
    remember(first - 1, before);
}

} // namespace editbuf
