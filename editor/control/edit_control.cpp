/*
 * A Qt scroll area that shows and edits the text held by an editbuf::EditState, which keeps the
 * lines, caret, selection, scroll position, undo history and the running-program state. The widget
 * turns bytes into character cells (a tab takes four cells, a double-byte pair two), maps pixels
 * to text positions and back, and paints the rows, the line-number gutter and the caret. Keyboard,
 * mouse and context-menu input call the state and then afterEdit or placeCaret, which bring the
 * scroll bars, the caret and the repaint up to date. The scroll bars mirror the state's topLine
 * and firstVisibleColumn, and m_syncing stops the bars' own changes from being written back. The
 * widest line, which sets the horizontal range, is cached in m_longest; a value of -1 marks the
 * cache as stale.
 */
#include "edit_control.h"

#include "double_byte.h"
#include "qt_clipboard.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleHints>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>

namespace editor {

namespace {

// A tab always takes this many cells, both in cell counting and in rowText's expansion to spaces.
constexpr int kTabCells = 4;
constexpr int kGutterNumberX = 6;

QColor toColour(editbuf::Rgb rgb) { return QColor(rgb.r, rgb.g, rgb.b); }

// The bytes a double-click treats as one word: digits, letters, '.' and '-'. With these, a word
// such as "X10.5" or "-2.5" is selected whole.
bool isWordByte(unsigned char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '.'
           || c == '-';
}

bool isBlank(unsigned char c) { return c == ' ' || c == '\t'; }

// Whether a string of ASCII characters takes exactly one cell a character,
// so that a run can be drawn with one call.
bool glyphsFillCells(const QFontMetrics& metrics, int cellWidth)
{
    // Ten of each sample must measure exactly ten cells; the narrow, wide, digit and punctuation
    // samples show whether the widths differ.
    for (const char* sample : {"iiiiiiiiii", "MMMMMMMMMM", "0123456789", "..........", "WWWWWWWWWW"}) {
        if (metrics.horizontalAdvance(QString::fromLatin1(sample)) != 10 * cellWidth)
            return false;
    }
    return true;
}

} // namespace

EditControl::EditControl(QWidget* parent, bool readOnly, std::optional<bool> doubleByte)
    : QAbstractScrollArea(parent)
{
    // When the caller does not choose, double-byte mode follows the system locale.
    const bool pairs = doubleByte.value_or(systemUsesDoubleByte());
    // The clipboard is created before the state, because the state is given a reference to it.
    m_clipboard = std::make_unique<QtClipboard>(pairs);
    m_state = std::make_unique<editbuf::EditState>(*m_clipboard, pairs, readOnly);

    takeFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_gutterWidth = 11 * m_cellWidth;

    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    // paintEvent fills the whole viewport first, so Qt need not clear it.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setMouseTracking(false);
    verticalScrollBar()->setRange(0, 0);
    horizontalScrollBar()->setRange(0, 0);
    // These filters catch presses on the scroll bars; see eventFilter.
    verticalScrollBar()->installEventFilter(this);
    horizontalScrollBar()->installEventFilter(this);
    connect(&m_blinkTimer, &QTimer::timeout, this, [this] {
        m_blinkOn = !m_blinkOn;
        viewport()->update(caretRect());
    });
    connect(QGuiApplication::styleHints(), &QStyleHints::cursorFlashTimeChanged, this,
            &EditControl::restartBlink);
    buildContextMenu();
    placeCaret(false);
}

EditControl::~EditControl() = default;

bool EditControl::systemUsesDoubleByte()
{
    const QLocale locale = QLocale::system();
    // True only for a Chinese-language locale in the China territory.
    return locale.language() == QLocale::Chinese && locale.territory() == QLocale::China;
}

// --- What the view calls ------------------------------------------------------

void EditControl::setText(std::string_view text)
{
    m_state->SetText(text);
    // -1 marks the longest-line cache as stale; the next updateScrollBars walks all the lines
    // again.
    m_longest.cells = -1;
    refresh();
}

std::string EditControl::text() const { return m_state->GetText(); }

bool EditControl::loadFile(const QString& path)
{
    const bool loaded = m_state->LoadFile(path.toStdString());
    m_longest.cells = -1;
    refresh();
    return loaded;
}

// A new state that shares this control's clipboard and has the same double-byte and read-only
// settings, for a caller to fill before handing it to adoptState.
std::unique_ptr<editbuf::EditState> EditControl::makeState() const
{
    return std::make_unique<editbuf::EditState>(*m_clipboard, m_state->doubleByte(),
                                                m_state->isReadOnly());
}

void EditControl::adoptState(std::unique_ptr<editbuf::EditState> state)
{
    // Line numbers are a view setting held in the state, so the setting is carried over to the new
    // state.
    state->setLineNumbers(m_state->lineNumbers());
    m_state = std::move(state);
    m_longest.cells = -1;
    refresh();
}

void EditControl::showLineNumbers(bool shown)
{
    m_state->setLineNumbers(shown);
    updateScrollBars();
    placeCaret(false);
    viewport()->update();
}

void EditControl::scrollToLine(int line, int placement)
{
    if (line < 0 || line >= m_state->GetLineCount())
        return;
    // The state is told the page size before it scrolls, so that the placement works with the rows
    // as they are now. Lines out of range are ignored.
    m_state->setVisibleRows(fullRows());
    m_state->ScrollToLine(line, placement);
    syncScrollValues();
    placeCaret(false);
    viewport()->update();
}

void EditControl::takeFont(const QFont& font)
{
    // A cell is the glyph advance rounded up to whole pixels; the spacing
    // between letters makes up the fraction, so that a run of text drawn at
    // once lands on the cells.
    m_font = font;
    m_font.setLetterSpacing(QFont::AbsoluteSpacing, 0);
    const qreal advance = QFontMetricsF(m_font).horizontalAdvance(QLatin1Char('0'));
    // Subtracting 0.01 absorbs tiny float overshoot: an advance of 8.004 gives a cell of 8 and not
    // 9; an advance of 7.6 gives 8, with 0.4 added as letter spacing.
    m_cellWidth = std::max(1, static_cast<int>(std::ceil(advance - 0.01)));
    if (advance > 0 && m_cellWidth - advance > 0.01)
        m_font.setLetterSpacing(QFont::AbsoluteSpacing, m_cellWidth - advance);
    const QFontMetrics metrics(m_font);
    // Row height is kept at 1 pixel or more.
    m_cellHeight = std::max(1, metrics.height());
    m_ascent = metrics.ascent();
    m_glyphsFillCells = glyphsFillCells(metrics, m_cellWidth);
}

void EditControl::setEditorFont(const QFont& font)
{
    takeFont(font);
    m_gutterWidth = 9 * m_cellWidth;
    refresh();
}

void EditControl::refresh(bool scrollToCaret)
{
    updateScrollBars();
    placeCaret(scrollToCaret);
    viewport()->update();
}

bool EditControl::undo()
{
    // Undo runs only when the state allows it; afterEdit does nothing when the result is false.
    const bool done = m_state->CanUndo() && m_state->Undo();
    afterEdit(done);
    return done;
}

bool EditControl::redo()
{
    const bool done = m_state->CanRedo() && m_state->Redo();
    afterEdit(done);
    return done;
}

bool EditControl::cut()
{
    const bool done = m_state->CanCut() && m_state->Cut();
    afterEdit(done);
    return done;
}

// A copy does not change the text, so afterEdit is not needed.
bool EditControl::copy() { return m_state->CanCopy() && m_state->Copy(); }

bool EditControl::paste()
{
    const bool done = m_state->CanPaste() && m_state->Paste();
    afterEdit(done);
    return done;
}

void EditControl::selectAll()
{
    if (m_state->isDncRunning())
        return;
    m_state->SelectAll();
    placeCaret(true);
    viewport()->update();
}

// Keyboard edits pass the line count from before the edit, so that noteLineEdited can keep the
// longest-line cache. The changed signal is sent only when the text actually changed.
void EditControl::afterEdit(bool changedText, int countBefore)
{
    if (!changedText)
        return;
    noteLineEdited(countBefore);
    updateScrollBars();
    placeCaret(true);
    viewport()->update();
    emit changed();
}

// The longest line sets the horizontal scroll range. Finding it walks every
// line, so it is kept: an edit of one line (the caret's, the line count
// unchanged) can only make that line the longest, unless it was the longest.
int EditControl::longestLineCells()
{
    if (m_longest.cells < 0)
        m_longest.cells = m_state->LongestLineCells(&m_longest.line);
    return m_longest.cells;
}

void EditControl::noteLineEdited(int countBefore)
{
    const int line = m_state->GetCaretLine();
    // The cache is dropped when the old line count is not given, when the number of lines changed
    // (a line was split or joined), or when the cache is already stale.
    if (countBefore < 0 || countBefore != m_state->GetLineCount() || m_longest.cells < 0) {
        m_longest.cells = -1;
        return;
    }
    const std::string text = lineBytes(line);
    const int cells = cellsOf(text, static_cast<int>(text.size()));
    if (cells > m_longest.cells || (line == m_longest.line && cells == m_longest.cells))
        m_longest = {cells, line};
    else if (line == m_longest.line)
        m_longest.cells = -1; // the longest line got shorter
}

// --- Geometry ---------------------------------------------------------------

int EditControl::textAreaStart() const { return m_state->lineNumbers() ? m_gutterWidth : 0; }

// At least one row, even when the viewport is shorter than a row.
int EditControl::fullRows() const { return std::max(1, viewport()->height() / rowHeight()); }

std::string EditControl::lineBytes(int line) const
{
    // For a line that IsFileBacked, this returns no bytes, so it measures zero cells and
    // positionCaret never shows the caret on it.
    if (m_state->IsFileBacked(line))
        return std::string();
    return m_state->LineString(line);
}

EditControl::Char EditControl::charAt(const std::string& text, int column) const
{
    // Char is {bytes, cells}.
    if (text[static_cast<std::size_t>(column)] == '\t')
        return {1, kTabCells};
    // A pair's lead byte counts as two bytes and two cells only when its second byte is on the
    // line; a lead byte at the line's end counts as a single byte.
    if (m_state->doubleByte() && editbuf::isFirstOfPair(text, static_cast<std::size_t>(column))
        && column + 1 < static_cast<int>(text.size()))
        return {2, 2};
    return {1, 1};
}

int EditControl::cellsOf(const std::string& text, int column) const
{
    int cells = 0;
    // column is a byte offset, and a character that straddles it counts whole. For example, in
    // "a\tb", column 2 gives 1 + 4 = 5 cells.
    const int end = std::min(column, static_cast<int>(text.size()));
    for (int i = 0; i < end;) {
        const Char c = charAt(text, i);
        cells += c.cells;
        i += c.bytes;
    }
    return cells;
}

int EditControl::cellsBefore(int line, int column) const { return cellsOf(lineBytes(line), column); }

// Finds the byte column after the character whose end cell lies nearest the target. The search
// starts at column 0 with the distance equal to the target, and on a tie the earlier column wins.
// For example, target 3 on "\tx" ends at column 1, since the tab's end (cell 4) is 1 away. Up and
// Down use this to keep the caret's visual column.
int EditControl::columnNearestCells(int line, int cells) const
{
    const std::string text = lineBytes(line);
    int best = 0;
    int bestDistance = cells;
    int at = 0;
    for (int i = 0; i < static_cast<int>(text.size());) {
        const Char c = charAt(text, i);
        at += c.cells;
        i += c.bytes;
        if (std::abs(at - cells) < bestDistance) {
            bestDistance = std::abs(at - cells);
            best = i;
        }
    }
    return best;
}

EditControl::Hit EditControl::hitTest(QPoint point) const
{
    const int count = m_state->GetLineCount();
    const int rowH = rowHeight();
    // Rounds down for a negative y, so a point just above the view maps to row -1 and not 0: y =
    // -1 gives -1, and y = -rowH - 1 gives -2.
    const int row = point.y() < 0 ? -1 - (-point.y() - 1) / rowH : point.y() / rowH;
    const int line = m_state->topLine() + row;
    // Points above the first line give the start of the text, and points below the last line give
    // the end of the last line, which keeps drags past the edges working.
    if (line < 0)
        return {0, 0, HitKind::Text};
    if (line >= count) {
        const int last = count - 1;
        return {last, m_state->LineLength(last), HitKind::Text};
    }
    // The gutter's right edge still counts as gutter.
    if (m_state->lineNumbers() && point.x() <= m_gutterWidth)
        return {line, 0, HitKind::Gutter};

    const std::string text = lineBytes(line);
    // The pixel offset from the line's first cell, including the columns scrolled off to the left.
    const int target = point.x() - textAreaStart() + m_state->firstVisibleColumn() * m_cellWidth;
    int x = 0;
    for (int i = 0; i < static_cast<int>(text.size());) {
        const Char c = charAt(text, i);
        const int width = c.cells * m_cellWidth;
        if (target < x + width) {
            const int into = target - x;
            // A click in a tab's first two cells puts the caret before the tab; any other
            // character splits at half its width. With 8-pixel cells: 3 px into a letter gives
            // before, 4 gives after; 15 px into a tab gives before, 16 gives after.
            const bool before = text[static_cast<std::size_t>(i)] == '\t'
                                    ? into < 2 * m_cellWidth
                                    : into < width / 2;
            return {line, before ? i : i + c.bytes, HitKind::Text};
        }
        x += width;
        i += c.bytes;
    }
    // A click right of the text goes to the end of the line.
    return {line, static_cast<int>(text.size()), HitKind::Text};
}

QString EditControl::gutterText(int row) const
{
    if (!m_state->lineNumbers() || row < 0)
        return QString();
    // The line number is 1-based, padded to eight digits, and followed by a colon.
    return QString::asprintf("%08u:", static_cast<unsigned>(m_state->topLine() + row + 1));
}

QString EditControl::rowText(int row) const
{
    const int line = m_state->topLine() + row;
    if (row < 0 || line >= m_state->GetLineCount())
        return QString();
    std::string text = lineBytes(line);
    // Tabs become kTabCells spaces, so that the row's characters line up with the cells.
    QByteArray expanded;
    for (const char c : text) {
        if (c == '\t')
            expanded.append(kTabCells, ' ');
        else
            expanded.append(c);
    }
    return bytesToText(expanded, m_state->doubleByte());
}

QRect EditControl::caretRect() const
{
    if (!m_caretShown)
        return QRect();
    // The caret is 2 px wide and as tall as a cell plus half the line spacing.
    return QRect(m_caretPos, QSize(2, m_cellHeight + m_lineSpacing / 2));
}

// The caret is drawn only when it is placed, in the on half of the blink, and while the control
// has the focus.
bool EditControl::caretVisible() const { return m_caretShown && m_blinkOn && hasFocus(); }

void EditControl::restartBlink()
{
    // The desktop's flash time is a whole period, shown and hidden; zero or
    // less means a caret that does not blink.
    const int period = QGuiApplication::styleHints()->cursorFlashTime();
    const bool wasOn = m_blinkOn;
    m_blinkOn = true;
    // The timer toggles every half period. When it stops, m_blinkOn stays true, so the caret shows
    // steadily again as soon as the focus returns.
    if (hasFocus() && m_caretShown && period > 0)
        m_blinkTimer.start(std::max(1, period / 2));
    else
        m_blinkTimer.stop();
    // A repaint is needed only when the caret was off; if it was already on, nothing on screen
    // changes.
    if (!wasOn)
        viewport()->update(caretRect());
}

// --- Scroll bars and caret --------------------------------------------------------

void EditControl::updateScrollBars()
{
    // While m_syncing is set, scrollContentsBy ignores the bars, so range changes are not written
    // back into the state.
    m_syncing = true;
    const int rowH = rowHeight();
    const int height = viewport()->height();
    // The page counts a partly shown row, while fullRows counts only whole rows. Example: 100
    // lines, a height of 250 and rows of 20 give page 13 and a maximum of 88; at top 88, the 12
    // full rows end on the last line, 99.
    const int page = std::max(1, (height + rowH - 1) / rowH);
    const int count = m_state->GetLineCount();
    m_state->setVisibleRows(fullRows());
    QScrollBar* vbar = verticalScrollBar();
    if (count > fullRows()) {
        vbar->setRange(0, std::max(0, count - page + 1));
    } else {
        vbar->setRange(0, 0);
        m_state->setTopLine(0);
    }
    vbar->setPageStep(page);
    vbar->setSingleStep(1);

    const int textWidth = std::max(0, viewport()->width() - textAreaStart());
    const int columns = std::max(1, (textWidth + m_cellWidth - 1) / m_cellWidth);
    const int longest = longestLineCells();
    QScrollBar* hbar = horizontalScrollBar();
    if (longest > columns) {
        // Example: with a longest line of 100 cells and 80 columns, the maximum is 21, so the
        // line's end can scroll one column clear of the edge.
        hbar->setRange(0, longest - columns + 1);
    } else {
        hbar->setRange(0, 0);
        m_state->setFirstVisibleColumn(0);
    }
    hbar->setPageStep(columns);
    hbar->setSingleStep(1);
    m_syncing = false;
    // Once the ranges are set, the state's positions are pushed into the bars.
    syncScrollValues();
}

void EditControl::syncScrollValues()
{
    m_syncing = true;
    QScrollBar* vbar = verticalScrollBar();
    // The state may hold a top line beyond the bar's maximum, for example after ScrollToLine. The
    // range is widened so setValue does not clamp it and the bar matches the view.
    if (m_state->topLine() > vbar->maximum())
        vbar->setMaximum(m_state->topLine());
    vbar->setValue(m_state->topLine());
    QScrollBar* hbar = horizontalScrollBar();
    if (m_state->firstVisibleColumn() > hbar->maximum())
        hbar->setMaximum(m_state->firstVisibleColumn());
    hbar->setValue(m_state->firstVisibleColumn());
    m_syncing = false;
}

// Called when a bar's value changes. The deltas are ignored: the state's positions are read
// straight from the bars.
void EditControl::scrollContentsBy(int /*dx*/, int /*dy*/)
{
    if (m_syncing)
        return;
    m_state->setTopLine(verticalScrollBar()->value());
    m_state->setFirstVisibleColumn(horizontalScrollBar()->value());
    placeCaret(false);
    viewport()->update();
}

void EditControl::placeCaret(bool scrollIntoView)
{
    positionCaret(scrollIntoView);
    // A move shows the caret at once, hidden or not a moment ago.
    restartBlink();
}

void EditControl::positionCaret(bool scrollIntoView)
{
    // The caret stays hidden unless it lands in the visible area of a line that is not
    // file-backed; while a program is running, it is never shown.
    m_caretShown = false;
    if (m_state->isDncRunning())
        return;
    const editbuf::Position caret = m_state->caret();
    const int cells = cellsBefore(caret.line, caret.column);
    const int rows = fullRows();
    bool moved = false;
    if (scrollIntoView) {
        int top = m_state->topLine();
        int first = m_state->firstVisibleColumn();
        if (cells < first)
            first = std::max(0, cells - 1);
        if (caret.line < top)
            top = caret.line;
        else if (caret.line > top + rows - 1)
            top = caret.line - rows + 1;
        const int x = textAreaStart() + (cells - first) * m_cellWidth;
        // The caret needs 2 px. If it would spill past the right edge, the view moves by enough
        // whole columns plus one. Example: width 400, cell 8, no gutter, caret 50 cells into the
        // view: x + 2 = 402, so first grows by 2 / 8 + 1 = 1.
        if (x + 2 > viewport()->width())
            first += (x + 2 - viewport()->width()) / m_cellWidth + 1;
        if (top != m_state->topLine() || first != m_state->firstVisibleColumn()) {
            m_state->setTopLine(top);
            m_state->setFirstVisibleColumn(first);
            moved = true;
        }
    }
    // The bars are touched only when the view actually scrolled.
    if (moved)
        syncScrollValues();
    const int first = m_state->firstVisibleColumn();
    const int top = m_state->topLine();
    const bool outside = cells < first || caret.line < top || caret.line > top + rows - 1
                         || m_state->IsFileBacked(caret.line);
    if (outside)
        return;
    m_caretPos = QPoint(textAreaStart() + (cells - first) * m_cellWidth,
                        (caret.line - top) * rowHeight());
    m_caretShown = true;
}

void EditControl::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
    // A resize can leave the caret outside the view, so the view scrolls back to it.
    placeCaret(true);
    viewport()->update();
}

void EditControl::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    placeCaret(false);
    viewport()->update();
}

void EditControl::focusOutEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusOutEvent(event);
    restartBlink();
    viewport()->update();
}

// Returning false keeps Tab for typing instead of moving the focus.
bool EditControl::focusNextPrevChild(bool /*next*/) { return false; }

bool EditControl::eventFilter(QObject* watched, QEvent* event)
{
    // Clicking a widget gives the focus to the control around it, so a
    // scroll bar's click already brings the focus here; the window comes
    // along where the window system does not activate it on a click. A
    // window that keeps the focus gets it back once the click is handled.
    if (event->type() == QEvent::MouseButtonPress
        && (watched == verticalScrollBar() || watched == horizontalScrollBar())) {
        // m_focusKeeper is an optional callback. When it returns a widget, that widget's window is
        // activated once the queued call runs, after this click has been handled; otherwise this
        // control takes the focus.
        QWidget* keeper = m_focusKeeper ? m_focusKeeper() : nullptr;
        if (keeper) {
            QMetaObject::invokeMethod(
                keeper, [keeper] { keeper->activateWindow(); }, Qt::QueuedConnection);
        } else {
            if (!window()->isActiveWindow())
                window()->activateWindow();
            setFocus(Qt::MouseFocusReason);
        }
    }
    // The event is passed on, so the scroll bar still gets its click.
    return QAbstractScrollArea::eventFilter(watched, event);
}

// --- Painting ------------------------------------------------------------------

void EditControl::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(viewport());
    painter.setFont(m_font);
    const QColor background = toColour(m_state->backgroundColour());
    painter.fillRect(viewport()->rect(), background);

    const int rowH = rowHeight();
    // Rounding up makes a partly shown bottom row get drawn too.
    const int rows = (viewport()->height() + rowH - 1) / rowH;
    const int count = m_state->GetLineCount();
    for (int row = 0; row < rows; ++row) {
        const int line = m_state->topLine() + row;
        if (line >= count)
            break;
        if (m_state->IsFileBacked(line))
            m_state->MoveLargeFileWindow();
        paintLine(painter, line, row * rowH);
    }
    if (m_state->lineNumbers())
        paintGutter(painter);
    // The caret is drawn last, over the text and the gutter.
    if (caretVisible())
        painter.fillRect(caretRect(), kTextColour);
}

void EditControl::paintLine(QPainter& painter, int line, int y)
{
    const std::string text = lineBytes(line);
    const QColor background = toColour(m_state->backgroundColour());
    // x0 is negative when the view has scrolled right.
    const int x0 = textAreaStart() - m_state->firstVisibleColumn() * m_cellWidth;
    const int rowH = rowHeight();
    const bool doubleByte = m_state->doubleByte();

    int selFrom = 0;
    int selTo = 0;
    const bool selection = m_state->hasSelection();
    const editbuf::Position start = m_state->selectionStart();
    const editbuf::Position end = m_state->selectionEnd();
    // selFrom and selTo are the selected byte range on this line; lines inside the selection are
    // selected to their end.
    if (selection && line >= start.line && line <= end.line) {
        selFrom = line == start.line ? start.column : 0;
        selTo = line == end.line ? end.column : static_cast<int>(text.size());
        // An empty line inside a selection gets a one-cell block, centred on the text's left edge,
        // so that its line break shows as selected.
        if (text.empty() && line < end.line) {
            painter.fillRect(QRect(x0 - m_cellWidth / 2, y, m_cellWidth, rowH), kSelectionColour);
        }
    }

    // Runs of printable ASCII bytes of one colour are drawn with one call
    // when the font's glyphs fill the cells exactly; tabs, two-byte
    // characters and other bytes are drawn cell by cell.
    const int right = viewport()->width();
    const int size = static_cast<int>(text.size());
    int runStart = -1;
    int runX = 0;
    bool runSelected = false;
    // Draws the pending run's background and text in one call. The cell count equals the byte
    // count, because a run holds only one-byte, one-cell characters.
    const auto flush = [&](int endIndex) {
        if (runStart < 0)
            return;
        const int cells = endIndex - runStart;
        painter.fillRect(QRect(runX, y, cells * m_cellWidth, rowH),
                         runSelected ? kSelectionColour : background);
        painter.setPen(runSelected ? kSelectedTextColour : kTextColour);
        painter.drawText(QPoint(runX, y + m_ascent),
                         QString::fromLatin1(text.data() + runStart, cells));
        runStart = -1;
    };
    int x = x0;
    int i = 0;
    // Drawing stops once x passes the right edge.
    while (i < size && x < right) {
        const Char c = charAt(text, i);
        const int cellWidth = c.cells * m_cellWidth;
        const bool selected = i >= selFrom && i < selTo;
        const auto byte = static_cast<unsigned char>(text[static_cast<std::size_t>(i)]);
        const bool inRun = m_glyphsFillCells && c.bytes == 1 && byte >= 0x20 && byte < 0x7F;
        // A run ends at any byte that cannot join it, or where the selection starts or ends.
        if (runStart >= 0 && (!inRun || selected != runSelected))
            flush(i);
        // Characters wholly left of the viewport are not drawn, but x and i still advance past
        // them.
        if (x + cellWidth > 0) {
            if (inRun) {
                if (runStart < 0) {
                    runStart = i;
                    runX = x;
                    runSelected = selected;
                }
            } else {
                painter.fillRect(QRect(x, y, cellWidth, rowH),
                                 selected ? kSelectionColour : background);
                // A tab cell gets only its background.
                if (byte != '\t') {
                    const QByteArray bytes(text.data() + i, c.bytes);
                    painter.setPen(selected ? kSelectedTextColour : kTextColour);
                    painter.drawText(QPoint(x, y + m_ascent), bytesToText(bytes, doubleByte));
                }
            }
        }
        x += cellWidth;
        i += c.bytes;
    }
    // Draws a run that reaches the line's end or the right edge.
    flush(i);
}

void EditControl::paintGutter(QPainter& painter)
{
    const int height = viewport()->height();
    painter.fillRect(QRect(0, 0, m_gutterWidth, height), toColour(m_state->gutterColour()));
    const int rowH = rowHeight();
    const int rows = (height + rowH - 1) / rowH;
    const QFontMetrics metrics(m_font);
    for (int row = 0; row < rows; ++row) {
        const QString number = gutterText(row);
        const int y = row * rowH;
        const int line = m_state->topLine() + row;
        // While a program runs, the gutter number of dncLine is drawn highlighted.
        if (m_state->isDncRunning() && line == m_state->dncLine()) {
            painter.fillRect(QRect(kGutterNumberX, y, metrics.horizontalAdvance(number), rowH),
                             kDncMarkColour);
            painter.setPen(kDncMarkTextColour);
        } else {
            painter.setPen(kGutterTextColour);
        }
        painter.drawText(QPoint(kGutterNumberX, y + m_ascent), number);
    }
}

// --- Selection helpers ---------------------------------------------------------

void EditControl::extendSelectionTo(editbuf::Position point)
{
    // The anchor is the end of the selection away from the caret. With the caret strictly inside
    // the selection, nothing changes. Example: selection (2,0)-(2,5) with the caret at (2,5) makes
    // (2,0) the anchor, and a point (1,3) gives the selection (1,3)-(2,0).
    editbuf::EditState& st = *m_state;
    const editbuf::Position caret = st.caret();
    editbuf::Position anchor = caret;
    if (st.hasSelection()) {
        if (caret <= st.selectionStart())
            anchor = st.selectionEnd();
        else if (caret >= st.selectionEnd())
            anchor = st.selectionStart();
        else
            return;
    } else if (point == caret) {
        st.ClearSelection();
        return;
    }
    const editbuf::Position from = std::min(anchor, point);
    const editbuf::Position to = std::max(anchor, point);
    // Equal points clear the selection instead of making an empty one.
    if (from == to)
        st.ClearSelection();
    else
        st.SetSelection(from.line, from.column, to.line, to.column);
}

void EditControl::moveCaret(editbuf::Position to, bool extend)
{
    if (extend)
        extendSelectionTo(to);
    else
        m_state->ClearSelection();
    // The caret is set after the selection, so it ends at to.
    m_state->SetCaret(to.line, to.column);
    placeCaret(true);
    viewport()->update();
}

void EditControl::selectWordAt(QPoint point)
{
    const Hit hit = hitTest(point);
    if (hit.kind == HitKind::Gutter)
        return;
    const std::string text = lineBytes(hit.line);
    const int length = static_cast<int>(text.size());
    const int target = point.x() - textAreaStart() + m_state->firstVisibleColumn() * m_cellWidth;
    // A click on an empty line, or past the end of the text, selects nothing.
    if (length == 0 || target >= cellsOf(text, length) * m_cellWidth)
        return;
    // A hit in the left part of a character counts for the one before it.
    int at = std::max(0, hit.column - 1);
    if (m_state->doubleByte())
        at = static_cast<int>(editbuf::wholeCharCut(text, static_cast<std::size_t>(at), true));
    const auto byteAt = [&](int i) { return static_cast<unsigned char>(text[static_cast<std::size_t>(i)]); };
    const unsigned char c = byteAt(at);
    std::function<bool(unsigned char)> same;
    int from = at;
    int to = at;
    // There are three classes: blanks, bytes of 160 and up in double-byte mode, and word bytes.
    // The run of same-class bytes around the hit is selected, and any other byte is selected
    // alone. Example: a double-click on the '1' of "G01 X10.5" selects "G01".
    if (isBlank(c)) {
        same = isBlank;
    } else if (m_state->doubleByte() && c >= 160) {
        same = [](unsigned char b) { return b >= 160; };
    } else if (isWordByte(c)) {
        same = isWordByte;
    } else {
        to = at + 1;
    }
    if (same) {
        while (from > 0 && same(byteAt(from - 1)))
            --from;
        while (to < length && same(byteAt(to)))
            ++to;
        if (m_state->doubleByte() && c >= 160) {
            from = static_cast<int>(editbuf::wholeCharCut(text, static_cast<std::size_t>(from), true));
        }
    }
    m_state->SetSelection(hit.line, from, hit.line, to);
    // The caret goes to the end of the selected word.
    m_state->SetCaret(hit.line, to);
    placeCaret(true);
    viewport()->update();
}

void EditControl::pageMove(int direction, bool extend)
{
    const editbuf::Position caret = m_state->caret();
    const int cells = cellsBefore(caret.line, caret.column) - m_state->firstVisibleColumn();
    // The caret's pixel point: +1 px and half a row put it inside the caret's cell, so hitTest
    // returns the same column again.
    const QPoint at(textAreaStart() + cells * m_cellWidth + 1,
                    (caret.line - m_state->topLine()) * rowHeight() + rowHeight() / 2);
    QScrollBar* vbar = verticalScrollBar();
    // Scrolls by a page less one row, keeping one row of overlap. Setting the value runs
    // scrollContentsBy, which updates topLine, so the hit test below finds the line now under the
    // same point.
    vbar->setValue(vbar->value() + direction * std::max(1, vbar->pageStep() - 1));
    const Hit hit = hitTest(at);
    moveCaret({hit.line, hit.column}, extend);
}

// --- Keyboard ----------------------------------------------------------------------

void EditControl::keyPressEvent(QKeyEvent* event)
{
    // While a program runs, every key is swallowed.
    if (m_state->isDncRunning()) {
        event->accept();
        return;
    }
    editbuf::EditState& st = *m_state;
    const bool shift = event->modifiers().testFlag(Qt::ShiftModifier);
    const bool ctrl = event->modifiers().testFlag(Qt::ControlModifier);
    const editbuf::Position caret = st.caret();
    const std::string text = lineBytes(caret.line);
    const int length = static_cast<int>(text.size());
    const bool pairs = st.doubleByte();
    // The line count before the edit, for noteLineEdited.
    const int countBefore = st.GetLineCount();
    event->accept();

    if (ctrl) {
        switch (event->key()) {
        case Qt::Key_A: selectAll(); return;
        case Qt::Key_C: copy(); return;
        case Qt::Key_X: cut(); return;
        case Qt::Key_V: paste(); return;
        case Qt::Key_Z: undo(); return;
        case Qt::Key_Y: redo(); return;
        // Ctrl+Home and Ctrl+End go to the ends of the text, and extend the selection with Shift.
        case Qt::Key_Home: moveCaret({0, 0}, shift); return;
        case Qt::Key_End: {
            const int last = st.GetLineCount() - 1;
            moveCaret({last, st.LineLength(last)}, shift);
            return;
        }
        default: break;
        }
    }

    switch (event->key()) {
    case Qt::Key_Left:
        if (caret.column > 0) {
            // Left moves back one whole character.
            const auto cut = editbuf::wholeCharCut(text, static_cast<std::size_t>(caret.column - 1), pairs);
            moveCaret({caret.line, static_cast<int>(cut)}, shift);
        } else if (caret.line > 0) {
            moveCaret({caret.line - 1, st.LineLength(caret.line - 1)}, shift);
        }
        return;
    case Qt::Key_Right:
        if (caret.column < length) {
            // Right moves forward by the byte length of the character at the caret.
            moveCaret({caret.line, caret.column + charAt(text, caret.column).bytes}, shift);
        } else if (caret.line + 1 < st.GetLineCount()) {
            moveCaret({caret.line + 1, 0}, shift);
        }
        return;
    case Qt::Key_Up:
    case Qt::Key_Down: {
        const int line = caret.line + (event->key() == Qt::Key_Up ? -1 : 1);
        if (line >= 0 && line < st.GetLineCount())
            moveCaret({line, columnNearestCells(line, cellsOf(text, caret.column))}, shift);
        return;
    }
    case Qt::Key_Home:
        // Shift+Home extends the selection to the start of the line. Home alone, or Shift+Home
        // already at column 0, clears the selection and goes to the start of the selection's first
        // line. End works the same way with the last line.
        if (shift && caret.column != 0) {
            moveCaret({caret.line, 0}, true);
        } else {
            const int line = st.hasSelection() ? st.selectionStart().line : caret.line;
            moveCaret({line, 0}, false);
        }
        return;
    case Qt::Key_End:
        if (shift && caret.column != length) {
            moveCaret({caret.line, length}, true);
        } else {
            const int line = st.hasSelection() ? st.selectionEnd().line : caret.line;
            moveCaret({line, st.LineLength(line)}, false);
        }
        return;
    case Qt::Key_PageUp: pageMove(-1, shift); return;
    case Qt::Key_PageDown: pageMove(1, shift); return;
    case Qt::Key_Delete: afterEdit(st.Delete(), countBefore); return;
    case Qt::Key_Backspace: afterEdit(st.Backspace(), countBefore); return;
    case Qt::Key_Return:
    case Qt::Key_Enter: afterEdit(st.Enter(), countBefore); return;
    // Tab types a tab byte, in insert or overwrite mode.
    case Qt::Key_Tab: afterEdit(st.TypeChar('\t', m_insertMode), countBefore); return;
    // m_insertMode is passed to TypeChar: true inserts, false types over.
    case Qt::Key_Insert: m_insertMode = !m_insertMode; return;
    default: break;
    }

    // Ctrl chords not handled above, and keys without text, go on to the parent.
    if (ctrl || event->text().isEmpty()) {
        event->ignore();
        return;
    }
    bool any = false;
    // The text is converted to bytes for the current mode, and control bytes below 32 are dropped.
    // TypeChar is called for every byte, since it sits before the ||, and the result counts as an
    // edit when any byte was typed.
    for (const char byte : textToBytes(event->text(), pairs)) {
        const auto b = static_cast<unsigned char>(byte);
        if (b < 32)
            continue;
        any = st.TypeChar(b, m_insertMode) || any;
    }
    afterEdit(any, countBefore);
}

// --- Mouse ----------------------------------------------------------------------------

void EditControl::mousePressEvent(QMouseEvent* event)
{
    if (m_state->isDncRunning())
        return;
    editbuf::EditState& st = *m_state;
    const Hit hit = hitTest(event->position().toPoint());
    const bool shift = event->modifiers().testFlag(Qt::ShiftModifier);
    if (event->button() == Qt::LeftButton) {
        setFocus(Qt::MouseFocusReason);
        m_dragging = true;
        // The cursor shows an arrow over the gutter.
        viewport()->setCursor(hit.kind == HitKind::Gutter ? Qt::ArrowCursor : Qt::IBeamCursor);
        editbuf::Position caretTo{hit.line, hit.column};
        // A gutter click selects the whole line and puts the caret at its end; Shift+click on
        // another line extends the selection to that line's start.
        if (hit.kind == HitKind::Gutter) {
            if (shift && hit.line != st.caret().line) {
                extendSelectionTo({hit.line, 0});
            } else {
                st.SetSelection(hit.line, 0, hit.line, st.LineLength(hit.line));
                caretTo = {hit.line, st.LineLength(hit.line)};
            }
        } else if (shift) {
            extendSelectionTo(caretTo);
        } else {
            st.ClearSelection();
        }
        // Clicks in the gutter, or left of the text, scroll back to column 0.
        if (hit.kind == HitKind::Gutter || event->position().x() < textAreaStart()) {
            st.setFirstVisibleColumn(0);
            syncScrollValues();
        }
        st.SetCaret(caretTo.line, caretTo.column);
        placeCaret(true);
        viewport()->update();
    } else if (event->button() == Qt::RightButton) {
        const editbuf::Position at{hit.line, hit.column};
        // A right click inside the selection keeps it, so the menu acts on it.
        if (st.hasSelection() && at >= st.selectionStart() && at <= st.selectionEnd())
            return;
        st.ClearSelection();
        st.SetCaret(at.line, at.column);
        placeCaret(true);
        viewport()->update();
    }
}

void EditControl::mouseMoveEvent(QMouseEvent* event)
{
    if (m_state->isDncRunning() || !m_dragging || !(event->buttons() & Qt::LeftButton))
        return;
    // The first move after a double-click is skipped, so a slight shake does not turn the word
    // selection into a drag.
    if (m_suppressNextMove) {
        m_suppressNextMove = false;
        return;
    }
    editbuf::EditState& st = *m_state;
    const Hit hit = hitTest(event->position().toPoint());
    editbuf::Position to{hit.line, hit.column};
    // Dragging in the gutter below the caret's line selects from the selection's start (or the
    // caret) to the start of the line under the mouse.
    if (hit.kind == HitKind::Gutter && hit.line > st.caret().line) {
        const editbuf::Position from = st.hasSelection() ? st.selectionStart() : st.caret();
        if (from < to)
            st.SetSelection(from.line, from.column, to.line, to.column);
        else
            st.ClearSelection();
    } else {
        extendSelectionTo(to);
    }
    st.SetCaret(to.line, to.column);
    placeCaret(true);
    viewport()->update();
}

void EditControl::mouseReleaseEvent(QMouseEvent* event)
{
    // A release clears the pending skip.
    m_suppressNextMove = false;
    if (m_state->isDncRunning())
        return;
    if (event->button() == Qt::LeftButton) {
        m_dragging = false;
    } else if (event->button() == Qt::RightButton) {
        // The mouse's context menu opens on the right button's release.
        prepareContextMenu()->popup(event->globalPosition().toPoint());
    }
}

void EditControl::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (m_state->isDncRunning() || event->button() != Qt::LeftButton)
        return;
    m_suppressNextMove = true;
    selectWordAt(event->position().toPoint());
}

void EditControl::wheelEvent(QWheelEvent* event)
{
    QScrollBar* vbar = verticalScrollBar();
    // Each wheel event scrolls one line. Only the sign of the vertical delta counts, and nothing
    // happens when there is nothing to scroll.
    if (vbar->maximum() > 0)
        vbar->setValue(vbar->value() + (event->angleDelta().y() > 0 ? -1 : 1));
    event->accept();
}

void EditControl::contextMenuEvent(QContextMenuEvent* event)
{
    // The mouse opens the menu on the right button's release.
    if (event->reason() != QContextMenuEvent::Keyboard || m_state->isDncRunning())
        return;
    // A menu opened from the keyboard appears at the caret, or at the top left when the caret is
    // hidden.
    const QPoint at = m_caretShown ? m_caretPos : QPoint(0, 0);
    prepareContextMenu()->popup(viewport()->mapToGlobal(at));
}

// --- Context menu ---------------------------------------------------------------------

void EditControl::buildContextMenu()
{
    m_menu = new QMenu(this);
    // Each action stores its Command id as data, which menuAction uses to find it again.
    const auto add = [this](Command id, const QString& caption) {
        QAction* action = m_menu->addAction(caption);
        action->setData(static_cast<int>(id));
        connect(action, &QAction::triggered, this, [this, id] { runCommand(id); });
    };
    // Each caption has its accelerator after '&' and the shortcut text after a tab; setMenuCaption
    // can replace the caption.
    add(CmdUndo, QStringLiteral("撤消(&U)\tCtrl+Z"));
    add(CmdRedo, QStringLiteral("重做(&R)\tCtrl+Y"));
    m_menu->addSeparator();
    add(CmdCut, QStringLiteral("剪切(&T)\tCtrl+X"));
    add(CmdCopy, QStringLiteral("复制(&C)\tCtrl+C"));
    add(CmdPaste, QStringLiteral("粘贴(&P)\tCtrl+V"));
    m_menu->addSeparator();
    add(CmdSelectAll, QStringLiteral("全选(&A)\tCtrl+A"));
}

void EditControl::setMenuCaption(Command id, const QString& caption)
{
    if (QAction* action = menuAction(id))
        action->setText(caption);
}

QAction* EditControl::menuAction(Command id) const
{
    for (QAction* action : m_menu->actions()) {
        if (!action->isSeparator() && action->data().toInt() == id)
            return action;
    }
    return nullptr;
}

QMenu* EditControl::prepareContextMenu()
{
    // Enabled states are worked out afresh at each popup. All six ids are added in
    // buildContextMenu, so menuAction finds each of them.
    menuAction(CmdUndo)->setEnabled(m_state->CanUndo());
    menuAction(CmdRedo)->setEnabled(m_state->CanRedo());
    menuAction(CmdCut)->setEnabled(m_state->CanCut());
    menuAction(CmdCopy)->setEnabled(m_state->CanCopy());
    menuAction(CmdPaste)->setEnabled(m_state->CanPaste());
    menuAction(CmdSelectAll)->setEnabled(true);
    return m_menu;
}

// Ids not listed here are ignored.
void EditControl::runCommand(int id)
{
    switch (id) {
    case CmdUndo: undo(); break;
    case CmdRedo: redo(); break;
    case CmdCut: cut(); break;
    case CmdCopy: copy(); break;
    case CmdPaste: paste(); break;
    case CmdSelectAll: selectAll(); break;
    default: break;
    }
}

} // namespace editor
