// DNC sending from Sorlet's window against a simulated CNC: blocks over UDP
// and a serial line for a TFFC model, lines through the serial-modem
// library for a QM20, the CNC's endings, Stop DNC and the second channel;
// starting part way with restart lines first, the run log, and resuming a
// run that the CNC cut short.

#include "editor_fixture.h"

#include "dialogs/restart_dialog.h"
#include "dnc_run_log.h"
#include "elapsed_clock.h"
#include "feeder.h"
#include "restart_plan.h"
#include "serial_ports.h"
#include "string_ids.h"
#include "text_format.h"
#include "transfer_journal.h"
#include "widget_driving.h"

#include "brevix/comm_sock.h"
#include "brevix/dnc.h"
#include "halvern/halvern.h"
#include "sim_thread.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>

#include <filesystem>

using namespace sorlet;
using namespace sorlet::test;
namespace fs = std::filesystem;

namespace {

// Upper bound, in milliseconds, for every wait on a run's end or a queued prompt. A run still
// going after two minutes fails its QVERIFY instead of hanging the suite.
constexpr int kWaitMs = 120000;

// Builds a simulated CNC that stores what it receives under `root` and reports the model QT40. The
// system type defaults to 1. The two-channel test passes 3 to match `e.app.cncType = 3`.
cncsim::CncConfig simConfig(const fs::path& root, std::uint32_t type = 1)
{
    cncsim::CncConfig config;
    config.root = root;
    config.identity.systemType = type;
    config.identity.systemName = "QT40";
    return config;
}

// Changes the view's settings in place through the reference, so the change takes effect at the
// next start. The resume test calls this from inside a restart-dialog callback to move the resumed
// run onto a second simulator.
void useUdp(Editor& e, const cncsim::SimThread& sim)
{
    cncsys::CommSettings& s = e.view().settings();
    s.commDevice = cncsys::kDeviceNetwork;
    s.destIp = {127, 0, 0, 1};
    s.destPort = sim.port();
}

// Serial port 9 is the simulated CNC's pty.
void useSerial(Editor& e, const cncsim::SimThread& sim, std::uint32_t baud = 115200)
{
    cncsys::CommSettings& s = e.view().settings();
    s.commDevice = cncsys::kDeviceSerial;
    s.port = 9;
    s.baud = baud;
    // The pty path is registered with both the comm library and the Halvern library. The block
    // path (default CNC type) and the modem path (`cncType = 2`) then both open the simulator's
    // end.
    CommDev_SetPortPath(9, sim.serialPath().c_str());
    Halvern_SetPortPath(9, sim.serialPath().c_str());
}

// The lines from `first` (0-based) of "N1 ...\r\nN2 ..." without its last line end,
// as the CNC writes what it received: each line followed by CR LF.
std::string linesFrom(int count, int first)
{
    // Keeps numberedLines' trailing CR LF, which `program()` strips from the file. The CNC adds CR
    // LF after every line it takes, the last one included.
    const std::string all = numberedLines(count);
    std::size_t at = 0;
    // Each pass skips one "\r\n"-ended line. For example, first = 2 skips "N1 …\r\n" and "N2
    // …\r\n", so the result starts at "N3". first = 0 returns the whole text.
    for (int i = 0; i < first; ++i)
        at = all.find("\r\n", at) + 2;
    return all.substr(at);
}

std::string program(int count)
{
    // Drops the last two characters, the final CR LF, so the file on disk ends without a line end.
    // The comparisons against `linesFrom` rely on the CNC still ending that last line with CR LF.
    std::string text = numberedLines(count);
    text.resize(text.size() - 2);
    return text;
}

bool waitForEnd(Editor& e)
{
    // Polls until the view's DNC object is no longer active. It returns false on timeout, so
    // callers wrap it in QVERIFY.
    return QTest::qWaitFor([&] { return !e.view().dnc().active(); }, kWaitMs);
}

// The lines as the CNC writes them: each followed by CR LF.
std::string received(const QStringList& lines)
{
    // Used for the restart lines taken from the dialog, which the CNC file holds before the
    // program text.
    std::string out;
    for (const QString& line : lines)
        out += line.toStdString() + "\r\n";
    return out;
}

// Accepts the restart dialog that opens next, confirming the machine was
// checked when it asks; `act` goes first. The restart lines it sends go to
// `preamble`.
void acceptRestart(Editor& e, QStringList* preamble,
                   std::function<void(QDialog&)> act = {})
{
    // Handlers in `prompts.dialogs` are taken in order, one for each dialog the window opens. This
    // must be queued before the start that opens the restart dialog. The resume test queues two
    // and later checks that both were used.
    e.prompts.dialogs.push_back([preamble, act](QDialog& d) {
        if (act)
            act(d);
        // The check box is shown only for starts that carry a restart risk. A plain start leaves
        // it hidden, so it is ticked only when visible.
        auto* checked = ui::test::child<QCheckBox>(d, QStringLiteral("machineChecked"));
        if (checked->isVisible())
            checked->setChecked(true);
        // The restart lines are read while the dialog is still open, after `act` has run, so they
        // reflect any edit made by `act`.
        if (preamble)
            *preamble = static_cast<RestartDialog&>(d).preamble();
        ui::test::child<QPushButton>(d, QStringLiteral("okButton"))->click();
        // Returns the result the OK click left. If OK was disabled the dialog stays unaccepted,
        // and that result is what reaches the caller.
        return d.result();
    });
}

// Reads one column's text for every row. It dereferences each item, so every cell in that column
// must exist.
QStringList column(const QTableWidget& table, int col)
{
    QStringList texts;
    for (int row = 0; row < table.rowCount(); ++row)
        texts << table.item(row, col)->text();
    return texts;
}

// CRC-32 of the exact bytes written to disk. Run records store this value, and a resume is refused
// when the program now on disk gives a different one.
std::uint32_t crcOf(const std::string& bytes)
{
    return cncsys::crc32(bytes.data(), bytes.size());
}

} // namespace

// Each slot builds its own Editor and, where a CNC is needed, a simulator on a fresh TempDir.
// Slots share only the comm-library state set in initTestCase and the run log read through
// DncRunLog.
class DncTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The socket layer must be started before any view sends, as at the program's start.
        CommSock_Init();
        // Sets a baseline of 300 for channels 1 and 2. Tests that shorten channel 1's timeout to
        // 20 to catch a hang set it back to 300 before they end.
        DNC_SetOverTimeEx(CommSock_GetDefaultInstance(), 1, 300);
        DNC_SetOverTimeEx(CommSock_GetDefaultInstance(), 2, 300);
        loadLanguage(0);
    }
    // Runs once, after every slot has finished.
    void cleanupTestCase() { CommSock_Close(); }

    void udpFromTheCaretLine();
    void serialBlocks();
    void modemLinesSkipBlanks();
    void modemRestartSendsThePreambleFirst();
    void modemFailuresShowTheirTexts_data();
    void modemFailuresShowTheirTexts();
    void cncEndings_data();
    void cncEndings();
    void everyBlockIsConfirmedBeforeCompletion();
    void aCutRunIsLoggedAndResumedWithNothingLostOrTwice();
    void reopeningOffersToResumeOnlyTheSameProgram();
    void resumeOfferTakesOnlyAWholeRecordOfThisMachine_data();
    void resumeOfferTakesOnlyAWholeRecordOfThisMachine();
    void restartDialogShowsThePreambleOfTheProgramState();
    void aRiskyStartNeedsTheSecondConfirmation();
    void stopAsksAfterTheFirstBlock();
    void secondChannelOnTwoPathModel();
    void startFailureLeavesTheViewIdle();
    void aProgramChangedOnDiskIsSentAsOpenedOrOpenedAgain();
};

void DncTest::udpFromTheCaretLine()
{
    cncsim::TempDir store("sorlet-dnc-udp");
    cncsim::SimThread sim(cncsim::Transport::Udp, simConfig(store.path()));
    Editor e;
    MainWindow& w = e.open();
    // The file has 100000 lines, so the run is still active during the checks made right after the
    // trigger.
    QVERIFY(e.load(e.write(QStringLiteral("O100.CNC"), program(100000))));
    useUdp(e, sim);
    e.view().goToLineNumber(5000);
    QStringList preamble;
    acceptRestart(e, &preamble);

    w.action(MainWindow::DncSend)->trigger();
    QVERIFY(e.view().dnc().active());
    QVERIFY(!e.control().isEnabled());
    QVERIFY(w.progressBar()->isVisible());
    QCOMPARE(w.progressBar()->minimum(), 4999);
    QVERIFY(!w.action(MainWindow::DncSend)->isEnabled());
    QVERIFY(!w.action(MainWindow::Open)->isEnabled());
    QVERIFY(w.action(MainWindow::StopDnc)->isEnabled());
    // Opening another program and closing the window wait for the end.
    QVERIFY(!w.openFile(e.write(QStringLiteral("O101.CNC"), "G0\r\n")));
    QVERIFY(!w.close());
    QCOMPARE(e.takeMessages(), QStringList(2, text(ids::kStopDncFirst)));

    QVERIFY(waitForEnd(e));
    QCOMPARE(e.takeMessages(), QStringList{text(ids::kDncFinished)});
    // The restart lines, then the program from the caret line.
    QVERIFY(!preamble.isEmpty());
    // The CNC file holds the restart lines and then index 4999 onward, that is "N5000 …" to the
    // end.
    QCOMPARE(cncsim::readText(store.path() / "dnc-channel-1.txt"),
             received(preamble) + linesFrom(100000, 4999));
    // The view stays with the run to its last line.
    QVERIFY2(e.state().topLine() > 99000, qPrintable(QString::number(e.state().topLine())));
    QVERIFY(e.control().isEnabled());
    QVERIFY(!e.state().isDncRunning());
    QVERIFY(!w.progressBar()->isVisible());
    QVERIFY(!w.elapsedClock()->running());
    // Channel 1 adds no channel prefix to the title. The two-channel test shows the prefix a
    // second channel adds.
    QCOMPARE(w.windowTitle(), QStringLiteral("O100.CNC[*] - Sorlet"));
    // A finished run leaves the document unmodified even though the editor was read-only
    // throughout.
    QVERIFY(!w.document().isModified()); // DNC never changes the text
}

void DncTest::serialBlocks()
{
    cncsim::TempDir store("sorlet-dnc-serial");
    cncsim::SimThread sim(cncsim::Transport::Serial, simConfig(store.path()), 115200);
    Editor e;
    e.open();
    QVERIFY(e.load(e.write(QStringLiteral("O110.CNC"), program(2000))));
    useSerial(e, sim);
    QVERIFY(e.view().startDnc());
    QVERIFY(waitForEnd(e));
    QCOMPARE(e.takeMessages(), QStringList{text(ids::kDncFinished)});
    QCOMPARE(cncsim::readText(store.path() / "dnc-channel-1.txt"), linesFrom(2000, 0));
}

// The simulator here keeps its default identity rather than `simConfig`'s. `cncType = 2` makes the
// view send through the modem library, which writes to dnc-modem.txt.
void DncTest::modemLinesSkipBlanks()
{
    cncsim::TempDir store("sorlet-dnc-modem");
    cncsim::CncConfig config;
    config.root = store.path();
    cncsim::SimThread sim(cncsim::Transport::Modem, config);
    Editor e;
    e.app.cncType = 2;
    e.open();
    // Lines of whitespace only ("   " and " \t") and the empty line are dropped. "\tM30" keeps its
    // leading tab, so only wholly blank lines are skipped.
    QVERIFY(e.load(e.write(QStringLiteral("O120.CNC"), "%\r\n\r\nG0 X1\r\n   \r\n\tM30\r\n \t\r\n")));
    useSerial(e, sim);
    QVERIFY(e.view().startDnc());
    QVERIFY(waitForEnd(e));
    QCOMPARE(e.takeMessages(), QStringList{text(ids::kDncFinished)});
    // Blank lines are passed over, the last one goes as a single space.
    QCOMPARE(cncsim::readText(store.path() / "dnc-modem.txt"), "%\r\nG0 X1\r\n\tM30\r\n ");
}

void DncTest::modemRestartSendsThePreambleFirst()
{
    cncsim::TempDir store("sorlet-dnc-modem-restart");
    cncsim::CncConfig config;
    config.root = store.path();
    cncsim::SimThread sim(cncsim::Transport::Modem, config);
    Editor e;
    e.app.cncType = 2;
    e.open();
    QVERIFY(e.load(e.write(QStringLiteral("O125.CNC"),
                           "G21 G90\r\nT1 M06\r\nG00 X1 Y1 Z1\r\nG01 X2 F100\r\nX3\r\nM30")));
    useSerial(e, sim);
    e.view().goToLineNumber(5);
    QStringList preamble;
    acceptRestart(e, &preamble);
    QVERIFY(e.view().startDnc());
    QVERIFY(waitForEnd(e));
    QCOMPARE(e.takeMessages(), QStringList{text(ids::kDncFinished)});
    QVERIFY(!preamble.isEmpty());
    // The modem file does not end the last line, unlike the block path's files, so the expected
    // text ends at "M30".
    QCOMPARE(cncsim::readText(store.path() / "dnc-modem.txt"), received(preamble) + "X3\r\nM30");
    const std::optional<cncsys::DncRunRecord> run = cncsys::DncRunLog().find("last");
    QVERIFY(run);
    // Modem runs are logged with channel 0, while block runs over UDP are logged with channel 1.
    QCOMPARE(run->channel, 0);
    // `acknowledged` holds the last program line the CNC took: 6, the M30. It is not a count of
    // lines sent, which would include the restart lines.
    QCOMPARE(run->acknowledged, std::uint64_t{6});
    // The port as the settings name it (the test points the library at the pty).
    QCOMPARE(run->link, "serial " + cncsys::serialDevicePath(9) + " 115200");
}

// Rows inject one library error at the start. Only the last row instead lets the simulator fall
// silent, so the error comes from the library itself.
void DncTest::modemFailuresShowTheirTexts_data()
{
    // The serial-modem library's error (code, severity) as it reaches the
    // window, and the text that ends the run; none when the run goes on.
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("severity");
    QTest::addColumn<int>("silentAfter"); // the simulated CNC stops answering
    QTest::addColumn<int>("message");
    QTest::newRow("checksum") << 1 << 2 << 0 << int(ids::kChecksumOrLostFrame);
    QTest::newRow("lost frame") << 2 << 2 << 0 << int(ids::kChecksumOrLostFrame);
    QTest::newRow("frame out of sequence") << 11 << 3 << 0 << int(ids::kChecksumOrLostFrame);
    QTest::newRow("frame 25") << 25 << 2 << 0 << int(ids::kChecksumOrLostFrame);
    QTest::newRow("timed out") << 4 << 2 << 0 << int(ids::kTimeoutDisconnected);
    QTest::newRow("disconnected") << 18 << 2 << 0 << int(ids::kTimeoutDisconnected);
    QTest::newRow("unknown format") << 21 << 2 << 0 << int(ids::kUnknownDataFormat);
    QTest::newRow("other") << 19 << 2 << 0 << int(ids::kDncCommError);
    // Severity 0 with the checksum code leaves the run going. The only message is then
    // kDncFinished, and the function returns before any failure checks.
    QTest::newRow("retrying") << 1 << 0 << 0 << 0;
    // The library's own report of a line that went dead: retries used up.
    QTest::newRow("CNC falls silent") << 0 << 0 << 40 << int(ids::kDncCommError);
}

void DncTest::modemFailuresShowTheirTexts()
{
    QFETCH(int, code);
    QFETCH(int, severity);
    QFETCH(int, silentAfter);
    QFETCH(int, message);
    cncsim::TempDir store("sorlet-dnc-modem-fail");
    cncsim::CncConfig config;
    config.root = store.path();
    config.modem.silentAfter = silentAfter;
    cncsim::SimThread sim(cncsim::Transport::Modem, config);
    // The scope guard restores the library timing on every exit from this function. That includes
    // the early return for the retrying row and a failed QVERIFY, so later slots get the restored
    // values.
    Halvern_SetTiming(150, 2, 20);
    const auto defaults = qScopeGuard([] { Halvern_SetTiming(1000, 5, 200); });
    Editor e;
    e.app.cncType = 2;
    e.open();
    QVERIFY(e.load(e.write(QStringLiteral("O140.CNC"), program(200))));
    useSerial(e, sim);
    e.prompts.agree = false; // a failed run is not resumed
    QVERIFY(e.view().startDnc());
    // Delivers the error straight to the view's DNC handler, as the library's message would
    // arrive, right after the run starts.
    if (silentAfter == 0)
        e.view().dnc().onMessage(HALVERN_MSG_ERROR, static_cast<std::uintptr_t>(code), severity);
    QVERIFY(waitForEnd(e));
    QVERIFY(!e.prompts.messages.empty());
    // The icon is read before `takeMessages()` empties the list.
    const QMessageBox::Icon icon = e.prompts.messages.front().icon;
    const QStringList messages = e.takeMessages();
    // A zero message means the injected error must not end the run.
    if (message == 0) {
        QCOMPARE(messages, QStringList{text(ids::kDncFinished)});
        return;
    }
    QCOMPARE(messages.front(), text(message));
    QCOMPARE(icon, QMessageBox::Critical);
    const std::optional<cncsys::DncRunRecord> run = cncsys::DncRunLog().find("last");
    QVERIFY(run);
    QCOMPARE(QString::fromStdString(run->result), QStringLiteral("failed"));
    QCOMPARE(QString::fromStdString(run->cause), text(message));
    QVERIFY(e.control().isEnabled());
    QVERIFY(!e.state().isDncRunning());
}

// Exactly one of cancelAt, stopAt and unknownAt is nonzero in each row. It sets how the simulator
// ends the run: cancel, too many errors, or an unknown reply.
void DncTest::cncEndings_data()
{
    QTest::addColumn<int>("cancelAt");
    QTest::addColumn<int>("stopAt");
    QTest::addColumn<int>("unknownAt");
    QTest::addColumn<int>("message");
    QTest::addColumn<bool>("backToStart");
    QTest::addColumn<QString>("result");
    QTest::newRow("CNC cancels") << 3 << 0 << 0 << int(ids::kDncCancelled) << true
                                 << QStringLiteral("cancelled");
    QTest::newRow("too many errors") << 0 << 3 << 0 << int(ids::kTooManyCncErrors) << false
                                     << QStringLiteral("failed");
    QTest::newRow("unknown reply") << 0 << 0 << 3 << int(ids::kUnknownDataFormat) << false
                                   << QStringLiteral("failed");
}

// Each ending is checked against the run log's result and cause, and against the messages shown.
// After a cancel, the check is also that the view returns to the start line.
void DncTest::cncEndings()
{
    QFETCH(int, cancelAt);
    QFETCH(int, stopAt);
    QFETCH(int, unknownAt);
    QFETCH(int, message);
    QFETCH(bool, backToStart);
    QFETCH(QString, result);
    cncsim::TempDir store("sorlet-dnc-end");
    auto config = simConfig(store.path());
    config.dnc.cancelAfter = cancelAt;
    config.dnc.stopAfter = stopAt;
    config.dnc.unknownAfter = unknownAt;
    cncsim::SimThread sim(cncsim::Transport::Udp, config);
    Editor e;
    e.open();
    QVERIFY(e.load(e.write(QStringLiteral("O130.CNC"), program(3000))));
    useUdp(e, sim);
    e.view().goToLineNumber(100);
    acceptRestart(e, nullptr);
    e.prompts.agree = false; // a failed run is not resumed
    QVERIFY(e.view().startDnc());
    QVERIFY(waitForEnd(e));
    const QStringList messages = e.takeMessages();
    const std::optional<cncsys::DncRunRecord> run = cncsys::DncRunLog().find("last");
    QVERIFY(run);
    QCOMPARE(QString::fromStdString(run->result), result);
    QCOMPARE(QString::fromStdString(run->cause), text(message));
    QCOMPARE(run->startLine, std::uint64_t{100});
    // The ending's message; after a failure the offer to resume.
    QCOMPARE(messages.front(), text(message));
    // A failure shows its cause and then the offer to resume, which is declined, so two messages.
    // A cancel shows only its message.
    QCOMPARE(messages.size(), qsizetype{result == QStringLiteral("failed") ? 2 : 1});
    if (backToStart) {
        QCOMPARE(e.state().caret(), (editbuf::Position{99, 0}));
        QCOMPARE(e.state().topLine(), 99);
    }
    QVERIFY(e.control().isEnabled());
}

// The simulator acknowledges each block twice and sends three unrequested acknowledgements at the
// start. Any of these taken as confirming an unsent block would show up as a gap or a repeat in
// the CNC file.
void DncTest::everyBlockIsConfirmedBeforeCompletion()
{
    // A CNC that acknowledges every block twice and greets the start with
    // stray acknowledgements still gets each block once, in order.
    cncsim::TempDir store("sorlet-dnc-twice");
    auto config = simConfig(store.path());
    config.dnc.ackTwice = true;
    config.dnc.startAcks = 3;
    cncsim::SimThread sim(cncsim::Transport::Udp, config);
    Editor e;
    e.open();
    QVERIFY(e.load(e.write(QStringLiteral("O135.CNC"), program(20000))));
    useUdp(e, sim);
    QVERIFY(e.view().startDnc());
    QVERIFY(waitForEnd(e));
    QCOMPARE(e.takeMessages(), QStringList{text(ids::kDncFinished)});
    QCOMPARE(cncsim::readText(store.path() / "dnc-channel-1.txt"), linesFrom(20000, 0));
    // The last confirmed line equals the program's last line, so no block was counted as confirmed
    // before it was sent.
    QCOMPARE(e.view().dnc().acknowledgedLine(), 20000);
}

// Covers both the failure record and the resume. The first run hangs at its third block, and the
// accepted resume runs against a second simulator.
void DncTest::aCutRunIsLoggedAndResumedWithNothingLostOrTwice()
{
    cncsim::TempDir store("sorlet-dnc-hang");
    auto config = simConfig(store.path());
    config.dnc.silentAfter = 3;
    cncsim::SimThread sim(cncsim::Transport::Udp, config);
    cncsim::TempDir store2("sorlet-dnc-resumed");
    cncsim::SimThread healthy(cncsim::Transport::Udp, simConfig(store2.path()));
    Editor e;
    e.open();
    const std::string text3000 = program(3000);
    const QString path = e.write(QStringLiteral("O136.CNC"), text3000);
    QVERIFY(e.load(path));
    useUdp(e, sim);
    // The short channel-1 timeout makes the hang end the run quickly. The 20 is also the timeout
    // value that appears in the cause text.
    DNC_SetOverTimeEx(CommSock_GetDefaultInstance(), 1, 20);
    e.view().goToLineNumber(100);

    // The first run from line 100; when the CNC hangs the offer to resume
    // is taken, and the resumed run goes to a CNC that answers.
    QStringList firstPreamble;
    QStringList secondPreamble;
    int proposed = 0;
    acceptRestart(e, &firstPreamble);
    // Runs inside the resume's restart dialog before OK. It records the proposed start, moves the
    // settings to the healthy simulator, and restores the 300 timeout for the resumed run.
    acceptRestart(e, &secondPreamble, [&](QDialog& d) {
        proposed = ui::test::child<QSpinBox>(d, QStringLiteral("startLine"))->value();
        useUdp(e, healthy);
        DNC_SetOverTimeEx(CommSock_GetDefaultInstance(), 1, 300);
    });
    QVERIFY(e.view().startDnc());
    QVERIFY(waitForEnd(e));
    // Restores 300 even if the second callback never ran, so later slots start from the baseline.
    DNC_SetOverTimeEx(CommSock_GetDefaultInstance(), 1, 300);
    // Both queued handlers were used: one for the first start's dialog, one for the resumed run's.
    QVERIFY(e.prompts.dialogs.empty());

    // The third block, restart lines first, is the one left without
    // acknowledgement; the message names its program lines.
    std::vector<std::string> restart;
    for (const QString& line : firstPreamble)
        restart.push_back(line.toStdString());
    // Rebuilds the feed the view sent: restart lines, then program lines from index 99, cut into
    // blocks of the view's size. The third block taken is the one the simulator left unanswered.
    const dncfeed::TextLines lines(text3000);
    const dncfeed::PrefixedLines sent(restart, lines, 99);
    dncfeed::Feeder feeder(sent, 0, e.view().dnc().blockSize());
    dncfeed::Block third;
    for (int i = 0; i < 3; ++i)
        third = feeder.onStatus(DNC_STATUS_NEXT).block;
    // `programLine` maps an index in the combined sequence back to a 0-based program line. Adding
    // 1 gives the line numbers used in messages and in the record.
    const int first = static_cast<int>(sent.programLine(third.firstLine)) + 1;
    const int last = static_cast<int>(sent.programLine(third.firstLine + third.lines - 1)) + 1;
    const QString cause =
        ui::formatText(text(ids::kDncNoAcknowledgement), {3, first, last, 20, first});

    const std::vector<cncsys::DncRunRecord> runs = cncsys::DncRunLog().read();
    QCOMPARE(runs.size(), std::size_t{2});
    const cncsys::DncRunRecord& cut = runs[0];
    QCOMPARE(cut.program, std::string("sorlet"));
    QCOMPARE(cut.path, path.toStdString());
    QCOMPARE(cut.crc32, crcOf(text3000));
    QCOMPARE(cut.cnc, std::string("QT40"));
    QCOMPARE(cut.link, "udp 127.0.0.1:" + std::to_string(sim.port()));
    QCOMPARE(cut.channel, 1);
    QCOMPARE(cut.lines, std::uint64_t{3000});
    QCOMPARE(cut.startLine, std::uint64_t{100});
    QCOMPARE(cut.preamble, static_cast<std::uint64_t>(firstPreamble.size()));
    QCOMPARE(cut.acknowledged, static_cast<std::uint64_t>(first - 1));
    QCOMPARE(cut.result, std::string("failed"));
    QCOMPARE(QString::fromStdString(cut.cause), cause);
    QVERIFY(!cut.started.empty() && !cut.ended.empty());
    // Named by its start: "2026-12-13 10:31:12" gives "20261213-103112-".
    QString stamp = QString::fromStdString(cut.started);
    stamp.remove(u'-').remove(u':').replace(u' ', u'-');
    QVERIFY2(QString::fromStdString(cut.run).startsWith(stamp + u'-'), cut.run.c_str());
    // Each run gets its own identifier, even for the same program and start.
    QVERIFY(runs[1].run != cut.run);
    // The resume proposes the first line the CNC did not take.
    QCOMPARE(proposed, first);

    const cncsys::DncRunRecord& resumed = runs[1];
    QCOMPARE(resumed.result, std::string("completed"));
    QCOMPARE(resumed.crc32, cut.crc32);
    QCOMPARE(resumed.startLine, static_cast<std::uint64_t>(first));
    QCOMPARE(resumed.preamble, static_cast<std::uint64_t>(secondPreamble.size()));
    QCOMPARE(resumed.acknowledged, std::uint64_t{3000});
    QCOMPARE(resumed.link, "udp 127.0.0.1:" + std::to_string(healthy.port()));
    QCOMPARE(e.view().dnc().acknowledgedLine(), 3000);

    // Order matters: the cause, then the resume question with the last line taken and the next
    // line, then the resumed run's finish.
    QCOMPARE(e.takeMessages(),
             (QStringList{cause,
                          ui::formatText(text(ids::kResumeAsk),
                                         {QStringLiteral("O136.CNC"),
                                          QString::fromStdString(cut.started), cause, first - 1,
                                          first}),
                          text(ids::kDncFinished)}));
    // Each CNC took its restart lines, then the program: the first from
    // line 100 up to the last line it acknowledged, the second from the
    // line after it to the end.
    const std::string from100 = linesFrom(3000, 99);
    // The search text includes the trailing space, so "N140 " cannot match inside "N1400 …". The
    // cut falls exactly at the first unacknowledged line.
    QCOMPARE(cncsim::readText(store.path() / "dnc-channel-1.txt"),
             received(firstPreamble) +
                 from100.substr(0, from100.find("N" + std::to_string(first) + " ")));
    // Index first - 1 is line `first`, so no line is missing or repeated across the two CNC files.
    QCOMPARE(cncsim::readText(store2.path() / "dnc-channel-1.txt"),
             received(secondPreamble) + linesFrom(3000, first - 1));
    QVERIFY(e.control().isEnabled());
}

// The run is cut after two blocks and the resume is declined. Reopening the file then offers it
// again, and a changed file is refused after the offer.
void DncTest::reopeningOffersToResumeOnlyTheSameProgram()
{
    cncsim::TempDir store("sorlet-dnc-reopen");
    auto config = simConfig(store.path());
    config.dnc.silentAfter = 2;
    cncsim::SimThread sim(cncsim::Transport::Udp, config);
    Editor e;
    e.open();
    std::string text2000 = program(2000);
    const QString path = e.write(QStringLiteral("O137.CNC"), text2000);
    QVERIFY(e.load(path));
    useUdp(e, sim);
    DNC_SetOverTimeEx(CommSock_GetDefaultInstance(), 1, 20);
    e.prompts.agree = false; // not resumed at once
    QVERIFY(e.view().startDnc()); // from line 1: no restart lines, no dialog
    QVERIFY(waitForEnd(e));
    DNC_SetOverTimeEx(CommSock_GetDefaultInstance(), 1, 300);
    QVERIFY(e.prompts.dialogTitles.isEmpty());
    const std::optional<cncsys::DncRunRecord> cut =
        cncsys::DncRunLog().find("last", path.toStdString());
    QVERIFY(cut);
    QCOMPARE(cut->startLine, std::uint64_t{1});
    QCOMPARE(cut->preamble, std::uint64_t{0});
    // The record sits strictly inside the program, so the resume line is a real line after it.
    QVERIFY(cut->acknowledged > 0 && cut->acknowledged < 2000);
    // Discards the first run's failure and declined-offer messages, so the next comparison sees
    // only what the reopening shows.
    e.takeMessages();
    e.prompts.agree = true;
    const QString ask = ui::formatText(
        text(ids::kResumeAsk),
        {QStringLiteral("O137.CNC"), QString::fromStdString(cut->started),
         QString::fromStdString(cut->cause), qulonglong(cut->acknowledged),
         qulonglong(cut->resumeLine())});

    // Opened again, the program is offered for resuming from the line after
    // the last one the CNC took.
    int proposed = 0;
    // Rejecting the restart dialog ends the resume before anything is sent, after the proposed
    // line has been read.
    e.prompts.dialogs.push_back([&](QDialog& d) {
        proposed = ui::test::child<QSpinBox>(d, QStringLiteral("startLine"))->value();
        d.reject();
        return d.result();
    });
    QVERIFY(e.load(path));
    // The offer is queued at load, so the test waits for the dialog instead of checking at once.
    QVERIFY(QTest::qWaitFor([&] { return !e.prompts.dialogTitles.isEmpty(); }, kWaitMs));
    QCOMPARE(proposed, static_cast<int>(cut->resumeLine()));
    QCOMPARE(e.takeMessages(), QStringList{ask});

    // Changed since, it is refused with the reason, and nothing is sent.
    text2000.replace(text2000.find("N1500 G01"), 9, "N1500 G00");
    e.write(QStringLiteral("O137.CNC"), text2000);
    QVERIFY(e.load(path));
    // The question is asked again. After Yes, the changed content is reported, so the two messages
    // arrive in that order.
    QVERIFY(QTest::qWaitFor([&] { return e.prompts.messages.size() == 2; }, kWaitMs));
    QCOMPARE(e.takeMessages(),
             (QStringList{ask, ui::formatText(text(ids::kResumeChanged),
                                              {QStringLiteral("O137.CNC")})}));
    // Still one title: the refused resume opened no restart dialog.
    QCOMPARE(e.prompts.dialogTitles.size(), qsizetype{1});
    QVERIFY(!e.view().dncBusy());
    QVERIFY(e.control().isEnabled());
}

void DncTest::resumeOfferTakesOnlyAWholeRecordOfThisMachine_data()
{
    // The record of the program's last run; the settings name QT40 over
    // udp 127.0.0.1:6000. `offer`: 0 none, 1 the question, 2 the damage said.
    QTest::addColumn<QString>("cnc");
    QTest::addColumn<QString>("link");
    QTest::addColumn<qulonglong>("startLine");
    QTest::addColumn<qulonglong>("acknowledged");
    QTest::addColumn<QString>("result");
    QTest::addColumn<bool>("newerElsewhere"); // a newer run of another CNC follows
    QTest::addColumn<int>("offer");
    QTest::addColumn<QString>("fault"); // what is wrong, for offer 2

    const QString here = QStringLiteral("udp 127.0.0.1:6000");
    const QString failed = QStringLiteral("failed");
    QTest::newRow("thisMachine") << "QT40" << here << 1ull << 5ull << failed << false << 1
                                 << QString();
    // Model names match in any case.
    QTest::newRow("modelInOtherCase")
        << "qt40" << here << 1ull << 5ull << failed << false << 1 << QString();
    // A record from another port or another model gives no offer at all, not a damage report.
    QTest::newRow("anotherLink") << "QT40" << "udp 127.0.0.1:6001" << 1ull << 5ull << failed
                                 << false << 0 << QString();
    QTest::newRow("anotherModel") << "QT60" << here << 1ull << 5ull << failed << false << 0
                                  << QString();
    // The appended copy on port 6001 is newer and has 15 acknowledged. The offer still uses this
    // machine's record with 5.
    QTest::newRow("newerRunOfAnotherCnc")
        << "QT40" << here << 1ull << 5ull << failed << true << 1 << QString();
    // The allowed range is the line before the start to the line count. Start 1 gives "0" to "20",
    // start 5 gives "4" to "20".
    QTest::newRow("acknowledgedBeyondEveryCount")
        << "QT40" << here << 1ull << qulonglong(UINT64_MAX) << failed << false << 2
        << ui::formatText(text(ids::kRecordFieldOutOfRange),
                          {QStringLiteral("acknowledged"), QStringLiteral("18446744073709551615"),
                           QStringLiteral("0"), QStringLiteral("20")});
    QTest::newRow("acknowledgedBeforeTheStart")
        << "QT40" << here << 5ull << 2ull << failed << false << 2
        << ui::formatText(text(ids::kRecordFieldOutOfRange),
                          {QStringLiteral("acknowledged"), QStringLiteral("2"),
                           QStringLiteral("4"), QStringLiteral("20")});
    // Unlike model names, result words are case-sensitive: "COMPLETED" is reported as unknown.
    QTest::newRow("completedInCapitals")
        << "QT40" << here << 1ull << 20ull << "COMPLETED" << false << 2
        << ui::formatText(text(ids::kRecordResultUnknown),
                          {QStringLiteral("result"), QStringLiteral("COMPLETED")});
}

void DncTest::resumeOfferTakesOnlyAWholeRecordOfThisMachine()
{
    QFETCH(QString, cnc);
    QFETCH(QString, link);
    QFETCH(qulonglong, startLine);
    QFETCH(qulonglong, acknowledged);
    QFETCH(QString, result);
    QFETCH(bool, newerElsewhere);
    QFETCH(int, offer);
    QFETCH(QString, fault);
    Editor e;
    e.open();
    const std::string text20 = program(20);
    const QString path = e.write(QStringLiteral("O140.CNC"), text20);
    cncsys::CommSettings& s = e.view().settings();
    s.commDevice = cncsys::kDeviceNetwork;
    s.destIp = {127, 0, 0, 1};
    s.destPort = 6000;
    // The record is written straight to the log with the file's real path and CRC, so only the
    // varied fields decide the offer.
    cncsys::DncRunRecord r;
    r.run = "cut";
    r.started = r.ended = "2026-12-13 10:00:00";
    r.program = "sorlet";
    r.cnc = cnc.toStdString();
    r.link = link.toStdString();
    r.path = path.toStdString();
    r.crc32 = crcOf(text20);
    r.lines = 20;
    r.startLine = startLine;
    r.acknowledged = acknowledged;
    r.result = result.toStdString();
    r.cause = "no acknowledgement";
    const cncsys::DncRunLog log;
    QVERIFY(log.append(r));
    // Same path and CRC but another link, appended after the first record, so it is the newer
    // entry for this program.
    if (newerElsewhere) {
        cncsys::DncRunRecord other = r;
        other.run = "other";
        other.link = "udp 127.0.0.1:6001";
        other.acknowledged = 15;
        QVERIFY(log.append(other));
    }
    e.prompts.agree = false; // not resumed

    QVERIFY(e.load(path));
    // Delivers the queued offer now, so the messages are complete without waiting.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall); // the offer, queued at load
    const QString name = QStringLiteral("O140.CNC");
    QStringList expected;
    if (offer == 1) {
        expected << ui::formatText(text(ids::kResumeAsk),
                                   {name, QString::fromStdString(r.started),
                                    QString::fromStdString(r.cause), acknowledged,
                                    acknowledged + 1});
    } else if (offer == 2) {
        expected << ui::formatText(text(ids::kResumeDamaged),
                                   {name, QString::fromStdString(log.path()), fault});
    }
    QCOMPARE(e.takeMessages(), expected);
    QVERIFY(e.prompts.dialogTitles.isEmpty()); // nothing started
    QVERIFY(!e.view().dncBusy());
}

void DncTest::restartDialogShowsThePreambleOfTheProgramState()
{
    Editor e;
    e.open();
    // A mill program that sets every modal group; line 12 is the start.
    QVERIFY(e.load(e.write(QStringLiteral("O138.CNC"),
                           "G17 G21 G90 G94\r\nG55\r\nT3 M06\r\nS1200 M03\r\nM08\r\nG43 H3\r\n"
                           "G00 X10 Y20 Z5\r\nG41 D13 G01 X15 F250\r\nG18\r\nG19\r\n"
                           "G17 G01 Y40\r\nG01 Y50\r\n")));
    e.view().goToLineNumber(12);
    using P = gcode::PreambleLine;
    // In table order. Two Approach rows: one moves X and Y, one brings Z down.
    const std::vector<P::Restores> restores = {
        P::Units,    P::Retract,    P::Plane, P::Distance, P::WorkOffset,
        P::Tool,     P::Spindle,    P::Coolant, P::LengthComp, P::Feed,
        P::Approach, P::Approach,   P::RadiusComp, P::MotionMode};
    QStringList labels;
    for (const P::Restores r : restores)
        labels << QString::fromStdString(gcode::describe(r, true));

    QStringList codes, what, codesAtTool;
    QString lineText, lineTextAtTool, warningsAtTool;
    // Starting values are the opposite of those expected, so checks fail if the handler never
    // runs.
    bool sendOpen = false, askedToCheck = true, sendOpenAtTool = true;
    int toolLine = 0;
    e.prompts.dialogs.push_back([&](QDialog& d) {
        const auto* table = ui::test::child<QTableWidget>(d, QStringLiteral("preamble"));
        codes = column(*table, 0);
        what = column(*table, 1);
        lineText = ui::test::child<QLabel>(d, QStringLiteral("lineText"))->text();
        sendOpen = ui::test::child<QPushButton>(d, QStringLiteral("okButton"))->isEnabled();
        askedToCheck =
            ui::test::child<QCheckBox>(d, QStringLiteral("machineChecked"))->isVisible();
        // The start of the tool in use: where T3 was changed in, before
        // any tool was known.
        ui::test::child<QPushButton>(d, QStringLiteral("toolStartButton"))->click();
        toolLine = ui::test::child<QSpinBox>(d, QStringLiteral("startLine"))->value();
        codesAtTool = column(*table, 0);
        lineTextAtTool = ui::test::child<QLabel>(d, QStringLiteral("lineText"))->text();
        warningsAtTool = ui::test::child<QLabel>(d, QStringLiteral("warnings"))->text();
        sendOpenAtTool = ui::test::child<QPushButton>(d, QStringLiteral("okButton"))->isEnabled();
        // Rejected, so the start returns false and nothing is sent.
        d.reject();
        return d.result();
    });
    QVERIFY(!e.view().startDnc());
    QCOMPARE(codes, (QStringList{"G21", "G91 G28 Z0", "G17", "G90", "G55", "T03 M06", "S1200. M03",
                                 "M08", "G43 H03", "G94 F250.", "G00 X15. Y40.", "G01 Z5. F250.",
                                 "G41 D13", "G01"}));
    QCOMPARE(what, labels);
    QCOMPARE(lineText,
             ui::formatText(text(ids::kRestartLineText), {12, QStringLiteral("G01 Y50")}));
    // A start with no risk may be sent without ticking the machine check.
    QVERIFY(sendOpen);
    QVERIFY(!askedToCheck);

    QCOMPARE(toolLine, 3);
    QCOMPARE(lineTextAtTool,
             ui::formatText(text(ids::kRestartLineText), {3, QStringLiteral("T3 M06")}));
    QVERIFY(!codesAtTool.contains(QStringLiteral("T03 M06")));
    QVERIFY(warningsAtTool.contains(QString::fromStdString(
        gcode::describe(gcode::RestartRisk::BeforeFirstTool, true))));
    // At that line the tool is unknown and no machine check is ticked, so Send stays disabled.
    QVERIFY(!sendOpenAtTool);
    QVERIFY(!e.view().dncBusy());
    QVERIFY(e.control().isEnabled());
}

// Starting inside a drilling cycle is risky. Send stays disabled until the machine check is
// ticked, and edits to the restart lines are what get sent.
void DncTest::aRiskyStartNeedsTheSecondConfirmation()
{
    cncsim::TempDir store("sorlet-dnc-risky");
    cncsim::SimThread sim(cncsim::Transport::Udp, simConfig(store.path()));
    Editor e;
    e.open();
    const std::string drilling = "G17 G21 G90 G94\r\nT1 M06\r\nS1000 M03\r\nG00 X0 Y0 Z10\r\n"
                                 "G98 G81 X10 Y10 Z-5 R2 F100\r\nX20\r\nX30\r\nG80\r\nM30\r\n";
    QVERIFY(e.load(e.write(QStringLiteral("O139.CNC"), drilling)));
    useUdp(e, sim);
    e.view().goToLineNumber(7); // inside the drilling cycle

    QString warnings;
    bool openedAtFirst = true, closedByClick = false, openedWhenChecked = false;
    QStringList sentPreamble;
    e.prompts.dialogs.push_back([&](QDialog& d) {
        auto* send = ui::test::child<QPushButton>(d, QStringLiteral("okButton"));
        warnings = ui::test::child<QLabel>(d, QStringLiteral("warnings"))->text();
        openedAtFirst = send->isEnabled();
        QTest::mouseClick(send, Qt::LeftButton);
        // Clicking the disabled Send leaves the dialog open.
        closedByClick = !d.isVisible();
        // The first line edited, the second cleared: what the CNC gets.
        auto* table = ui::test::child<QTableWidget>(d, QStringLiteral("preamble"));
        table->item(0, 0)->setText(QStringLiteral("(RESTART) G21"));
        table->item(1, 0)->setText(QString());
        ui::test::click(d, QStringLiteral("machineChecked"));
        openedWhenChecked = send->isEnabled();
        // Read after the edits, so the comparison shows that the edited table, not the computed
        // lines, reaches the CNC.
        sentPreamble = static_cast<RestartDialog&>(d).preamble();
        QTest::mouseClick(send, Qt::LeftButton);
        return d.result();
    });
    QVERIFY(e.view().startDnc());
    QVERIFY(waitForEnd(e));
    QVERIFY(warnings.contains(
        QString::fromStdString(gcode::describe(gcode::RestartRisk::InsideCycle, true))));
    QVERIFY(!openedAtFirst);
    QVERIFY(!closedByClick);
    QVERIFY(openedWhenChecked);
    QCOMPARE(sentPreamble.front(), QStringLiteral("(RESTART) G21"));
    QCOMPARE(e.takeMessages(), QStringList{text(ids::kDncFinished)});
    QCOMPARE(cncsim::readText(store.path() / "dnc-channel-1.txt"),
             received(sentPreamble) + "X30\r\nG80\r\nM30\r\n");
    const std::optional<cncsys::DncRunRecord> run = cncsys::DncRunLog().find("last");
    QVERIFY(run);
    QCOMPARE(run->startLine, std::uint64_t{7});
    QCOMPARE(run->preamble, static_cast<std::uint64_t>(sentPreamble.size()));
}

void DncTest::stopAsksAfterTheFirstBlock()
{
    cncsim::TempDir store("sorlet-dnc-stop");
    auto config = simConfig(store.path());
    // Slows the simulator, so the run is still going when Stop is triggered.
    config.dnc.linesPerSecond = 2000; // a machine that takes its time
    cncsim::SimThread sim(cncsim::Transport::Udp, config);
    Editor e;
    MainWindow& w = e.open();
    QVERIFY(e.load(e.write(QStringLiteral("O140.CNC"), program(20000))));
    useUdp(e, sim);
    const std::string before = e.control().text();
    QVERIFY(e.view().startDnc());
    // Waits until blocks are actually going out. The stop question is asked from that point.
    QVERIFY(QTest::qWaitFor([&] { return e.view().dnc().sending(); }, kWaitMs));
    QVERIFY(w.elapsedClock()->running());

    // Keys do nothing while the program is sent.
    QTest::keyClicks(&e.control(), "XYZ");
    QCOMPARE(e.control().text(), before);

    // Answering No leaves the run active. The question defaults to No.
    e.prompts.nextAnswer = QMessageBox::No;
    w.action(MainWindow::StopDnc)->trigger();
    QVERIFY(e.view().dnc().active());
    const auto asked = e.prompts.messages;
    QCOMPARE(asked.size(), std::size_t{1});
    QCOMPARE(asked.front().text, text(ids::kStopDncAsk));
    QCOMPARE(asked.front().defaultButton, QMessageBox::No);
    // Cleared directly: its icon and default button were already checked.
    e.prompts.messages.clear();

    e.prompts.nextAnswer = QMessageBox::Yes;
    w.action(MainWindow::StopDnc)->trigger();
    // After Yes, the stop is complete when the action returns. There is no later wait.
    QVERIFY(!e.view().dnc().active());
    QCOMPARE(e.takeMessages(), QStringList{text(ids::kStopDncAsk)});
    QVERIFY(!w.elapsedClock()->running());
    QVERIFY(e.control().isEnabled());
    QVERIFY(!e.state().isDncRunning());
}

// Both the simulator and the app use type 3, the two-path model, so the start asks which channel
// to use.
void DncTest::secondChannelOnTwoPathModel()
{
    cncsim::TempDir store("sorlet-dnc-channel");
    cncsim::SimThread sim(cncsim::Transport::Udp, simConfig(store.path(), 3));
    Editor e;
    e.app.cncType = 3;
    MainWindow& w = e.open();
    QVERIFY(e.load(e.write(QStringLiteral("O150.CNC"), program(5000))));
    useUdp(e, sim);
    // Replaces the handler list with one handler that picks channel 2. Once used, the list is
    // empty for the second start.
    e.prompts.dialogs = {[](QDialog& d) {
        d.findChild<QRadioButton*>(QStringLiteral("channel2"))->setChecked(true);
        d.accept();
        return d.result();
    }};
    QVERIFY(e.view().startDnc());
    QCOMPARE(e.view().dnc().channel(), 2);
    // While a second-channel run is active, the title carries a channel prefix. It is gone once
    // the run ends.
    QVERIFY2(w.windowTitle().startsWith(QStringLiteral("[通道2] O150.CNC")),
             qPrintable(w.windowTitle()));
    QVERIFY(waitForEnd(e));
    QCOMPARE(cncsim::readText(store.path() / "dnc-channel-2.txt"), linesFrom(5000, 0));
    QVERIFY(w.windowTitle().startsWith(QStringLiteral("O150.CNC")));

    // A cancelled channel question starts nothing.
    QVERIFY(!e.view().startDnc());
    QVERIFY(!e.view().dnc().active());
}

void DncTest::startFailureLeavesTheViewIdle()
{
    Editor e;
    // The settings file maps port 9 to a device that is not there.
    e.write(QStringLiteral("RUZEZ.ini"), "[SerialPorts]\r\n9=/nonexistent/tty\r\n");
    MainWindow& w = e.open();
    QVERIFY(e.load(e.write(QStringLiteral("O160.CNC"), program(10))));
    cncsys::CommSettings& s = e.view().settings();
    s.commDevice = cncsys::kDeviceSerial;
    s.port = 9;
    QVERIFY(!e.view().startDnc());
    // The failure text is the general start failure, a newline, then the detail naming the missing
    // device path.
    QCOMPARE(e.takeMessages(),
             QStringList{text(ids::kDncStartFailed) + u'\n' +
                         QStringLiteral("串口 /nonexistent/tty 不存在。请检查串口适配器是否已插好,"
                                        "并在通信设置中选择正确的串口。")});
    // A failed start restores everything a start would have locked.
    QVERIFY(w.action(MainWindow::DncSend)->isEnabled());
    QVERIFY(e.control().isEnabled());
    QVERIFY(!e.state().isDncRunning());
}

// A file replaced on disk after opening prompts a question before sending. No sends the text as
// opened. Yes sends nothing and reloads.
void DncTest::aProgramChangedOnDiskIsSentAsOpenedOrOpenedAgain()
{
    cncsim::TempDir store("sorlet-dnc-changed");
    cncsim::SimThread sim(cncsim::Transport::Udp, simConfig(store.path()));
    Editor e;
    e.open();
    const QString file = e.write(QStringLiteral("O120.CNC"), program(2000));
    QVERIFY(e.load(file));
    useUdp(e, sim);
    // Replaced as a restore or a receive does: written beside, then renamed.
    fs::rename(e.write(QStringLiteral("beside"), "G0 X1\r\nM30").toStdString(),
               file.toStdString());
    const QString question =
        ui::formatText(text(ids::kReloadBeforeDnc), {QDir::toNativeSeparators(file)});

    // No: the program as it was opened goes, whole.
    e.prompts.agree = false;
    QVERIFY(e.view().startDnc());
    QVERIFY(waitForEnd(e));
    QCOMPARE(e.takeMessages(), (QStringList{question, text(ids::kDncFinished)}));
    // The CNC received the 2000 lines as opened, not the two-line file now on disk.
    QCOMPARE(cncsim::readText(store.path() / "dnc-channel-1.txt"), linesFrom(2000, 0));

    // Yes: nothing goes; the file is opened again as it is now.
    e.prompts.agree = true;
    // The spy is attached before the start because the reload can finish before the start returns.
    // The check below accepts either order.
    QSignalSpy loaded(&e.document(), &Document::loaded);
    QVERIFY(!e.view().startDnc());
    QVERIFY(!loaded.isEmpty() || loaded.wait(60000));
    // The reloaded text is "G0 X1" and "M30".
    QCOMPARE(e.state().GetLineCount(), 2);
    QCOMPARE(e.takeMessages(), QStringList{question});
    QVERIFY(!e.state().fileChangedOnDisk());
}

// Creates the application and runs every private slot in declaration order, each data-driven one
// once per row.
QTEST_MAIN(DncTest)
#include "dnc_test.moc"
