// sorlet_screens <outdir> <lang>: shows Sorlet's main window with a sample
// part program, its menus and the edit control's context menu, the window
// while a program is loaded and while DNC sends, every dialog and the
// message boxes, in the language given (0 Chinese, 1 English), and saves
// each as <outdir>/sorlet-<name>-<zh|en>.png. It needs a display (an X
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
#include "document.h"
#include "editor_view.h"
#include "elapsed_clock.h"
#include "main_window.h"
#include "startup.h"
#include "string_ids.h"

#include "brevix/comm_sock.h"
#include "edit_control.h"
#include "line_ring.h"
#include "message_box.h"
#include "prompter.h"
#include "string_table.h"
#include "text_format.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QEventLoop>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// --- Waiting and saving --------------------------------------------------

void spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Long enough for the layouts, the first paint and the caret's timer.
void settle()
{
    spin(250);
}

struct Shots
{
    QString dir;
    QString tag; // "zh", "en"
    int saved = 0;
    int failed = 0;
    int remarks = 0;

    void remark(const QString& name, const QString& text)
    {
        ++remarks;
        std::fprintf(stderr, "sorlet_screens: %s: %s\n", qPrintable(name), qPrintable(text));
    }

    void save(const QPixmap& picture, const QString& name)
    {
        const QString path = dir + QStringLiteral("/sorlet-%1-%2.png").arg(name, tag);
        if (picture.isNull() || !picture.save(path, "PNG")) {
            ++failed;
            std::fprintf(stderr, "sorlet_screens: cannot write %s\n", qPrintable(path));
            return;
        }
        ++saved;
        std::printf("%s\n", qPrintable(path));
    }
};

// The picture with a title strip drawn above it.
QPixmap withCaption(const QPixmap& body, const QString& title)
{
    const QFontMetrics metrics(QApplication::font());
    const int strip = metrics.height() + 10;
    const qreal ratio = body.devicePixelRatio();
    const QSize logical = body.size() / ratio;
    QPixmap out(QSize(logical.width(), logical.height() + strip) * ratio);
    out.setDevicePixelRatio(ratio);
    out.fill(Qt::white);
    QPainter p(&out);
    p.fillRect(QRect(0, 0, logical.width(), strip), QColor(52, 101, 164));
    const QPixmap icon = QApplication::windowIcon().pixmap(16, 16);
    int x = 6;
    if (!icon.isNull()) {
        p.drawPixmap(x, (strip - 16) / 2, icon);
        x += 22;
    }
    p.setPen(Qt::white);
    // The title as a window manager shows it: "[*]" stands for the
    // modified mark.
    QString shown = title;
    shown.replace(QStringLiteral("[*]"), QString());
    p.drawText(QRect(x, 0, logical.width() - x - 4, strip), Qt::AlignLeft | Qt::AlignVCenter,
               shown);
    p.drawPixmap(0, strip, body);
    return out;
}

// Top-level widgets (a window and its open menus) as they lie on the screen.
QPixmap composite(const std::vector<QWidget*>& windows)
{
    QRect area;
    for (QWidget* w : windows)
        area |= QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
    QPixmap out(area.size());
    out.fill(QColor(96, 96, 96));
    QPainter p(&out);
    for (QWidget* w : windows)
        p.drawPixmap(w->mapToGlobal(QPoint(0, 0)) - area.topLeft(), w->grab());
    return out;
}

// --- Looking at the texts ------------------------------------------------

// Reports texts that the language module lacks ("???") and single-line
// texts that get less room than they ask for.
void checkTexts(Shots& shots, const QString& name, QWidget* top)
{
    auto untranslated = [&](const QString& what, const QString& text) {
        if (text.contains(QStringLiteral("???")))
            shots.remark(name, QStringLiteral("untranslated %1 \"%2\"").arg(what, text));
    };
    // `room` is the width the text gets, `wanted` the width it needs.
    auto tooNarrow = [&](const QString& what, const QString& text, const QWidget* w, int room,
                         int wanted) {
        if (w->isVisible() && wanted > room)
            shots.remark(name, QStringLiteral("%1 \"%2\" cut off: wants %3 px, has %4")
                                   .arg(what, text)
                                   .arg(wanted)
                                   .arg(room));
    };

    untranslated(QStringLiteral("title"), top->windowTitle());
    for (QLabel* label : top->findChildren<QLabel*>()) {
        untranslated(QStringLiteral("label"), label->text());
        if (!label->wordWrap() && !label->text().isEmpty())
            tooNarrow(QStringLiteral("label"), label->text(), label, label->width(),
                      label->minimumSizeHint().width());
    }
    for (QAbstractButton* button : top->findChildren<QAbstractButton*>()) {
        untranslated(QStringLiteral("button"), button->text());
        if (button->text().isEmpty())
            continue;
        if (qobject_cast<QPushButton*>(button)) {
            // The text and the button's frame, or less when the style itself
            // asks for less; the style's least button width does not count.
            const int frame = 2 * button->style()->pixelMetric(QStyle::PM_ButtonMargin) + 4;
            const int icon = button->icon().isNull() ? 0 : button->iconSize().width() + 4;
            const int text = button->fontMetrics().horizontalAdvance(
                QString(button->text()).remove(QLatin1Char('&')));
            tooNarrow(QStringLiteral("button"), button->text(), button, button->width(),
                      std::min(text + frame + icon, button->sizeHint().width()));
        } else {
            tooNarrow(QStringLiteral("button"), button->text(), button, button->width(),
                      button->sizeHint().width());
        }
    }
    for (QGroupBox* box : top->findChildren<QGroupBox*>()) {
        untranslated(QStringLiteral("group"), box->title());
        tooNarrow(QStringLiteral("group"), box->title(), box, box->width(),
                  box->fontMetrics().horizontalAdvance(box->title()) + 16);
    }
    for (QComboBox* combo : top->findChildren<QComboBox*>()) {
        for (int i = 0; i < combo->count(); ++i)
            untranslated(QStringLiteral("list entry"), combo->itemText(i));
        QStyleOptionComboBox option;
        option.initFrom(combo);
        option.editable = combo->isEditable();
        option.currentText = combo->currentText();
        const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                           QStyle::SC_ComboBoxEditField, combo);
        for (int i = 0; i < combo->count(); ++i)
            tooNarrow(QStringLiteral("list entry"), combo->itemText(i), combo, field.width(),
                      combo->fontMetrics().horizontalAdvance(combo->itemText(i)));
    }
    for (QLineEdit* edit : top->findChildren<QLineEdit*>()) {
        untranslated(QStringLiteral("field"), edit->text());
        const int frame = edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
        tooNarrow(QStringLiteral("field"), edit->text(), edit, edit->width() - 2 * frame - 4,
                  edit->fontMetrics().horizontalAdvance(edit->text()));
    }
    // The status bar's message is drawn left of its permanent panes.
    for (QStatusBar* bar : top->findChildren<QStatusBar*>()) {
        const QString message = bar->currentMessage();
        untranslated(QStringLiteral("status text"), message);
        if (message.isEmpty())
            continue;
        int right = bar->width();
        for (QWidget* pane : bar->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (pane->isVisible() && !pane->isWindow())
                right = std::min(right, pane->x());
        tooNarrow(QStringLiteral("status text"), message, bar, right - 8,
                  bar->fontMetrics().horizontalAdvance(message));
    }
    auto checkMenu = [&](const QMenu* menu) {
        untranslated(QStringLiteral("menu"), menu->title());
        for (const QAction* a : menu->actions())
            untranslated(QStringLiteral("menu entry"), a->text());
    };
    if (auto* menu = qobject_cast<QMenu*>(top))
        checkMenu(menu);
    for (const QMenu* menu : top->findChildren<QMenu*>())
        checkMenu(menu);
    for (const QAction* a : top->actions())
        untranslated(QStringLiteral("command"), a->text());
}

// --- A prompter that keeps set-up from blocking --------------------------

// Message boxes and dialogs that the program would open while the tool sets
// the scene up are logged and answered at once; only the boxes the tool
// means to show are real.
class ShotPrompter : public ui::Prompter
{
public:
    bool live = false;

    QMessageBox::StandardButton message(QWidget* parent, QMessageBox::Icon icon,
                                        const QString& caption, const QString& text,
                                        QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton) override
    {
        if (live)
            return Prompter::message(parent, icon, caption, text, buttons, defaultButton);
        std::fprintf(stderr, "sorlet_screens: unexpected message: %s\n", qPrintable(text));
        return defaultButton;
    }
    int exec(QDialog& dialog) override
    {
        if (live)
            return Prompter::exec(dialog);
        std::fprintf(stderr, "sorlet_screens: unexpected dialog: %s\n",
                     qPrintable(dialog.windowTitle()));
        return QDialog::Rejected;
    }
    QStringList openFiles(QWidget*, const QString&, bool) override { return {}; }
    QString saveFile(QWidget*, const QString&, const QString&, const QString&) override
    {
        return {};
    }
    QString chooseDirectory(QWidget*, const QString&) override { return {}; }
    bool startProgram(const QString&, const QStringList&) override { return false; }
    bool openWithDesktop(const QString&) override { return false; }
};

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

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// --- The scenes ----------------------------------------------------------

// One of the menu bar's menus opened, and the submenu `sub` of it when
// given.
void shootBarMenu(Shots& shots, sorlet::MainWindow& window, int index, const QString& name,
                  QMenu* sub = nullptr)
{
    QMenuBar* bar = window.menuBar();
    const QList<QAction*> actions = bar->actions();
    if (index >= actions.size() || !actions[index]->menu()) {
        shots.remark(name, QStringLiteral("menu not found, no picture"));
        ++shots.failed;
        return;
    }
    QMenu* menu = actions[index]->menu();
    bar->setActiveAction(actions[index]);
    settle();
    if (!menu->isVisible()) {
        menu->popup(bar->mapToGlobal(bar->actionGeometry(actions[index]).bottomLeft()));
        settle();
    }
    std::vector<QWidget*> windows{&window, menu};
    if (sub) {
        menu->setActiveAction(sub->menuAction());
        settle();
        if (!sub->isVisible()) {
            sub->popup(menu->mapToGlobal(menu->actionGeometry(sub->menuAction()).topRight()));
            settle();
        }
        windows.push_back(sub);
        checkTexts(shots, name, sub);
    }
    checkTexts(shots, name, menu);
    shots.save(withCaption(composite(windows), window.windowTitle()), name);
    if (sub)
        sub->hide();
    menu->hide();
    bar->setActiveAction(nullptr);
    settle();
}

// The edit control's context menu, opened at the caret as the menu key
// opens it.
void shootContextMenu(Shots& shots, sorlet::MainWindow& window, const QString& name)
{
    editor::EditControl& control = window.view().control();
    QMenu* menu = control.prepareContextMenu();
    if (!menu) {
        shots.remark(name, QStringLiteral("no context menu"));
        ++shots.failed;
        return;
    }
    const QRect caret = control.caretRect();
    const QPoint at = caret.isEmpty() ? control.viewport()->rect().center() : caret.bottomLeft();
    menu->popup(control.viewport()->mapToGlobal(at));
    settle();
    checkTexts(shots, name, menu);
    shots.save(withCaption(composite({&window, menu}), window.windowTitle()), name);
    menu->hide();
    settle();
}

void shootWindow(Shots& shots, sorlet::MainWindow& window, const QString& name)
{
    settle();
    checkTexts(shots, name, &window);
    shots.save(withCaption(window.grab(), window.windowTitle()), name);
}

void shootDialog(Shots& shots, QDialog& dialog, const QString& name)
{
    dialog.show();
    dialog.raise();
    dialog.activateWindow();
    settle();
    checkTexts(shots, name, &dialog);
    shots.save(withCaption(dialog.grab(), dialog.windowTitle()), name);
    dialog.close();
    settle();
}

// A modal box that `open` runs through the program's own calls.
void shootModal(Shots& shots, ShotPrompter& prompter, const QString& name,
                const std::function<void()>& open)
{
    int tries = 0;
    QTimer poll;
    poll.setInterval(100);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal && ++tries < 50)
            return;
        poll.stop();
        if (!modal) {
            shots.remark(name, QStringLiteral("the box did not open, no picture"));
            ++shots.failed;
            return;
        }
        settle();
        checkTexts(shots, name, modal);
        shots.save(withCaption(modal->grab(), modal->windowTitle()), name);
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->done(0);
        else
            modal->close();
    });
    poll.start();
    prompter.live = true;
    open();
    prompter.live = false;
    poll.stop();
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
    if (argc != 3) {
        std::fprintf(stderr, "usage: sorlet_screens <outdir> <lang>\n");
        return 2;
    }
    QTemporaryDir temp;
    if (!temp.isValid()) {
        std::fprintf(stderr, "sorlet_screens: no temporary folder\n");
        return 1;
    }
    // The window layout and the recent files that Sorlet keeps between
    // runs go to the temporary folder, never to the user's settings.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(temp.filePath(QStringLiteral("config"))));

    QApplication application(argc, argv);
    QApplication::setOrganizationName(QString::fromLatin1(sorlet::kSettingsOrganisation));
    QApplication::setApplicationName(QString::fromLatin1(sorlet::kSettingsApplication));
    QApplication::setApplicationVersion(QStringLiteral(SUITE_VERSION));

    bool numberOk = false;
    const int lang = QString::fromLocal8Bit(argv[2]).toInt(&numberOk);
    if (!numberOk || lang < 0) {
        std::fprintf(stderr, "sorlet_screens: bad language \"%s\"\n", argv[2]);
        return 2;
    }
    Shots shots;
    shots.dir = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    shots.tag = lang == 0   ? QStringLiteral("zh")
                : lang == 1 ? QStringLiteral("en")
                            : QStringLiteral("lang%1").arg(lang);
    if (!QDir().mkpath(shots.dir)) {
        std::fprintf(stderr, "sorlet_screens: cannot make %s\n", qPrintable(shots.dir));
        return 1;
    }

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

        ShotPrompter prompter;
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
        shootBarMenu(shots, window, 1, QStringLiteral("menu-edit"));
        shootBarMenu(shots, window, 2, QStringLiteral("menu-view"));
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
            window.statusBar()->showMessage(
                ui::formatText(ui::res(sorlet::ids::kLoading), {QFileInfo(deep).fileName()}));
            window.progressBar()->setRange(0, 0);
            window.progressBar()->show();
            showBusyCommands(window, false);
            shootWindow(shots, window, QStringLiteral("main-loading"));
            window.statusBar()->showMessage(
                ui::formatText(ui::res(sorlet::ids::kLoading), {QStringLiteral("O1234.CNC")}));
            shootWindow(shots, window, QStringLiteral("main-loading-short"));
            window.progressBar()->hide();
            window.progressBar()->setRange(0, 100);
            window.statusBar()->showMessage(ui::res(sorlet::ids::kStatusReady));
            window.updateCommands();
            settle();
        }

        // The dialogs.
        {
            window.view().setSearch(QStringLiteral("G01 X"), false);
            window.view().showFind();
            sorlet::FindDialog& find = window.view().findDialog();
            settle();
            checkTexts(shots, QStringLiteral("find"), &find);
            shots.save(withCaption(find.grab(), find.windowTitle()), QStringLiteral("find"));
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
        const std::vector<cncsys::SerialPortChoice> ports{{1, "/dev/ttyS0"},
                                                          {2, "/dev/ttyS1"},
                                                          {3, "/dev/ttyS2"},
                                                          {4, "/dev/ttyS3"},
                                                          {101, "/dev/ttyUSB0"}};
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
        shootModal(shots, prompter, QStringLiteral("message-long-lines"), [&] {
            ui::showWarning(&window, ui::formatText(ui::res(sorlet::ids::kLongLines),
                                                    {QStringLiteral("O1234.CNC"), 3,
                                                     editbuf::kMaxLineLength, 17,
                                                     editbuf::kMaxLineLength}));
        });

        window.document().setModified(false);
        std::printf("%d pictures in %s; %d remarks%s\n", shots.saved, qPrintable(shots.dir),
                    shots.remarks, shots.remarks ? " (see above)" : "");
        return shots.failed == 0 ? 0 : 1;
    }();
    CommSock_Close();
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    return run(argc, argv);
}
