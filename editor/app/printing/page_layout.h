#pragma once

// Printed pages of a part program, laid out one after another: the lines of
// the program, or of the part of it that is selected, cut into rows of the
// page's width (a tab takes four cells, a two-byte character two and never
// splits), so many rows to a page. A row that begins a line carries the
// line's number. Pages come one at a time, so that a program of millions
// of lines is laid out while it is printed, never held whole.

#include "edit_state.h"

#include <optional>
#include <string>
#include <vector>

namespace sorlet::printing {

// The program's lines as the layout reads them, in order.
class LineSource {
public:
    virtual ~LineSource() = default;
    virtual int lineCount() const = 0;
    // The bytes of line `index`, from 0.
    virtual std::string line(int index) = 0;
};

struct PrintRow {
    int line = -1;    // the program line (from 0) the row begins; -1 for a row that goes on
    std::string text; // the row's bytes, each tab as four blanks
    friend bool operator==(const PrintRow&, const PrintRow&) = default;
};

struct PrintPage {
    int number = 0; // from 1
    std::vector<PrintRow> rows;
};

struct PageGeometry {
    int rows = 60;    // rows a page holds
    int columns = 80; // cells a row holds
};

// Lines `from` to `to` of the program: a selection runs from its start up
// to its end, which it does not include; nothing for the whole program.
struct PrintRange {
    editbuf::Position from;
    editbuf::Position to;
};

class PageLayout {
public:
    PageLayout(LineSource& lines, std::optional<PrintRange> range, PageGeometry geometry,
               bool doubleByte);

    // The next page, or nothing once every line is laid out.
    std::optional<PrintPage> nextPage();
    // Lines laid out so far and in all, for a progress bar.
    int linesDone() const { return m_next - m_first; }
    int lineTotal() const { return m_last - m_first + 1; }

private:
    // Cuts the line `m_next` into rows.
    void cutLine();

    LineSource& m_lines;
    PageGeometry m_geometry;
    bool m_doubleByte;
    int m_first = 0;
    int m_last = -1;
    int m_firstColumn = 0; // where the first line begins
    int m_lastColumn = -1; // where the last line ends; -1 at its end
    int m_next = 0;        // the next line to cut
    int m_pages = 0;
    std::vector<PrintRow> m_pending; // rows cut, not yet on a page
};

} // namespace sorlet::printing
