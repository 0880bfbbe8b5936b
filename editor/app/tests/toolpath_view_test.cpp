// Sorlet's toolpath view in its window: shown and hidden from the View menu
// and kept with the layout, a program's segments where they belong in every
// view, the path and the text linked both ways, the warnings, edits read
// again after a pause, and the part DNC has done drawn apart.

#include "editor_fixture.h"

#include "string_ids.h"
#include "toolpath/toolpath_link.h"

#include "string_table.h"
#include "text_format.h"

#include "brevix/comm_sock.h"

#include <QAbstractButton>
#include <QAction>
#include <QDockWidget>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolBar>

#include <algorithm>
#include <cmath>

using namespace sorlet;
using namespace sorlet::test;
using sorlet::toolpath::ToolpathCanvas;
using sorlet::toolpath::ViewKind;

namespace {

// A pocket's outline at Z-1: its lines (from 0) as the model counts them.
const std::string kPocket = "%\r\n"                    // 0
                            "O1000\r\n"                // 1
                            "G21 G90 G17\r\n"          // 2
                            "G00 X0 Y0 Z5\r\n"         // 3
                            "G01 Z-1 F200\r\n"         // 4
                            "G01 X100 Y0 F500\r\n"     // 5
                            "G01 X100 Y50\r\n"         // 6
                            "G03 X50 Y100 R50\r\n"     // 7: round (50, 50)
                            "G01 X0 Y100\r\n"          // 8
                            "G01 X0 Y0\r\n"            // 9
                            "G00 Z5\r\n"               // 10
                            "M30\r\n"                  // 11
                            "%\r\n";

// A point on each moving line's path (mm).
struct OnPath {
    int line;
    double at[3];
};
const double kArcMiddle = 50 + 50 * std::sqrt(0.5);
const OnPath kOnPath[] = {{5, {50, 0, -1}},
                          {6, {100, 25, -1}},
                          {7, {kArcMiddle, kArcMiddle, -1}},
                          {8, {25, 100, -1}}};

ToolpathLink& link(Editor& e) { return e.window().toolpath(); }
ToolpathCanvas& canvas(Editor& e) { return link(e).panel().canvas(); }

void showToolpath(Editor& e)
{
    if (link(e).dock()->isHidden())
        e.window().action(MainWindow::ToolpathView)->trigger();
    QTRY_VERIFY(canvas(e).isVisible() && canvas(e).width() > 100);
}

// Opens the program with the view shown and waits until it is drawn.
void openShown(Editor& e, const std::string& program)
{
    e.open();
    showToolpath(e);
    QVERIFY(e.load(e.write(QStringLiteral("P.CNC"), program)));
    QTRY_VERIFY(link(e).upToDate() && canvas(e).toolpath());
}

// The ink drawn near `at`: the colour, of those given, of the pixel that
// stands out most from the background within two pixels each way.
QColor inkNear(Editor& e, QPointF at, const std::vector<QColor>& inks)
{
    const QImage image = canvas(e).grab().toImage();
    const auto distance = [](const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
               std::abs(a.blue() - b.blue());
    };
    QColor strongest = ToolpathCanvas::kBackground;
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) {
            const QColor c = image.pixelColor(at.toPoint() + QPoint(dx, dy));
            if (distance(c, ToolpathCanvas::kBackground) >
                distance(strongest, ToolpathCanvas::kBackground))
                strongest = c;
        }
    QColor best = ToolpathCanvas::kBackground;
    for (const QColor& ink : inks)
        if (distance(strongest, ink) < distance(strongest, best))
            best = ink;
    return best;
}

const std::vector<QColor> kInks = {ToolpathCanvas::kFeed, ToolpathCanvas::kDoneFeed,
                                   ToolpathCanvas::kMark};

} // namespace

class ToolpathViewTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        CommSock_Init();
        loadLanguage(0);
    }
    void cleanupTestCase() { CommSock_Close(); }

    void showsAndHidesFromTheMenuAndKeepsItsPlace();
    void segmentsLieWhereTheProgramPutsThemInEveryView();
    void clickOnThePathTakesTheCaretToItsLine();
    void caretMarksItsLinesSegments();
    void warningDoubleClickedGoesToItsLine();
    void editsAreReadAgainAfterAPause();
    void dncAcknowledgedPartIsDrawnApart();
    void aReadThatStoppedSaysWhere();
};

void ToolpathViewTest::showsAndHidesFromTheMenuAndKeepsItsPlace()
{
    Editor e;
    MainWindow& w = e.open();
    QAction* toggle = w.action(MainWindow::ToolpathView);
    QCOMPARE(toggle->text(), text(ids::kCmdToolpath));
    QVERIFY(!toggle->icon().isNull());
    QMenu* viewMenu = nullptr;
    for (QAction* entry : w.menuBar()->actions())
        if (entry->text() == text(ids::kMenuView))
            viewMenu = entry->menu();
    QVERIFY(viewMenu && viewMenu->actions().contains(toggle));
    QVERIFY(w.findChild<QToolBar*>(QStringLiteral("standardToolBar"))->actions().contains(toggle));

    QDockWidget* dock = link(e).dock();
    const bool shown = !dock->isHidden();
    toggle->trigger();
    QCOMPARE(dock->isHidden(), shown);
    QCOMPARE(toggle->isChecked(), !shown);
    toggle->trigger();
    QCOMPARE(dock->isHidden(), !shown);

    // Shown when the window closed: shown again in the next one.
    if (dock->isHidden())
        toggle->trigger();
    QVERIFY(w.close());
    MainWindow& next = e.open();
    QVERIFY(!next.toolpath().dock()->isHidden());
    next.action(MainWindow::ToolpathView)->trigger();
    QVERIFY(next.close());
    QVERIFY(e.open().toolpath().dock()->isHidden());
}

void ToolpathViewTest::segmentsLieWhereTheProgramPutsThemInEveryView()
{
    Editor e;
    openShown(e, kPocket);
    ToolpathCanvas& c = canvas(e);
    for (const OnPath& p : kOnPath) {
        const std::optional<std::size_t> hit = c.segmentAt(c.pixelOf(p.at));
        QVERIFY2(hit.has_value(), qPrintable(QString::number(p.line)));
        QCOMPARE(int(c.toolpath()->program.segments()[*hit].line), p.line);
    }
    const double inside[3] = {50, 50, -1};
    QVERIFY(!c.segmentAt(c.pixelOf(inside)));
    QCOMPARE(link(e).panel().findChild<QLabel*>(QStringLiteral("extentX"))->text(),
             QStringLiteral("0.000 … 100.000"));

    // Each view, fitted, shows the whole program and uses the room.
    for (const ViewKind kind : {ViewKind::Front, ViewKind::Side, ViewKind::Turned, ViewKind::Top}) {
        link(e).panel().viewButton(kind)->click();
        QCOMPARE(c.view(), kind);
        const QRectF shown = c.extentsOnScreen();
        const QRectF room = QRectF(c.rect());
        QVERIFY(room.contains(shown));
        QVERIFY(shown.width() > room.width() / 2 || shown.height() > room.height() / 2);
    }
}

void ToolpathViewTest::clickOnThePathTakesTheCaretToItsLine()
{
    Editor e;
    openShown(e, kPocket);
    ToolpathCanvas& c = canvas(e);
    for (const OnPath& p : kOnPath) {
        QTest::mouseClick(&c, Qt::LeftButton, {}, c.pixelOf(p.at).toPoint());
        QCOMPARE(e.state().caret().line, p.line);
    }
    // Inside the pocket there is no path: the caret stays.
    const double inside[3] = {50, 50, -1};
    QTest::mouseClick(&c, Qt::LeftButton, {}, c.pixelOf(inside).toPoint());
    QCOMPARE(e.state().caret().line, kOnPath[3].line);
}

void ToolpathViewTest::caretMarksItsLinesSegments()
{
    Editor e;
    openShown(e, kPocket);
    ToolpathCanvas& c = canvas(e);
    const double* arc = kOnPath[2].at;
    QCOMPARE(inkNear(e, c.pixelOf(arc), kInks), ToolpathCanvas::kFeed);

    e.view().goToLineNumber(7); // line 6, then down a line with the keyboard to the arc
    QTest::keyClick(&e.control(), Qt::Key_Down);
    QCOMPARE(e.state().caret().line, 7);
    QCOMPARE(c.marked(), c.toolpath()->program.segmentsOf(7));
    QVERIFY(c.marked().first < c.marked().second);
    QCOMPARE(inkNear(e, c.pixelOf(arc), kInks), ToolpathCanvas::kMark);

    QTest::keyClick(&e.control(), Qt::Key_Home, Qt::ControlModifier); // line 0 moves nothing
    QCOMPARE(c.marked().first, c.marked().second);
    QCOMPARE(inkNear(e, c.pixelOf(arc), kInks), ToolpathCanvas::kFeed);
}

void ToolpathViewTest::warningDoubleClickedGoesToItsLine()
{
    Editor e;
    openShown(e, "G90 G17\r\n"      // 0
                 "G00 X10 Y10\r\n"  // 1: a move before G21
                 "G21\r\n"          // 2
                 "G01 X20 Y10\r\n"  // 3: a feed move without a feed
                 "M30\r\n");
    toolpath::WarningList& list = link(e).panel().warnings();
    QListWidgetItem* noFeed = nullptr;
    for (int i = 0; i < list.count(); ++i)
        if (list.item(i)->data(Qt::UserRole).toInt() == 3)
            noFeed = list.item(i);
    QVERIFY(noFeed);
    const std::vector<gcode::Warning>& warnings = canvas(e).toolpath()->program.warnings();
    const auto warning = std::find_if(warnings.begin(), warnings.end(),
                                      [](const gcode::Warning& w) { return w.line == 3; });
    QVERIFY(warning != warnings.end());
    QCOMPARE(warning->code, gcode::Warning::FeedMoveWithoutFeed);
    // In Chinese, as the language module is.
    QVERIFY(noFeed->text().contains(QString::fromStdString(gcode::describe(*warning, true))));

    // A double click as the mouse makes it: a click, then the second press.
    const QPoint at = list.visualItemRect(noFeed).center();
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, at);
    QCOMPARE(e.state().caret().line, 0);
    QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, at);
    QCOMPARE(e.state().caret().line, 3);
}

void ToolpathViewTest::editsAreReadAgainAfterAPause()
{
    Editor e;
    openShown(e, kPocket);
    const toolpath::Toolpath* before = canvas(e).toolpath();
    e.view().goToLineNumber(12); // before "M30"
    QTest::keyClicks(&e.control(), "G01 X250");
    QTest::keyClick(&e.control(), Qt::Key_Return);
    // Typing does not read at every key; the pause after it does.
    QVERIFY(!link(e).upToDate());
    QVERIFY(!link(e).reader().busy());
    QCOMPARE(canvas(e).toolpath(), before);
    QTRY_VERIFY(link(e).upToDate() && canvas(e).toolpath() != before);
    QCOMPARE(link(e).panel().findChild<QLabel*>(QStringLiteral("extentX"))->text(),
             QStringLiteral("0.000 … 250.000"));
    const double added[3] = {150, 0, 5};
    ToolpathCanvas& c = canvas(e);
    const std::optional<std::size_t> hit = c.segmentAt(c.pixelOf(added));
    QVERIFY(hit);
    QCOMPARE(c.toolpath()->program.segments()[*hit].line, 11u);
}

void ToolpathViewTest::dncAcknowledgedPartIsDrawnApart()
{
    Editor e;
    openShown(e, kPocket);
    ToolpathCanvas& c = canvas(e);
    DncSender& dnc = e.view().dnc();
    // The sender's signals as a run from line 0 gives them.
    emit dnc.started(0, 13);
    emit dnc.progressed(6);
    QCOMPARE(inkNear(e, c.pixelOf(kOnPath[0].at), kInks), ToolpathCanvas::kDoneFeed);
    QCOMPARE(inkNear(e, c.pixelOf(kOnPath[1].at), kInks), ToolpathCanvas::kFeed);
    QCOMPARE(inkNear(e, c.pixelOf(kOnPath[3].at), kInks), ToolpathCanvas::kFeed);
    emit dnc.progressed(9); // lines 6 to 8 added to the picture
    QCOMPARE(inkNear(e, c.pixelOf(kOnPath[1].at), kInks), ToolpathCanvas::kDoneFeed);
    QCOMPARE(inkNear(e, c.pixelOf(kOnPath[3].at), kInks), ToolpathCanvas::kDoneFeed);
    emit dnc.ended();
    QCOMPARE(inkNear(e, c.pixelOf(kOnPath[0].at), kInks), ToolpathCanvas::kFeed);
}

// A program whose repeats pass the model's budget: the panel shows what was
// read and says on which line the read stopped; a whole read hides that.
void ToolpathViewTest::aReadThatStoppedSaysWhere()
{
    gcode::Dialect small;
    small.expandedMoveBudget = 100;
    const std::string text = "G21 G90 G17 G94 F100\nG00 X0 Y0 Z5\nG91 G81 X1 Z-1 R1 K1000\n";
    auto stopped = gcode::readProgram(text, small);
    QVERIFY(stopped && stopped->figures().stoppedAt == 2u);
    toolpath::ToolpathPanel panel(true);
    panel.show();
    auto* notice = panel.findChild<QLabel*>(QStringLiteral("toolpathStopped"));
    QVERIFY(notice);
    panel.setToolpath(std::make_shared<const toolpath::Toolpath>(std::move(*stopped)), true);
    QVERIFY(notice->isVisible());
    QCOMPARE(notice->text(), ui::formatText(ui::res(ids::kToolpathStopped), {3}));
    QVERIFY(!notice->text().contains(QStringLiteral("???")));
    QVERIFY(panel.canvas().toolpath()->program.segments().size() >= 100);
    auto whole = gcode::readProgram(text, gcode::Dialect{});
    QVERIFY(whole && !whole->figures().stoppedAt);
    panel.setToolpath(std::make_shared<const toolpath::Toolpath>(std::move(*whole)), true);
    QVERIFY(!notice->isVisible());
}

QTEST_MAIN(ToolpathViewTest)
#include "toolpath_view_test.moc"
