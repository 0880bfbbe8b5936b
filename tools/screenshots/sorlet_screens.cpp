// sorlet_screens <outdir> <lang>: shows Sorlet's main window with a sample
// part program, its menus and the edit control's context menu, the window
// while a program is loaded and while DNC sends, the toolpath view of a
// milling and a lathe's program, every dialog, the difference view and the
// message boxes, in the language given (0 Chinese, 1 English), and saves each as
// <outdir>/sorlet-<name>-<zh|en>.png. It needs a display (an X
// server such as Xvfb); everything it writes apart from the pictures lives
// in a temporary folder. A drawn strip above each picture shows the
// window's title, which the pictures would otherwise not show without a
// window manager. Texts that look untranslated or cut off are listed on
// stderr.

#include "app_context.h"
#include "dialogs/about_dialog.h"
#include "dialogs/channel_dialog.h"
#include "dialogs/comm_settings_dialog.h"
#include "dialogs/find_dialog.h"
#include "dialogs/go_to_line_dialog.h"
#include "dialogs/version_list_dialog.h"
#include "document.h"
#include "editor_view.h"
#include "elapsed_clock.h"
#include "main_window.h"
#include "program_compare.h"
#include "program_printing.h"
#include "startup.h"
#include "string_ids.h"
#include "toolpath/toolpath_link.h"

#include "brevix/comm_sock.h"
#include "difference_view.h"
#include "edit_control.h"
#include "line_limits.h"
#include "message_box.h"
#include "shots.h"
#include "string_table.h"
#include "text_format.h"
#include "transfer_journal.h"
#include "version_store.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QStatusBar>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

namespace {

using screens::settle;
using screens::Shots;

// --- Sample files --------------------------------------------------------

// The CNC definitions of the pictures: QT40 (file-transfer protocol, one
// DNC path), QM20 (serial modem) and QT60 (file-transfer protocol, two DNC
// paths).
const char kDefinitions[] = "[MAIN]\r\nSupports=3\r\n"
                            "[CNCSYS1]\r\nName=QT40\r\nType=1\r\nProtocol=2001\r\nDNCPath=1\r\n"
                            "[CNCSYS2]\r\nName=QM20\r\nType=2\r\nProtocol=2000\r\nDNCPath=1\r\n"
                            "[CNCSYS3]\r\nName=QT60\r\nType=3\r\nProtocol=2001\r\nDNCPath=2\r\n";

// A milling program of about 80 lines with CR LF line ends: header, a
// pocket in numbered blocks, a drilling cycle and the end.
QByteArray partProgram(const char* number)
{
    QByteArray text = QByteArray("%\r\n") + number + " (HOUSING REV C - ROUGHING)\r\n" +
                      "(T1 D10 END MILL, T2 D6.8 DRILL)\r\n"
                      "G90 G54 G17 G40 G49 G80\r\n"
                      "T1 M06\r\n"
                      "S2400 M03\r\n"
                      "G00 X0. Y0.\r\n"
                      "G43 H01 Z50. M08\r\n"
                      "G00 Z2.\r\n";
    int block = 10;
    auto add = [&](const QString& line) {
        text += QStringLiteral("N%1 %2\r\n").arg(block).arg(line).toLatin1();
        block += 10;
    };
    for (int pass = 1; pass <= 5; ++pass) {
        const double depth = -1.5 * pass;
        const double side = 40.0 - 4.0 * pass;
        add(QStringLiteral("G01 Z%1 F300").arg(depth, 0, 'f', 3));
        add(QStringLiteral("G01 X%1 Y0. F800").arg(side, 0, 'f', 3));
        add(QStringLiteral("G03 X%1 Y%2 R%3")
                .arg(side, 0, 'f', 3)
                .arg(side, 0, 'f', 3)
                .arg(side / 2, 0, 'f', 3));
        add(QStringLiteral("G01 X0. Y%1").arg(side, 0, 'f', 3));
        add(QStringLiteral("G01 X0. Y0."));
        add(QStringLiteral("G01 X%1 Y%2").arg(side / 2, 0, 'f', 3).arg(side / 4, 0, 'f', 3));
        add(QStringLiteral("G01 X%1 Y%2").arg(side / 4, 0, 'f', 3).arg(side / 2, 0, 'f', 3));
        add(QStringLiteral("G00 Z2."));
    }
    add(QStringLiteral("G00 Z50. M09"));
    add(QStringLiteral("M05"));
    add(QStringLiteral("T2 M06"));
    add(QStringLiteral("S1800 M03"));
    add(QStringLiteral("G43 H02 Z50. M08"));
    add(QStringLiteral("G98 G83 X10. Y10. Z-22. R2. Q3. F120"));
    for (int hole = 1; hole <= 16; ++hole)
        add(QStringLiteral("X%1 Y%2")
                .arg(10.0 + 6.0 * (hole % 4), 0, 'f', 3)
                .arg(10.0 + 6.0 * (hole / 4), 0, 'f', 3));
    add(QStringLiteral("G80 G00 Z50. M09"));
    add(QStringLiteral("M05"));
    add(QStringLiteral("G91 G28 Z0."));
    return text + "M30\r\n%\r\n";
}

// A lathe's finishing pass on a shaft (X in diameters), with a corner
// rounded too small for its step.
QByteArray latheProgram()
{
    return "%\r\n"
           "O2001 (SHAFT - FINISH)\r\n"
           "G21 G18 G40\r\n"
           "T0101\r\n"
           "G97 S1200 M03\r\n"
           "G00 X52. Z2.\r\n"
           "G00 X0. Z2.\r\n"
           "G01 Z0. F150\r\n"
           "G01 X20. Z0.\r\n"
           "G03 X24. Z-2. R2.\r\n"
           "G01 Z-30.\r\n"
           "G02 X30. Z-33. R3.\r\n"
           "G01 X36.\r\n"
           "G01 X40. Z-35.\r\n"
           "G01 Z-60.\r\n"
           "G02 X48. Z-64. R1.\r\n"
           "G01 X50.\r\n"
           "G00 X52. Z2.\r\n"
           "M30\r\n"
           "%\r\n";
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// --- The scenes ----------------------------------------------------------

// The edit control's context menu, opened at the caret as the menu key
// opens it.
void shootContextMenu(Shots& shots, sorlet::MainWindow& window, const QString& name)
{
    editor::EditControl& control = window.view().control();
    QMenu* menu = control.prepareContextMenu();
    if (!menu) {
        shots.miss(name, QStringLiteral("no context menu"));
        return;
    }
    const QRect caret = control.caretRect();
    const QPoint at = caret.isEmpty() ? control.viewport()->rect().center() : caret.bottomLeft();
    menu->popup(control.viewport()->mapToGlobal(at));
    settle();
    checkTexts(shots, name, menu);
    shots.save(screens::withCaption(screens::composite({&window, menu}), window.windowTitle()),
               name);
    menu->hide();
    settle();
}

// The commands as the window opens them while a program is loaded or sent
// (busy): editing and files closed, Stop DNC open only while sending. The
// scenes below show these states without a loader thread or a CNC, so the
// window's own bookkeeping does not see them.
void showBusyCommands(sorlet::MainWindow& window, bool sending)
{
    using W = sorlet::MainWindow;
    for (W::Command c : {W::New, W::Open, W::Save, W::SaveAs, W::Find, W::FindNext,
                         W::FindPrevious, W::GoTo, W::DncSend, W::CommSettings, W::SelectAll})
        window.action(c)->setEnabled(false);
    if (!sending)
        for (W::Command c : {W::Undo, W::Redo, W::Cut, W::Copy, W::Paste})
            window.action(c)->setEnabled(false);
    window.action(W::StopDnc)->setEnabled(sending);
    window.recentMenu()->setEnabled(false);
}

int run(int argc, char** argv)
{
    Shots shots(QStringLiteral("sorlet"));
    if (const int status = shots.start(argc, argv))
        return status;
    const int lang = shots.lang;
    const QTemporaryDir& temp = shots.temp;

    QApplication application(argc, argv);
    QApplication::setOrganizationName(QString::fromLatin1(sorlet::kSettingsOrganisation));
    QApplication::setApplicationName(QString::fromLatin1(sorlet::kSettingsApplication));
    QApplication::setApplicationVersion(QStringLiteral(SUITE_VERSION));

    CommSock_Init();
    const int status = [&] {
        // The context as start-up makes it: the language module from the
        // build's program directory, the settings file and the definitions
        // in the temporary folder.
        sorlet::AppContext app;
        app.programDir = QStringLiteral(SUITE_BIN_DIR);
        app.lang = lang;
        QString module;
        if (!sorlet::loadLanguage(app, &module)) {
            std::fprintf(stderr, "sorlet_screens: cannot load %s\n", qPrintable(module));
            return 1;
        }
        sorlet::applyLanguage();
        app.iniPath = temp.filePath(QStringLiteral("RUZEZ.ini"));
        app.definitionsPath = temp.filePath(QStringLiteral("RUZEZ_%1.cfg").arg(lang));
        if (!writeFile(app.definitionsPath, kDefinitions)) {
            std::fprintf(stderr, "sorlet_screens: cannot write %s\n",
                         qPrintable(app.definitionsPath));
            return 1;
        }
        sorlet::loadDefinitions(app);
        if (app.definitions.systems().size() != 3) {
            std::fprintf(stderr, "sorlet_screens: the sample definitions did not load\n");
            return 1;
        }
        // The model of two DNC paths, whose title names the channel.
        app.cncType = 3;
        std::printf("font: %s %g pt; texts: %s\n", qPrintable(QApplication::font().family()),
                    QApplication::font().pointSizeF(), qPrintable(module));

        screens::ShotPrompter prompter(shots);
        ui::ScopedPrompter usePrompter(prompter);

        const QString programs = temp.filePath(QStringLiteral("programs"));
        const QString first = programs + QStringLiteral("/O0010.CNC");
        const QString sample = programs + QStringLiteral("/O1234.CNC");
        if (!QDir().mkpath(programs) || !writeFile(first, partProgram("O0010")) ||
            !writeFile(sample, partProgram("O1234"))) {
            std::fprintf(stderr, "sorlet_screens: cannot write the sample programs\n");
            return 1;
        }

        // The main window with the sample open; the first program opened
        // before it leaves two recent files.
        sorlet::MainWindow window(app);
        QApplication::setWindowIcon(window.windowIcon());
        window.move(40, 30);
        window.resize(900, 640);
        window.show();
        // The control draws its caret only while it has the focus, which
        // takes an active window.
        window.activateWindow();
        settle();
        for (const QString& path : {first, sample}) {
            if (!window.openFile(path)) {
                std::fprintf(stderr, "sorlet_screens: cannot open %s\n", qPrintable(path));
                return 1;
            }
            window.document().waitForLoad();
        }
        editor::EditControl& control = window.view().control();
        editbuf::EditState& state = control.state();
        if (state.GetLineCount() < 60) {
            std::fprintf(stderr, "sorlet_screens: the sample has %d lines\n",
                         state.GetLineCount());
            return 1;
        }
        // Two lines and a half selected in the middle, the caret at the
        // selection's end.
        const int middle = state.GetLineCount() / 2;
        state.SetCaret(middle + 2, 9);
        state.SetSelection(middle, 4, middle + 2, 9);
        control.scrollToLine(middle, 0);
        control.refresh(false);
        control.setFocus(Qt::OtherFocusReason);
        window.updateCommands();
        shootWindow(shots, window, QStringLiteral("main"));

        window.view().setLineNumbers(false);
        window.updateCommands();
        shootWindow(shots, window, QStringLiteral("main-no-numbers"));
        window.view().setLineNumbers(true);
        window.updateCommands();
        settle();

        shootBarMenu(shots, window, 0, QStringLiteral("menu-file"));
        shootBarMenu(shots, window, 0, QStringLiteral("menu-file-recent"), window.recentMenu());
        shootBarMenu(shots, window, 0, QStringLiteral("menu-file-compare"),
                     window.compare().menu());
        shootBarMenu(shots, window, 1, QStringLiteral("menu-edit"));
        shootBarMenu(shots, window, 2, QStringLiteral("menu-view"));
        shootBarMenu(shots, window, 2, QStringLiteral("menu-view-language"),
                     window.findChild<QMenu*>(QStringLiteral("languageMenu")));
        shootBarMenu(shots, window, 3, QStringLiteral("menu-tools"));
        shootBarMenu(shots, window, 4, QStringLiteral("menu-help"));
        control.setFocus(Qt::OtherFocusReason);
        shootContextMenu(shots, window, QStringLiteral("context-menu"));

        // DNC sending from line 31: the status bar's progress and elapsed
        // time, the line being sent marked, the channel in the title and
        // the control closed, as the window shows them while the CNC reads.
        {
            QProgressBar* progress = window.progressBar();
            progress->setRange(0, 80);
            progress->setValue(30);
            progress->show();
            window.elapsedClock()->setText(sorlet::ElapsedClock::format(3723000));
            state.ClearSelection();
            state.BeginDncCursor(30);
            control.scrollToLine(30, 0);
            control.refresh(false);
            control.setEnabled(false);
            window.setWindowTitle(ui::formatText(
                ui::res(sorlet::ids::kWindowTitle),
                {ui::formatText(ui::res(sorlet::ids::kTitleChannelPrefix), {2}) +
                 window.document().title() + QStringLiteral("[*]")}));
            // The menus shot before took the idle text away; a DNC started
            // from the keyboard leaves it.
            window.statusBar()->showMessage(ui::res(sorlet::ids::kStatusReady));
            window.updateCommands();
            showBusyCommands(window, true);
            // A menu brings the commands up to date as it opens, from the
            // window's own state; the scene's state goes on top.
            std::vector<QMetaObject::Connection> keepBusy;
            for (QAction* entry : window.menuBar()->actions())
                if (QMenu* menu = entry->menu())
                    keepBusy.push_back(QObject::connect(menu, &QMenu::aboutToShow, &window,
                                                        [&window] {
                                                            showBusyCommands(window, true);
                                                        }));
            shootWindow(shots, window, QStringLiteral("main-dnc"));
            shootBarMenu(shots, window, 3, QStringLiteral("menu-tools-dnc"));
            for (const QMetaObject::Connection& c : keepBusy)
                QObject::disconnect(c);
            state.EndDncCursor();
            control.setEnabled(true);
            progress->hide();
            progress->setRange(0, 100);
            window.updateTitle();
            window.updateCommands();
            control.refresh(false);
            settle();
        }

        // Loading: the status text naming the file and the busy bar.
        {
            const QString deep =
                QStringLiteral("/home/operator/CNC Programs/2026/Customer ACME Tooling/"
                               "Housing rev C/O7777_FINISH_CONTOUR.CNC");
            window.showLoading(deep);
            showBusyCommands(window, false);
            shootWindow(shots, window, QStringLiteral("main-loading"));
            window.showLoading(QStringLiteral("O1234.CNC"));
            showBusyCommands(window, false);
            shootWindow(shots, window, QStringLiteral("main-loading-short"));
            window.progressBar()->hide();
            window.progressBar()->setRange(0, 100);
            window.statusBar()->showMessage(ui::res(sorlet::ids::kStatusReady));
            window.updateCommands();
            settle();
        }

        // The toolpath view beside the text: the sample from the top with
        // the caret's line marked, turned, and part way through DNC.
        {
            namespace tp = sorlet::toolpath;
            sorlet::ToolpathLink& toolpath = window.toolpath();
            tp::ToolpathPanel& panel = toolpath.panel();
            const auto drawn = [&](const QString& name) {
                for (int waited = 0; !toolpath.upToDate() && waited < 20000; waited += 50)
                    screens::spin(50);
                if (!toolpath.upToDate())
                    shots.miss(name, QStringLiteral("the toolpath was not read"));
                settle();
            };
            window.resize(1180, 720);
            window.action(sorlet::MainWindow::ToolpathView)->trigger();
            drawn(QStringLiteral("toolpath-mill"));
            state.ClearSelection();
            state.SetCaret(27, 0); // the third pass's arc
            control.scrollToLine(27, 0);
            control.refresh(false);
            window.updateCommands();
            shootWindow(shots, window, QStringLiteral("toolpath-mill"));
            panel.viewButton(tp::ViewKind::Turned)->click();
            settle();
            shootWindow(shots, window, QStringLiteral("toolpath-mill-3d"));
            panel.viewButton(tp::ViewKind::Top)->click();
            panel.canvas().setDncProgress(9, 40);
            settle();
            shootWindow(shots, window, QStringLiteral("toolpath-mill-dnc"));
            panel.canvas().endDnc();
            window.action(sorlet::MainWindow::ToolpathView)->trigger();
            window.resize(900, 640);
            window.updateCommands();
            settle();
        }
        {
            // A lathe's program from the front, on a lathe's definition, in
            // a window of its own: the sample stays open in the first.
            namespace tp = sorlet::toolpath;
            const QString lathe = programs + QStringLiteral("/O2001.CNC");
            const QString latheDefinitions = temp.filePath(QStringLiteral("RUZEZ_lathe.cfg"));
            if (!writeFile(lathe, latheProgram()) ||
                !writeFile(latheDefinitions,
                           QByteArray(kDefinitions).replace("Supports=3", "Supports=4") +
                               "[CNCSYS4]\r\nName=QL20\r\nType=4\r\nProtocol=2001\r\n"
                               "DNCPath=1\r\nMachine=Lathe\r\n")) {
                std::fprintf(stderr, "sorlet_screens: cannot write the lathe's files\n");
                return 1;
            }
            sorlet::AppContext latheApp = app;
            latheApp.definitionsPath = latheDefinitions;
            sorlet::loadDefinitions(latheApp);
            latheApp.cncType = 4;
            sorlet::MainWindow turning(latheApp);
            turning.move(40, 30);
            turning.resize(1180, 720);
            turning.show();
            turning.activateWindow();
            settle();
            sorlet::ToolpathLink& toolpath = turning.toolpath();
            if (toolpath.dock()->isHidden())
                turning.action(sorlet::MainWindow::ToolpathView)->trigger();
            if (turning.openFile(lathe)) {
                turning.document().waitForLoad();
                for (int waited = 0; !toolpath.upToDate() && waited < 20000; waited += 50)
                    screens::spin(50);
                toolpath.panel().viewButton(tp::ViewKind::Front)->click();
                turning.view().control().state().SetCaret(9, 0); // the quarter round
                turning.view().control().refresh(false);
                turning.view().control().setFocus(Qt::OtherFocusReason);
                turning.updateCommands();
                settle();
                shootWindow(shots, turning, QStringLiteral("toolpath-lathe"));
            } else {
                shots.miss(QStringLiteral("toolpath-lathe"), QStringLiteral("not opened"));
            }
            turning.action(sorlet::MainWindow::ToolpathView)->trigger();
            turning.hide();
            settle();
        }

        // The dialogs.
        {
            window.view().setSearch(QStringLiteral("G01 X"), false);
            window.view().showFind();
            sorlet::FindDialog& find = window.view().findDialog();
            shootWindow(shots, find, QStringLiteral("find"));
            find.hide();
            settle();
        }
        {
            sorlet::GoToLineDialog dialog(&window);
            shootDialog(shots, dialog, QStringLiteral("go-to-line"));
        }
        {
            sorlet::ChannelDialog dialog(2, &window);
            shootDialog(shots, dialog, QStringLiteral("channel"));
        }
        const std::vector<cncsys::SerialPortChoice> ports = screens::samplePorts();
        {
            cncsys::CommSettings settings;
            settings.cncType = 1;
            settings.commDevice = cncsys::kDeviceNetwork;
            settings.destIp = {192, 168, 10, 250};
            sorlet::CommSettingsDialog dialog(settings, app.definitions, &window, ports);
            shootDialog(shots, dialog, QStringLiteral("comm-network"));
        }
        {
            cncsys::CommSettings settings;
            settings.cncType = 2;
            settings.commDevice = cncsys::kDeviceSerial;
            settings.port = 101;
            settings.baud = 38400;
            sorlet::CommSettingsDialog dialog(settings, app.definitions, &window, ports);
            shootDialog(shots, dialog, QStringLiteral("comm-modem"));
        }
        {
            sorlet::AboutDialog dialog(QStringLiteral(SUITE_VERSION), &window);
            shootDialog(shots, dialog, QStringLiteral("about"));
        }

        // Comparing: the versions kept of the sample, the sample beside an
        // older copy of it (a changed, an added and a removed line, a
        // changed title), and beside itself.
        {
            QByteArray older = partProgram("O1234");
            older.replace("REV C", "REV B");
            older.replace("S2400 M03\r\n", "S2200 M03\r\n");
            older.replace("G43 H01 Z50. M08\r\n", "");
            older.replace("DRILL)\r\n", "DRILL)\r\nM01\r\n");
            older.replace("N40 G01 X0. Y36.000", "N40 G01 X0. Y35.500");
            cncsys::VersionStore store =
                cncsys::VersionStore::besideJournal(cncsys::defaultJournalPath());
            std::string error;
            const std::string key = QFile::encodeName(sample).toStdString();
            store.keepBytes(key, older.toStdString(), "received", {}, error);
            store.keepBytes(key, older.toStdString(), "cnc", "QT40", error);
            store.keepFile(key, "saved", {}, error);
            if (!error.empty())
                shots.remark(QStringLiteral("compare-versions"), QString::fromStdString(error));

            screens::shootModal(shots, prompter, QStringLiteral("compare-versions"),
                                [&] { window.compare().compareWithVersion(); });
            const auto shootDifference = [&](const QByteArray& bytes, const QString& title,
                                             const QString& name) {
                window.compare().compareWith(bytes, title);
                ui::DifferenceDialog* dialog = window.compare().dialog();
                for (int waited = 0; dialog && !dialog->view()->isReady() && waited < 20000;
                     waited += 50)
                    screens::spin(50);
                if (!dialog || !dialog->view()->isReady()) {
                    shots.miss(name, QStringLiteral("no difference shown"));
                    return;
                }
                dialog->move(60, 40);
                dialog->raise();
                dialog->activateWindow();
                shootWindow(shots, *dialog, name);
                dialog->close();
                settle();
            };
            const std::vector<cncsys::Version> kept = store.versions(key);
            const QString keptTitle =
                kept.empty() ? QString()
                             : ui::formatText(ui::res(sorlet::ids::kVersionSide),
                                              {kept.front().number,
                                               QString::fromStdString(kept.front().time),
                                               sorlet::originText(kept.front().origin)});
            shootDifference(older, keptTitle, QStringLiteral("compare"));
            shootDifference(partProgram("O1234"), QDir::toNativeSeparators(sample),
                            QStringLiteral("compare-identical"));
            window.updateCommands();
            settle();
        }

        // DNC part way, through the program's own calls: from the third
        // roughing pass, and resuming a run cut inside the drilling cycle,
        // with its warning and the confirmation it asks for.
        {
            state.ClearSelection();
            state.SetCaret(27, 0);
            screens::shootModal(shots, prompter, QStringLiteral("restart"),
                                [&] { window.view().startDnc(); });
            const QByteArray bytes = partProgram("O1234");
            cncsys::DncRunRecord cut;
            cut.path = sample.toStdString();
            cut.started = "2026-03-14 09:12:40";
            cut.crc32 = cncsys::crc32(bytes.constData(), static_cast<std::size_t>(bytes.size()));
            cut.startLine = 1;
            cut.acknowledged = 61;
            cut.result = "failed";
            screens::shootModal(shots, prompter, QStringLiteral("restart-resume"),
                                [&] { window.view().resumeDnc(cut); });
            cut.cause = ui::formatText(ui::res(sorlet::ids::kDncNoAcknowledgement),
                                       {4, 62, 70, 20, 62})
                            .toStdString();
            screens::shootModal(shots, prompter, QStringLiteral("message-resume"), [&] {
                ui::askYesNo(&window,
                             ui::formatText(ui::res(sorlet::ids::kResumeAsk),
                                            {QStringLiteral("O1234.CNC"),
                                             QString::fromStdString(cut.started),
                                             QString::fromStdString(cut.cause), 61, 62}),
                             ui::messageCaption());
            });
            window.updateCommands();
            settle();
        }

        // Message boxes through the program's own calls.
        shootModal(shots, prompter, QStringLiteral("message-stop-dnc"), [&] {
            ui::askYesNo(&window, ui::res(sorlet::ids::kStopDncAsk), ui::messageCaption(),
                         false);
        });
        shootModal(shots, prompter, QStringLiteral("message-not-found"), [&] {
            ui::showMessage(&window, ui::formatText(ui::res(sorlet::ids::kStringNotFound),
                                                    {QStringLiteral("G02 X12.5")}));
        });
        shootModal(shots, prompter, QStringLiteral("message-dnc-failed"), [&] {
            ui::showError(&window, ui::res(sorlet::ids::kDncStartFailed));
        });
        shootModal(shots, prompter, QStringLiteral("message-cnc-copy-wrong-model"), [&] {
            ui::showError(&window, ui::formatText(ui::res(sorlet::ids::kCncCopyWrongModel),
                                                  {QStringLiteral("QM20"), QStringLiteral("QT40")}));
        });
        shootModal(shots, prompter, QStringLiteral("message-dnc-cnc-repeats"), [&] {
            ui::showError(&window,
                          ui::formatText(ui::res(sorlet::ids::kDncNoAcknowledgement),
                                         {12, 541, 590, 20, 421}) +
                              QLatin1Char('\n') +
                              ui::formatText(ui::res(sorlet::ids::kDncRepeatsAnswers), {420}));
        });
        shootModal(shots, prompter, QStringLiteral("message-reload-before-dnc"), [&] {
            ui::askYesNo(&window,
                         ui::formatText(ui::res(sorlet::ids::kReloadBeforeDnc),
                                        {QStringLiteral("/home/op/progs/O1234.CNC")}),
                         ui::messageCaption(), true);
        });
        shootModal(shots, prompter, QStringLiteral("message-save-store-not-written"), [&] {
            ui::askYesNo(&window,
                         ui::formatText(ui::res(sorlet::ids::kStoreNotWritten),
                                        {QStringLiteral("/home/op/progs/O1234.CNC"),
                                         QStringLiteral("/home/op/.local/share/lanvoy/versions")}),
                         ui::messageCaption(), false);
        });
        shootModal(shots, prompter, QStringLiteral("message-version-damaged"), [&] {
            ui::showError(&window,
                          ui::formatText(ui::res(sorlet::ids::kVersionDamaged),
                                         {7, QStringLiteral("/home/op/.local/share/lanvoy/"
                                                            "versions/3fa2c4d1-1312")}));
        });
        shootModal(shots, prompter, QStringLiteral("message-resume-damaged"), [&] {
            ui::showWarning(
                &window,
                ui::formatText(ui::res(sorlet::ids::kResumeDamaged),
                               {QStringLiteral("O1234.CNC"),
                                QStringLiteral("/home/op/.local/share/lanvoy/dnc-runs.tsv"),
                                ui::formatText(ui::res(sorlet::ids::kRecordFieldOutOfRange),
                                               {QStringLiteral("acknowledged"),
                                                QStringLiteral("18446744073709551615"),
                                                QStringLiteral("0"), QStringLiteral("8")})}));
        });
        shootModal(shots, prompter, QStringLiteral("message-long-lines"), [&] {
            ui::showWarning(&window, ui::formatText(ui::res(sorlet::ids::kLongLines),
                                                    {QStringLiteral("O1234.CNC"), 3,
                                                     editbuf::kMaxLineLength, 17,
                                                     editbuf::kMaxLineLength}));
        });

        // File > Print Preview: the sample's pages as they print.
        shootModal(shots, prompter, QStringLiteral("print-preview"),
                   [&] { window.printing().preview(); });

        window.document().setModified(false);
        return shots.finish();
    }();
    CommSock_Close();
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    return run(argc, argv);
}
