// Printing a part program: the pages the layout makes of the program or of
// its selection, and a print run that leaves the event loop turning and
// stops when cancelled.

#include "page_layout.h"
#include "print_job.h"

#include <QFile>
#include <QFontDatabase>
#include <QPrinter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <optional>
#include <string>
#include <vector>

using namespace sorlet::printing;

// Tests how PageLayout cuts a program into pages and how a PrintJob runs. The table test splits
// each program into lines, gives them through TextLines to a PageLayout along with a range, a page
// size in rows and columns and a double-byte flag, and flattens the pages nextPage() yields into
// rows to compare with the expected list. The two job tests print generated NumberedLines into a
// PDF through QPrinter: one runs to the end and counts the file's pages, and the other lets a
// four-million-line run advance while a timer ticks, then cancels it. The metatype declaration
// lets a test column and QFETCH hold a std::optional<PrintRange>.
Q_DECLARE_METATYPE(std::optional<PrintRange>)

namespace {

// A fixed list of lines; line() uses at(), so an index past the end throws std::out_of_range.
class TextLines : public LineSource {
public:
    explicit TextLines(std::vector<std::string> lines) : m_lines(std::move(lines)) {}
    int lineCount() const override { return static_cast<int>(m_lines.size()); }
    std::string line(int index) override { return m_lines.at(static_cast<std::size_t>(index)); }

private:
    std::vector<std::string> m_lines;
};

// Lines made as they are asked for: a program of any length.
class NumberedLines : public LineSource {
public:
    explicit NumberedLines(int count) : m_count(count) {}
    int lineCount() const override { return m_count; }
    std::string line(int index) override
    {
        // Index 0 gives "N1 G01 X0.5 F300" and index 501 gives "N502 G01 X1.5 F300"; nothing is
        // stored, so four million lines cost no memory.
        return "N" + std::to_string(index + 1) + " G01 X" + std::to_string(index % 500)
               + ".5 F300";
    }

private:
    int m_count;
};

// Splits on '\n' and keeps empty pieces: "a\n\nb" gives {"a", "", "b"}, a trailing newline adds a
// final empty line, and an empty text gives one empty line.
std::vector<std::string> split(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t at = 0;
    for (;;) {
        const std::size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos)
            return lines;
        at = end + 1;
    }
}

// The pages as "number:text" rows ("-" for a row that goes on), "--"
// between pages.
QStringList pagesOf(PageLayout& layout)
{
    QStringList rows;
    int expected = 1;
    while (std::optional<PrintPage> page = layout.nextPage()) {
        // A page out of sequence replaces the whole result with one row that names its number, so
        // the comparison fails and shows it.
        if (page->number != expected++)
            return {QStringLiteral("page number %1").arg(page->number)};
        if (!rows.isEmpty())
            rows << QStringLiteral("--");
        for (const PrintRow& row : page->rows) {
            // A negative line marks a continued row; other lines print 1-based. The bytes are read
            // as Latin-1, one character per byte, so expected rows can hold raw bytes.
            rows << (row.line < 0 ? QStringLiteral("-") : QString::number(row.line + 1))
                        + QLatin1Char(':') + QString::fromLatin1(row.text);
        }
    }
    return rows;
}

// Both ends are 0-based (line, column) pairs and the end column is excluded: selection(1, 4, 1, 9)
// on "G01 X12.5" takes columns 4 to 8, "X12.5".
std::optional<PrintRange> selection(int l1, int c1, int l2, int c2)
{
    return PrintRange{{l1, c1}, {l2, c2}};
}

} // namespace

class PrintingTest : public QObject {
    Q_OBJECT

private slots:
    void layout_data();
    void layout();
    void pdfPagesCarryTheLayout();
    void aLongRunKeepsTheLoopTurningAndStopsWhenCancelled();
};

void PrintingTest::layout_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<std::optional<PrintRange>>("range");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("columns");
    QTest::addColumn<bool>("doubleByte");
    QTest::addColumn<QStringList>("pages");
    const QByteArray program("G00 X1\nG01 X12.5\nM30\n\nG04 P1");
    // An empty range lays out the whole program; the empty fourth line prints as "4:".
    const std::optional<PrintRange> all;
    QTest::newRow("whole program") << program << all << 3 << 40 << false
                                   << QStringList{"1:G00 X1", "2:G01 X12.5", "3:M30", "--", "4:",
                                                  "5:G04 P1"};
    QTest::newRow("within one line") << program << selection(1, 4, 1, 9) << 3 << 40 << false
                                     << QStringList{"2:X12.5"};
    QTest::newRow("across lines") << program << selection(0, 4, 2, 1) << 3 << 40 << false
                                  << QStringList{"1:X1", "2:G01 X12.5", "3:M"};
    // The ends are swapped, yet the pages match "across lines", so the layout puts the ends in
    // order itself.
    QTest::newRow("backwards") << program << selection(2, 1, 0, 4) << 3 << 40 << false
                               << QStringList{"1:X1", "2:G01 X12.5", "3:M"};
    // An end at column 0 of line index 3 leaves that line out entirely, and with one row per page
    // each line gets its own page.
    QTest::newRow("up to a line start") << program << selection(1, 0, 3, 0) << 1 << 40 << false
                                        << QStringList{"2:G01 X12.5", "--", "3:M30"};
    // With 5 columns, "G01X12.5Y3" becomes "G01X1" and then a continued row "2.5Y3".
    QTest::newRow("long line wraps") << QByteArray("G01X12.5Y3\nM30") << all << 4 << 5 << false
                                     << QStringList{"1:G01X1", "-:2.5Y3", "2:M30"};
    // With 2 rows the third piece of the long line starts the next page and is still marked as
    // continued.
    QTest::newRow("wrapped rows over the page end")
        << QByteArray("G01X12.5Y3Z4\nM30") << all << 2 << 5 << false
        << QStringList{"1:G01X1", "-:2.5Y3", "--", "-:Z4", "2:M30"};
    // The tab fills four cells, so "    X1" uses all 6 columns and the second tab starts a
    // continued row.
    QTest::newRow("tab takes four cells") << QByteArray("\tX1\tY2") << all << 4 << 6 << false
                                          << QStringList{"1:    X1", "-:    Y2"};
    // In 2 columns the byte pair after "A" would straddle the row's end, so the pair moves whole
    // to the next row.
    QTest::newRow("two-byte character stays whole")
        << QByteArray("A\xB0\xA1" "B") << all << 4 << 2 << true
        << QStringList{"1:A", QString::fromLatin1("-:\xB0\xA1"), "-:B"};
    // Without the double-byte flag each byte is a cell of its own, so the pair is split across
    // rows.
    QTest::newRow("single bytes without pairs")
        << QByteArray("A\xB0\xA1" "B") << all << 4 << 2 << false
        << QStringList{QString::fromLatin1("1:A\xB0"), QString::fromLatin1("-:\xA1" "B")};
}

void PrintingTest::layout()
{
    QFETCH(QByteArray, text);
    QFETCH(std::optional<PrintRange>, range);
    QFETCH(int, rows);
    QFETCH(int, columns);
    QFETCH(bool, doubleByte);
    QFETCH(QStringList, pages);
    TextLines lines(split(text.toStdString()));
    PageLayout layout(lines, range, {rows, columns}, doubleByte);
    QCOMPARE(pagesOf(layout), pages);
    // After the last page every line of the range counts as done, for a selection as well.
    QCOMPARE(layout.linesDone(), layout.lineTotal());
}

namespace {

PrintOptions options(int maxPages = 0)
{
    PrintOptions o;
    o.title = QStringLiteral("O1234.CNC");
    o.pageText = QStringLiteral("Page %d");
    o.font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    o.font.setPointSize(10);
    o.maxPages = maxPages;
    return o;
}

// Returns -1 when the file cannot be opened. The byte after an 11-character "/Type /Page" match is
// checked, so a "/Type /Pages" entry is not counted.
int pdfPageCount(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray bytes = file.readAll();
    int pages = 0;
    for (qsizetype at = bytes.indexOf("/Type /Page"); at >= 0;
         at = bytes.indexOf("/Type /Page", at + 1)) {
        if (bytes.mid(at + 11, 1) != "s")
            ++pages;
    }
    return pages;
}

} // namespace

void PrintingTest::pdfPagesCarryTheLayout()
{
    QTemporaryDir dir;
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFileName(dir.filePath(QStringLiteral("O1234.pdf")));
    NumberedLines lines(500);
    // std::nullopt prints the whole program.
    PrintJob job(printer, lines, std::nullopt, options());
    QSignalSpy finished(&job, &PrintJob::finished);
    QVERIFY(job.start());
    const PageGeometry geometry = job.geometry();
    // The geometry is known once start() returns; on failure the message shows it as rows x
    // columns.
    QVERIFY2(geometry.rows > 20 && geometry.columns > 40,
             qPrintable(QStringLiteral("%1 x %2").arg(geometry.rows).arg(geometry.columns)));
    QVERIFY(finished.wait(60000));
    // The first argument of finished is true for a run that printed to its end.
    QCOMPARE(finished.front().front().toBool(), true);
    // Rounds up: with 60 rows, (500 + 59) / 60 = 9 pages.
    const int expected = (500 + geometry.rows - 1) / geometry.rows;
    QCOMPARE(job.pages(), expected);
    QCOMPARE(pdfPageCount(printer.outputFileName()), expected);
}

void PrintingTest::aLongRunKeepsTheLoopTurningAndStopsWhenCancelled()
{
    QTemporaryDir dir;
    QPrinter printer(QPrinter::HighResolution);
    const QString pdf = dir.filePath(QStringLiteral("big.pdf"));
    printer.setOutputFileName(pdf);
    // The run is far too long to finish before the checks below.
    NumberedLines lines(4000000);
    PrintJob job(printer, lines, std::nullopt, options());
    QSignalSpy progressed(&job, &PrintJob::progressed);
    QSignalSpy finished(&job, &PrintJob::finished);
    // A timer of the window's own ticks between the slices.
    int ticks = 0;
    QTimer window;
    // The ticks only grow while the event loop runs between the job's slices.
    connect(&window, &QTimer::timeout, [&] { ++ticks; });
    window.start(5);
    QVERIFY(job.start());
    // QTRY polls and processes events until at least three progress signals and three ticks have
    // been seen.
    QTRY_VERIFY_WITH_TIMEOUT(progressed.size() >= 3 && ticks >= 3, 60000);
    QVERIFY(job.running());
    QVERIFY(job.linesDone() < job.lineTotal());

    // cancel() acts at once: before it returns the job has stopped and finished(false) has been
    // emitted exactly once.
    job.cancel();
    QVERIFY(!job.running());
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.front().front().toBool(), false);
    const int pages = job.pages();
    QVERIFY(pages > 0);
    // Fewer pages than the whole run would make.
    QVERIFY(pages < 4000000 / job.geometry().rows);
    // Nothing follows, and no file that holds only the first pages.
    QTest::qWait(3 * PrintJob::kSliceMs);
    QCOMPARE(job.pages(), pages);
    QCOMPARE(finished.size(), 1);
    QVERIFY(!QFile::exists(pdf));
}

QTEST_MAIN(PrintingTest)
#include "printing_test.moc"
