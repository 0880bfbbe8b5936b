/*
 * Paints a PageLayout's pages onto a QPrinter through one QPainter, a slice at a time. start
 * measures the font on the printer to get the cells and rows a page holds, builds the layout and
 * arms a zero-interval single-shot timer. Each timeout runs slice, which pulls pages for up to
 * kSliceMs and paints those within the printer's page range. It then either re-arms the timer or
 * calls finish, which ends the painter and emits finished. A cancel that comes while a slice runs
 * only marks the run, and that slice ends it.
 */
#include "print_job.h"

#include "double_byte.h"
#include "qt_clipboard.h"
#include "text_format.h"

#include <QFile>
#include <QFontMetricsF>
#include <QPrinter>

#include <algorithm>
#include <cmath>

namespace sorlet::printing {

PrintJob::PrintJob(QPrinter& printer, LineSource& lines, std::optional<PrintRange> range,
                   PrintOptions options, QObject* parent)
    : QObject(parent), m_printer(printer), m_lines(lines), m_range(range),
      m_options(std::move(options))
{
    // A single-shot timer at zero delay lets the event loop handle pending events between slices.
    m_next.setSingleShot(true);
    m_next.setInterval(0);
    connect(&m_next, &QTimer::timeout, this, &PrintJob::slice);
}

PrintJob::~PrintJob()
{
    // Destroying a running job aborts the printer and ends the painter first.
    if (m_running)
        cancel();
}

bool PrintJob::start()
{
    if (m_running || !m_painter.begin(&m_printer))
        return false;
    m_painter.setFont(m_options.font);
    const QFontMetricsF metrics(m_painter.font(), m_painter.device());
    // The font is fixed-pitch, so the width of '0' is the width of every cell. The minimum of 1
    // keeps the divisions below finite.
    m_cellWidth = std::max<qreal>(1, metrics.horizontalAdvance(QLatin1Char('0')));
    m_rowHeight = std::max<qreal>(1, metrics.lineSpacing());
    m_ascent = metrics.ascent();
    // Ten cells: eight digits, the colon and a blank.
    m_numberWidth = m_options.lineNumbers ? 10 * m_cellWidth : 0; // "%08u:" and a blank
    m_headerHeight = 2 * m_rowHeight;
    const QRectF area = m_printer.pageRect(QPrinter::DevicePixel);
    m_pageWidth = area.width();
    // Example: a page 6000 device pixels high with 50-pixel rows has a 100-pixel header, which
    // leaves (6000 - 100) / 50 = 118 rows.
    m_geometry.rows =
        std::max(1, static_cast<int>((area.height() - m_headerHeight) / m_rowHeight));
    m_geometry.columns =
        std::max(2, static_cast<int>((area.width() - m_numberWidth) / m_cellWidth));
    // Outside a page range m_fromPage and m_toPage stay 0, which means every page.
    if (m_printer.printRange() == QPrinter::PageRange) {
        m_fromPage = m_printer.fromPage();
        m_toPage = m_printer.toPage();
    }
    m_layout = std::make_unique<PageLayout>(m_lines, m_range, m_geometry, m_options.doubleByte);
    m_running = true;
    // The first page is painted only once the event loop runs, after start has returned.
    m_next.start();
    return true;
}

void PrintJob::cancel()
{
    if (!m_running)
        return;
    m_cancelled = true;
    // Inside a slice the painter is still in use, so the slice finishes the run itself once it
    // sees m_cancelled.
    if (!m_inSlice)
        finish(false);
}

void PrintJob::slice()
{
    m_inSlice = true;
    QElapsedTimer spent;
    spent.start();
    bool done = false;
    // The time check comes after at least one page, so each slice makes progress unless it is
    // cancelled.
    while (!m_cancelled && spent.elapsed() < kSliceMs) {
        const std::optional<PrintPage> page = m_layout->nextPage();
        if (!page) {
            done = true;
            break;
        }
        // Skipped pages are not counted in m_painted, so the page limit and newPage apply only to
        // pages that are painted.
        if (m_fromPage > 0 && page->number < m_fromPage)
            continue; // laid out to find where the wanted pages begin
        // begin already opened the first page, so only later pages need newPage.
        if (m_painted > 0 && !m_printer.newPage()) {
            m_cancelled = true; // the printer gave up
            break;
        }
        paintPage(*page);
        ++m_painted;
        if ((m_toPage > 0 && page->number >= m_toPage)
            || (m_options.maxPages > 0 && m_painted >= m_options.maxPages)) {
            // The comparison is with the lines cut so far, so a stop after the last line has been
            // cut does not count as cut short.
            m_cutShort = m_layout->linesDone() < m_layout->lineTotal();
            done = true;
            break;
        }
    }
    // Progress is reported only when another slice follows.
    if (!m_cancelled && !done)
        emit progressed(m_layout->linesDone(), m_painted);
    m_inSlice = false;
    if (m_cancelled)
        finish(false);
    else if (done)
        finish(true);
    else if (m_running)
        m_next.start();
}

void PrintJob::paintPage(const PrintPage& page)
{
    // The header: the program's name on the left, the page on the right,
    // a rule below.
    m_painter.setPen(Qt::black);
    const QString number = ui::formatText(m_options.pageText, {page.number});
    const QFontMetricsF metrics = m_painter.fontMetrics();
    const qreal numberWidth = metrics.horizontalAdvance(number);
    // The title leaves two cells free before the page number and shrinks to nothing on a page too
    // narrow for it.
    const qreal titleWidth = std::max<qreal>(0, m_pageWidth - numberWidth - 2 * m_cellWidth);
    const QString title = metrics.elidedText(m_options.title, Qt::ElideMiddle, titleWidth);
    m_painter.drawText(QPointF(0, m_ascent), title);
    m_painter.drawText(QPointF(m_pageWidth - numberWidth, m_ascent), number);
    const qreal ruleY = m_rowHeight * 1.25;
    m_painter.drawLine(QPointF(0, ruleY), QPointF(m_pageWidth, ruleY));

    qreal y = m_headerHeight;
    for (const PrintRow& row : page.rows) {
        if (m_options.lineNumbers && row.line >= 0) {
            m_painter.drawText(QPointF(0, y + m_ascent),
                               QString::asprintf("%08u:", static_cast<unsigned>(row.line + 1)));
        }
        // The text always starts after the number column, which is 0 wide when numbers are off.
        paintRow(row, m_numberWidth, y);
        y += m_rowHeight;
    }
}

void PrintJob::paintRow(const PrintRow& row, qreal x, qreal y)
{
    // Runs of plain ASCII go out at once; every other character is placed
    // on its own cell, so that the columns stay true to the edit control's.
    const std::string& text = row.text;
    std::size_t runStart = 0;
    qreal runX = x;
    const auto flush = [&](std::size_t end) {
        if (end > runStart) {
            m_painter.drawText(QPointF(runX, y + m_ascent),
                               QString::fromLatin1(text.data() + runStart,
                                                   static_cast<qsizetype>(end - runStart)));
        }
    };
    qreal at = x;
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // Printable ASCII bytes stay in the current run and are drawn later as one string by
        // flush.
        if (byte >= 0x20 && byte < 0x7F) {
            at += m_cellWidth;
            ++i;
            continue;
        }
        flush(i);
        const bool pair = m_options.doubleByte && editbuf::isFirstOfPair(text, i)
                          && i + 1 < text.size();
        const std::size_t size = pair ? 2 : 1;
        const QByteArray bytes(text.data() + i, static_cast<qsizetype>(size));
        // A control byte draws nothing but still takes its cell. Example: "X", then a two-byte
        // character, then "Y": X is drawn at cell 0, the pair at cell 1, and Y at cell 3.
        if (byte >= 0x20)
            m_painter.drawText(QPointF(at, y + m_ascent),
                               editor::bytesToText(bytes, m_options.doubleByte));
        at += static_cast<qreal>(size) * m_cellWidth;
        i += size;
        runStart = i;
        runX = at;
    }
    flush(text.size());
}

void PrintJob::finish(bool completed)
{
    m_next.stop();
    m_running = false;
    if (!completed)
        m_printer.abort(); // where the printer can take the job back
    // The painter ends before the file check, because the PDF is written until then.
    m_painter.end();
    // A file that holds only the first pages would pass for the program.
    if (!completed && m_printer.outputFormat() == QPrinter::PdfFormat
        && !m_printer.outputFileName().isEmpty())
        QFile::remove(m_printer.outputFileName());
    // The signal goes out last, after the painter has ended and any partial PDF has been removed.
    emit finished(completed);
}

} // namespace sorlet::printing
