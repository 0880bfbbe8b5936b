/*
 * Qt Test cases that drive a shown EditControl with real key, mouse and paint events, then check
 * the edit state, scroll bars, painted pixels and the clipboard. Each case builds its own control,
 * mostly through makeControl, which sizes the viewport to a whole number of rows so row counts and
 * page steps are exact. The helpers turn fractional cell positions into viewport points, read a
 * one-line selection back as bytes, and scan grabbed images for a colour. FlashTime and
 * caretPainted serve the caret cases, which sample caretVisible on a fast timer and time its
 * changes against the desktop's flash time.
 */
#include "edit_control.h"

#include <QAction>
#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStyleHints>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>
#include <vector>

using editor::EditControl;

namespace {

// A shown control whose viewport holds exactly `rows` rows.
std::unique_ptr<EditControl> makeControl(int rows, bool lineNumbers = false)
{
    // Double-byte mode is forced off, so every non-tab byte takes one cell whatever the machine's
    // language.
    auto control = std::make_unique<EditControl>(nullptr, false, false);
    const int frame = 2 * control->frameWidth();
    const int barHeight = control->horizontalScrollBar()->sizeHint().height();
    // The height is rows times rowHeight plus both frame edges and the horizontal bar's height.
    // For example, 40 rows of 18 px with a 1 px frame and a 16 px bar gives 720 + 2 + 16. That way
    // fullRows() comes out as exactly `rows`.
    control->resize(640, rows * control->rowHeight() + frame + barHeight);
    control->showLineNumbers(lineNumbers);
    control->show();
    // Null when the window never gets exposed; every caller QVERIFYs the result before use.
    if (!QTest::qWaitForWindowExposed(control.get()))
        return nullptr;
    // The focus makes key clicks reach the control and lets the caret show.
    control->setFocus();
    return control;
}

QPoint cellPoint(const EditControl& control, int row, double cells)
{
    // x is the text start plus a fractional cell count, y the middle of the row; 4.25 lands a
    // quarter of the way into the fifth cell.
    return QPoint(control.textAreaStart() + static_cast<int>(cells * control.cellWidth()),
                  row * control.rowHeight() + control.rowHeight() / 2);
}

std::string selectedText(const EditControl& control)
{
    const editbuf::EditState& st = control.state();
    // Gives an empty string for no selection or one spanning lines; only single-line selections
    // are compared as text.
    if (!st.hasSelection() || st.selectionStart().line != st.selectionEnd().line)
        return std::string();
    return st.LineString(st.selectionStart().line)
        .substr(static_cast<std::size_t>(st.selectionStart().column),
                static_cast<std::size_t>(st.selectionEnd().column - st.selectionStart().column));
}

void sendDrag(QWidget* viewport, QPoint to)
{
    // No button changes, but LeftButton is held in the buttons argument, so the control treats the
    // move as a drag.
    QMouseEvent move(QEvent::MouseMove, to, viewport->mapToGlobal(to), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &move);
}

bool hasColour(const QImage& image, QRect area, QColor colour)
{
    // Both edges of the area are included; only rgb is compared, so alpha does not matter.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (image.pixelColor(x, y).rgb() == colour.rgb())
                return true;
        }
    }
    return false;
}

} // namespace

// Each slot with a _data twin runs once for every row of that table.
class EditControlTest : public QObject {
    Q_OBJECT

private slots:
    void gutterNumbersFillTheWindow_data();
    void gutterNumbersFillTheWindow();
    void gutterPaintsItsColour();
    void scrollToLinePlacement_data();
    void scrollToLinePlacement();
    void tabTakesFourCells();
    void horizontalRangeFollowsTheLongestLine();
    void clickOnTab_data();
    void clickOnTab();
    void undoWithEmptyStack();
    void typingUndoAndRedo();
    void dncIgnoresInput();
    void dncMarksTheLineNumber();
    void doubleClickSelectsWord_data();
    void doubleClickSelectsWord();
    void dragSelects();
    void clipboardRoundTrip();
    void arrowsAndHomeEnd_data();
    void arrowsAndHomeEnd();
    void pageDownKeepsTheCaretRow();
    void doubleByteCharacters();
    void caretBlinksAtTheDesktopRate_data();
    void caretBlinksAtTheDesktopRate();
    void typingKeepsTheCaretShown();
    void caretHiddenWithoutFocus();
    void scrollBarClickTakesTheFocus_data();
    void scrollBarClickTakesTheFocus();
};

void EditControlTest::gutterNumbersFillTheWindow_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("gutter");
    QTest::addColumn<QString>("text");
    QTest::newRow("first") << 0 << "00000001:" << "G01";
    QTest::newRow("last line") << 2 << "00000003:" << "M30";
    QTest::newRow("below the end") << 3 << "00000004:" << "";
    QTest::newRow("last row") << 39 << "00000040:" << "";
}

void EditControlTest::gutterNumbersFillTheWindow()
{
    QFETCH(int, row);
    QFETCH(QString, gutter);
    QFETCH(QString, text);
    auto control = makeControl(40, true);
    QVERIFY(control);
    control->setText("G01\nX1\nM30");
    QCOMPARE(control->fullRows(), 40);
    QCOMPARE(control->gutterText(row), gutter);
    QCOMPARE(control->rowText(row), text);
    // With the gutter off its text is empty and the text area starts at x 0.
    control->showLineNumbers(false);
    QCOMPARE(control->gutterText(row), QString());
    QCOMPARE(control->textAreaStart(), 0);
}

void EditControlTest::gutterPaintsItsColour()
{
    auto control = makeControl(10, true);
    QVERIFY(control);
    control->setText("G01");
    const QImage image = control->viewport()->grab().toImage();
    // Pixel (1,1) lies in the gutter and must be its background, while ten cells into the text
    // area, past "G01", must be white.
    QCOMPARE(image.pixelColor(1, 1), QColor(240, 240, 224));
    QCOMPARE(image.pixelColor(control->textAreaStart() + control->cellWidth() * 10, 1),
             QColor(Qt::white));
    // The first six pixels of the first row are skipped; the number's grey must appear in the rest
    // of the gutter.
    QVERIFY(hasColour(image, QRect(6, 0, control->gutterWidth() - 6, control->rowHeight()),
                      EditControl::kGutterTextColour));
}

void EditControlTest::scrollToLinePlacement_data()
{
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("placement");
    QTest::addColumn<int>("top");
    QTest::newRow("middle") << 50 << 0 << 30;
    QTest::newRow("middle, first half page") << 5 << 0 << 0;
    QTest::newRow("middle, near the end") << 95 << 0 << 60;
    QTest::newRow("top") << 50 << 1 << 50;
    QTest::newRow("top, last page") << 99 << 1 << 60;
    // Bottom puts the line on row 39: 50 - 39 = 11, while 10 - 39 clamps to 0.
    QTest::newRow("bottom") << 50 << 2 << 11;
    QTest::newRow("bottom, near the start") << 10 << 2 << 0;
    QTest::newRow("past the end") << 100 << 1 << 0;
}

void EditControlTest::scrollToLinePlacement()
{
    QFETCH(int, line);
    QFETCH(int, placement);
    QFETCH(int, top);
    auto control = makeControl(40);
    QVERIFY(control);
    std::string text;
    for (int i = 0; i < 100; ++i)
        text += "N" + std::to_string(i) + "\n";
    text.pop_back();
    control->setText(text);
    control->scrollToLine(line, placement);
    QCOMPARE(control->state().topLine(), top);
    // The vertical bar's value follows the top line one to one.
    QCOMPARE(control->verticalScrollBar()->value(), top);
}

void EditControlTest::tabTakesFourCells()
{
    auto control = makeControl(10);
    QVERIFY(control);
    control->setText("\tX\n\t\tY");
    QCOMPARE(control->cellsBefore(0, 1), 4);
    QCOMPARE(control->cellsBefore(0, 2), 5);
    QCOMPARE(control->cellsBefore(1, 2), 8);
    QCOMPARE(control->rowText(0), QString("    X"));
    // The second line is the longest: 4 + 4 + 1 = 9 cells.
    QCOMPARE(control->state().LongestLineCells(), 9);
}

void EditControlTest::horizontalRangeFollowsTheLongestLine()
{
    auto control = makeControl(10);
    QVERIFY(control);
    QScrollBar* bar = control->horizontalScrollBar();
    const int columns = bar->pageStep();
    // The range is the longest line in cells less the window's columns, plus
    // one, once the view is back at column 0 (a caret past the right edge
    // widens it while it is there).
    const auto expect = [&](int longest) { return std::max(0, longest - columns + 1); };
    const auto range = [&] {
        // The view is put back at column 0 and refreshed before the bar is read, so a caret past
        // the right edge no longer widens the range.
        control->state().setFirstVisibleColumn(0);
        control->refresh(false);
        return bar->maximum();
    };
    const std::string longLine(static_cast<std::size_t>(columns + 20), 'X');
    control->setText("G0\n" + longLine + "\nM30");
    QCOMPARE(range(), expect(columns + 20));

    // Another line grows past it.
    control->state().SetCaret(0, 2);
    QTest::keyClicks(control.get(), QString(columns + 30, u'Y'));
    QCOMPARE(range(), expect(columns + 32));
    // That line shrinks again: the former longest counts.
    control->state().SetCaret(0, columns + 32);
    // Backspacing all the Ys leaves "G0", so the range drops back to the long line's columns + 20.
    for (int i = 0; i < columns + 30; ++i)
        QTest::keyClick(control.get(), Qt::Key_Backspace);
    QCOMPARE(range(), expect(columns + 20));
    // A tab on the longest line adds three cells; deleting its text shrinks it.
    control->state().SetCaret(1, 0);
    // A tab at the start of the long line turns its 1-cell X into 4 cells: columns + 24.
    QTest::keyClick(control.get(), Qt::Key_Tab);
    QCOMPARE(range(), expect(columns + 24));
    control->state().SetCaret(1, columns + 21);
    // The selection covers the tab and all columns + 20 Xs. Deleting it leaves "M30" as the
    // longest at 3 cells, which fits the window, so the range is 0.
    control->state().SetSelection(1, 0, 1, columns + 21);
    QTest::keyClick(control.get(), Qt::Key_Delete);
    QCOMPARE(range(), 0);
}

void EditControlTest::clickOnTab_data()
{
    QTest::addColumn<double>("cells");
    QTest::addColumn<int>("column");
    // The tab spans cells 0 to 3, and a click goes to the nearer boundary. Cells 0 and 1 give
    // column 0, cells 2 and 3 column 1. X fills cell 4, so its left half gives 1 and its right
    // half 2. A click past the end gives the line's end, 2.
    QTest::newRow("first cell of the tab") << 0.5 << 0;
    QTest::newRow("second cell of the tab") << 1.9 << 0;
    QTest::newRow("third cell of the tab") << 2.1 << 1;
    QTest::newRow("fourth cell of the tab") << 3.5 << 1;
    QTest::newRow("left half of X") << 4.25 << 1;
    QTest::newRow("right half of X") << 4.75 << 2;
    QTest::newRow("past the end") << 20.0 << 2;
}

void EditControlTest::clickOnTab()
{
    QFETCH(double, cells);
    QFETCH(int, column);
    auto control = makeControl(10);
    QVERIFY(control);
    control->setText("\tX\nM30");
    QTest::mouseClick(control->viewport(), Qt::LeftButton, {}, cellPoint(*control, 0, cells));
    QCOMPARE(control->state().caret(), (editbuf::Position{0, column}));
    QVERIFY(!control->state().hasSelection());
    // The caret bar starts where the chosen column's cells begin.
    QCOMPARE(control->caretRect().left(),
             control->textAreaStart() + control->cellsBefore(0, column) * control->cellWidth());
}

void EditControlTest::undoWithEmptyStack()
{
    auto control = makeControl(10);
    QVERIFY(control);
    control->setText("G01");
    QSignalSpy changed(control.get(), &EditControl::changed);
    // Ctrl+Z with no history leaves the text alone and emits no changed.
    QTest::keyClick(control.get(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(control->text(), std::string("G01"));
    QCOMPARE(changed.count(), 0);
    control->prepareContextMenu();
    // With no history and no selection only Select All is enabled; Paste is not checked because it
    // depends on what the desktop clipboard holds.
    QVERIFY(!control->menuAction(EditControl::CmdUndo)->isEnabled());
    QVERIFY(!control->menuAction(EditControl::CmdRedo)->isEnabled());
    QVERIFY(!control->menuAction(EditControl::CmdCut)->isEnabled());
    QVERIFY(!control->menuAction(EditControl::CmdCopy)->isEnabled());
    QVERIFY(control->menuAction(EditControl::CmdSelectAll)->isEnabled());
    const QList<QAction*> items = control->prepareContextMenu()->actions();
    // The eight entries include separators: item 0 is Undo with its default caption and shortcut,
    // item 2 a separator, and item 3 carries Cut's Command id in data().
    QCOMPARE(items.size(), 8);
    QCOMPARE(items.at(0)->text(), QStringLiteral("撤消(&U)\tCtrl+Z"));
    QVERIFY(items.at(2)->isSeparator());
    QCOMPARE(items.at(3)->data().toInt(), int(EditControl::CmdCut));
}

void EditControlTest::typingUndoAndRedo()
{
    auto control = makeControl(10);
    QVERIFY(control);
    control->setText("G01");
    QSignalSpy changed(control.get(), &EditControl::changed);
    QTest::keyClick(control.get(), Qt::Key_End);
    // End puts the caret after "G01". X, 1, Tab and Return are four edits, so four changed
    // signals. text() joins the two lines with CRLF, and the second line is empty.
    QTest::keyClicks(control.get(), "X1");
    QTest::keyClick(control.get(), Qt::Key_Tab);
    QTest::keyClick(control.get(), Qt::Key_Return);
    QCOMPARE(control->text(), std::string("G01X1\t\r\n"));
    QCOMPARE(changed.count(), 4);
    QVERIFY(control->prepareContextMenu() != nullptr);
    QVERIFY(control->menuAction(EditControl::CmdUndo)->isEnabled());

    QTest::keyClick(control.get(), Qt::Key_Z, Qt::ControlModifier);
    // One undo takes back only the line break from Return.
    QCOMPARE(control->text(), std::string("G01X1\t"));
    QTest::keyClick(control.get(), Qt::Key_Y, Qt::ControlModifier);
    QCOMPARE(control->state().GetLineCount(), 2);
    // Undo and redo each emit changed at least once, so there are at least 4 + 2.
    QVERIFY(changed.count() >= 6);
    QTest::keyClick(control.get(), Qt::Key_Backspace);
    // Backspace at the start of the empty second line joins it back into the first.
    QCOMPARE(control->state().GetLineCount(), 1);
}

void EditControlTest::dncIgnoresInput()
{
    auto control = makeControl(10, true);
    QVERIFY(control);
    control->setText("G01\nX1\nM30");
    QVERIFY(control->state().BeginDncCursor(1));
    control->refresh();
    QSignalSpy changed(control.get(), &EditControl::changed);

    QTest::keyClicks(control.get(), "Z");
    QTest::keyClick(control.get(), Qt::Key_Delete);
    QTest::keyClick(control.get(), Qt::Key_Down);
    QTest::keyClick(control.get(), Qt::Key_A, Qt::ControlModifier);
    QTest::mouseClick(control->viewport(), Qt::LeftButton, {}, cellPoint(*control, 2, 1.8));
    QTest::mouseDClick(control->viewport(), Qt::LeftButton, {}, cellPoint(*control, 0, 1.8));

    QCOMPARE(control->text(), std::string("G01\r\nX1\r\nM30"));
    QCOMPARE(changed.count(), 0);
    QCOMPARE(control->state().caret(), (editbuf::Position{1, 0}));
    QCOMPARE(control->state().selectionStart(), (editbuf::Position{1, 0}));
    // The selection is the whole "X1" line from (1,0) to (1,2), and the caret bar is hidden while
    // DNC runs.
    QCOMPARE(control->state().selectionEnd(), (editbuf::Position{1, 2}));
    QVERIFY(control->caretRect().isNull());

    control->state().EndDncCursor();
    control->refresh();
    // After EndDncCursor, clicks count again: 1.8 cells into "M30" goes to the nearer boundary,
    // column 2.
    QTest::mouseClick(control->viewport(), Qt::LeftButton, {}, cellPoint(*control, 2, 1.8));
    QCOMPARE(control->state().caret(), (editbuf::Position{2, 2}));
}

void EditControlTest::dncMarksTheLineNumber()
{
    auto control = makeControl(10, true);
    QVERIFY(control);
    control->setText("G01\nX1\nM30");
    QVERIFY(control->state().BeginDncCursor(1));
    control->refresh();
    const QImage image = control->viewport()->grab().toImage();
    const int rowH = control->rowHeight();
    const QRect row0(0, 0, control->gutterWidth(), rowH);
    const QRect row1(0, rowH, control->gutterWidth(), rowH);
    // The mark's background and text colours appear only in row 1's gutter, never in row 0's.
    QVERIFY(hasColour(image, row1, EditControl::kDncMarkColour));
    QVERIFY(hasColour(image, row1, EditControl::kDncMarkTextColour));
    QVERIFY(!hasColour(image, row0, EditControl::kDncMarkColour));
    // The line being sent is shown selected.
    QVERIFY(hasColour(image, QRect(control->textAreaStart(), rowH, control->cellWidth(), rowH),
                      EditControl::kSelectionColour));
}

void EditControlTest::doubleClickSelectsWord_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<double>("cells");
    QTest::addColumn<QByteArray>("word");
    // Letters, digits and the point all belong to one word, so the whole line is selected wherever
    // it is hit.
    QTest::newRow("one word, first char") << QByteArray("G01X12.5Y3") << 0.25 << QByteArray("G01X12.5Y3");
    QTest::newRow("one word, point") << QByteArray("G01X12.5Y3") << 6.75 << QByteArray("G01X12.5Y3");
    QTest::newRow("one word, last char") << QByteArray("G01X12.5Y3") << 9.75 << QByteArray("G01X12.5Y3");
    QTest::newRow("first of two") << QByteArray("G01 X12.5") << 1.75 << QByteArray("G01");
    // Cells 4 to 8 hold "X12.5", so 6.75 selects it and not "G01".
    QTest::newRow("second of two") << QByteArray("G01 X12.5") << 6.75 << QByteArray("X12.5");
    // Cell 3.75 is the first blank. The run of blanks and the tab after it (cells 3 to 8) is
    // selected as one word.
    QTest::newRow("blanks") << QByteArray("G01  \tX1") << 3.75 << QByteArray("  \t");
    QTest::newRow("minus is part of a word") << QByteArray("X-1.5;") << 0.75 << QByteArray("X-1.5");
    // Other bytes stand alone: of the two semicolons, only the one hit is selected.
    QTest::newRow("other byte alone") << QByteArray("X1;;") << 2.75 << QByteArray(";");
    // A double-click past the line's end selects nothing.
    QTest::newRow("past the end") << QByteArray("G01") << 8.0 << QByteArray();
}

void EditControlTest::doubleClickSelectsWord()
{
    QFETCH(QByteArray, line);
    QFETCH(double, cells);
    QFETCH(QByteArray, word);
    auto control = makeControl(10);
    QVERIFY(control);
    control->setText(line.toStdString());
    QTest::mouseDClick(control->viewport(), Qt::LeftButton, {}, cellPoint(*control, 0, cells));
    QCOMPARE(QByteArray::fromStdString(selectedText(*control)), word);
    // After a word is selected, the caret stands at its end.
    if (!word.isEmpty())
        QCOMPARE(control->state().caret(), control->state().selectionEnd());
}

void EditControlTest::dragSelects()
{
    auto control = makeControl(10);
    QVERIFY(control);
    control->setText("G01 X12.5\nM30");
    QWidget* viewport = control->viewport();
    // 4.1 cells is nearer column 4, the start of "X12.5", which becomes the anchor.
    QTest::mousePress(viewport, Qt::LeftButton, {}, cellPoint(*control, 0, 4.1));
    sendDrag(viewport, cellPoint(*control, 1, 1.9));
    // Dragging to row 1, 1.9 cells gives (1,2), and the selection runs forward from the anchor.
    QCOMPARE(control->state().selectionStart(), (editbuf::Position{0, 4}));
    QCOMPARE(control->state().selectionEnd(), (editbuf::Position{1, 2}));
    sendDrag(viewport, cellPoint(*control, 0, 1.1));
    // Dragging back before the anchor to column 1 turns the selection around: it runs from (0,1)
    // to the anchor (0,4).
    QCOMPARE(control->state().selectionStart(), (editbuf::Position{0, 1}));
    QCOMPARE(control->state().selectionEnd(), (editbuf::Position{0, 4}));
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, cellPoint(*control, 0, 1.1));
    // On release the caret stays where the drag ended.
    QCOMPARE(control->state().caret(), (editbuf::Position{0, 1}));

    // Shift+click extends from the anchor: the caret stands at the start, so
    // the end stays.
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::ShiftModifier, cellPoint(*control, 0, 9.0));
    QCOMPARE(selectedText(*control), std::string("X12.5"));
}

void EditControlTest::clipboardRoundTrip()
{
    auto control = makeControl(10);
    QVERIFY(control);
    control->setText("G01 X12.5\nM30");
    QSignalSpy changed(control.get(), &EditControl::changed);
    // Shift+End from (0,0) selects the whole first line.
    QTest::keyClick(control.get(), Qt::Key_End, Qt::ShiftModifier);
    QCOMPARE(selectedText(*control), std::string("G01 X12.5"));
    control->prepareContextMenu();
    QVERIFY(control->menuAction(EditControl::CmdCopy)->isEnabled());
    QVERIFY(control->menuAction(EditControl::CmdCut)->isEnabled());

    QTest::keyClick(control.get(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), QString("G01 X12.5"));
    // Copying emits no changed.
    QCOMPARE(changed.count(), 0);
    control->prepareContextMenu();
    QVERIFY(control->menuAction(EditControl::CmdPaste)->isEnabled());

    QTest::keyClick(control.get(), Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(control.get(), Qt::Key_V, Qt::ControlModifier);
    // Ctrl+End goes after "M30", and the paste appends the copied line there, giving one changed.
    QCOMPARE(control->text(), std::string("G01 X12.5\r\nM30G01 X12.5"));
    QCOMPARE(changed.count(), 1);

    QTest::keyClick(control.get(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(control.get(), Qt::Key_X, Qt::ControlModifier);
    QCOMPARE(control->text(), std::string());
    // Cut of everything leaves no text, and the clipboard gets the lines joined with CRLF.
    QCOMPARE(QGuiApplication::clipboard()->text(), QString("G01 X12.5\r\nM30G01 X12.5"));
    QCOMPARE(changed.count(), 2);

    QGuiApplication::clipboard()->setText(QString::fromLatin1("N\xB0"));
    QVERIFY(control->paste());
    // With double-byte mode off, a Latin-1 character above 0x7F comes back as its single byte.
    QCOMPARE(control->text(), std::string("N\xB0"));
}

void EditControlTest::arrowsAndHomeEnd_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("column");
    QTest::addColumn<bool>("selection");
    // The caret starts at (1, 2) in "G01\n\tX12\nM3".
    QTest::newRow("left") << int(Qt::Key_Left) << 0 << 1 << 1 << false;
    QTest::newRow("right") << int(Qt::Key_Right) << 0 << 1 << 3 << false;
    QTest::newRow("up, nearest cells") << int(Qt::Key_Up) << 0 << 0 << 3 << false;
    QTest::newRow("down, nearest cells") << int(Qt::Key_Down) << 0 << 2 << 2 << false;
    QTest::newRow("home") << int(Qt::Key_Home) << 0 << 1 << 0 << false;
    QTest::newRow("end") << int(Qt::Key_End) << 0 << 1 << 4 << false;
    QTest::newRow("shift+home") << int(Qt::Key_Home) << int(Qt::ShiftModifier) << 1 << 0 << true;
    QTest::newRow("shift+left") << int(Qt::Key_Left) << int(Qt::ShiftModifier) << 1 << 1 << true;
    QTest::newRow("ctrl+home") << int(Qt::Key_Home) << int(Qt::ControlModifier) << 0 << 0 << false;
    QTest::newRow("ctrl+end") << int(Qt::Key_End) << int(Qt::ControlModifier) << 2 << 2 << false;
    // Three lines fit in ten rows, so Page Down has nothing to scroll and the caret stays at
    // (1,2).
    QTest::newRow("page down, nothing to scroll") << int(Qt::Key_PageDown) << 0 << 1 << 2 << false;
}

void EditControlTest::arrowsAndHomeEnd()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, line);
    QFETCH(int, column);
    QFETCH(bool, selection);
    auto control = makeControl(10);
    QVERIFY(control);
    control->setText("G01\n\tX12\nM3");
    control->state().SetCaret(1, 2);
    QTest::keyClick(control.get(), static_cast<Qt::Key>(key),
                    static_cast<Qt::KeyboardModifiers>(modifiers));
    QCOMPARE(control->state().caret(), (editbuf::Position{line, column}));
    QCOMPARE(control->state().hasSelection(), selection);
}

void EditControlTest::pageDownKeepsTheCaretRow()
{
    auto control = makeControl(10);
    QVERIFY(control);
    std::string text;
    for (int i = 0; i < 100; ++i)
        text += "N" + std::to_string(i) + "\n";
    // The trailing newline makes 101 lines, the last one empty.
    control->setText(text);
    control->state().SetCaret(2, 1);
    control->refresh();
    QTest::keyClick(control.get(), Qt::Key_PageDown);
    QCOMPARE(control->state().topLine(), 9);
    QCOMPARE(control->state().caret(), (editbuf::Position{11, 1}));
    QTest::keyClick(control.get(), Qt::Key_PageUp);
    QCOMPARE(control->state().topLine(), 0);
    QCOMPARE(control->state().caret(), (editbuf::Position{2, 1}));
    QTest::keyClick(control.get(), Qt::Key_End, Qt::ControlModifier);
    // Ctrl+End brings the last line, 100, onto the bottom row: the top is 101 - 10 = 91.
    QCOMPARE(control->state().topLine(), 100 - 9);
}

void EditControlTest::doubleByteCharacters()
{
    EditControl control(nullptr, false, true);
    control.resize(400, 200);
    control.show();
    QVERIFY(QTest::qWaitForWindowExposed(&control));
    // Five bytes: a two-byte pair, X, and another pair. Each pair takes two cells, so column 2 is
    // 2 cells in and column 5 is 5.
    control.setText("\xB0\xA1X\xB0\xA1");
    QCOMPARE(control.cellsBefore(0, 2), 2);
    QCOMPARE(control.cellsBefore(0, 5), 5);
    control.state().SetCaret(0, 2);
    QTest::keyClick(&control, Qt::Key_Left);
    // Left and Right step over both bytes of a pair, never into the middle.
    QCOMPARE(control.state().caret().column, 0);
    QTest::keyClick(&control, Qt::Key_Right);
    QCOMPARE(control.state().caret().column, 2);
    // A click in the right half of the pair's first cell stays before it.
    QTest::mouseClick(control.viewport(), Qt::LeftButton, {}, cellPoint(control, 0, 0.9));
    QCOMPARE(control.state().caret().column, 0);
    QTest::mouseDClick(control.viewport(), Qt::LeftButton, {}, cellPoint(control, 0, 4.5));
    // Cell 4.5 is in the second pair's second cell; only that pair is selected, not the X before
    // it.
    QCOMPARE(selectedText(control), std::string("\xB0\xA1"));
}

// The desktop's flash time for the life of the object.
class FlashTime {
public:
    // The desktop's current flash time is saved before it is replaced.
    explicit FlashTime(int ms) : m_saved(QGuiApplication::styleHints()->cursorFlashTime())
    {
        QGuiApplication::styleHints()->setCursorFlashTime(ms);
    }
    // The saved flash time is restored, so later cases see the desktop's own value.
    ~FlashTime() { QGuiApplication::styleHints()->setCursorFlashTime(m_saved); }
    // No copying, so the saved value is restored exactly once.
    FlashTime(const FlashTime&) = delete;
    FlashTime& operator=(const FlashTime&) = delete;

private:
    int m_saved;
};

// Whether the caret's bar is painted: it stands on an empty row, where
// nothing else is drawn in the text colour.
bool caretPainted(EditControl& control)
{
    // After Key_Down in "G01\r\n" the caret is at (1,0): 2 px at the start of the empty row 1.
    const QRect bar(control.textAreaStart(), control.rowHeight(), 2, control.cellHeight());
    return hasColour(control.viewport()->grab().toImage(), bar, EditControl::kTextColour);
}

void EditControlTest::caretBlinksAtTheDesktopRate_data()
{
    QTest::addColumn<int>("flashMs");
    QTest::newRow("fast") << 300;
    QTest::newRow("slow") << 1200;
    QTest::newRow("blinking turned off") << 0;
}

void EditControlTest::caretBlinksAtTheDesktopRate()
{
    QFETCH(int, flashMs);
    // The flash time is set before the control is built and stays in force for this case.
    const FlashTime flash(flashMs);
    auto control = makeControl(5);
    QVERIFY(control);
    QVERIFY(QTest::qWaitForWindowActive(control.get()));
    control->setText("G01\r\n");
    // The moments the caret comes and goes, from the key on.
    QElapsedTimer clock;
    std::vector<qint64> changes;
    bool shown = true;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        if (control->caretVisible() != shown) {
            shown = !shown;
            changes.push_back(clock.elapsed());
        }
    });
    QTest::keyClick(control.get(), Qt::Key_Down);
    clock.start();
    // Every 2 ms the sampler records each change of visibility as milliseconds since the key.
    sampler.start(2);
    QVERIFY(control->caretVisible());
    QVERIFY(caretPainted(*control));
    if (flashMs == 0) {
        // A caret that does not blink stays for good.
        QVERIFY(!QTest::qWaitFor([&] { return !changes.empty(); }, 800));
        return;
    }
    // Hidden after half the period, shown after the other half, hidden
    // again (a coarse timer may fire a little early).
    QTRY_VERIFY_WITH_TIMEOUT(changes.size() >= 3, 10 * flashMs);
    sampler.stop();
    const qint64 half = flashMs / 2;
    // Each gap must be at least 90% of a half period: at 300 ms, at least 135 ms each.
    QVERIFY2(changes[0] >= half * 9 / 10 && changes[1] - changes[0] >= half * 9 / 10
                 && changes[2] - changes[1] >= half * 9 / 10,
             qPrintable(
                 QStringLiteral("%1 %2 %3").arg(changes[0]).arg(changes[1]).arg(changes[2])));
    // What is painted must match caretVisible at the end.
    QCOMPARE(caretPainted(*control), control->caretVisible());
}

void EditControlTest::typingKeepsTheCaretShown()
{
    const FlashTime flash(400);
    auto control = makeControl(5);
    QVERIFY(control);
    QVERIFY(QTest::qWaitForWindowActive(control.get()));
    // Every few milliseconds while keys come faster than half the period:
    // each one shows the caret for a whole half period again.
    int hiddenSamples = 0;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        if (!control->caretVisible())
            ++hiddenSamples;
    });
    // The caret has to go hidden once first, which shows the blink is running before typing
    // starts.
    QTRY_VERIFY_WITH_TIMEOUT(!control->caretVisible(), 4000); // the blink runs
    sampler.start(5);
    for (const char c : std::string("G01X12.5")) {
        QTest::keyClick(control.get(), c);
        QVERIFY(control->caretVisible());
        // Samples from before each key are thrown away.
        hiddenSamples = 0; // only the time after each key counts
        if (c != '5')
            QTest::qWait(100); // the typist's pace
        // No sample may find the caret hidden between keys.
        QCOMPARE(hiddenSamples, 0);
    }
    QCOMPARE(control->text(), std::string("G01X12.5"));
    // Moving the caret counts like typing.
    QTRY_VERIFY_WITH_TIMEOUT(!control->caretVisible(), 4000);
    QTest::keyClick(control.get(), Qt::Key_Left);
    QVERIFY(control->caretVisible());
}

void EditControlTest::caretHiddenWithoutFocus()
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* other = new QLineEdit(&window);
    auto* control = new EditControl(&window, false, false);
    layout->addWidget(other);
    layout->addWidget(control);
    window.resize(400, 300);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    control->setText("G01\r\n");
    control->setFocus();
    QTest::keyClick(control, Qt::Key_Down);
    QVERIFY(control->caretVisible());
    QVERIFY(caretPainted(*control));

    // Moving the focus to the line edit hides the caret at once, without waiting for the blink.
    other->setFocus();
    QVERIFY(!control->caretVisible());
    QVERIFY(!caretPainted(*control));
    // It comes back at once with the focus.
    control->setFocus();
    QVERIFY(control->caretVisible());
    QVERIFY(caretPainted(*control));
}

void EditControlTest::scrollBarClickTakesTheFocus_data()
{
    QTest::addColumn<bool>("vertical");
    QTest::addColumn<QString>("focusBefore");
    QTest::newRow("vertical") << true << "same window";
    QTest::newRow("horizontal") << false << "same window";
    QTest::newRow("other window") << true << "other window";
    QTest::newRow("kept by the other window") << true << "keeper";
}

void EditControlTest::scrollBarClickTakesTheFocus()
{
    QFETCH(bool, vertical);
    QFETCH(QString, focusBefore);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* sibling = new QLineEdit(&window);
    auto* control = new EditControl(&window, false, false);
    layout->addWidget(sibling);
    layout->addWidget(control);
    window.resize(400, 300);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    std::string text;
    for (int i = 0; i < 200; ++i)
        text += "G01 X" + std::to_string(i) + std::string(120, '0') + "\r\n";
    control->setText(text);
    QLineEdit other; // a window of its own, such as a find dialog
    other.move(500, 0);
    const bool keeper = focusBefore == QStringLiteral("keeper");
    // The keeper names the other window only in the "keeper" case; otherwise it returns null.
    control->setScrollFocusKeeper([&]() -> QWidget* { return keeper ? &other : nullptr; });
    QLineEdit* focused = sibling;
    // Both the "other window" and "keeper" cases start with the focus in a separate, active
    // window.
    if (focusBefore != QStringLiteral("same window")) {
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        focused = &other;
    }
    focused->setFocus();
    QVERIFY(focused->hasFocus());
    if (keeper) {
        // As the window system does on a click into the window.
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
    }

    QScrollBar* bar = vertical ? control->verticalScrollBar() : control->horizontalScrollBar();
    QVERIFY(bar->maximum() > 0);
    // Below or right of the handle: one page on.
    const QPoint nearEnd = vertical ? QPoint(bar->width() / 2, bar->height() - bar->width() - 4)
                                    : QPoint(bar->width() - bar->height() - 4, bar->height() / 2);
    QTest::mouseClick(bar, Qt::LeftButton, {}, nearEnd);
    // A value above 0 shows the click paged the bar.
    QVERIFY(bar->value() > 0);
    if (keeper) {
        // With a keeper, that window becomes active again and holds the focus.
        QTRY_VERIFY(other.isActiveWindow());
        QVERIFY(other.hasFocus());
    } else {
        // Without a keeper the control takes the focus, even from a separate window.
        QTRY_VERIFY(control->hasFocus());
    }
}

QTEST_MAIN(EditControlTest)
#include "edit_control_test.moc"
