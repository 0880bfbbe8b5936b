#pragma once

// One print run of a part program onto a printer (or a PDF file, or the
// preview): the pages are laid out and painted a few at a time from the
// event loop, so that the window stays live through a program of millions
// of lines and the run can be cancelled between pages. Each page has a
// header with the program's name and the page number; the lines carry
// their numbers as the edit control's gutter shows them, when it shows
// them.

#include "page_layout.h"

#include <QElapsedTimer>
#include <QFont>
#include <QObject>
#include <QPainter>
#include <QString>
#include <QTimer>

#include <memory>
#include <optional>

class QPrinter;

namespace sorlet::printing {

struct PrintOptions {
    QString title;           // the program's name, in every page's header
    QString pageText;        // the header's page number, "%d" for it
    bool lineNumbers = true; // "%08u:" before each line's first row
    bool doubleByte = false; // pairs of bytes of 160 and above are one character
    QFont font;              // a fixed-pitch font, at the size it prints in
    int maxPages = 0;        // stop after this many pages; 0: print them all
};

class PrintJob : public QObject {
    Q_OBJECT
public:
    // How long one slice may paint before the event loop runs again.
    static constexpr int kSliceMs = 30;

    PrintJob(QPrinter& printer, LineSource& lines, std::optional<PrintRange> range,
             PrintOptions options, QObject* parent = nullptr);
    ~PrintJob() override;

    // Begins painting on the printer; false when it cannot (nothing is
    // printed then). The pages follow from the event loop.
    bool start();
    // Stops after the page being painted; a PDF file begun is removed.
    void cancel();

    bool running() const { return m_running; }
    bool cancelled() const { return m_cancelled; }
    // Pages painted so far.
    int pages() const { return m_painted; }
    // True when the page limit stopped the run before the program's end.
    bool cutShort() const { return m_cutShort; }
    int linesDone() const { return m_layout ? m_layout->linesDone() : 0; }
    int lineTotal() const { return m_layout ? m_layout->lineTotal() : 0; }
    // The rows and cells of a page, as worked out from the printer.
    PageGeometry geometry() const { return m_geometry; }

signals:
    void progressed(int linesDone, int page);
    // The run ended: all pages painted (or the page limit reached), or not.
    void finished(bool completed);

private:
    void slice();
    void paintPage(const PrintPage& page);
    void paintRow(const PrintRow& row, qreal x, qreal y);
    void finish(bool completed);

    QPrinter& m_printer;
    LineSource& m_lines;
    std::optional<PrintRange> m_range;
    PrintOptions m_options;
    std::unique_ptr<PageLayout> m_layout;
    QPainter m_painter;
    QTimer m_next;
    PageGeometry m_geometry;
    qreal m_cellWidth = 1;
    qreal m_rowHeight = 1;
    qreal m_ascent = 1;
    qreal m_numberWidth = 0;
    qreal m_headerHeight = 0;
    qreal m_pageWidth = 0;
    int m_fromPage = 0; // the printer's page range; 0: all
    int m_toPage = 0;
    int m_painted = 0;
    bool m_running = false;
    bool m_cancelled = false;
    bool m_cutShort = false;
    bool m_inSlice = false;
};

} // namespace sorlet::printing
