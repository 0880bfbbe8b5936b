// The side-by-side difference view: the rows it marks and the changed
// middles of changed lines, the summary, stepping by buttons and keys, and a
// large comparison that leaves the window free while it runs.

#include "difference_view.h"

#include <QPushButton>
#include <QtTest>

class DifferenceViewTest : public QObject
{
    Q_OBJECT
private slots:
    void marksRowsAndChanges_data();
    void marksRowsAndChanges();
    void stepsBetweenDifferences();
    void newestComparisonIsShown();
    void largeProgramsAreComparedOffTheWindowThread();
};

namespace {

// The view takes all its words from here; the expected summaries below are these patterns filled
// in, e.g. "%1 differences: %2" with 3 and the parts joined by ", ".
ui::DifferenceTexts englishTexts()
{
    ui::DifferenceTexts t;
    t.previous = QStringLiteral("Previous");
    t.next = QStringLiteral("Next");
    t.comparing = QStringLiteral("Comparing...");
    t.identical = QStringLiteral("The programs are identical.");
    t.summaryOne = QStringLiteral("1 difference: %1");
    t.summaryMany = QStringLiteral("%1 differences: %2");
    t.changedOne = QStringLiteral("1 line changed");
    t.changedMany = QStringLiteral("%1 lines changed");
    t.added = QStringLiteral("%1 added");
    t.removed = QStringLiteral("%1 removed");
    t.separator = QStringLiteral(", ");
    t.cut = QStringLiteral("Cut at line %1.");
    t.close = QStringLiteral("Close");
    return t;
}

// The rows as one letter each: "=" same, "!" changed, "+" added, "-" removed.
QString rowKinds(const ui::DifferenceView& view)
{
    QString kinds;
    for (int i = 0; i < view.rowCount(); ++i)
        kinds += QStringLiteral("=!+-").at(view.row(i).kind);
    return kinds;
}

// The changed middles of the changed rows, "start/left/right" each.
QStringList changes(const ui::DifferenceView& view)
{
    QStringList out;
    for (int i = 0; i < view.rowCount(); ++i) {
        if (view.row(i).kind != ui::DifferenceRow::Changed)
            continue;
        const ui::InlineRange r = view.inlineRange(i);
        // start is the byte where the change begins; the lengths are the changed bytes on each
        // side between the shared front and back.
        out << QStringLiteral("%1/%2/%3").arg(r.start).arg(r.leftLength).arg(r.rightLength);
    }
    return out;
}

void compareAndWait(ui::DifferenceView& view, const QByteArray& left, const QByteArray& right)
{
    // The spy exists before compare is called, so a ready signal sent during the call is still
    // counted.
    QSignalSpy ready(&view, &ui::DifferenceView::ready);
    view.compare(left, right);
    QVERIFY(ready.wait(30000));
    QVERIFY(view.isReady());
}

// A program of `lines` numbered blocks with the blocks in `changed` altered.
QByteArray numbered(int lines, const QList<int>& changed = {})
{
    QByteArray text;
    for (int i = 0; i < lines; ++i) {
        text += "N" + QByteArray::number(i) + " G01 X" + QByteArray::number(i % 97);
        if (changed.contains(i))
            text += " F200";
        text += '\n';
    }
    return text;
}

} // namespace

void DifferenceViewTest::marksRowsAndChanges_data()
{
    QTest::addColumn<QByteArray>("left");
    QTest::addColumn<QByteArray>("right");
    QTest::addColumn<bool>("doubleByte");
    QTest::addColumn<QString>("kinds");
    QTest::addColumn<QStringList>("changes");
    QTest::addColumn<QString>("summary");

    QTest::newRow("identical") << QByteArray("G00 X0\nM30\n") << QByteArray("G00 X0\nM30\n")
                               << false << "==" << QStringList() << "The programs are identical.";
    // Only \r\n against \n differs, and line ends are not counted as a difference.
    QTest::newRow("line ends alone differ")
        << QByteArray("G00 X0\r\nM30\r\n") << QByteArray("G00 X0\nM30\n") << false
        << "==" << QStringList() << "The programs are identical.";
    // "G01 X10" and "G01 X12" share six bytes in front and nothing behind, leaving one byte per
    // side: 6/1/1.
    QTest::newRow("one word changed")
        << QByteArray("G01 X10\nM30\n") << QByteArray("G01 X12\nM30\n") << false
        << "!=" << QStringList{"6/1/1"} << "1 difference: 1 line changed";
    // "G0 " (3 bytes) is shared in front and "X1" behind; the left has nothing between, the right
    // has "Y2 ": 3/0/3.
    QTest::newRow("words put in") << QByteArray("G0 X1\n") << QByteArray("G0 Y2 X1\n") << false
                                  << "!" << QStringList{"3/0/3"} << "1 difference: 1 line changed";
    QTest::newRow("added") << QByteArray("a\nc\n") << QByteArray("a\nb\nc\n") << false
                           << "=+=" << QStringList() << "1 difference: 1 added";
    QTest::newRow("removed") << QByteArray("a\nb\nc\n") << QByteArray("a\nc\n") << false
                             << "=-=" << QStringList() << "1 difference: 1 removed";
    // X is paired with Y as changed and Z is added; being one run, they make one difference.
    QTest::newRow("changed and added in one run")
        << QByteArray("a\nX\nd\n") << QByteArray("a\nY\nZ\nd\n") << false
        << "=!+=" << QStringList{"0/1/1"} << "1 difference: 1 line changed, 1 added";
    // Changed B, changed D and added f are separated by equal rows, so they make three
    // differences.
    QTest::newRow("three differences")
        << QByteArray("a\nb\nc\nd\ne\n") << QByteArray("a\nB\nc\nD\ne\nf\n") << false << "=!=!=+"
        << QStringList{"0/1/1", "0/1/1"} << "3 differences: 2 lines changed, 1 added";
    // An empty left program yields two added rows that make one difference.
    QTest::newRow("all new") << QByteArray() << QByteArray("a\nb\n") << false << "++"
                             << QStringList() << "1 difference: 2 added";
    // "(" B0 A1 B0 A2 against "(" B0 A1 B0 A3 share four bytes, but the
    // fourth is the first half of a pair: the change begins with the pair.
    QTest::newRow("pairs kept whole")
        << QByteArray("(\xB0\xA1\xB0\xA2)\n") << QByteArray("(\xB0\xA1\xB0\xA3)\n") << true << "!"
        << QStringList{"3/2/2"} << "1 difference: 1 line changed";
    // Without double-byte handling the shared front is "(" plus three bytes, so the change starts
    // at byte 4 and is one byte each side.
    QTest::newRow("single bytes split")
        << QByteArray("(\xB0\xA1\xB0\xA2)\n") << QByteArray("(\xB0\xA1\xB0\xA3)\n") << false << "!"
        << QStringList{"4/1/1"} << "1 difference: 1 line changed";
}

void DifferenceViewTest::marksRowsAndChanges()
{
    QFETCH(QByteArray, left);
    QFETCH(QByteArray, right);
    QFETCH(bool, doubleByte);

    ui::DifferenceView view(englishTexts());
    view.setTitles(QStringLiteral("old.nc"), QStringLiteral("new.nc"));
    view.setDoubleByte(doubleByte);
    view.resize(600, 300);
    compareAndWait(view, left, right);

    QTEST(rowKinds(view), "kinds");
    QTEST(changes(view), "changes");
    QTEST(view.summary(), "summary");
    // A finished comparison selects the first difference, or -1 when there is none.
    QCOMPARE(view.currentDifference(), view.differenceCount() > 0 ? 0 : -1);
    QVERIFY(!view.grab().isNull()); // every row kind painted
}

void DifferenceViewTest::stepsBetweenDifferences()
{
    ui::DifferenceView view(englishTexts());
    view.resize(700, 400);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // Blocks 200 and 201 are adjacent and form one difference, so four altered blocks give three.
    const QList<int> changed{40, 200, 201, 290};
    compareAndWait(view, numbered(300), numbered(300, changed));
    QCOMPARE(view.differenceCount(), 3);
    // Fewer than 150 rows fit, so reaching 200 and 290 has to scroll the view.
    QVERIFY(view.visibleRows() < 150);

    auto* next = view.findChild<QPushButton*>(QStringLiteral("nextButton"));
    auto* previous = view.findChild<QPushButton*>(QStringLiteral("previousButton"));
    auto* pane = view.findChild<QWidget*>(QStringLiteral("differencePane"));
    QVERIFY(next && previous && pane);

    const auto inSight = [&view](int row) {
        return row >= view.topRow() && row < view.topRow() + view.visibleRows();
    };
    QCOMPARE(view.currentDifference(), 0);
    QCOMPARE(view.differenceRow(0), 40);
    QVERIFY(inSight(40));
    // At the first difference there is nothing before it, so previous is disabled.
    QVERIFY(!previous->isEnabled());

    next->click();
    QCOMPARE(view.currentDifference(), 1);
    QCOMPARE(view.differenceRow(1), 200);
    QVERIFY(inSight(200) && inSight(201));

    pane->setFocus();
    // F8 steps forward; below, Shift+F8 and Alt+Up each step back.
    QTest::keyClick(pane, Qt::Key_F8);
    QCOMPARE(view.currentDifference(), 2);
    QVERIFY(inSight(290));
    // At the last difference next is disabled and a further F8 leaves the current one.
    QVERIFY(!next->isEnabled());
    QTest::keyClick(pane, Qt::Key_F8); // nothing further
    QCOMPARE(view.currentDifference(), 2);

    QTest::keyClick(pane, Qt::Key_F8, Qt::ShiftModifier);
    QCOMPARE(view.currentDifference(), 1);
    QTest::keyClick(pane, Qt::Key_Up, Qt::AltModifier);
    QCOMPARE(view.currentDifference(), 0);
    QVERIFY(inSight(40));

    // Scrolled away by hand, the step starts from what is in sight.
    QTest::keyClick(pane, Qt::Key_End, Qt::ControlModifier);
    QVERIFY(!inSight(40));
    // From current difference 0 there would be nothing before it; landing on 1 shows the step
    // started from the end now in sight.
    previous->click();
    QCOMPARE(view.currentDifference(), 1);
}

void DifferenceViewTest::newestComparisonIsShown()
{
    ui::DifferenceView view(englishTexts());
    QSignalSpy ready(&view, &ui::DifferenceView::ready);
    // The large comparison is replaced before it finishes: only the second result is shown and
    // ready is sent once, not for the dropped run.
    view.compare(numbered(20000), numbered(20000, {5}));
    view.compare(QByteArray("a\n"), QByteArray("a\n"));
    QVERIFY(QTest::qWaitFor([&] { return view.isReady(); }, 30000));
    QCOMPARE(view.rowCount(), 1);
    QCOMPARE(view.summary(), QStringLiteral("The programs are identical."));
    QCOMPARE(ready.count(), 1);
}

void DifferenceViewTest::largeProgramsAreComparedOffTheWindowThread()
{
    // Changes near the start, middle and end, none adjacent, give three separate differences over
    // half a million lines.
    const QList<int> changed{1, 250000, 499998};
    const QByteArray left = numbered(500000);
    const QByteArray right = numbered(500000, changed);
    ui::DifferenceView view(englishTexts());
    view.resize(800, 500);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));

    view.compare(left, right);
    QVERIFY(!view.isReady()); // the call came back before the work was done
    // While the work runs, the summary shows the comparing text.
    QCOMPARE(view.summary(), QStringLiteral("Comparing..."));
    QVERIFY(QTest::qWaitFor([&] { return view.isReady(); }, 120000));
    QCOMPARE(view.rowCount(), 500000);
    QCOMPARE(view.summary(), QStringLiteral("3 differences: 3 lines changed"));
    view.goToDifference(1);
    QCOMPARE(view.differenceRow(1), 250000);
    // The altered side's line carries F200; X31 is 250000 % 97.
    QCOMPARE(view.lineBytes(false, 250000), QByteArray("N250000 G01 X31 F200"));
    QVERIFY(!view.grab().isNull());
}

QTEST_MAIN(DifferenceViewTest)
#include "difference_view_test.moc"
