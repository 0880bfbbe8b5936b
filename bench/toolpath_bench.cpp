// Sorlet's toolpath view on a program of 4,000,000 lines: a finishing
// program of ten levels, each a raster of short feed moves over a wavy
// floor turned at each row's end by a half circle, with rapids between the
// levels. Reports the model's read, then the time to draw the view's
// picture again (an 800 x 600 window) from the top, the front and turned,
// fitted and zoomed in about its middle, with the points handed to the
// painter; the view moved by a drag; half of it acknowledged during DNC and
// 10,000 more lines acknowledged; a click's hit test. Goal: every picture
// within 50 ms. Then the same program opened from its file in Sorlet's
// window with the view shown: how long until it is drawn, the longest turn
// of the event loop meanwhile, and the wheel turned over the view.

#include "document.h"
#include "main_window.h"
#include "program_reader.h"
#include "startup.h"
#include "string_table.h"
#include "toolpath/toolpath_link.h"
#include "toolpath_canvas.h"
#include "window_bench_support.h"

#include <QApplication>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QFile>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kLines = 4000000;
constexpr int kLevels = 10;
constexpr int kStepsPerRow = 399; // and one half circle
constexpr double kStepMm = 0.5;
constexpr double kStepoverMm = 0.2;
constexpr int kRuns = 5;
constexpr double kGoalMs = 50;

std::string program()
{
    std::string text;
    text.reserve(std::size_t(kLines) * 24);
    char line[96];
    const auto add = [&](int n) { text.append(line, std::size_t(n)); };
    add(std::snprintf(line, sizeof line, "G21 G90 G17 G54\nT1 M06\nS8000 M03\n"));
    int count = 3;
    const int rowsPerLevel = (kLines / kLevels) / (kStepsPerRow + 1);
    for (int level = 0; level < kLevels && count < kLines; ++level) {
        add(std::snprintf(line, sizeof line, "G00 Z5.\nG00 X0. Y0.\nG01 Z%.3f F300\n",
                          -0.5 * (level + 1)));
        count += 3;
        for (int row = 0; row < rowsPerLevel && count < kLines; ++row) {
            const double y = row * kStepoverMm;
            const bool forward = row % 2 == 0;
            for (int step = 1; step <= kStepsPerRow && count < kLines; ++step, ++count) {
                const double x = (forward ? step : kStepsPerRow - step) * kStepMm;
                const double z = -0.5 * (level + 1) + 0.8 * std::sin(x / 17) * std::cos(y / 23);
                add(std::snprintf(line, sizeof line, "G01 X%.3f Z%.3f F1200\n", x, z));
            }
            if (count < kLines) {
                // A half circle up to the next row.
                add(std::snprintf(line, sizeof line, "%s Y%.3f R%.3f\n",
                                  forward ? "G03" : "G02", y + kStepoverMm, kStepoverMm / 2));
                ++count;
            }
        }
    }
    while (count < kLines) {
        add(std::snprintf(line, sizeof line, "G00 Z5.\n"));
        ++count;
    }
    return text;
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
        m_clock.start();
        m_timer.start(5);
    }
    double longestMs() const { return double(m_longest) / 1e6; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The median of a few pictures drawn again.
double redrawMs(sorlet::toolpath::ToolpathCanvas& canvas)
{
    std::vector<double> times;
    for (int i = 0; i < kRuns; ++i)
        times.push_back(canvas.renderPicture());
    return median(times);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir work;
    qputenv("XDG_CONFIG_HOME", work.path().toLocal8Bit());
    QApplication application(argc, argv);
    bench::PrintingPrompter printing;
    ui::ScopedPrompter scope(printing);
    ui::strings().load(
        ui::languageModulePath(QStringLiteral(SUITE_BIN_DIR), QStringLiteral("Sorlet"), 1));
    sorlet::applyLanguage();
    using namespace sorlet::toolpath;

    std::printf("Writing the program...\n");
    const auto text = std::make_shared<const std::string>(program());
    std::printf("Toolpath view on a %d-line program (%.0f MB):\n", kLines,
                double(text->size()) / 1e6);

    QElapsedTimer clock;
    clock.start();
    ProgramReader reader;
    std::shared_ptr<const Toolpath> toolpath;
    QObject::connect(&reader, &ProgramReader::finished,
                     [&](std::shared_ptr<const Toolpath> read) { toolpath = std::move(read); });
    reader.read(text, gcode::Dialect{});
    while (reader.busy())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    if (!toolpath) {
        std::fprintf(stderr, "the program was not read\n");
        return 1;
    }
    std::printf("  read on the worker, boxes made: %.2f s, %zu segments\n",
                double(clock.nsecsElapsed()) / 1e9, toolpath->program.segments().size());

    ToolpathCanvas canvas;
    canvas.resize(800, 600);
    canvas.setToolpath(toolpath, true);
    const QPointF middle(400, 300);
    double worst = 0;
    std::printf("  picture drawn again, median of %d (goal: within %.0f ms):\n", kRuns, kGoalMs);
    for (const ViewKind kind : {ViewKind::Top, ViewKind::Front, ViewKind::Turned}) {
        const char* name = kind == ViewKind::Top     ? "top   "
                           : kind == ViewKind::Front ? "front "
                                                     : "turned";
        for (const double zoom : {1.0, 4.0, 16.0, 64.0, 1024.0}) {
            canvas.setView(kind);
            canvas.zoomAt(middle, zoom);
            const double ms = redrawMs(canvas);
            worst = std::max(worst, ms);
            std::printf("    %s x%-5.0f %7.2f ms  %8zu points\n", name, zoom, ms,
                        canvas.pointsDrawn());
        }
    }

    canvas.setView(ViewKind::Top);
    canvas.zoomAt(middle, 4);
    std::vector<double> drags;
    for (int i = 0; i < kRuns * 4; ++i) {
        canvas.panBy(QPointF(7, -3));
        drags.push_back(canvas.renderPicture());
    }
    worst = std::max(worst, median(drags));
    std::printf("    dragged at x4, a step of the mouse: %.2f ms\n", median(drags));

    // DNC: the picture is kept; only the newly acknowledged lines are drawn.
    canvas.fitView();
    canvas.setDncProgress(0, 2000000);
    const double halfDone = redrawMs(canvas);
    worst = std::max(worst, halfDone);
    std::printf("    fitted, half of it acknowledged during DNC: %.2f ms\n", halfDone);
    canvas.grab();
    std::vector<double> steps;
    for (int i = 1; i <= kRuns; ++i) {
        canvas.setDncProgress(0, 2000000 + i * 10000);
        clock.restart();
        canvas.grab();
        steps.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    std::printf("  10,000 more lines acknowledged, the window painted: %.2f ms\n",
                median(steps));

    std::vector<double> hits;
    for (int i = 0; i < kRuns; ++i) {
        clock.restart();
        (void)canvas.segmentAt(middle + QPointF(i, i));
        hits.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    std::printf("  a click's hit test, fitted: %.2f ms\n", median(hits));

    // In Sorlet's window, opened from its file (a large program: the view
    // reads the file itself).
    {
        QFile file(work.filePath(QStringLiteral("BIG.CNC")));
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(text->data(), qint64(text->size())) != qint64(text->size()))
            return 1;
        file.close();
        QFile(work.filePath(QStringLiteral("d.cfg"))).open(QIODevice::WriteOnly);
        sorlet::AppContext app;
        app.programDir = work.path() + u'/';
        app.iniPath = work.filePath(QStringLiteral("RUZEZ.ini"));
        app.definitionsPath = work.filePath(QStringLiteral("d.cfg"));
        sorlet::loadDefinitions(app);
        sorlet::MainWindow window(app);
        window.resize(1200, 800);
        window.show();
        window.action(sorlet::MainWindow::ToolpathView)->trigger();
        QCoreApplication::processEvents();
        sorlet::ToolpathLink& link = window.toolpath();
        const Beat beat;
        clock.restart();
        window.openFile(file.fileName());
        bool progressShown = false;
        while (window.document().isLoading() || !link.upToDate() ||
               !link.panel().canvas().toolpath()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
            progressShown |= link.panel().findChild<QProgressBar*>()->isVisible();
            if (clock.elapsed() > 120000)
                break;
        }
        link.panel().canvas().repaint();
        std::printf("  in the window: opened and drawn in %.2f s, its progress %s; longest "
                    "event-loop turn %.1f ms\n",
                    double(clock.nsecsElapsed()) / 1e9, progressShown ? "shown" : "NOT SHOWN",
                    beat.longestMs());
        ToolpathCanvas& shown = link.panel().canvas();
        std::vector<double> wheel;
        for (int i = 0; i < kRuns * 4; ++i) {
            const QPointF at(shown.width() / 2.0 + i, shown.height() / 2.0);
            QWheelEvent event(at, shown.mapToGlobal(at), {}, {0, i < kRuns * 2 ? 120 : -120},
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            clock.restart();
            QCoreApplication::sendEvent(&shown, &event);
            shown.repaint();
            wheel.push_back(double(clock.nsecsElapsed()) / 1e6);
        }
        std::printf("  a notch of the wheel, painted: %.2f ms (median), %.2f ms (slowest)\n",
                    median(wheel), *std::max_element(wheel.begin(), wheel.end()));
        window.document().setModified(false);
    }
    std::printf("  slowest picture %.2f ms: %s\n", worst,
                worst <= kGoalMs ? "within the goal" : "OVER THE GOAL");
    return 0;
}
