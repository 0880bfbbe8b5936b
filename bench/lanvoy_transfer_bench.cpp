// A 16 MB file sent and received through Lanvoy's window path (the
// connection manager with its progress window and owner-window adapter)
// against a cncsim process over loopback UDP, beside lanvoy-cli moving the
// same file in the same run; and how the window keeps up meanwhile: the
// longest turn of the event loop and how often the progress window changed.

#include "comm_manager.h"
#include "progress_window.h"
#include "startup.h"
#include "prompter.h"
#include "string_table.h"
#include "window_bench_support.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

namespace fs = std::filesystem;

namespace {

// 16 << 20 is 16,777,216 bytes, the size the received file must match.
constexpr std::size_t kBytes = 16u << 20;

// Filled by the beat timer during both window transfers: the longest gap between timeouts and how
// many times the progress window's text changed.
struct WindowWatch {
    qint64 longestTurnNs = 0;
    int progressChanges = 0;
};

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    bench::PrintingPrompter printing;
    // The scope object lives until main returns, so printing stays the prompter for the whole run.
    ui::ScopedPrompter scope(printing);
    const QString bin = QStringLiteral(SUITE_BIN_DIR);
    QTemporaryDir work;
    // Set before anything runs, so the run's journal goes under the temporary directory and is
    // removed with it.
    qputenv("XDG_DATA_HOME", work.path().toLocal8Bit()); // a journal of the run's own
    const fs::path dir = work.path().toStdString();
    fs::create_directories(dir / "store/prog");
    fs::create_directories(dir / "back");
    {
        // A fixed seed of 7 gives the same 16 MB of bytes on every run, so timings compare between
        // runs.
        std::vector<char> bytes(kBytes);
        std::mt19937 random(7);
        for (char& b : bytes)
            b = static_cast<char>(random());
        std::ofstream(dir / "BIG.CNC", std::ios::binary).write(bytes.data(),
                                                               static_cast<long>(bytes.size()));
    }

    QProcess sim;
    // A negative port means the simulator did not start; the run ends with status 1.
    const int port = bench::startSimulator(sim, bin, dir / "store");
    if (port < 0)
        return 1;

    ui::strings().load(ui::languageModulePath(bin, QStringLiteral("Lanvoy"), 1));
    lanvoy::applyLanguageToModel();
    // One system, with one path /prog for *.CNC files; front() below takes that system.
    std::ofstream(dir / "d.cfg") << "[MAIN]\nSupports=1\nFileTypes=1\nFileType1=5,*.CNC\n"
                                    "[CNCSYS1]\nName=CNCSIM\nType=1001\nProtocol=2001\n"
                                    "PathCount=1\nPath1=/prog,*.CNC\n";
    cncsys::CncSysConfigTable defs;
    defs.Load((dir / "d.cfg").string(), cncsys::CncSysConfigTable::kAll, dir.string() + "/");
    const cncsys::CncSysConfig& def = defs.systems().front();

    // lanvoy-cli, the same file both ways.
    auto cli = [&](const QStringList& args) {
        QElapsedTimer t;
        t.start();
        QProcess p;
        p.start(bin + QStringLiteral("lanvoy-cli"),
                QStringList{QStringLiteral("--udp"), QStringLiteral("127.0.0.1:%1").arg(port),
                            QStringLiteral("--overwrite")} +
                    args);
        p.waitForFinished(120000);
        return static_cast<double>(t.nsecsElapsed()) / 1e9;
    };
    // The send goes first, so that /prog/BIG.CNC exists when the receive asks for it.
    const double cliSend = cli({QStringLiteral("--to"), QStringLiteral("/prog"), QStringLiteral("put"),
                                QString::fromStdString((dir / "BIG.CNC").string())});
    const double cliReceive = cli({QStringLiteral("--to"), QString::fromStdString((dir / "back").string()),
                                   QStringLiteral("get"), QStringLiteral("/prog/BIG.CNC")});

    // The window path.
    QWidget mainWindow;
    mainWindow.show();
    // The manager is given the shown main window as its owner. Network device, loopback address
    // and the simulator's port are set before ApplyTuning, which comes after all the settings.
    lanvoy::CommManager manager(QString::fromStdString((dir / "RUZEZ.ini").string()), defs,
                                &mainWindow);
    auto& s = manager.settings();
    s.commDevice = cncsys::kDeviceNetwork;
    s.destIp = {127, 0, 0, 1};
    s.destPort = static_cast<std::uint32_t>(port);
    manager.ApplyTuning();
    // Overwriting is allowed, as --overwrite allows it for the command-line runs, since the file
    // is already there from them.
    manager.overwriteAll = true;

    WindowWatch watch;
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed();
    QString shown;
    QTimer beat;
    // Every 10 ms the timer records the gap since its last timeout and counts a change whenever
    // the progress window's done text differs from the text last seen.
    QObject::connect(&beat, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        watch.longestTurnNs = std::max(watch.longestTurnNs, now - last);
        last = now;
        if (auto* w = manager.progressWindow(); w && w->doneText() != shown) {
            shown = w->doneText();
            ++watch.progressChanges;
        }
    });
    beat.start(10); // a turn longer than 10 ms shows as a late beat

    QElapsedTimer t;
    t.start();
    manager.SendFiles({lanvoy::SendJob{(dir / "BIG.CNC").string(), "BIG.CNC"}}, def);
    // The send time runs until SendFiles returns. The count of progress changes is taken here, so
    // the rate below covers the send alone.
    const double windowSend = static_cast<double>(t.nsecsElapsed()) / 1e9;
    const int sendChanges = watch.progressChanges;
    t.restart();
    manager.ReceiveFiles({lanvoy::ReceiveChoice{{"BIG.CNC", 0, kBytes}, 0}},
                         (dir / "back").string() + "/", def);
    // The receive time runs until WaitForResult returns.
    manager.WaitForResult(-1);
    const double windowReceive = static_cast<double>(t.nsecsElapsed()) / 1e9;
    beat.stop();
    // Only the size of the received file is checked against the 16 MB sent.
    const bool same = fs::file_size(dir / "back/BIG.CNC") == kBytes;

    std::printf("16 MB over loopback UDP, 1024-byte blocks:\n");
    // Each ratio is the command-line time over the window time, so 2.0 s against 2.5 s prints
    // 0.80; below 1 means the window path was slower.
    std::printf("  send     lanvoy-cli %6.2f s   window %6.2f s   ratio %.2f\n", cliSend,
                windowSend, cliSend / windowSend);
    std::printf("  receive  lanvoy-cli %6.2f s   window %6.2f s   ratio %.2f\n", cliReceive,
                windowReceive, cliReceive / windowReceive);
    // For example, 40 changes during a 2-second send print 20.0 a second.
    std::printf("  progress window changes: %.1f per second during the send\n",
                sendChanges / windowSend);
    std::printf("  longest event-loop turn during the transfers: %.1f ms (goal: at most 100)\n",
                static_cast<double>(watch.longestTurnNs) / 1e6);
    std::printf("  received file whole: %s\n", same ? "yes" : "NO");
    // The simulator is asked to stop and given up to 5 seconds to finish.
    sim.terminate();
    sim.waitForFinished(5000);
    return same ? 0 : 1;
}
