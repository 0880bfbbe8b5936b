/*
 * Cuts a part program's lines into printed rows and hands them out a page at a time. The
 * constructor settles the geometry and turns an optional selection into first and last lines and
 * columns. nextPage calls cutLine on line after line until one page's rows are waiting in
 * m_pending, then moves those rows onto the page. Rows of a long line that do not fit wait in
 * m_pending for the next page, so lines are read only as fast as pages are asked for.
 */
#include "page_layout.h"

#include "double_byte.h"

#include <algorithm>

namespace sorlet::printing {
namespace {

constexpr int kTabCells = 4;

} // namespace

PageLayout::PageLayout(LineSource& lines, std::optional<PrintRange> range, PageGeometry geometry,
                       bool doubleByte)
    : m_lines(lines), m_geometry(geometry), m_doubleByte(doubleByte)
{
    // With no rows a page would never take a row, and nextPage would return nothing at once.
    m_geometry.rows = std::max(1, m_geometry.rows);
    m_geometry.columns = std::max(2, m_geometry.columns); // room for a two-byte character
    const int count = lines.lineCount();
    // With no lines m_last stays -1, so lineTotal is 0 and the first nextPage returns nothing.
    m_last = count - 1;
    if (range && count > 0) {
        PrintRange r = *range;
        // A selection made backwards, with its caret before its anchor, is put in order first.
        if (r.to < r.from)
            std::swap(r.from, r.to);
        m_first = std::clamp(r.from.line, 0, count - 1);
        // The last line is kept no earlier than the first, so lineTotal is never below 1 for a
        // range.
        m_last = std::clamp(r.to.line, m_first, count - 1);
        m_firstColumn = std::max(0, r.from.column);
        m_lastColumn = std::max(0, r.to.column);
        // A selection that ends at the start of a line takes nothing of it.
        if (m_lastColumn == 0 && m_last > m_first) {
            --m_last;
            m_lastColumn = -1;
        }
    }
    m_next = m_first;
}

void PageLayout::cutLine()
{
    // m_next moves on before the cut, so linesDone counts this line as laid out.
    const int index = m_next++;
    std::string bytes = m_lines.line(index);
    std::size_t begin = 0;
    std::size_t end = bytes.size();
    if (index == m_last && m_lastColumn >= 0)
        end = std::min(end, static_cast<std::size_t>(m_lastColumn));
    if (index == m_first)
        begin = std::min(end, static_cast<std::size_t>(m_firstColumn));

    PrintRow row{index, {}};
    int cells = 0;
    for (std::size_t i = begin; i < end;) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        std::size_t size = 1;
        int width = 1;
        if (byte == '\t') {
            width = kTabCells;
        } else if (m_doubleByte && editbuf::isFirstOfPair(bytes, i) && i + 1 < end) {
            size = 2;
            width = 2;
        }
        // The row breaks before a character that would overflow it, unless the row is still empty.
        // Example: with 80 columns and 79 cells used, a two-byte character starts a new row marked
        // -1.
        if (cells + width > m_geometry.columns && cells > 0) {
            m_pending.push_back(std::move(row));
            row = PrintRow{-1, {}};
            cells = 0;
        }
        if (byte == '\t')
            row.text.append(static_cast<std::size_t>(width), ' ');
        else
            row.text.append(bytes, i, size);
        cells += width;
        i += size;
    }
    // The last row is pushed even when empty, so an empty line still prints one numbered row.
    m_pending.push_back(std::move(row));
}

std::optional<PrintPage> PageLayout::nextPage()
{
    const auto rows = static_cast<std::size_t>(m_geometry.rows);
    while (m_pending.size() < rows && m_next <= m_last)
        cutLine();
    if (m_pending.empty())
        return std::nullopt;
    PrintPage page;
    page.number = ++m_pages;
    // The last page may hold fewer rows than the geometry allows.
    const auto taken = static_cast<std::ptrdiff_t>(std::min(rows, m_pending.size()));
    const auto end = m_pending.begin() + taken;
    page.rows.assign(std::make_move_iterator(m_pending.begin()), std::make_move_iterator(end));
    // What stays is at most the rows of the line cut last.
    m_pending.erase(m_pending.begin(), end);
    return page;
}

} // namespace sorlet::printing
