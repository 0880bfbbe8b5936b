// DNC sending from Sorlet's window against a simulated CNC: blocks over UDP
// and a serial line for a TFFC model, lines through the serial-modem
// library for a QM20, the CNC's endings, Stop DNC and the second channel.

#include "editor_fixture.h"

#include "elapsed_clock.h"
#include "feeder.h"
#include "string_ids.h"
#include "text_format.h"

#include "brevix/comm_sock.h"
#include "brevix/dnc.h"
#include "halvern/halvern.h"
#include "sim_thread.h"

#include <QAction>
#include <QProgressBar>
#include <QRadioButton>
#include <QTest>

#include <filesystem>

using namespace sorlet;
using namespace sorlet::test;
namespace fs = std::filesystem;

namespace {

constexpr int kWaitMs = 120000;

cncsim::CncConfig simConfig(const fs::path& root, std::uint32_t type = 1)
{
    cncsim::CncConfig config;
    config.root = root;
    config.identity.systemType = type;
    config.identity.systemName = "QT40";
    return config;
}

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
    CommDev_SetPortPath(9, sim.serialPath().c_str());
    Halvern_SetPortPath(9, sim.serialPath().c_str());
}

// The lines from `first` (0-based) of "N1 ...\r\nN2 ..." without its last line end,
// as the CNC writes what it received: each line followed by CR LF.
std::string linesFrom(int count, int first)
{
    const std::string all = numberedLines(count);
    std::size_t at = 0;
    for (int i = 0; i < first; ++i)
        at = all.find("\r\n", at) + 2;
    return all.substr(at);
}

std::string program(int count)
{
    std::string text = numberedLines(count);
    text.resize(text.size() - 2);
    return text;
}

bool waitForEnd(Editor& e)
{
    return QTest::qWaitFor([&] { return !e.view().dnc().active(); }, kWaitMs);
}

} // namespace

class DncTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        CommSock_Init();
        DNC_SetOverTimeEx(CommSock_GetDefaultInstance(), 1, 300);
        DNC_SetOverTimeEx(CommSock_GetDefaultInstance(), 2, 300);
        loadLanguage(0);
    }
    void cleanupTestCase() { CommSock_Close(); }

    void udpFromTheCaretLine();
    void serialBlocks();
    void modemLinesSkipBlanks();
    void cncEndings_data();
    void cncEndings();
    void everyBlockIsConfirmedBeforeCompletion();
    void aHangingCncIsNamedWithTheLineToStartAgain();
    void stopAsksAfterTheFirstBlock();
    void secondChannelOnTwoPathModel();
    void startFailureLeavesTheViewIdle();
};

void DncTest::udpFromTheCaretLine()
{
    cncsim::TempDir store("sorlet-dnc-udp");
    cncsim::SimThread sim(cncsim::Transport::Udp, simConfig(store.path()));
    Editor e;
    MainWindow& w = e.open();
    QVERIFY(e.load(e.write(QStringLiteral("O100.CNC"), program(100000))));
    useUdp(e, sim);
    e.view().goToLineNumber(5000);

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
    QCOMPARE(cncsim::readText(store.path() / "dnc-channel-1.txt"), linesFrom(100000, 4999));
    QVERIFY(e.control().isEnabled());
    QVERIFY(!e.state().isDncRunning());
    QVERIFY(!w.progressBar()->isVisible());
    QVERIFY(!w.elapsedClock()->running());
    QCOMPARE(w.windowTitle(), QStringLiteral("O100.CNC[*] - Sorlet"));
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

void DncTest::modemLinesSkipBlanks()
{
    cncsim::TempDir store("sorlet-dnc-modem");
    cncsim::CncConfig config;
    config.root = store.path();
    cncsim::SimThread sim(cncsim::Transport::Modem, config);
    Editor e;
    e.app.cncType = 2;
    e.open();
    QVERIFY(e.load(e.write(QStringLiteral("O120.CNC"), "%\r\n\r\nG0 X1\r\n   \r\n\tM30\r\n \t\r\n")));
    useSerial(e, sim);
    QVERIFY(e.view().startDnc());
    QVERIFY(waitForEnd(e));
    QCOMPARE(e.takeMessages(), QStringList{text(ids::kDncFinished)});
    // Blank lines are passed over, the last one goes as a single space.
    QCOMPARE(cncsim::readText(store.path() / "dnc-modem.txt"), "%\r\nG0 X1\r\n\tM30\r\n ");
}

void DncTest::cncEndings_data()
{
    QTest::addColumn<int>("cancelAt");
    QTest::addColumn<int>("stopAt");
    QTest::addColumn<int>("unknownAt");
    QTest::addColumn<int>("message");
    QTest::addColumn<bool>("backToStart");
    QTest::newRow("CNC cancels") << 3 << 0 << 0 << int(ids::kDncCancelled) << true;
    QTest::newRow("too many errors") << 0 << 3 << 0 << int(ids::kTooManyCncErrors) << false;
    QTest::newRow("unknown reply") << 0 << 0 << 3 << int(ids::kUnknownDataFormat) << false;
}

void DncTest::cncEndings()
{
    QFETCH(int, cancelAt);
    QFETCH(int, stopAt);
    QFETCH(int, unknownAt);
    QFETCH(int, message);
    QFETCH(bool, backToStart);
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
    QVERIFY(e.view().startDnc());
    QVERIFY(waitForEnd(e));
    QCOMPARE(e.takeMessages(), QStringList{text(message)});
    if (backToStart) {
        QCOMPARE(e.state().caret(), (editbuf::Position{99, 0}));
        QCOMPARE(e.state().topLine(), 99);
    }
    QVERIFY(e.control().isEnabled());
}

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
    QCOMPARE(e.view().dnc().acknowledgedLine(), 20000);
}

void DncTest::aHangingCncIsNamedWithTheLineToStartAgain()
{
    cncsim::TempDir store("sorlet-dnc-hang");
    auto config = simConfig(store.path());
    config.dnc.silentAfter = 3;
    cncsim::SimThread sim(cncsim::Transport::Udp, config);
    Editor e;
    e.open();
    const std::string text3000 = program(3000);
    QVERIFY(e.load(e.write(QStringLiteral("O136.CNC"), text3000)));
    useUdp(e, sim);
    DNC_SetOverTimeEx(CommSock_GetDefaultInstance(), 1, 20);
    e.view().goToLineNumber(100);
    QVERIFY(e.view().startDnc());
    QVERIFY(waitForEnd(e));
    DNC_SetOverTimeEx(CommSock_GetDefaultInstance(), 1, 300);

    // The third block from line 100 is the one left without acknowledgement.
    dncfeed::TextLines lines(text3000);
    dncfeed::Feeder feeder(lines, 99, e.view().dnc().blockSize());
    dncfeed::Block third;
    for (int i = 0; i < 3; ++i)
        third = feeder.onStatus(DNC_STATUS_NEXT).block;
    const int first = static_cast<int>(third.firstLine) + 1;
    const int last = static_cast<int>(third.firstLine + third.lines);
    QCOMPARE(e.takeMessages(),
             QStringList{ui::formatText(text(ids::kDncNoAcknowledgement),
                                        {3, first, last, 20, first})});
    // What the CNC took is what counts, and the caret waits where to start again.
    QCOMPARE(cncsim::readText(store.path() / "dnc-channel-1.txt"),
             linesFrom(3000, 99).substr(0, linesFrom(3000, 99).find("N" + std::to_string(first) + " ")));
    QCOMPARE(e.view().dnc().acknowledgedLine(), first - 1);
    QCOMPARE(e.state().caret(), (editbuf::Position{first - 1, 0}));
    QVERIFY(e.control().isEnabled());
}

void DncTest::stopAsksAfterTheFirstBlock()
{
    cncsim::TempDir store("sorlet-dnc-stop");
    auto config = simConfig(store.path());
    config.dnc.linesPerSecond = 2000; // a machine that takes its time
    cncsim::SimThread sim(cncsim::Transport::Udp, config);
    Editor e;
    MainWindow& w = e.open();
    QVERIFY(e.load(e.write(QStringLiteral("O140.CNC"), program(20000))));
    useUdp(e, sim);
    const std::string before = e.control().text();
    QVERIFY(e.view().startDnc());
    QVERIFY(QTest::qWaitFor([&] { return e.view().dnc().sending(); }, kWaitMs));
    QVERIFY(w.elapsedClock()->running());

    // Keys do nothing while the program is sent.
    QTest::keyClicks(&e.control(), "XYZ");
    QCOMPARE(e.control().text(), before);

    e.prompts.nextAnswer = QMessageBox::No;
    w.action(MainWindow::StopDnc)->trigger();
    QVERIFY(e.view().dnc().active());
    const auto asked = e.prompts.messages;
    QCOMPARE(asked.size(), std::size_t{1});
    QCOMPARE(asked.front().text, text(ids::kStopDncAsk));
    QCOMPARE(asked.front().defaultButton, QMessageBox::No);
    e.prompts.messages.clear();

    e.prompts.nextAnswer = QMessageBox::Yes;
    w.action(MainWindow::StopDnc)->trigger();
    QVERIFY(!e.view().dnc().active());
    QCOMPARE(e.takeMessages(), QStringList{text(ids::kStopDncAsk)});
    QVERIFY(!w.elapsedClock()->running());
    QVERIFY(e.control().isEnabled());
    QVERIFY(!e.state().isDncRunning());
}

void DncTest::secondChannelOnTwoPathModel()
{
    cncsim::TempDir store("sorlet-dnc-channel");
    cncsim::SimThread sim(cncsim::Transport::Udp, simConfig(store.path(), 3));
    Editor e;
    e.app.cncType = 3;
    MainWindow& w = e.open();
    QVERIFY(e.load(e.write(QStringLiteral("O150.CNC"), program(5000))));
    useUdp(e, sim);
    e.prompts.dialogs = {[](QDialog& d) {
        d.findChild<QRadioButton*>(QStringLiteral("channel2"))->setChecked(true);
        d.accept();
        return d.result();
    }};
    QVERIFY(e.view().startDnc());
    QCOMPARE(e.view().dnc().channel(), 2);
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
    QCOMPARE(e.takeMessages(),
             QStringList{text(ids::kDncStartFailed) + u'\n' +
                         QStringLiteral("串口 /nonexistent/tty 不存在。请检查串口适配器是否已插好,"
                                        "并在通信设置中选择正确的串口。")});
    QVERIFY(w.action(MainWindow::DncSend)->isEnabled());
    QVERIFY(e.control().isEnabled());
    QVERIFY(!e.state().isDncRunning());
}

QTEST_MAIN(DncTest)
#include "dnc_test.moc"
