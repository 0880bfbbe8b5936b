#include "shots.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <algorithm>
#include <cstdio>

namespace screens {

// Runs a nested event loop for ms milliseconds, so pending show, layout and paint events are
// handled before the caller goes on; other timers, such as the poll in shootModal, also fire
// inside it.
void spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void settle()
{
    // A fixed 250 ms wait, used after every visible change before grabbing or checking.
    spin(250);
}

// --- The run -------------------------------------------------------------

Shots::Shots(const QString& programName)
    : program(programName), tool(programName + QStringLiteral("_screens"))
{
}

// Returns 0 on success, 2 for a usage or language error and 1 when a folder cannot be made; save
// relies on dir and tag being set here. Example: "out 1" gives tag "en", "out 5" gives "lang5".
int Shots::start(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <outdir> <lang>\n", qPrintable(tool));
        return 2;
    }
    bool numberOk = false;
    // toInt leaves numberOk false for text that is not a whole number, such as "en".
    lang = QString::fromLocal8Bit(argv[2]).toInt(&numberOk);
    if (!numberOk || lang < 0) {
        std::fprintf(stderr, "%s: bad language \"%s\"\n", qPrintable(tool), argv[2]);
        return 2;
    }
    tag = lang == 0   ? QStringLiteral("zh")
          : lang == 1 ? QStringLiteral("en")
                      : QStringLiteral("lang%1").arg(lang);
    dir = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    if (!QDir().mkpath(dir)) {
        std::fprintf(stderr, "%s: cannot make %s\n", qPrintable(tool), qPrintable(dir));
        return 1;
    }
    if (!temp.isValid()) {
        std::fprintf(stderr, "%s: no temporary folder\n", qPrintable(tool));
        return 1;
    }
    // Settings and data then land in the temporary folder rather than the user's; this only
    // affects paths looked up after these calls.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(temp.filePath(QStringLiteral("config"))));
    qputenv("XDG_DATA_HOME", QFile::encodeName(temp.filePath(QStringLiteral("data"))));
    return 0;
}

void Shots::remark(const QString& name, const QString& text)
{
    // A remark is a note only: it is reported by finish but does not change the exit code.
    ++remarks;
    std::fprintf(stderr, "%s: %s: %s\n", qPrintable(tool), qPrintable(name), qPrintable(text));
}

void Shots::miss(const QString& name, const QString& text)
{
    // Same output as remark, but also counted as a failure so finish returns 1.
    remark(name, text);
    ++failed;
}

void Shots::save(const QPixmap& picture, const QString& name)
{
    // Example: program "cnc", name "main", tag "en" gives "<dir>/cnc-main-en.png". A null picture
    // counts as a failure, like a failed write.
    const QString path = dir + QStringLiteral("/%1-%2-%3.png").arg(program, name, tag);
    if (picture.isNull() || !picture.save(path, "PNG")) {
        ++failed;
        std::fprintf(stderr, "%s: cannot write %s\n", qPrintable(tool), qPrintable(path));
        return;
    }
    ++saved;
    std::printf("%s\n", qPrintable(path));
}

int Shots::finish() const
{
    // Only failed decides the exit code; remarks just make the summary point back at the messages
    // already printed.
    std::printf("%d pictures in %s; %d remarks%s\n", saved, qPrintable(dir), remarks,
                remarks ? " (see above)" : "");
    return failed == 0 ? 0 : 1;
}

// --- Pictures ------------------------------------------------------------

QPixmap withCaption(const QPixmap& body, const QString& title)
{
    // grab() captures no window frame, so a title strip is painted above the picture. With a font
    // height of 16 the strip is 26 logical pixels.
    const QFontMetrics metrics(QApplication::font());
    const int strip = metrics.height() + 10;
    const qreal ratio = body.devicePixelRatio();
    // Sizes are worked out in logical pixels and scaled back by the ratio, so a high-DPI grab
    // keeps its full resolution.
    const QSize logical = body.size() / ratio;
    QPixmap out(QSize(logical.width(), logical.height() + strip) * ratio);
    out.setDevicePixelRatio(ratio);
    out.fill(Qt::white);
    QPainter p(&out);
    p.fillRect(QRect(0, 0, logical.width(), strip), QColor(52, 101, 164));
    const QPixmap icon = QApplication::windowIcon().pixmap(16, 16);
    int x = 6;
    if (!icon.isNull()) {
        // The 16 px icon sits 6 px in; the text then starts at x = 28.
        p.drawPixmap(x, (strip - 16) / 2, icon);
        x += 22;
    }
    p.setPen(Qt::white);
    QString shown = title;
    // Drops Qt's "[*]" placeholder for the modified marker, which a real title bar does not show.
    shown.replace(QStringLiteral("[*]"), QString());
    p.drawText(QRect(x, 0, logical.width() - x - 4, strip), Qt::AlignLeft | Qt::AlignVCenter,
               shown);
    p.drawPixmap(0, strip, body);
    return out;
}

QPixmap composite(const std::vector<QWidget*>& windows)
{
    // The picture covers the union of all windows in screen coordinates. Example: window at
    // (100,100) size 800x600 and menu at (120,130) give an area starting at (100,100), with the
    // menu drawn at (20,30); uncovered parts stay grey.
    QRect area;
    for (QWidget* w : windows)
        area |= QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
    QPixmap out(area.size());
    out.fill(QColor(96, 96, 96));
    QPainter p(&out);
    // Later windows are painted over earlier ones, so callers list the main window first.
    for (QWidget* w : windows)
        p.drawPixmap(w->mapToGlobal(QPoint(0, 0)) - area.topLeft(), w->grab());
    return out;
}

// --- Looking at the texts ------------------------------------------------

void checkTexts(Shots& shots, const QString& name, QWidget* top)
{
    auto untranslated = [&](const QString& what, const QString& text) {
        if (text.contains(QStringLiteral("???")))
            shots.remark(name, QStringLiteral("untranslated %1 \"%2\"").arg(what, text));
    };
    // `room` is the width the text gets, `wanted` the width it needs.
    auto tooNarrow = [&](const QString& what, const QString& text, const QWidget* w, int room,
                         int wanted) {
        // Hidden widgets are skipped, since nothing of them is cut off in the picture.
        if (w->isVisible() && wanted > room)
            shots.remark(name, QStringLiteral("%1 \"%2\" cut off: wants %3 px, has %4")
                                   .arg(what, text)
                                   .arg(wanted)
                                   .arg(room));
    };

    untranslated(QStringLiteral("title"), top->windowTitle());
    for (QLabel* label : top->findChildren<QLabel*>()) {
        untranslated(QStringLiteral("label"), label->text());
        // Word-wrapped labels reflow to fit, so only single-line labels are measured.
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
        // 16 px is allowed for the group title's padding.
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
        // Every entry, not only the current one, is measured against the edit field, the combo box
        // minus its arrow.
        const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                           QStyle::SC_ComboBoxEditField, combo);
        for (int i = 0; i < combo->count(); ++i)
            tooNarrow(QStringLiteral("list entry"), combo->itemText(i), combo, field.width(),
                      combo->fontMetrics().horizontalAdvance(combo->itemText(i)));
    }
    for (QLineEdit* edit : top->findChildren<QLineEdit*>()) {
        untranslated(QStringLiteral("field"), edit->text());
        const int frame = edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
        // Room is the width minus the frame on both sides and 4 px.
        tooNarrow(edit->isReadOnly() ? QStringLiteral("read-only field") : QStringLiteral("field"),
                  edit->text(), edit, edit->width() - 2 * frame - 4,
                  edit->fontMetrics().horizontalAdvance(edit->text()));
    }
    for (QListWidget* list : top->findChildren<QListWidget*>()) {
        // What the list shows of each entry, scrolled as far as it goes.
        const int room = list->viewport()->width() + list->horizontalScrollBar()->maximum();
        for (int i = 0; i < list->count(); ++i)
            tooNarrow(QStringLiteral("list entry"), list->item(i)->text(), list, room,
                      list->fontMetrics().horizontalAdvance(list->item(i)->text()) + 6);
    }
    for (QTreeWidget* tree : top->findChildren<QTreeWidget*>()) {
        const QTreeWidgetItem* header = tree->headerItem();
        for (int c = 0; c < tree->columnCount(); ++c)
            untranslated(QStringLiteral("column"), header->text(c));
        // Rows whose text the tree shortens with "...".
        for (QTreeWidgetItemIterator it(tree); *it; ++it) {
            for (int c = 0; c < tree->columnCount(); ++c) {
                const QRect cell = tree->visualRect(tree->indexFromItem(*it, c));
                // An empty rectangle means the cell is not shown, for example under a collapsed
                // parent.
                if (cell.isEmpty())
                    continue;
                const int icon = (*it)->icon(c).isNull() ? 0 : tree->iconSize().width() + 4;
                // 8 px is allowed for cell padding, plus the icon and a 4 px gap when the cell has
                // an icon.
                const int wanted = tree->fontMetrics().horizontalAdvance((*it)->text(c)) + icon + 8;
                if (wanted > cell.width())
                    shots.remark(name,
                                 QStringLiteral("column %1 \"%2\" cut off: wants %3 px, has %4")
                                     .arg(c)
                                     .arg((*it)->text(c))
                                     .arg(wanted)
                                     .arg(cell.width()));
            }
        }
    }
    // The status bar's message is drawn left of its permanent panes.
    for (QStatusBar* bar : top->findChildren<QStatusBar*>()) {
        const QString message = bar->currentMessage();
        untranslated(QStringLiteral("status text"), message);
        if (message.isEmpty())
            continue;
        // The room ends at the left edge of the leftmost visible pane; separate popup windows
        // parented to the bar are left out.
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
    // findChildren does not return top itself, so a menu passed as top is checked here.
    if (auto* menu = qobject_cast<QMenu*>(top))
        checkMenu(menu);
    for (const QMenu* menu : top->findChildren<QMenu*>())
        checkMenu(menu);
    // Actions added to the widget directly, outside any menu, are checked too.
    for (const QAction* a : top->actions())
        untranslated(QStringLiteral("command"), a->text());
}

// --- The scenes ----------------------------------------------------------

void openSubmenu(QMenu* menu, QMenu* sub)
{
    // Activating the entry normally opens the submenu; if it is still hidden after settling it is
    // popped up at the right edge of its entry.
    menu->setActiveAction(sub->menuAction());
    settle();
    if (!sub->isVisible()) {
        sub->popup(menu->mapToGlobal(menu->actionGeometry(sub->menuAction()).topRight()));
        settle();
    }
}

void shootWindow(Shots& shots, QWidget& window, const QString& name)
{
    // The window must already be shown; this only waits, checks and grabs.
    settle();
    checkTexts(shots, name, &window);
    shots.save(withCaption(window.grab(), window.windowTitle()), name);
}

void shootBarMenu(Shots& shots, QMainWindow& window, int index, const QString& name, QMenu* sub)
{
    QMenuBar* bar = window.menuBar();
    const QList<QAction*> actions = bar->actions();
    // An index past the end, or an entry without a menu, gives no picture and counts as a failure.
    if (index >= actions.size() || !actions[index]->menu()) {
        shots.miss(name, QStringLiteral("menu not found, no picture"));
        return;
    }
    QMenu* menu = actions[index]->menu();
    // Activating the entry opens the menu as a click would; popup at the entry's bottom-left is
    // the fallback.
    bar->setActiveAction(actions[index]);
    settle();
    if (!menu->isVisible()) {
        menu->popup(bar->mapToGlobal(bar->actionGeometry(actions[index]).bottomLeft()));
        settle();
    }
    // The window comes first so the menu and submenu are painted over it.
    std::vector<QWidget*> windows{&window, menu};
    if (sub) {
        openSubmenu(menu, sub);
        windows.push_back(sub);
        checkTexts(shots, name, sub);
    }
    checkTexts(shots, name, menu);
    shots.save(withCaption(composite(windows), window.windowTitle()), name);
    // Submenu, menu and bar highlight are all cleared so the next scene starts with the bar
    // closed.
    if (sub)
        sub->hide();
    menu->hide();
    bar->setActiveAction(nullptr);
    settle();
}

void shootDialog(Shots& shots, QDialog& dialog, const QString& name)
{
    // Raised and activated so the dialog is on top and focused when grabbed; it is closed again
    // afterwards.
    dialog.show();
    dialog.raise();
    dialog.activateWindow();
    settle();
    checkTexts(shots, name, &dialog);
    shots.save(withCaption(dialog.grab(), dialog.windowTitle()), name);
    dialog.close();
    settle();
}

QMessageBox::StandardButton ShotPrompter::message(QWidget* parent, QMessageBox::Icon icon,
                                                  const QString& caption, const QString& text,
                                                  QMessageBox::StandardButtons buttons,
                                                  QMessageBox::StandardButton defaultButton)
{
    // Outside shootModal nothing may block the run, so the box is logged and defaultButton is
    // returned as if it were chosen.
    if (live)
        return Prompter::message(parent, icon, caption, text, buttons, defaultButton);
    std::fprintf(stderr, "%s: unexpected message: %s\n", qPrintable(m_shots.tool),
                 qPrintable(text));
    return defaultButton;
}

int ShotPrompter::exec(QDialog& dialog)
{
    // Likewise, an unexpected dialog is logged and reported as rejected without being shown.
    if (live)
        return Prompter::exec(dialog);
    std::fprintf(stderr, "%s: unexpected dialog: %s\n", qPrintable(m_shots.tool),
                 qPrintable(dialog.windowTitle()));
    return QDialog::Rejected;
}

void shootModal(Shots& shots, ShotPrompter& prompter, const QString& name,
                const std::function<void()>& open)
{
    int tries = 0;
    QTimer poll;
    poll.setInterval(100);
    // The poll runs inside the modal's own event loop, because open() blocks there. It tries every
    // 100 ms, up to 50 times, about 5 s, before giving up.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal && ++tries < 50)
            return;
        poll.stop();
        if (!modal) {
            shots.miss(name, QStringLiteral("the box did not open, no picture"));
            return;
        }
        settle();
        checkTexts(shots, name, modal);
        shots.save(withCaption(modal->grab(), modal->windowTitle()), name);
        // done(0) ends the dialog's exec, which lets open() return.
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->done(0);
        else
            modal->close();
    });
    poll.start();
    // live is true only while open() runs, so only the box it raises is actually shown.
    prompter.live = true;
    open();
    prompter.live = false;
    // Stops the poll if open() returned before the poll had finished.
    poll.stop();
    settle();
}

std::vector<cncsys::SerialPortChoice> samplePorts()
{
    // A fixed list of five ports, so the same entries appear in pictures taken on any machine.
    return {{1, "/dev/ttyS0"},
            {2, "/dev/ttyS1"},
            {3, "/dev/ttyS2"},
            {4, "/dev/ttyS3"},
            {101, "/dev/ttyUSB0"}};
}

} // namespace screens
