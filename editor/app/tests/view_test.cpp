// Sorlet's window without a CNC: start-up arguments, documents (open, save,
// bad input), the commands and their enabling, find and go to line.

#include "editor_fixture.h"

#include "dialogs/find_dialog.h"
#include "program_printing.h"
#include "startup.h"
#include "string_ids.h"

#include "brevix/comm_sock.h"

#include <QAction>
#include <QComboBox>
#include <QMenu>
#include <QStandardPaths>
#include <QFile>
#include <QFileInfo>
#include <QRadioButton>
#include <QScrollBar>
#include <QSettings>
#include <QLabel>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressBar>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <sys/resource.h>

using namespace sorlet;
using namespace sorlet::test;

class ViewTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        CommSock_Init();
        loadLanguage(0);
    }
    void cleanupTestCase() { CommSock_Close(); }

    void commandLine_data();
    void commandLine();
    void newWindowCommands();
    void editingMarksTheDocument();
    void goToLine_data();
    void goToLine();
    void findNextAndPrevious();
    void scrollBarsLeaveTheFocusInTheFindDialog();
    void printWritesThePagesToPdf_data();
    void printWritesThePagesToPdf();
    void openRefusesWhatIsNotAProgram();
    void longLinesAreSplitAndTold_data();
    void longLinesAreSplitAndTold();
    void carriageReturnsDoNotMakeALineLong();
    void loadingKeepsTheWindowLive();
    void largeProgramIsReadOnly();
    void saveWritesCrLf();
    void failedSaveKeepsTheOldFile_data();
    void failedSaveKeepsTheOldFile();
    void closeAsksForChanges();
    void settingsGoToTheIniFile();
    void languageIsChosenForTheNextStart();
    void openStartsBesideTheProgramThenWhereTheLastCameFrom();
};

// Each row gives the arguments the program starts with, the CNC type expected when the fallback is
// 1, and the file expected. "/CNC2" gives type 2 and leaves the other argument as the file.
// "/CNC7" and "/CNCX" are not taken, so the fallback 1 stays. "-cnc3" shows that a dash and lower
// case are accepted.
void ViewTest::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("file");
    QTest::newRow("manager's form") << QStringList{"/tmp/O1.CNC", "/CNC2"} << 2 << "/tmp/O1.CNC";
    QTest::newRow("unknown type keeps") << QStringList{"/CNC7", "a.NC"} << 1 << "a.NC";
    QTest::newRow("dash and case") << QStringList{"-cnc3"} << 3 << "";
    QTest::newRow("no digit") << QStringList{"/CNCX", "b"} << 1 << "b";
}

void ViewTest::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, type);
    QFETCH(QString, file);
    Editor e;
    // The third argument is the fallback type, which the rows "unknown type keeps" and "no digit"
    // expect back unchanged.
    QCOMPARE(cncTypeFromArguments(arguments, e.app.definitions, 1), type);
    QCOMPARE(fileFromArguments(arguments), file);
}

void ViewTest::newWindowCommands()
{
    Editor e;
    MainWindow& w = e.open();
    // A new window takes the placeholder name O0000; "[*]" is where Qt shows the modified mark,
    // and an empty document still counts one line.
    QCOMPARE(w.windowTitle(), QStringLiteral("O0000[*] - Sorlet"));
    QCOMPARE(e.state().GetLineCount(), 1);
    // The lock keys' panes, greyed where the desktop does not tell their state.
    for (const char* name : {"capsLockPane", "numLockPane", "scrollLockPane"}) {
        auto* pane = w.statusBar()->findChild<QLabel*>(QString::fromLatin1(name));
        QVERIFY2(pane && !pane->isEnabled(), name);
    }
    // Nothing to undo: the command is greyed and Ctrl+Z changes nothing.
    QVERIFY(!w.action(MainWindow::Undo)->isEnabled());
    QVERIFY(!w.action(MainWindow::Save)->isEnabled());
    // StopDnc is greyed because no transfer runs, while DncSend is enabled even for an empty,
    // unnamed document.
    QVERIFY(!w.action(MainWindow::StopDnc)->isEnabled());
    QVERIFY(w.action(MainWindow::DncSend)->isEnabled());
    // The key goes to the control itself, so the shortcut path is checked as well as the greyed
    // action.
    QTest::keyClick(&e.control(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(e.control().text(), std::string());
    QVERIFY(!w.document().isModified());
    QVERIFY(w.action(MainWindow::LineNumbers)->isChecked());
    // The action starts checked, and one trigger turns the line numbers off in the editor state.
    w.action(MainWindow::LineNumbers)->trigger();
    QVERIFY(!e.state().lineNumbers());
}

void ViewTest::editingMarksTheDocument()
{
    Editor e;
    MainWindow& w = e.open();
    e.control().setFocus();
    QTest::keyClicks(&e.control(), "G01");
    // Typing must mark both the document and the window, so "[*]" in the title becomes visible.
    QVERIFY(w.document().isModified());
    QVERIFY(w.isWindowModified());
    QVERIFY(w.action(MainWindow::Save)->isEnabled());
    QVERIFY(w.action(MainWindow::Undo)->isEnabled());
    // One Undo empties the control, so the three typed characters are undone as a single step.
    w.action(MainWindow::Undo)->trigger();
    QCOMPARE(e.control().text(), std::string());
    QVERIFY(w.action(MainWindow::Redo)->isEnabled());
}

void ViewTest::goToLine_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("caretLine");
    QTest::addColumn<bool>("refused");
    QTest::newRow("first") << "1" << 0 << false;
    QTest::newRow("last") << "21" << 20 << false;
    QTest::newRow("zero") << "0" << 5 << true;
    QTest::newRow("past the end") << "22" << 5 << true;
    QTest::newRow("huge") << "99999999999999999999" << 5 << true;
}

void ViewTest::goToLine()
{
    QFETCH(QString, typed);
    QFETCH(int, caretLine);
    QFETCH(bool, refused);
    Editor e;
    e.open();
    QVERIFY(e.load(e.write(QStringLiteral("O1.CNC"), numberedLines(20))));
    e.state().SetCaret(5, 2);
    // This replaces the queued dialog answers with one that types the row's text into the
    // lineNumber field and accepts.
    e.prompts.dialogs = {[typed](QDialog& d) {
        d.findChild<QLineEdit*>(QStringLiteral("lineNumber"))->setText(typed);
        d.accept();
        return d.result();
    }};
    e.window().action(MainWindow::GoTo)->trigger();
    QCOMPARE(e.state().GetCaretLine(), caretLine);
    // A refusal must give exactly the out-of-range text once; an accepted line gives no message at
    // all.
    const QStringList expected = refused ? QStringList{text(ids::kLineOutOfRange)} : QStringList{};
    QCOMPARE(e.takeMessages(), expected);
}

void ViewTest::scrollBarsLeaveTheFocusInTheFindDialog()
{
    Editor e;
    MainWindow& w = e.open();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QVERIFY(e.load(e.write(QStringLiteral("O3.CNC"), numberedLines(500))));
    QScrollBar* bar = e.control().verticalScrollBar();
    // The point sits in the track, 4 pixels above the lower arrow, taking the arrow as tall as the
    // bar is wide. With the view at its top, that point is below the handle, so a click pages
    // down.
    const QPoint belowHandle(bar->width() / 2, bar->height() - bar->width() - 4);

    e.view().showFind();
    FindDialog& find = e.view().findDialog();
    QVERIFY(QTest::qWaitForWindowActive(&find));
    auto* field = find.findChild<QLineEdit*>(QStringLiteral("findText"));
    QTRY_VERIFY(field->hasFocus());
    // The click brings the main window up, as the window system does; the
    // open dialog gets the focus back for the next search.
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QTest::mouseClick(bar, Qt::LeftButton, {}, belowHandle);
    // A click on the track pages the view, so the value must have left 0.
    QVERIFY(bar->value() > 0);
    QTRY_VERIFY(find.isActiveWindow());
    QVERIFY(field->hasFocus());

    // With the dialog closed the program takes the focus.
    find.hide();
    // The first click already moved the bar, so the second is measured against where it stopped.
    const int before = bar->value();
    QTest::mouseClick(bar, Qt::LeftButton, {}, belowHandle);
    QVERIFY(bar->value() > before);
    QTRY_VERIFY(e.control().hasFocus());
}

void ViewTest::printWritesThePagesToPdf_data()
{
    QTest::addColumn<int>("selectFrom"); // line from 1; 0: no selection
    QTest::addColumn<int>("selectTo");
    QTest::newRow("whole program") << 0 << 0;
    QTest::newRow("selection") << 100 << 109;
}

void ViewTest::printWritesThePagesToPdf()
{
    QFETCH(int, selectFrom);
    QFETCH(int, selectTo);
    Editor e;
    MainWindow& w = e.open();
    QVERIFY(e.load(e.write(QStringLiteral("O5.CNC"), numberedLines(300))));
    if (selectFrom > 0)
        e.state().SetSelection(selectFrom - 1, 0, selectTo, 0);
    const QString pdf = e.path(QStringLiteral("O5.pdf"));
    // The answer rejects unless the selection option is offered, and the selection range preset,
    // exactly when a selection exists. After a rejection no PDF is written, so the check on the
    // file fails.
    e.prompts.dialogs.push_back([&](QDialog& d) {
        // The selection is offered and chosen when there is one.
        auto& dialog = static_cast<QPrintDialog&>(d);
        const bool selected = selectFrom > 0;
        if (dialog.testOption(QAbstractPrintDialog::PrintSelection) != selected
            || (dialog.printer()->printRange() == QPrinter::Selection) != selected)
            return int(QDialog::Rejected);
        dialog.printer()->setOutputFileName(pdf);
        return int(QDialog::Accepted);
    });
    printing::PageGeometry geometry;
    int lineTotal = 0;
    // The started job gives the rows per page and the number of lines printed, which the page
    // count is checked against.
    connect(&w.printing(), &ProgramPrinting::jobStarted, this,
            [&](printing::PrintJob* job) {
                geometry = job->geometry();
                lineTotal = job->lineTotal();
            });

    QVERIFY(w.action(MainWindow::Print)->isEnabled());
    w.action(MainWindow::Print)->trigger();
    // The only queued answer has been used, so the print dialog was shown once.
    QVERIFY(e.prompts.dialogs.empty());
    QVERIFY(QFileInfo::exists(pdf));
    QCOMPARE(lineTotal, selectFrom > 0 ? selectTo - selectFrom + 1 : e.state().GetLineCount());
    QVERIFY(geometry.rows > 20);
    QFile file(pdf);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QVERIFY(bytes.startsWith("%PDF"));
    // Each "/Type /Page" match is counted unless the byte after its 11 characters is "s", which
    // marks the page tree. Each search starts one byte past the last match.
    int pages = 0; // page objects, not the page tree ("/Type /Pages")
    for (qsizetype at = bytes.indexOf("/Type /Page"); at >= 0;
         at = bytes.indexOf("/Type /Page", at + 1))
        pages += bytes.mid(at + 11, 1) != "s" ? 1 : 0;
    // The expected page count is lineTotal / rows rounded up. For example, 10 lines at 50 rows per
    // page give (10 + 49) / 50 = 1.
    QCOMPARE(pages, (lineTotal + geometry.rows - 1) / geometry.rows);
    QVERIFY(e.takeMessages().isEmpty());
}

void ViewTest::findNextAndPrevious()
{
    Editor e;
    MainWindow& w = e.open();
    QVERIFY(e.load(e.write(QStringLiteral("O2.CNC"), "G00 X1\r\nM03 S500\r\ng01 x12.5\r\nM30\r\n")));
    // Nothing stored yet: F3 shows the dialog instead of searching.
    w.action(MainWindow::FindNext)->trigger();
    QVERIFY(e.view().findDialog().isVisible());

    emit e.view().findDialog().findRequested(QStringLiteral("X1"), true, false);
    QCOMPARE(e.state().selectionStart(), (editbuf::Position{0, 4}));
    w.action(MainWindow::FindNext)->trigger(); // case ignored: "x12.5" on line 3
    QCOMPARE(e.state().selectionStart(), (editbuf::Position{2, 4}));
    // Backwards from the caret at the match's end finds the same match,
    // then the one before it.
    w.action(MainWindow::FindPrevious)->trigger();
    QCOMPARE(e.state().selectionStart(), (editbuf::Position{2, 4}));
    w.action(MainWindow::FindPrevious)->trigger();
    QCOMPARE(e.state().selectionStart(), (editbuf::Position{0, 4}));

    e.view().setSearch(QStringLiteral("x1"), true);
    QVERIFY(e.view().findNext());
    QCOMPARE(e.state().selectionStart(), (editbuf::Position{2, 4}));
    e.view().setSearch(QStringLiteral("T0101"), false);
    QVERIFY(!e.view().findNext());
    // A search that fails returns false and gives one message quoting the search text.
    QCOMPARE(e.takeMessages(), QStringList{QStringLiteral("找不到字符串 \"T0101\"")});
}

void ViewTest::openRefusesWhatIsNotAProgram()
{
    Editor e;
    e.open();
    QVERIFY(e.load(e.write(QStringLiteral("O3.CNC"), "G00 X1\r\n")));
    const std::string before = e.control().text();

    // Each case pairs a path with text its message must contain. "NUL" is only a label and is not
    // searched for.
    struct Case {
        QString file;
        QString reason;
    };
    // The explicit length 5 keeps the bytes after the NUL, which a plain literal would cut off at
    // "G0".
    const QString binary = e.write(QStringLiteral("tool.bin"), std::string("G0\0\x01\x02", 5));
    const QString folder = e.path(QStringLiteral("sub"));
    QDir().mkpath(folder);
    for (const Case& c : {Case{binary, QStringLiteral("NUL")},
                          Case{e.path(QStringLiteral("gone.CNC")), QStringLiteral("No such file")},
                          Case{folder, QStringLiteral("directory")}}) {
        QVERIFY(!e.load(c.file));
        const QStringList messages = e.takeMessages();
        QCOMPARE(messages.size(), 1);
        // The message names the path in native form, and the loaded program's text and title stay
        // as they were.
        QVERIFY2(messages.front().contains(QDir::toNativeSeparators(c.file)), qPrintable(messages.front()));
        if (c.reason != QStringLiteral("NUL"))
            QVERIFY2(messages.front().contains(c.reason), qPrintable(messages.front()));
        QCOMPARE(e.control().text(), before);
        QVERIFY(e.window().windowTitle().startsWith(QStringLiteral("O3.CNC")));
    }
}

void ViewTest::longLinesAreSplitAndTold_data()
{
    // The row sets the line ending used around the long line: CR LF, or a lone CR, which also ends
    // a line.
    QTest::addColumn<QByteArray>("lineEnd");
    QTest::newRow("CR LF") << QByteArray("\r\n");
    QTest::newRow("lone CR") << QByteArray("\r");
}

void ViewTest::longLinesAreSplitAndTold()
{
    QFETCH(QByteArray, lineEnd);
    Editor e;
    e.open();
    const std::string longLine(300, 'X');
    const std::string end = lineEnd.toStdString();
    QVERIFY(e.load(e.write(QStringLiteral("O4.CNC"), "G0" + end + longLine + end + "M30")));
    // The 300-byte line is split into 254 and 46 bytes, so G0, the two pieces and M30 make 4
    // lines.
    QCOMPARE(e.state().GetLineCount(), 4); // 254 + 46 bytes
    QCOMPARE(e.state().LineLength(1), 254);
    const QStringList messages = e.takeMessages();
    QCOMPARE(messages.size(), 1);
    QVERIFY2(messages.front().contains(QStringLiteral("第 2 行")), qPrintable(messages.front()));
}

void ViewTest::carriageReturnsDoNotMakeALineLong()
{
    Editor e;
    e.open();
    // 270 bytes, 250 of them without the carriage returns: not a long line.
    const std::string line = std::string(125, 'Y') + std::string(20, '\r') + std::string(125, 'Y');
    QVERIFY(e.load(e.write(QStringLiteral("O6.CNC"), "G0\r\n" + line + "\r\nM30")));
    QCOMPARE(e.state().GetLineCount(), 3);
    QCOMPARE(e.state().LineLength(1), 250);
    QVERIFY(e.takeMessages().isEmpty());
}

void ViewTest::loadingKeepsTheWindowLive()
{
    Editor e;
    MainWindow& w = e.open();
    // 200000 lines are enough that reading takes many turns of the event loop.
    const QString file = e.write(QStringLiteral("O5.CNC"), numberedLines(200000));
    // A timer of the window's thread fires while the program is read, and
    // the status bar shows that it is being read.
    int ticks = 0;
    bool progressShown = false;
    QTimer timer;
    // With an interval of 0, the timer fires on each pass of the event loop, so ticks counts the
    // passes made during the load.
    timer.setInterval(0);
    connect(&timer, &QTimer::timeout, [&] {
        ++ticks;
        progressShown = progressShown || w.progressBar()->isVisible();
    });
    QSignalSpy loaded(&w.document(), &Document::loaded);
    timer.start();
    QVERIFY(w.openFile(file));
    // openFile returns before the program is read, so Open and DncSend are seen greyed while
    // loading.
    QVERIFY(!w.action(MainWindow::Open)->isEnabled());
    QVERIFY(!w.action(MainWindow::DncSend)->isEnabled());
    // The load is only done once Document::loaded is emitted, within up to 60 seconds. Only then
    // are the progress bar, the line count and the title checked.
    QVERIFY(loaded.wait(60000));
    timer.stop();
    QVERIFY(ticks > 1);
    QVERIFY(progressShown);
    QVERIFY(!w.progressBar()->isVisible());
    QCOMPARE(e.state().GetLineCount(), 200001);
    QVERIFY(w.action(MainWindow::Open)->isEnabled());
    QVERIFY(w.windowTitle().startsWith(QStringLiteral("O5.CNC")));
}

void ViewTest::largeProgramIsReadOnly()
{
    Editor e;
    MainWindow& w = e.open();
    // Five lines past kLargeFileLines switch the document to the large-file mode, where Save and
    // Save As stay greyed.
    QVERIFY(e.load(e.write(QStringLiteral("O6.CNC"), numberedLines(editbuf::kLargeFileLines + 5))));
    QVERIFY(e.state().isLargeFile());
    QVERIFY(!w.action(MainWindow::SaveAs)->isEnabled());
    QVERIFY(!w.action(MainWindow::Save)->isEnabled());
    // Scrolled to its end, the last lines come from the file.
    const int last = e.state().GetLineCount() - 2;
    QVERIFY(e.view().goToLineNumber(static_cast<unsigned long long>(last + 1)));
    e.control().repaint();
    // The row shown is the caret line minus the top line. Numbered line k reads "N k G01 X"
    // followed by (k - 1) mod 97, which is why last % 97 appears.
    QCOMPARE(e.control().rowText(e.state().GetCaretLine() - e.state().topLine()),
             QStringLiteral("N%1 G01 X%2").arg(last + 1).arg(last % 97));
    // The trailing space keeps longer numbers that start with these digits from matching. Both
    // directions are tried because the caret may already be past the line.
    e.view().setSearch(QStringLiteral("N500004 "), true);
    QVERIFY(e.view().findPrevious() || e.view().findNext());
    QCOMPARE(e.state().selectionStart().line, 500003);

    // Its lines are read from the file: once the file is gone DNC is refused
    // with a message that names it.
    const QString path = QString::fromStdString(e.state().filePath());
    QVERIFY(QFile::remove(path));
    // Earlier messages are drained, so only the DNC refusal is counted next.
    e.takeMessages();
    QVERIFY(!e.view().startDnc());
    const QStringList messages = e.takeMessages();
    QCOMPARE(messages.size(), 1);
    QVERIFY2(messages.front().contains(path), qPrintable(messages.front()));
    QVERIFY(!e.view().dnc().active());
}

void ViewTest::saveWritesCrLf()
{
    Editor e;
    MainWindow& w = e.open();
    e.control().setFocus();
    QTest::keyClicks(&e.control(), "G01");
    QTest::keyClick(&e.control(), Qt::Key_Return);
    QTest::keyClicks(&e.control(), "M30");
    e.prompts.nextSave = e.path(QStringLiteral("O7.CNC"));
    // The document has no file name yet, so Save takes the Save As path and uses the scripted name
    // in nextSave.
    w.action(MainWindow::Save)->trigger(); // no name yet: Save As
    QFile saved(e.path(QStringLiteral("O7.CNC")));
    QVERIFY(saved.open(QIODevice::ReadOnly));
    // Lines are joined by CR LF with no line end after the last one, because none was typed.
    QCOMPARE(saved.readAll(), QByteArray("G01\r\nM30"));
    QVERIFY(!w.document().isModified());
    QCOMPARE(w.windowTitle(), QStringLiteral("O7.CNC[*] - Sorlet"));
    // The Save As prompt is offered the placeholder name O0000 as its starting name.
    QCOMPARE(e.prompts.lastSaveInitial, QStringLiteral("O0000"));
    QVERIFY(w.recentMenu()->actions().front()->text().endsWith(QStringLiteral("O7.CNC")));
}

void ViewTest::failedSaveKeepsTheOldFile_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("read-only folder") << "folder";
    QTest::newRow("read-only file") << "file";
    QTest::newRow("disk full") << "full";
}

void ViewTest::failedSaveKeepsTheOldFile()
{
    QFETCH(QString, how);
    // The superuser ignores permission bits, so only the size-limit row can fail a save there.
    if (how != QStringLiteral("full") && ::geteuid() == 0)
        QSKIP("permissions do not bind the superuser");
    Editor e;
    MainWindow& w = e.open();
    const QString dir = e.path(QStringLiteral("keep"));
    QDir().mkpath(dir);
    const std::string old = "OLD PROGRAM\r\n";
    QFile file(dir + QStringLiteral("/O8.CNC"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(old.data(), static_cast<qint64>(old.size()));
    file.close();
    QVERIFY(e.load(file.fileName()));
    // About 40 kB is far past the 4096-byte limit of the "full" row, so that write fails partway
    // through.
    e.control().setText(numberedLines(3000)); // about 40 kB
    w.document().setModified(true);

    // This holds the original size limit, so it can be restored after the save.
    rlimit saved{};
    if (how == QStringLiteral("folder"))
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    else if (how == QStringLiteral("file"))
        QFile::setPermissions(file.fileName(), QFileDevice::ReadOwner);
    else {
        // Writes beyond 4 kB fail as on a full disk.
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &saved);
        rlimit small = saved;
        small.rlim_cur = 4096;
        setrlimit(RLIMIT_FSIZE, &small);
    }
    const bool ok = w.document().save();
    // The limit and the folder rights are restored before any check, so a failing QVERIFY cannot
    // leave them in place for the next rows or for cleanup.
    if (how == QStringLiteral("full"))
        setrlimit(RLIMIT_FSIZE, &saved);
    QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                   QFileDevice::ExeOwner);
    QVERIFY(!ok);
    const QStringList messages = e.takeMessages();
    QCOMPARE(messages.size(), 1);
    QVERIFY2(messages.front().contains(QStringLiteral("O8.CNC")), qPrintable(messages.front()));
    // The document stays marked modified, so the unsaved text is not taken as saved.
    QVERIFY(w.document().isModified());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll().toStdString(), old);
    // Hidden files are listed too, so any temporary or partial file left in the folder would make
    // this fail.
    QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList{"O8.CNC"});
}

void ViewTest::closeAsksForChanges()
{
    Editor e;
    MainWindow& w = e.open();
    e.control().setFocus();
    QTest::keyClicks(&e.control(), "G01");
    const QStringList asked{QStringLiteral("是否保存对“O0000”的更改？")};
    // Cancel must keep the window open and make close() return false. No closes it without saving.
    // Each attempt asks exactly the question that names O0000.
    e.prompts.nextAnswer = QMessageBox::Cancel;
    QVERIFY(!w.close());
    QCOMPARE(e.takeMessages(), asked);
    QVERIFY(w.isVisible());
    e.prompts.nextAnswer = QMessageBox::No;
    QVERIFY(w.close());
    QCOMPARE(e.takeMessages(), asked);
}

void ViewTest::settingsGoToTheIniFile()
{
    Editor e;
    e.open();
    e.prompts.dialogs = {[](QDialog& d) {
        auto* list = d.findChild<QComboBox*>(QStringLiteral("typeList"));
        // findData picks the entry whose item data is 3, whatever its position in the list.
        list->setCurrentIndex(list->findData(3));
        d.findChild<QRadioButton*>(QStringLiteral("networkRadio"))->click();
        d.findChild<QLineEdit*>(QStringLiteral("ipEdit"))->setText(QStringLiteral("10.1.2.3"));
        d.accept();
        return d.result();
    }};
    e.window().action(MainWindow::CommSettings)->trigger();
    QCOMPARE(e.app.cncType, 3);
    // The block size of 1024 is checked right after type 3 is chosen, so the change reaches the
    // running DNC without a restart.
    QCOMPARE(e.view().dnc().blockSize(), std::size_t{1024});
    QSettings ini(e.app.iniPath, QSettings::IniFormat);
    QCOMPARE(ini.value(QStringLiteral("CommSet/CNCType")).toInt(), 3);
    QCOMPARE(ini.value(QStringLiteral("CommSet/DestIP")).toString(), QStringLiteral("10.1.2.3"));
    // The network choice is stored as device 2 under CommSet, next to the type and the IP address.
    QCOMPARE(ini.value(QStringLiteral("CommSet/CommDevice")).toInt(), 2);
}

void ViewTest::languageIsChosenForTheNextStart()
{
    Editor e; // running in Chinese
    MainWindow& w = e.open();
    auto* menu = w.findChild<QMenu*>(QStringLiteral("languageMenu"));
    QVERIFY(menu);
    const QList<QAction*> choices = menu->actions();
    QCOMPARE(choices.size(), 2);
    QVERIFY(choices[0]->isChecked());
    struct Case {
        int choice;
        QString stored;
        QStringList told;
    };
    const Case cases[] = {{1, QStringLiteral("1"), {text(ids::kLanguageNextStart)}},
                          {0, QStringLiteral("0"), {}}}; // the running one: nothing to wait for
    for (const Case& k : cases) {
        // Older messages are drained, so each case compares only what its own trigger produced.
        e.takeMessages();
        choices[k.choice]->trigger();
        QVERIFY(choices[k.choice]->isChecked());
        // A new QSettings is opened for each case, so it reads the file as that trigger left it.
        QSettings ini(e.app.iniPath, QSettings::IniFormat);
        QCOMPARE(ini.value(QStringLiteral("Language/Lang")).toString(), k.stored);
        QCOMPARE(e.takeMessages(), k.told);
    }
}

void ViewTest::openStartsBesideTheProgramThenWhereTheLastCameFrom()
{
    Editor e;
    MainWindow& w = e.open();
    // The last folder lives in the settings named by organisation and application, apart from the
    // ini file. Removing it makes the first Open start in the documents folder.
    QSettings(QString::fromLatin1(kSettingsOrganisation), QString::fromLatin1(kSettingsApplication))
        .remove(QStringLiteral("MainWindow/lastFolder"));
    const QString program = e.write(QStringLiteral("O8.CNC"), "G00 X1\r\n");
    const QString folder = QFileInfo(program).absolutePath();
    e.prompts.nextFiles = {program};
    w.action(MainWindow::Open)->trigger(); // a new program: the documents folder
    // The last entry of each recorded open request is the folder the dialog starts in.
    QCOMPARE(e.prompts.openRequests.back().back(),
             QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    // Open is greyed while a program loads, so the next trigger must wait for the load to finish.
    QVERIFY(QTest::qWaitFor([&] { return !w.document().isLoading(); }, 10000));
    w.action(MainWindow::Open)->trigger(); // beside the open program
    QCOMPARE(e.prompts.openRequests.back().back(), folder);
    // After New there is no open program, so the folder the last program came from is used.
    w.action(MainWindow::New)->trigger();  // a new one: where the last came from
    w.action(MainWindow::Open)->trigger();
    QCOMPARE(e.prompts.openRequests.back().back(), folder);
}

// QTEST_MAIN supplies main, which runs every slot. Including the generated moc file is needed
// because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(ViewTest)
#include "view_test.moc"
