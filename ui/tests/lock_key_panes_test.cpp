// The status bar's lock-key panes: what they show for each state the
// desktop tells, and when they read it again.

#include "lock_key_panes.h"

#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QStatusBar>
#include <QTest>

#include <optional>

using platform::LockKeys;

// Lets std::optional<LockKeys> serve as a data column below.
Q_DECLARE_METATYPE(std::optional<LockKeys>)

namespace {

// A window with the panes over a state the test sets.
struct Window {
    // The panes read the state through this lambda, so a test changes what they show by assigning
    // state and letting them read again.
    explicit Window(std::optional<LockKeys> initial) : state(initial)
    {
        // The line edit is the target for key clicks; the window owns it once it is the central
        // widget.
        window.setCentralWidget(field);
        panes = new ui::LockKeyPanes(window.statusBar(), QStringLiteral("CAP"),
                                     QStringLiteral("NUM"), QStringLiteral("SCRL"),
                                     [this] { return state; });
        window.show();
    }
    QList<bool> shown() const
    {
        // A pane shows its key as on by being enabled; its text stays the same.
        return {panes->caps()->isEnabled(), panes->num()->isEnabled(),
                panes->scroll()->isEnabled()};
    }

    std::optional<LockKeys> state;
    QMainWindow window;
    QLineEdit* field = new QLineEdit;
    ui::LockKeyPanes* panes = nullptr;
};

} // namespace

class LockKeyPanesTest : public QObject {
    Q_OBJECT

private slots:
    void panesShowTheState_data();
    void panesShowTheState();
    void aKeyReadsTheStateAgain();
    void aChangeElsewhereShowsWithinTheRefresh();
    void offscreenDesktopDoesNotTell();
};

void LockKeyPanesTest::panesShowTheState_data()
{
    QTest::addColumn<std::optional<LockKeys>>("state");
    QTest::addColumn<QList<bool>>("shown");
    // An unknown state shows the same as all keys off.
    QTest::newRow("unknown") << std::optional<LockKeys>() << QList<bool>{false, false, false};
    QTest::newRow("all off") << std::optional<LockKeys>(LockKeys{})
                             << QList<bool>{false, false, false};
    QTest::newRow("caps") << std::optional<LockKeys>(LockKeys{true, false, false})
                          << QList<bool>{true, false, false};
    QTest::newRow("num") << std::optional<LockKeys>(LockKeys{false, true, false})
                         << QList<bool>{false, true, false};
    QTest::newRow("scroll and caps") << std::optional<LockKeys>(LockKeys{true, false, true})
                                     << QList<bool>{true, false, true};
}

void LockKeyPanesTest::panesShowTheState()
{
    QFETCH(std::optional<LockKeys>, state);
    QFETCH(QList<bool>, shown);
    Window w(state);
    QCOMPARE(w.shown(), shown);
    QCOMPARE(w.panes->caps()->text(), QStringLiteral("CAP"));
    // The panes sit directly on the status bar they were given.
    QCOMPARE(w.panes->caps()->parentWidget(), w.window.statusBar());
}

void LockKeyPanesTest::aKeyReadsTheStateAgain()
{
    Window w(LockKeys{});
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));
    w.state = LockKeys{false, true, false};
    // The Num Lock press is what makes the panes read the changed state.
    QTest::keyClick(w.field, Qt::Key_NumLock);
    // Read once the key has been handled, not a timer's tick later.
    QCoreApplication::processEvents();
    QCOMPARE(w.shown(), (QList<bool>{false, true, false}));
    w.state = std::nullopt; // a desktop that stopped telling
    // A plain letter key also makes the panes read again.
    QTest::keyClick(w.field, Qt::Key_A);
    QCoreApplication::processEvents();
    QCOMPARE(w.shown(), (QList<bool>{false, false, false}));
}

void LockKeyPanesTest::aChangeElsewhereShowsWithinTheRefresh()
{
    Window w(LockKeys{});
    w.state = LockKeys{true, false, false}; // Caps Lock pressed in another program
    // No key is pressed, so only the periodic refresh can pick up the change; the wait allows
    // three refresh periods.
    QTRY_VERIFY_WITH_TIMEOUT(w.panes->caps()->isEnabled(), 3 * ui::LockKeyPanes::kRefreshMs);
}

void LockKeyPanesTest::offscreenDesktopDoesNotTell()
{
    // The tests run on the offscreen platform, where the real reader gets no state and returns
    // none.
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("offscreen"));
    QVERIFY(!ui::desktopLockKeys().has_value());
}

QTEST_MAIN(LockKeyPanesTest)
#include "lock_key_panes_test.moc"
