// Sorlet with big programs, through its real window (offscreen unless a
// display is set): a program of 4,000,000 lines (about 100 MB) opened to
// its first painted page beside `wc -l` of the same file, the longest turn
// of the event loop while it loads, a page scrolled at its end, a search to
// its end, painting one page of 60 lines, typing in a 480,000-line program,
// and DNC from the editor beside lanvoy-cli over loopback UDP against a
// cncsim process, each in the same run.

#include "document.h"
#include "editor_view.h"
#include "main_window.h"
#include "prompter.h"
#include "startup.h"
#include "string_table.h"
#include "window_bench_support.h"

#include "brevix/comm_sock.h"
#include "brevix/dnc.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QProcess>
#include <QScrollBar>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sys/resource.h>

namespace fs = std::filesystem;

namespace {

constexpr int kBigLines = 4000000;
constexpr int kTypingLines = 480000;
constexpr int kDncLines = 200000;

// Line i (from 0) is numbered N(i+1) and ends in CRLF. The longest line, for i = 3,999,999, is
// "N4000000 G01 X571428.429 Y363636.273" with its CRLF, about 40 bytes, which fits the 64-byte
// buffer.
void writeProgram(const fs::path& path, int lines)
{
    std::ofstream out(path, std::ios::binary);
    char line[64];
    for (int i = 0; i < lines; ++i) {
        // snprintf returns the characters it formatted, so the write leaves out the terminating
        // null.
        const int n = std::snprintf(line, sizeof line, "N%d G01 X%.3f Y%.3f\r\n", i + 1, i / 7.0,
                                    i / 11.0);
        out.write(line, n);
    }
}

double seconds(const QElapsedTimer& t) { return static_cast<double>(t.nsecsElapsed()) / 1e9; }

// Returns the time wc took, not its count; the output is never read. If wc fails to start or runs
// past 60 s, the time elapsed is still returned.
double wcLines(const fs::path& path)
{
    QElapsedTimer t;
    t.start();
    QProcess wc;
    wc.start(QStringLiteral("wc"), {QStringLiteral("-l"), QString::fromStdString(path.string())});
    wc.waitForFinished(60000);
    return seconds(t);
}

long peakMemoryMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // ru_maxrss is in kilobytes on Linux, so dividing by 1024 gives megabytes. It is the
    // high-water mark of the whole run so far, not just the last step.
    return usage.ru_maxrss / 1024;
}

// The longest gap between beats of a 5 ms timer: how long the window could
// not answer.
class Beat {
public:
    Beat()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
    }
    // Resetting m_last to zero measures the first gap from the clock's start, so a stall right
    // after start is counted.
    void start()
    {
        m_clock.start();
        m_last = 0;
        m_longest = 0;
        m_timer.start(5);
    }
    // The longest gap is kept until the next start, so a Beat can measure several phases in turn.
    double stopMs()
    {
        m_timer.stop();
        return static_cast<double>(m_longest) / 1e6;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    // Nanoseconds from m_clock's start to the latest beat.
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

// Runs a nested event loop until the document reports loaded. The ended check skips exec when
// loaded was emitted during openFile itself, since nothing would quit the loop afterwards. A
// refused openFile returns false without waiting. Disconnecting is needed because the lambda
// captures locals by reference.
bool load(sorlet::MainWindow& w, const fs::path& file)
{
    bool ended = false;
    bool ok = false;
    QEventLoop loop;
    const auto connection = QObject::connect(&w.document(), &sorlet::Document::loaded,
                                             [&](bool loaded) {
                                                 ended = true;
                                                 ok = loaded;
                                                 loop.quit();
                                             });
    if (w.openFile(QString::fromStdString(file.string())) && !ended)
        loop.exec();
    QObject::disconnect(connection);
    return ok;
}

// Pumps events, blocking up to 50 ms at a time, until the DNC ends or 600,000 ms (ten minutes)
// pass. Returns true only if the DNC ended.
bool waitForDnc(sorlet::EditorView& view)
{
    QElapsedTimer t;
    t.start();
    while (view.dnc().active() && t.elapsed() < 600000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return !view.dnc().active();
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir work;
    // Points the configuration home at the temporary directory, so settings written during the run
    // stay out of the user's own configuration.
    qputenv("XDG_CONFIG_HOME", work.path().toLocal8Bit());
    QApplication application(argc, argv);
    bench::PrintingPrompter printing;
    ui::ScopedPrompter scope(printing);
    // Paired with CommSock_Close before main returns.
    CommSock_Init();
    // Program names are appended straight to bin, so SUITE_BIN_DIR must end in a path separator.
    const QString bin = QStringLiteral(SUITE_BIN_DIR);
    const fs::path dir = work.path().toStdString();

    ui::strings().load(ui::languageModulePath(bin, QStringLiteral("Sorlet"), 1));
    sorlet::applyLanguage();
    // The definitions file must exist before loadDefinitions reads it below.
    std::ofstream(dir / "d.cfg") << "[MAIN]\nSupports=1\n"
                                    "[CNCSYS1]\nName=CNCSIM\nType=1001\nProtocol=2001\nDNCPath=1\n";
    sorlet::AppContext app;
    app.programDir = work.path() + u'/';
    app.iniPath = work.filePath(QStringLiteral("RUZEZ.ini"));
    app.definitionsPath = work.filePath(QStringLiteral("d.cfg"));
    sorlet::loadDefinitions(app);

    std::printf("Writing the programs...\n");
    writeProgram(dir / "BIG.CNC", kBigLines);
    writeProgram(dir / "TYPE.CNC", kTypingLines);
    writeProgram(dir / "DNC.CNC", kDncLines);
    // Megabytes here are 1 << 20 bytes.
    const double bigMb = static_cast<double>(fs::file_size(dir / "BIG.CNC")) / (1 << 20);

    sorlet::MainWindow window(app);
    window.resize(900, 700);
    window.show();
    // Lets the window show and lay out before anything is timed.
    QCoreApplication::processEvents();
    sorlet::EditorView& view = window.view();
    editor::EditControl& control = view.control();

    // Opening the big program to its first painted page.
    const double wc = wcLines(dir / "BIG.CNC");
    Beat beat;
    QElapsedTimer t;
    beat.start();
    t.start();
    // The open time includes a synchronous repaint, so it runs to the first painted page and not
    // just to the end of the load.
    const bool opened = load(window, dir / "BIG.CNC");
    control.repaint();
    const double open = seconds(t);
    const double longestTurn = beat.stopMs();
    const long openPeak = peakMemoryMb();

    // A page at its end, and a search from the top to its last lines.
    t.restart();
    // The line count is the number of the last line.
    view.goToLineNumber(static_cast<unsigned long long>(control.state().GetLineCount()));
    control.repaint();
    const double toEnd = seconds(t);
    t.restart();
    control.verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepSub);
    control.repaint();
    const double pageAtEnd = seconds(t);
    // The caret goes back to the top so the search below has to scan almost the whole file. The
    // match is N3999999, the second-to-last line.
    control.state().SetCaret(0, 0);
    // The trailing space stops the search matching a longer number that begins with the same
    // digits.
    view.setSearch(QStringLiteral("N%1 ").arg(kBigLines - 1), true);
    t.restart();
    const bool found = view.findNext();
    const double search = seconds(t);

    // One page of 60 lines painted.
    window.document().newDocument();
    // 200 copies of the line, more than the 60 rows a page shows, so every row of the page is
    // painted.
    control.setText(std::string(
        QByteArray("N1000 G01 X123.456 Y78.9 Z-1.5 F1200 S3000 M03 T0101\r\n").repeated(200)));
    // Sized for 60 rows plus 200 pixels for the rest of the window; fullRows then reads how many
    // rows actually fit after layout.
    window.resize(900, control.rowHeight() * 60 + 200);
    QCoreApplication::processEvents();
    const int rows = control.fullRows();
    constexpr int kPaints = 200;
    t.restart();
    for (int i = 0; i < kPaints; ++i)
        control.viewport()->repaint();
    // The average time of one paint, in milliseconds.
    const double paintMs = seconds(t) * 1000 / kPaints;

    // Typing in the middle of a 480,000-line program, each key painted.
    load(window, dir / "TYPE.CNC");
    control.setFocus();
    view.goToLineNumber(kTypingLines / 2);
    constexpr int kKeys = 300;
    double longestKeyMs = 0;
    t.restart();
    for (int i = 0; i < kKeys; ++i) {
        QElapsedTimer k;
        k.start();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("X"));
        // sendEvent delivers the key synchronously, and the repaint forces the paint at once, so
        // each timing covers both the edit and its paint.
        QApplication::sendEvent(&control, &press);
        control.viewport()->repaint();
        longestKeyMs = std::max(longestKeyMs, static_cast<double>(k.nsecsElapsed()) / 1e6);
    }
    const double keyMs = seconds(t) * 1000 / kKeys;
    // Clears the modified flag the typing left before another file is loaded over the document.
    window.document().setModified(false);

    // DNC of 200,000 lines: lanvoy-cli, then the editor, against one cncsim.
    fs::create_directories(dir / "store");
    QProcess sim;
    const int port = bench::startSimulator(sim, bin, dir / "store");
    // A negative port means the simulator did not start.
    if (port < 0)
        return 1;
    t.restart();
    QProcess cli;
    cli.start(bin + QStringLiteral("lanvoy-cli"),
              {QStringLiteral("--udp"), QStringLiteral("127.0.0.1:%1").arg(port),
               QStringLiteral("dnc"), QString::fromStdString((dir / "DNC.CNC").string())});
    cli.waitForFinished(600000);
    const double cliDnc = seconds(t);
    // The simulator stores the received program in dnc-channel-1.txt. A size equal to the source
    // file's counts as a complete transfer.
    const bool cliWhole = fs::file_size(dir / "store/dnc-channel-1.txt") ==
                          fs::file_size(dir / "DNC.CNC");

    load(window, dir / "DNC.CNC");
    cncsys::CommSettings& s = view.settings();
    // Sends the editor's DNC over the network to the simulator the CLI used.
    s.commDevice = cncsys::kDeviceNetwork;
    s.destIp = {127, 0, 0, 1};
    s.destPort = static_cast<std::uint32_t>(port);
    control.state().SetCaret(0, 0);
    // Restarted so the longest turn covers only the editor's DNC.
    beat.start();
    t.restart();
    view.startDnc();
    // Its result is not kept; completeness is judged by the stored file's size.
    waitForDnc(view);
    const double editorDnc = seconds(t);
    const double dncTurn = beat.stopMs();
    const bool editorWhole = fs::file_size(dir / "store/dnc-channel-1.txt") ==
                             fs::file_size(dir / "DNC.CNC");

    // The big program streamed from its file (large-file mode).
    load(window, dir / "BIG.CNC");
    control.state().SetCaret(0, 0);
    t.restart();
    view.startDnc();
    waitForDnc(view);
    const double bigDnc = seconds(t);
    const bool bigWhole = fs::file_size(dir / "store/dnc-channel-1.txt") ==
                          fs::file_size(dir / "BIG.CNC");
    sim.terminate();
    sim.waitForFinished(5000);

    std::printf("Sorlet with big programs (%d lines, %.0f MB):\n", kBigLines, bigMb);
    std::printf("  open to the first painted page %7.3f s   wc -l %6.3f s   ratio %.1f%s\n", open,
                wc, open / wc, opened ? "" : "  (NOT OPENED)");
    std::printf("  longest event-loop turn while it loads: %.1f ms (goal: at most 100)\n",
                longestTurn);
    std::printf("  peak memory of the process after opening: %ld MB\n", openPeak);
    std::printf("  go to its last line %.1f ms, a page up there %.1f ms\n", toEnd * 1000,
                pageAtEnd * 1000);
    std::printf("  search from the top to line %d: %.3f s%s\n", kBigLines - 1, search,
                found ? "" : "  (NOT FOUND)");
    std::printf("  painting one page of %d rows: %.2f ms (goal: well under 16)\n", rows, paintMs);
    std::printf("  typing in a %d-line program: %.2f ms a key, longest %.2f ms\n", kTypingLines,
                keyMs, longestKeyMs);
    // A ratio of cliDnc to editorDnc above 1 means the editor sent faster than lanvoy-cli.
    std::printf("  DNC of %d lines over loopback UDP: lanvoy-cli %.0f lines/s, editor %.0f "
                "lines/s, ratio %.2f%s\n",
                kDncLines, kDncLines / cliDnc, kDncLines / editorDnc, cliDnc / editorDnc,
                cliWhole && editorWhole ? "" : "  (INCOMPLETE)");
    std::printf("  longest event-loop turn during the editor's DNC: %.1f ms\n", dncTurn);
    std::printf("  DNC of the %d-line program from its file: %.0f lines/s%s\n", kBigLines,
                kBigLines / bigDnc, bigWhole ? "" : "  (INCOMPLETE)");
    window.document().setModified(false);
    CommSock_Close();
    // Succeeds only if the big file opened, the search found its line and all three transfers
    // arrived complete.
    return opened && found && cliWhole && editorWhole && bigWhole ? 0 : 1;
}
