/*
 * Builds the side-by-side comparison widget and its dialog. compare() hands copies of both byte
 * arrays to a worker QThread. The worker splits them into lines, runs the line difference and
 * turns its hunks into aligned rows, recording the first and past-last row of each difference. The
 * finished Comparison comes back through a shared pointer and is adopted only if its generation is
 * still the newest. The view then passes it to the pane, writes the summary and steps to the first
 * difference, while the pane paints only the rows in sight, decoding each line as GBK or Latin-1
 * and marking the changed middle.
 */
#include "difference_view.h"

#include "dialog_layout.h"
#include "string_table.h"
#include "text_format.h"

#include "line_diff.h"

#include <QAbstractScrollArea>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QStringDecoder>
#include <QThread>
#include <QVBoxLayout>

#include <algorithm>
#include <string_view>

namespace ui {

// The array's order fixes which id goes to which field. With previousId 500, previous takes 500,
// next 501 and so on up to cut at 511, while close comes from its own id.
DifferenceTexts DifferenceTexts::fromTable(int previousId, int closeId)
{
    DifferenceTexts t;
    QString* const inOrder[] = {&t.previous,   &t.next,        &t.comparing,  &t.identical,
                                &t.summaryOne, &t.summaryMany, &t.changedOne, &t.changedMany,
                                &t.added,      &t.removed,     &t.separator,  &t.cut};
    int id = previousId;
    for (QString* text : inOrder)
        *text = res(id++);
    t.close = res(closeId);
    return t;
}
namespace detail {

// A finished comparison. The line views point into the struct's own copies
// of the bytes, which never change after it is built.
struct Comparison
{
    // The views in left and right point into these arrays, so the arrays must not be modified or
    // reassigned once the lines are split.
    QByteArray leftBytes, rightBytes;
    std::vector<std::string_view> left, right;
    std::vector<DifferenceRow> rows;
    std::vector<int> starts; // first row of each difference
    std::vector<int> ends;   // one past its last row
    // changed counts lines paired within a hunk; added and removed count the unpaired rest of the
    // longer side.
    int changed = 0, added = 0, removed = 0;
    bool cut = false;
    // A line number from 1, set from the difference's cut position even when cut is false; readers
    // check cut first.
    int cutLine = 0;
    int longest = 0; // bytes of the longest line
};

namespace {

// Runs on the worker thread and touches nothing but its own result. The bytes are copied into the
// struct before splitting so that every line view points into memory the Comparison owns.
std::shared_ptr<const Comparison> computeComparison(const QByteArray& leftBytes,
                                                    const QByteArray& rightBytes)
{
    auto out = std::make_shared<Comparison>();
    out->leftBytes = leftBytes;
    out->rightBytes = rightBytes;
    out->left = compare::splitLines(
        {out->leftBytes.constData(), static_cast<std::size_t>(out->leftBytes.size())});
    out->right = compare::splitLines(
        {out->rightBytes.constData(), static_cast<std::size_t>(out->rightBytes.size())});
    for (const auto* lines : {&out->left, &out->right}) {
        for (std::string_view line : *lines)
            out->longest = std::max(out->longest, static_cast<int>(line.size()));
    }

    const compare::Difference diff = compare::diffLines(out->left, out->right);
    out->cut = diff.cut;
    out->cutLine = static_cast<int>(diff.cutAt) + 1;
    // Every line of each side lands in exactly one row, so there are at least as many rows as the
    // longer side has lines; this only reserves, and more rows may follow.
    out->rows.reserve(std::max(out->left.size(), out->right.size()));
    int a = 0, b = 0;
    // Emits Same rows, advancing a and b in step until a reaches untilA; the unchanged stretch
    // between hunks has the same length on both sides, so b needs no bound of its own.
    const auto same = [&](int untilA) {
        while (a < untilA)
            out->rows.push_back({a++, b++, DifferenceRow::Same});
    };
    // For a hunk with aCount 3 and bCount 1, one Changed row pairs the first lines, then two
    // Removed rows follow with right -1; changed grows by 1 and removed by 2.
    for (const compare::Hunk& h : diff.hunks) {
        same(static_cast<int>(h.aStart));
        out->starts.push_back(static_cast<int>(out->rows.size()));
        const int aCount = static_cast<int>(h.aCount);
        const int bCount = static_cast<int>(h.bCount);
        const int paired = std::min(aCount, bCount);
        for (int i = 0; i < paired; ++i)
            out->rows.push_back({a + i, b + i, DifferenceRow::Changed});
        for (int i = paired; i < aCount; ++i)
            out->rows.push_back({a + i, -1, DifferenceRow::Removed});
        for (int i = paired; i < bCount; ++i)
            out->rows.push_back({-1, b + i, DifferenceRow::Added});
        out->changed += paired;
        out->removed += aCount - paired;
        out->added += bCount - paired;
        a += aCount;
        b += bCount;
        out->ends.push_back(static_cast<int>(out->rows.size()));
    }
    // The unchanged tail after the last hunk, up to the end of the left side.
    same(static_cast<int>(out->left.size()));
    return out;
}

bool isHigh(char c)
{
    // The cast keeps bytes of 128 and above positive where char is signed.
    return static_cast<unsigned char>(c) >= 160;
}

// Whether `pos` falls between the two bytes of a double-byte character.
bool splitsPair(std::string_view text, std::size_t pos)
{
    if (pos == 0 || pos >= text.size() || !isHigh(text[pos]) || !isHigh(text[pos - 1]))
        return false;
    // Counts the high bytes running back from just before pos. Pairs are taken from the start of
    // that run, so an odd count means pos follows the first byte of a pair. With high bytes at 0,
    // 1 and 2, pos 1 gives run 1 (split), while pos 2 gives run 2 (a boundary).
    std::size_t run = 0;
    while (run < pos && isHigh(text[pos - 1 - run]))
        ++run;
    return run % 2 == 1;
}

// Takes the common prefix length and both changed lengths from the inline change. In double-byte
// mode it widens the range by one byte wherever an edge would cut a pair. Lengths are returned
// from the possibly moved start, so start 3 with aLength 2 (aEnd 5) stepped back to 2 yields
// leftLength 3.
InlineRange changeOf(std::string_view a, std::string_view b, bool doubleByte)
{
    const compare::InlineChange c = compare::inlineChange(a, b);
    std::size_t start = c.start;
    std::size_t aEnd = c.start + c.aLength;
    std::size_t bEnd = c.start + c.bLength;
    if (doubleByte) {
        // The same bytes stand before `start` on both sides, so one step
        // back keeps both whole.
        if (splitsPair(a, start) || splitsPair(b, start))
            --start;
        if (splitsPair(a, aEnd))
            ++aEnd;
        if (splitsPair(b, bEnd))
            ++bEnd;
    }
    return {static_cast<int>(start), static_cast<int>(aEnd - start),
            static_cast<int>(bEnd - start)};
}

// Past this many bytes a line is not drawn: nobody reads that far sideways.
constexpr std::size_t kDrawnBytes = 8000;
// Each tab is drawn as this many spaces by decode.
constexpr int kTabSpaces = 4;

// Row backgrounds by kind, with kChangedInline for the changed middle, kFiller for a side with no
// line, kCurrent for the bar beside the current difference.
const QColor kChanged(255, 241, 196);
const QColor kChangedInline(238, 196, 92);
const QColor kRemoved(255, 218, 218);
const QColor kAdded(212, 243, 212);
const QColor kFiller(234, 234, 234);
const QColor kGutter(244, 244, 244);
const QColor kNumber(110, 110, 110);
const QColor kCurrent(38, 88, 196);
const QColor kText(0, 0, 0);

} // namespace

// Both sides in one scroll area, so that one vertical and one horizontal
// scroll bar move them together.
class DifferencePane : public QAbstractScrollArea
{
public:
    explicit DifferencePane(QWidget* parent) : QAbstractScrollArea(parent)
    {
        setObjectName(QStringLiteral("differencePane"));
        // The programs' columns line up in a fixed font of the size of the
        // rest of the window.
        QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        // pointSizeF is -1 for a font sized in pixels; then the fixed font keeps its own size.
        if (font().pointSizeF() > 0)
            fixed.setPointSizeF(font().pointSizeF());
        setFont(fixed);
        setFocusPolicy(Qt::StrongFocus);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        // paintEvent fills the whole viewport itself, so Qt need not clear it first.
        viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
        viewport()->setBackgroundRole(QPalette::Base);
        // The horizontal scroll bar counts pixels, so one arrow step moves about one character.
        horizontalScrollBar()->setSingleStep(fontMetrics().averageCharWidth());
    }

    void setResult(std::shared_ptr<const Comparison> result)
    {
        m_result = std::move(result);
        // Both scroll ranges depend on the row count and the longest line, so they are recomputed
        // before the repaint.
        updateScrollBars();
        viewport()->update();
    }
    void setTitles(const QString& left, const QString& right)
    {
        m_titles[0] = left;
        m_titles[1] = right;
        viewport()->update();
    }
    void setDoubleByte(bool on)
    {
        m_doubleByte = on;
        viewport()->update();
    }
    void setCurrent(int firstRow, int endRow)
    {
        // Rows firstRow up to but not including endRow get the current-difference bar; -1, -1
        // marks none.
        m_currentFirst = firstRow;
        m_currentEnd = endRow;
        viewport()->update();
    }

    int rowHeight() const { return fontMetrics().lineSpacing() + 2; }
    int headerHeight() const { return rowHeight() + 6; }
    int visibleRows() const
    {
        // At least 1, so paging and reveal keep working in a viewport shorter than the header plus
        // one row.
        return std::max(1, (viewport()->height() - headerHeight()) / rowHeight());
    }
    // The vertical scroll bar counts rows, not pixels, so its value is the top row's index.
    int topRow() const { return verticalScrollBar()->value(); }
    void setTopRow(int row) { verticalScrollBar()->setValue(row); }

    // Brings the rows [first, end) into sight with a few rows before them.
    void reveal(int first, int end)
    {
        // Context is up to three rows, fewer in a small viewport. With 20 visible rows, top 10 and
        // first 12, 12 is less than 13, so the view scrolls to 9. For first 15 and end 18 nothing
        // moves. A difference too long to fit only needs its first rows, up to first + rows -
        // context, in sight.
        const int rows = visibleRows();
        const int context = std::min(3, rows / 4);
        if (first >= topRow() + context && std::min(end, first + rows - context) <= topRow() + rows)
            return;
        setTopRow(std::max(0, first - context));
    }

    QString decode(std::string_view bytes) const
    {
        // Truncating before decoding keeps very long lines cheap; widths measured later use the
        // same cut.
        bytes = bytes.substr(0, kDrawnBytes);
        QString text;
        if (m_doubleByte) {
            QStringDecoder decoder("GBK");
            if (decoder.isValid())
                text = decoder.decode(
                    QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
        }
        // text is still null when double-byte is off or no GBK decoder exists in this Qt, so
        // Latin-1 maps each byte to one character.
        if (text.isNull())
            text = QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
        // Tabs are expanded after decoding, so the widths paintSide measures from decoded prefixes
        // match the text it draws.
        text.replace(QLatin1Char('\t'), QString(kTabSpaces, QLatin1Char(' ')));
        return text;
    }

    InlineRange change(const DifferenceRow& row) const
    {
        // Worked out for each painted row rather than stored, so a change of the double-byte
        // setting takes effect at the next paint.
        if (!m_result || row.kind != DifferenceRow::Changed)
            return {};
        return changeOf(m_result->left[static_cast<std::size_t>(row.left)],
                        m_result->right[static_cast<std::size_t>(row.right)], m_doubleByte);
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QAbstractScrollArea::resizeEvent(event);
        // The visible rows and the text width both follow the viewport size.
        updateScrollBars();
    }

    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Home && (event->modifiers() & Qt::ControlModifier)) {
            setTopRow(0);
            return;
        }
        if (event->key() == Qt::Key_End && (event->modifiers() & Qt::ControlModifier)) {
            setTopRow(verticalScrollBar()->maximum());
            return;
        }
        // Other keys such as arrows and Page Up/Down go to the base class, which moves the scroll
        // bars.
        QAbstractScrollArea::keyPressEvent(event);
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter p(viewport());
        const int width = viewport()->width();
        const int half = width / 2;
        p.fillRect(viewport()->rect(), palette().base());

        const int rowH = rowHeight();
        const int header = headerHeight();
        const int rows = m_result ? static_cast<int>(m_result->rows.size()) : 0;
        const int first = topRow();
        // One more row than fits fully, so a partly visible bottom row is drawn. For a 206 px
        // viewport, a 22 px header and 16 px rows that is 184 / 16 = 11, plus 1.
        const int last = std::min(rows, first + (viewport()->height() - header) / rowH + 1);
        for (int r = first; r < last; ++r) {
            const int y = header + (r - first) * rowH;
            const DifferenceRow& row = m_result->rows[static_cast<std::size_t>(r)];
            const InlineRange range = change(row);
            paintSide(p, row, range, true, 0, half, y);
            // The right side starts one pixel past half, leaving the column at half for the
            // divider drawn below.
            paintSide(p, row, range, false, half + 1, width - half - 1, y);
            if (r >= m_currentFirst && r < m_currentEnd) {
                // A 3 px bar at the left edge of each side marks the current difference.
                p.fillRect(QRect(0, y, 3, rowH), kCurrent);
                p.fillRect(QRect(half + 1, y, 3, rowH), kCurrent);
            }
        }

        // The titles over each side, shortened in the middle when long.
        p.fillRect(QRect(0, 0, width, header), palette().window());
        QFont bold = font();
        bold.setBold(true);
        p.setFont(bold);
        p.setPen(palette().color(QPalette::WindowText));
        const QFontMetrics boldMetrics(bold);
        const int pad = fontMetrics().averageCharWidth();
        for (int side = 0; side < 2; ++side) {
            const int x = side == 0 ? 0 : half + 1;
            const int w = side == 0 ? half : width - half - 1;
            const QString title =
                boldMetrics.elidedText(m_titles[side], Qt::ElideMiddle, w - 2 * pad);
            p.drawText(QRect(x + pad, 0, w - 2 * pad, header), Qt::AlignVCenter | Qt::AlignLeft,
                       title);
        }
        p.setFont(font());
        p.setPen(palette().color(QPalette::Mid));
        p.drawLine(0, header - 1, width, header - 1);
        p.drawLine(half, 0, half, viewport()->height());
    }

private:
    int digits() const
    {
        // Sizes the gutter for the largest line number, which equals the line count because
        // numbers are shown from 1. For example, 12345 lines gives 5 digits and 1000 gives 4,
        // never fewer than 3.
        std::size_t n = m_result ? std::max(m_result->left.size(), m_result->right.size()) : 1;
        int d = 1;
        while (n >= 10) {
            n /= 10;
            ++d;
        }
        return std::max(d, 3);
    }
    int numberWidth() const
    {
        return fontMetrics().horizontalAdvance(QLatin1Char('9')) * digits() +
               2 * fontMetrics().averageCharWidth();
    }
    int markerWidth() const { return 2 * fontMetrics().averageCharWidth(); }
    int textWidth() const
    {
        // The room left for one side's text after the gutter, marker column and padding.
        return std::max(0, viewport()->width() / 2 - numberWidth() - markerWidth() -
                               fontMetrics().averageCharWidth());
    }

    void updateScrollBars()
    {
        const int rows = m_result ? static_cast<int>(m_result->rows.size()) : 0;
        const int page = visibleRows();
        verticalScrollBar()->setPageStep(page);
        // The top row can go no further than rows - page, so the last page stays full.
        verticalScrollBar()->setRange(0, std::max(0, rows - page));
        // The width counts bytes of the longest line, capped like decode, times the average
        // character width, not drawn characters.
        const int longest = m_result
                                ? static_cast<int>(std::min<std::size_t>(
                                      static_cast<std::size_t>(m_result->longest), kDrawnBytes))
                                : 0;
        const int textPixels = longest * fontMetrics().averageCharWidth();
        horizontalScrollBar()->setPageStep(std::max(1, textWidth()));
        // Scrolling stops where the longest line's end meets the right edge of the text area.
        horizontalScrollBar()->setRange(0, std::max(0, textPixels - textWidth()));
    }

    void paintSide(QPainter& p, const DifferenceRow& row, const InlineRange& range, bool left,
                   int x0, int w, int y)
    {
        const int rowH = rowHeight();
        const int line = left ? row.left : row.right;
        const int numberW = numberWidth();
        const int markerW = markerWidth();
        const int pad = fontMetrics().averageCharWidth();
        const int ascent = 1 + fontMetrics().ascent();

        QColor background = palette().color(QPalette::Base);
        QColor strong;
        QString marker;
        // A side with no line in this row gets the filler colour and no number or text.
        if (line < 0) {
            background = kFiller;
        } else if (row.kind == DifferenceRow::Changed) {
            background = kChanged;
            strong = kChangedInline;
            marker = QStringLiteral("!");
        } else if (row.kind == DifferenceRow::Removed) {
            background = kRemoved;
            marker = QStringLiteral("-");
        } else if (row.kind == DifferenceRow::Added) {
            background = kAdded;
            marker = QStringLiteral("+");
        }

        p.fillRect(QRect(x0, y, numberW, rowH), kGutter);
        p.fillRect(QRect(x0 + numberW, y, w - numberW, rowH), background);
        // Returns before any text is drawn, so m_result is indexed only with a valid line.
        if (line < 0)
            return;

        p.setPen(kNumber);
        p.drawText(QRect(x0, y, numberW - pad, rowH), Qt::AlignRight | Qt::AlignVCenter,
                   QString::number(line + 1));
        p.setPen(kText);
        if (!marker.isEmpty())
            p.drawText(QRect(x0 + numberW, y, markerW, rowH), Qt::AlignCenter, marker);

        const int textX = x0 + numberW + markerW;
        // The clip keeps horizontally scrolled text out of the gutter and off the other side; save
        // and restore drop it before the next side is painted.
        const QRect clip(textX, y, std::max(0, x0 + w - textX), rowH);
        p.save();
        p.setClipRect(clip);
        const std::string_view bytes =
            (left ? m_result->left : m_result->right)[static_cast<std::size_t>(line)];
        // Text moves left by the horizontal scroll value.
        const int origin = textX + pad / 2 - horizontalScrollBar()->value();
        if (row.kind == DifferenceRow::Changed) {
            const auto start = static_cast<std::size_t>(range.start);
            const auto length =
                static_cast<std::size_t>(left ? range.leftLength : range.rightLength);
            // The byte range becomes pixels by measuring decoded prefixes. This is why changeOf
            // keeps double-byte pairs whole, since a split pair would decode differently.
            const int from =
                origin + fontMetrics().horizontalAdvance(decode(bytes.substr(0, start)));
            const int to = from + fontMetrics().horizontalAdvance(
                                      decode(bytes.substr(std::min(start, bytes.size()), length)));
            // An empty changed part, where the other side only inserted bytes here, is shown as a
            // 2 px caret.
            if (to > from) {
                p.fillRect(QRect(from, y, to - from, rowH), strong);
                // Underlined too, so that the change shows without colour.
                p.fillRect(QRect(from, y + rowH - 2, to - from, 1), kText);
            } else {
                p.fillRect(QRect(from - 1, y, 2, rowH), kText);
            }
        }
        p.drawText(QPoint(origin, y + ascent), decode(bytes));
        p.restore();
    }

    // The same result the DifferenceView holds; the pane only reads it.
    std::shared_ptr<const Comparison> m_result;
    QString m_titles[2];
    bool m_doubleByte = false;
    // -1 for both means no current difference.
    int m_currentFirst = -1, m_currentEnd = -1;
};

} // namespace detail

// --- The view -----------------------------------------------------------------

DifferenceView::DifferenceView(const DifferenceTexts& texts, QWidget* parent)
    : QWidget(parent), m_texts(texts)
{
    m_pane = new detail::DifferencePane(this);
    m_summary = new QLabel(this);
    m_summary->setObjectName(QStringLiteral("summaryLabel"));
    m_summary->setWordWrap(true);
    m_summary->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_previous = new QPushButton(texts.previous, this);
    m_previous->setObjectName(QStringLiteral("previousButton"));
    m_previous->setToolTip(QStringLiteral("Shift+F8, Alt+Up"));
    // Not auto-default, so Enter inside a dialog does not press them.
    m_previous->setAutoDefault(false);
    m_next = new QPushButton(texts.next, this);
    m_next->setObjectName(QStringLiteral("nextButton"));
    m_next->setToolTip(QStringLiteral("F8, Alt+Down"));
    m_next->setAutoDefault(false);
    connect(m_previous, &QPushButton::clicked, this, &DifferenceView::previousDifference);
    connect(m_next, &QPushButton::clicked, this, &DifferenceView::nextDifference);
    // Scrolling changes which difference nextFrom and previousFrom pick, so the buttons are
    // re-evaluated on every scroll.
    connect(m_pane->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &DifferenceView::updateButtons);

    const auto shortcut = [this](const QKeySequence& keys, void (DifferenceView::*slot)()) {
        auto* s = new QShortcut(keys, this);
        // The keys act only while focus is inside this view, so several views can be open at once.
        s->setContext(Qt::WidgetWithChildrenShortcut);
        connect(s, &QShortcut::activated, this, slot);
    };
    shortcut(QKeySequence(Qt::Key_F8), &DifferenceView::nextDifference);
    shortcut(QKeySequence(Qt::ALT | Qt::Key_Down), &DifferenceView::nextDifference);
    shortcut(QKeySequence(Qt::SHIFT | Qt::Key_F8), &DifferenceView::previousDifference);
    shortcut(QKeySequence(Qt::ALT | Qt::Key_Up), &DifferenceView::previousDifference);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(m_summary, 1);
    bottom->addWidget(m_previous);
    bottom->addWidget(m_next);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_pane, 1);
    layout->addLayout(bottom);
    // Focusing the view focuses the pane, which takes the scrolling keys.
    setFocusProxy(m_pane);
    // With no result yet, nextFrom and previousFrom return -1, so both buttons start disabled.
    updateButtons();
}

DifferenceView::~DifferenceView()
{
    // A comparison still running owns only its own copies; it ends within
    // the work bound of the line difference.
    for (QThread* worker : m_workers) {
        // Only workers whose finished handler has not run yet are still in the list.
        worker->wait();
        delete worker;
    }
}

void DifferenceView::setTitles(const QString& left, const QString& right)
{
    m_leftTitle = left;
    m_rightTitle = right;
    m_pane->setTitles(left, right);
}

void DifferenceView::setDoubleByte(bool on)
{
    m_doubleByte = on;
    m_pane->setDoubleByte(on);
}

void DifferenceView::compare(const QByteArray& left, const QByteArray& right)
{
    // Each call takes a new generation; the finished handler shows a result only if no newer call
    // has come since.
    const unsigned generation = ++m_generation;
    // The slot is shared by the thread's function, which fills it, and the finished handler, which
    // reads it after the thread ends.
    auto result = std::make_shared<std::shared_ptr<const detail::Comparison>>();
    QThread* worker = QThread::create(
        [result, left, right] { *result = detail::computeComparison(left, right); });
    m_workers.push_back(worker);
    // The handler runs on this object's thread because finished is emitted on the worker. Older
    // generations are still waited for, removed and deleted, but their results are dropped.
    // Calling with A then B shows only B, even if A ends later.
    connect(worker, &QThread::finished, this, [this, worker, result, generation] {
        worker->wait();
        m_workers.erase(std::find(m_workers.begin(), m_workers.end(), worker));
        worker->deleteLater();
        if (generation == m_generation) {
            m_shownGeneration = generation;
            adopt(*result);
        }
    });
    // Until the result is adopted the old rows stay on screen, and updateButtons disables both
    // buttons because the shown generation is behind.
    m_summary->setText(m_texts.comparing);
    updateButtons();
    // Started after the connection is made, so finished cannot be missed.
    worker->start();
}

bool DifferenceView::isReady() const
{
    return m_result && m_shownGeneration == m_generation;
}

void DifferenceView::adopt(std::shared_ptr<const detail::Comparison> result)
{
    m_result = std::move(result);
    // Indices into the old rows mean nothing in the new ones, so the current difference is cleared
    // first.
    m_current = -1;
    m_pane->setCurrent(-1, -1);
    m_pane->setResult(m_result);
    // After setResult, because the scroll bar clamps values to the range that setResult has just
    // updated.
    m_pane->setTopRow(0);
    updateSummary();
    // goToDifference updates the buttons itself; the else branch covers identical programs.
    if (differenceCount() > 0)
        goToDifference(0);
    else
        updateButtons();
    // Emitted last, so listeners see the summary and the first difference already in place.
    emit ready();
}

int DifferenceView::rowCount() const
{
    return m_result ? static_cast<int>(m_result->rows.size()) : 0;
}

DifferenceRow DifferenceView::row(int index) const
{
    // Out of range gives a default row: no line on either side, kind Same.
    if (index < 0 || index >= rowCount())
        return {};
    return m_result->rows[static_cast<std::size_t>(index)];
}

int DifferenceView::differenceCount() const
{
    return m_result ? static_cast<int>(m_result->starts.size()) : 0;
}

int DifferenceView::differenceRow(int index) const
{
    if (index < 0 || index >= differenceCount())
        return -1;
    return m_result->starts[static_cast<std::size_t>(index)];
}

int DifferenceView::changedLines() const
{
    return m_result ? m_result->changed : 0;
}
int DifferenceView::addedLines() const
{
    return m_result ? m_result->added : 0;
}
int DifferenceView::removedLines() const
{
    return m_result ? m_result->removed : 0;
}
bool DifferenceView::isCut() const
{
    return m_result && m_result->cut;
}
int DifferenceView::cutLine() const
{
    return m_result && m_result->cut ? m_result->cutLine : 0;
}

InlineRange DifferenceView::inlineRange(int index) const
{
    // Goes through the pane because its double-byte flag decides the widening; a bad index gives a
    // default row and so an empty range.
    return m_pane->change(row(index));
}

QByteArray DifferenceView::lineBytes(bool left, int line) const
{
    if (!m_result)
        return {};
    const auto& lines = left ? m_result->left : m_result->right;
    if (line < 0 || static_cast<std::size_t>(line) >= lines.size())
        return {};
    const std::string_view text = lines[static_cast<std::size_t>(line)];
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

int DifferenceView::topRow() const
{
    return m_pane->topRow();
}
int DifferenceView::visibleRows() const
{
    return m_pane->visibleRows();
}
QString DifferenceView::summary() const
{
    return m_summary->text();
}

void DifferenceView::updateSummary()
{
    QString text;
    // No hunks means the rows are all Same.
    if (differenceCount() == 0) {
        text = m_texts.identical;
    } else {
        QStringList parts;
        // With changed 1, added 2, removed 0 and two differences, the parts are changedOne and
        // added filled with 2. They are joined by the separator into summaryMany with 2 and the
        // joined text.
        if (m_result->changed == 1)
            parts << m_texts.changedOne;
        else if (m_result->changed > 1)
            parts << formatMessage(m_texts.changedMany, {m_result->changed});
        if (m_result->added > 0)
            parts << formatMessage(m_texts.added, {m_result->added});
        if (m_result->removed > 0)
            parts << formatMessage(m_texts.removed, {m_result->removed});
        const QString joined = parts.join(m_texts.separator);
        text = differenceCount() == 1
                   ? formatMessage(m_texts.summaryOne, {joined})
                   : formatMessage(m_texts.summaryMany, {differenceCount(), joined});
        // The cut note goes on its own line after the counts.
        if (m_result->cut)
            text += QLatin1Char('\n') + formatMessage(m_texts.cut, {m_result->cutLine});
    }
    m_summary->setText(text);
}

// The difference to step from: the current one while it is in sight, else
// the place the user scrolled to.
int DifferenceView::nextFrom() const
{
    const int count = differenceCount();
    const int top = m_pane->topRow();
    const int bottom = top + m_pane->visibleRows();
    // Example: top 40 with 20 rows in sight and the current difference starting at row 45. The
    // next one is current + 1, or -1 after the last. If the user scrolled it out of sight, the
    // first difference starting at or below top is taken instead.
    if (m_current >= 0) {
        const int start = differenceRow(m_current);
        if (start >= top && start < bottom)
            return m_current + 1 < count ? m_current + 1 : -1;
    }
    for (int i = 0; i < count; ++i) {
        if (differenceRow(i) >= top)
            return i;
    }
    return -1;
}

int DifferenceView::previousFrom() const
{
    const int top = m_pane->topRow();
    const int bottom = top + m_pane->visibleRows();
    // The mirror of nextFrom: current - 1 while current is in sight (-1 at the first), else the
    // last difference starting above top.
    if (m_current >= 0) {
        const int start = differenceRow(m_current);
        if (start >= top && start < bottom)
            return m_current - 1;
    }
    for (int i = differenceCount() - 1; i >= 0; --i) {
        if (differenceRow(i) < top)
            return i;
    }
    return -1;
}

void DifferenceView::nextDifference()
{
    const int index = nextFrom();
    if (index >= 0)
        goToDifference(index);
}

void DifferenceView::previousDifference()
{
    const int index = previousFrom();
    if (index >= 0)
        goToDifference(index);
}

void DifferenceView::goToDifference(int index)
{
    // Ignores indices outside the result, including any call made before a result exists.
    if (index < 0 || index >= differenceCount())
        return;
    m_current = index;
    const int first = m_result->starts[static_cast<std::size_t>(index)];
    const int end = m_result->ends[static_cast<std::size_t>(index)];
    m_pane->setCurrent(first, end);
    m_pane->reveal(first, end);
    // reveal may not scroll, so the buttons are updated here rather than left to the scroll
    // signal.
    updateButtons();
    emit currentDifferenceChanged(index);
}

void DifferenceView::updateButtons()
{
    // While a newer comparison runs, stepping would move through rows about to be replaced, so
    // both buttons are off.
    const bool busy = m_shownGeneration != m_generation;
    m_previous->setEnabled(!busy && previousFrom() >= 0);
    m_next->setEnabled(!busy && nextFrom() >= 0);
}

// --- The dialog -----------------------------------------------------------------

DifferenceDialog::DifferenceDialog(const DifferenceTexts& texts, const QString& caption,
                                   QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(caption);
    setSizeGripEnabled(true);
    m_view = new DifferenceView(texts, this);
    auto* buttons = makeButtons(this, texts.close);
    // The button is looked up as "okButton" and renamed "closeButton"; it is not default, so Enter
    // does not close the window.
    if (auto* close = buttons->findChild<QPushButton*>(QStringLiteral("okButton"))) {
        close->setObjectName(QStringLiteral("closeButton"));
        close->setDefault(false);
        close->setAutoDefault(false);
    }
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_view, 1);
    layout->addWidget(buttons);

    // 150 characters wide and 40 lines tall, bounded to nine tenths of the screen's free area; on
    // a 1920 by 1040 area that is at most 1728 by 936.
    QSize size(widthForChars(this, 150), fontMetrics().lineSpacing() * 40);
    if (const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen())
        size = size.boundedTo(screen->availableGeometry().size() * 9 / 10);
    resize(size);
    // Through the focus proxy this reaches the pane, so the keys work at once.
    m_view->setFocus(Qt::OtherFocusReason);
}

} // namespace ui
