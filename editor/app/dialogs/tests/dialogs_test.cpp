// Sorlet's dialogs driven as a user would: typing, clicking buttons and OK.
// Modal dialogs and message boxes go to a scripted prompter instead of the
// screen.

#include "dialogs/about_dialog.h"
#include "dialogs/channel_dialog.h"
#include "dialogs/comm_settings_dialog.h"
#include "dialogs/find_dialog.h"
#include "dialogs/go_to_line_dialog.h"

#include "cnc_sys_config.h"
#include "prompter.h"
#include "scripted_prompter.h"
#include "string_table.h"
#include "test_setup.h"
#include "widget_driving.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <limits>
#include <memory>
#include <optional>

using namespace sorlet;
using ui::test::child;
using ui::test::click;

namespace {

// Each entry is an id, a tab and the text, one per line; the About test expects the %s in the
// first entry to be filled with the version.
const char kTexts[] = "31001\tSorlet %s\n"
                      "31003\t查看说明文件\n"
                      "31308\tCNC IP:\n";

// Mill and Router speak the file-transfer protocol, Lathe the serial-modem
// one.
const char kDefinitions[] = "[MAIN]\nSupports=3\n"
                            "[CNCSYS1]\nName=Mill\nType=7\nProtocol=2001\n"
                            "[CNCSYS2]\nName=Lathe\nType=9\nProtocol=2000\n"
                            "[CNCSYS3]\nName=Router\nType=4\nProtocol=2001\n";

// Six ports: four numbered 1 to 4 and two with high numbers. No real hardware is needed, and a
// stored port outside this list can be tested.
std::vector<cncsys::SerialPortChoice> fakePorts()
{
    return {{1, "/dev/ttyS0"}, {2, "/dev/ttyS1"},     {3, "/dev/ttyS2"},
            {4, "/dev/ttyS3"}, {101, "/dev/ttyUSB0"}, {202, "/dev/ttyACM1"}};
}

using Ip = std::array<std::uint8_t, 4>;

} // namespace

class DialogsTest : public QObject
{
    Q_OBJECT

private:
    // Runs the dialog that the code under test opens next: shows it, lets
    // the test act on it, and answers how it ended.
    void onDialog(std::function<void(QDialog&)> script)
    {
        // Scripts are queued in the order the dialogs will open; the script's clicks close the
        // dialog, and dialog.result() is passed back as the exec result, Accepted or Rejected.
        m_prompter.dialogs.push_back([script = std::move(script)](QDialog& dialog) {
            script(dialog);
            return dialog.result();
        });
    }

    // Filled from kDefinitions in initTestCase; the comm-settings tests read their model list from
    // it.
    cncsys::CncSysConfigTable m_table{cncsys::Flavour::Sorlet};
    ui::test::ScriptedPrompter m_prompter;
    std::unique_ptr<ui::ScopedPrompter> m_scope;

private slots:
    void initTestCase()
    {
        ui::strings().parse(QByteArray(kTexts));
        QVERIFY(ui::test::loadDefinitions(m_table, kDefinitions,
                                          cncsys::CncSysConfigTable::kSystems));
        QCOMPARE(m_table.systems().size(), std::size_t(3));
        // Installed once for the whole run, so every ask in these tests goes to m_prompter instead
        // of the screen.
        m_scope = std::make_unique<ui::ScopedPrompter>(m_prompter);
    }

    // Clears the queued scripts and recorded messages before each test, so a test never sees
    // another test's leftovers.
    void init() { m_prompter.reset(); }

    void findButtonsOpenOnlyWithText()
    {
        FindDialog dlg;
        dlg.show();
        QVERIFY(!dlg.isModal());
        auto* text = child<QLineEdit>(dlg, QStringLiteral("findText"));
        auto* next = child<QPushButton>(dlg, QStringLiteral("findNextButton"));
        auto* previous = child<QPushButton>(dlg, QStringLiteral("findPreviousButton"));
        const auto expectOpen = [&](bool open) {
            QCOMPARE(next->isEnabled(), open);
            QCOMPARE(previous->isEnabled(), open);
        };
        // The text starts empty, so both buttons start disabled.
        expectOpen(false);
        QTest::keyClicks(text, QStringLiteral("G"));
        expectOpen(true);
        // Backspace empties the field again; the buttons close, which shows updateButtons runs on
        // every change, not just the first.
        QTest::keyClick(text, Qt::Key_Backspace);
        expectOpen(false);
        // setFindText also goes through textChanged, so text set in code opens the buttons too.
        dlg.setFindText(QStringLiteral("M30"));
        expectOpen(true);

        QSignalSpy spy(&dlg, &FindDialog::findRequested);
        dlg.setFindText(QString());
        // The click lands on a disabled button, and Return has only the disabled default, so
        // neither reaches request and the spy stays at zero.
        QTest::mouseClick(next, Qt::LeftButton);
        QTest::keyClick(text, Qt::Key_Return);
        QCOMPARE(spy.count(), 0);
    }

    void findShowSelectsTheText()
    {
        FindDialog dlg;
        dlg.setFindText(QStringLiteral("G01 X"));
        dlg.show();
        auto* text = child<QLineEdit>(dlg, QStringLiteral("findText"));
        QCOMPARE(dlg.focusWidget(), text);
        QCOMPARE(text->selectedText(), QStringLiteral("G01 X"));

        // Shown again after the user moved on: selected again.
        child<QPushButton>(dlg, QStringLiteral("cancelButton"))->setFocus();
        text->deselect();
        // Cancel rejects, which hides the dialog without destroying it, so the same text is still
        // in the field at the second show.
        click(dlg, QStringLiteral("cancelButton"));
        QVERIFY(!dlg.isVisible());
        dlg.show();
        QCOMPARE(dlg.focusWidget(), text);
        QCOMPARE(text->selectedText(), QStringLiteral("G01 X"));
    }

    void findRequestCarriesDirectionAndCase_data()
    {
        QTest::addColumn<QString>("button"); // empty: Return in the text field
        QTest::addColumn<bool>("matchCase");
        QTest::addColumn<bool>("forward");
        QTest::newRow("next") << "findNextButton" << false << true;
        QTest::newRow("previous") << "findPreviousButton" << false << false;
        QTest::newRow("next, match case") << "findNextButton" << true << true;
        QTest::newRow("previous, match case") << "findPreviousButton" << true << false;
        // An empty button name means Return, which presses the default Next button, so forward is
        // expected to be true.
        QTest::newRow("Return finds the next") << "" << true << true;
    }

    void findRequestCarriesDirectionAndCase()
    {
        QFETCH(QString, button);
        QFETCH(bool, matchCase);
        QFETCH(bool, forward);
        FindDialog dlg;
        dlg.show();
        auto* text = child<QLineEdit>(dlg, QStringLiteral("findText"));
        QTest::keyClicks(text, QStringLiteral("x10"));
        // Clicking toggles the box from its unchecked start, so the request must carry true.
        if (matchCase)
            click(dlg, QStringLiteral("matchCase"));
        QSignalSpy spy(&dlg, &FindDialog::findRequested);
        if (button.isEmpty())
            QTest::keyClick(text, Qt::Key_Return);
        else
            click(dlg, button);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy[0][0].toString(), QStringLiteral("x10"));
        QCOMPARE(spy[0][1].toBool(), forward);
        QCOMPARE(spy[0][2].toBool(), matchCase);
        // A request never closes the dialog; only Cancel does.
        QVERIFY(dlg.isVisible()); // stays open for the next search
    }

    void goToLine_data()
    {
        QTest::addColumn<QString>("typed"); // "=": nothing typed
        QTest::addColumn<bool>("ok");
        QTest::addColumn<qulonglong>("line");
        // "=" leaves the initial 1 in place, so OK gives 1.
        QTest::newRow("kept 1") << "=" << true << 1ULL;
        QTest::newRow("a line") << "25" << true << 25ULL;
        QTest::newRow("zero") << "0" << true << 0ULL;
        QTest::newRow("empty counts as 0") << "" << true << 0ULL;
        QTest::newRow("beyond any document") << "9876543210" << true << 9876543210ULL;
        // The validator refuses "-", "a", the space and ".", so only the digits 1, 2 and 3 reach
        // the field, and the result is 123.
        QTest::newRow("other characters refused") << "-1a2 3." << true << 123ULL;
        // 23 nines exceed the 20-digit limit, so only 20 get in; those still overflow the
        // conversion, and the result is the largest value.
        QTest::newRow("more than a number holds")
            << "99999999999999999999999" << true << std::numeric_limits<qulonglong>::max();
        // On Cancel, ask returns nullopt; with ok false, the line column is never compared.
        QTest::newRow("cancel") << "25" << false << 0ULL;
    }

    void goToLine()
    {
        QFETCH(QString, typed);
        QFETCH(bool, ok);
        QFETCH(qulonglong, line);
        bool opened = false;
        onDialog([&](QDialog& dlg) {
            auto* number = child<QLineEdit>(dlg, QStringLiteral("lineNumber"));
            QCOMPARE(number->text(), QStringLiteral("1"));
            QCOMPARE(dlg.focusWidget(), number);
            QCOMPARE(number->selectedText(), QStringLiteral("1"));
            if (typed != QStringLiteral("=")) {
                // Delete removes the selected initial "1", so the typed text replaces it rather
                // than being added after it.
                QTest::keyClick(number, Qt::Key_Delete);
                QTest::keyClicks(number, typed);
            }
            click(dlg, QString::fromLatin1(ok ? "okButton" : "cancelButton"));
            opened = true;
        });
        // ask runs the queued script through the prompter; opened then confirms the script
        // actually ran.
        const std::optional<unsigned long long> result = GoToLineDialog::ask(nullptr);
        QVERIFY(opened);
        QCOMPARE(result.has_value(), ok);
        if (ok)
            QCOMPARE(*result, line);
    }

    void channel_data()
    {
        QTest::addColumn<int>("current");
        QTest::addColumn<QString>("clicked"); // empty: none
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("result");
        QTest::newRow("1 kept") << 1 << "" << true << 1;
        QTest::newRow("2 kept") << 2 << "" << true << 2;
        QTest::newRow("1 to 2") << 1 << "channel2" << true << 2;
        QTest::newRow("2 to 1") << 2 << "channel1" << true << 1;
        // A current value of 0 matches neither channel; the script's first check expects channel1
        // to be checked in that case, and OK then gives 1.
        QTest::newRow("neither opens as 1") << 0 << "" << true << 1;
        // Cancel gives 0 even though channel2 was clicked.
        QTest::newRow("cancel") << 1 << "channel2" << false << 0;
    }

    void channel()
    {
        QFETCH(int, current);
        QFETCH(QString, clicked);
        QFETCH(bool, ok);
        QFETCH(int, result);
        bool opened = false;
        onDialog([&](QDialog& dlg) {
            QCOMPARE(child<QRadioButton>(dlg, QStringLiteral("channel1"))->isChecked(),
                     current != 2);
            QCOMPARE(child<QRadioButton>(dlg, QStringLiteral("channel2"))->isChecked(),
                     current == 2);
            if (!clicked.isEmpty())
                click(dlg, clicked);
            click(dlg, QString::fromLatin1(ok ? "okButton" : "cancelButton"));
            opened = true;
        });
        QCOMPARE(ChannelDialog::ask(nullptr, current), result);
        QVERIFY(opened);
    }

    void commModelList_data()
    {
        QTest::addColumn<uint>("stored");
        QTest::addColumn<int>("index");
        // 7, 9 and 4 are the Type values of the three definitions, so the expected index follows
        // definition order; type 5 matches none and is expected to select the first entry.
        QTest::newRow("first") << 7u << 0;
        QTest::newRow("middle") << 9u << 1;
        QTest::newRow("last") << 4u << 2;
        QTest::newRow("no such type") << 5u << 0;
    }

    void commModelList()
    {
        QFETCH(uint, stored);
        QFETCH(int, index);
        cncsys::CommSettings s;
        s.cncType = stored;
        CommSettingsDialog dlg(s, m_table, nullptr, fakePorts());
        auto* types = child<QComboBox>(dlg, QStringLiteral("typeList"));
        QCOMPARE(types->count(), 3);
        QCOMPARE(types->itemText(0), QStringLiteral("Mill"));
        QCOMPARE(types->itemText(1), QStringLiteral("Lathe"));
        QCOMPARE(types->itemText(2), QStringLiteral("Router"));
        // Item data carries the definition's Type value, 4 for the third definition.
        QCOMPARE(types->itemData(2).toInt(), 4);
        QCOMPARE(types->currentIndex(), index);
    }

    void commModemModelForcesTheSerialPort()
    {
        cncsys::CommSettings s;
        s.cncType = 7;
        s.commDevice = cncsys::kDeviceNetwork;
        CommSettingsDialog dlg(s, m_table, nullptr, fakePorts());
        dlg.show();
        auto* types = child<QComboBox>(dlg, QStringLiteral("typeList"));
        auto* serial = child<QRadioButton>(dlg, QStringLiteral("serialRadio"));
        auto* network = child<QRadioButton>(dlg, QStringLiteral("networkRadio"));
        auto* ports = child<QComboBox>(dlg, QStringLiteral("portList"));
        auto* bauds = child<QComboBox>(dlg, QStringLiteral("baudList"));
        auto* ip = child<QLineEdit>(dlg, QStringLiteral("ipEdit"));
        const auto expect = [&](bool serialOn, bool networkOpen) {
            QCOMPARE(serial->isChecked(), serialOn);
            QCOMPARE(network->isChecked(), !serialOn);
            QCOMPARE(network->isEnabled(), networkOpen);
            QCOMPARE(ports->isEnabled(), serialOn);
            QCOMPARE(bauds->isEnabled(), serialOn);
            QCOMPARE(ip->isEnabled(), !serialOn);
        };
        // Type 7 with the network stored: the network radio is on and enabled.
        expect(false, true);
        // The second definition declares a different Protocol than the first; choosing it is
        // expected to force serial and disable the network radio.
        types->setCurrentIndex(1); // Lathe, serial-modem
        expect(true, false);
        // Moving to the third definition, which shares the first one's Protocol, enables the
        // network radio again but keeps serial selected until the user clicks.
        types->setCurrentIndex(2); // Router: the network may be chosen again
        expect(true, true);
        click(dlg, QStringLiteral("networkRadio"));
        expect(false, true);
        click(dlg, QStringLiteral("okButton"));
        QCOMPARE(dlg.settings().commDevice, cncsys::kDeviceNetwork);

        // Opened on a serial-modem model with the network stored.
        s.cncType = 9;
        // Opened directly on type 9 with the network stored, the dialog is expected to show serial
        // and to store serial on OK.
        CommSettingsDialog modem(s, m_table, nullptr, fakePorts());
        QVERIFY(child<QRadioButton>(modem, QStringLiteral("serialRadio"))->isChecked());
        QVERIFY(!child<QRadioButton>(modem, QStringLiteral("networkRadio"))->isEnabled());
        click(modem, QStringLiteral("okButton"));
        QCOMPARE(modem.settings().commDevice, cncsys::kDeviceSerial);
    }

    void commBaudSelection_data()
    {
        QTest::addColumn<uint>("stored");
        QTest::addColumn<QString>("shown");
        QTest::newRow("115200") << 115200u << "115200";
        QTest::newRow("9600") << 9600u << "9600";
        // A stored rate not among the eight offered, or a mere prefix of one, is expected to show
        // "1200"; the 192 row shows that 192 does not select 19200 by its leading digits.
        QTest::newRow("14400, not offered") << 14400u << "1200";
        QTest::newRow("prefix of 19200") << 192u << "1200";
    }

    void commBaudSelection()
    {
        QFETCH(uint, stored);
        QFETCH(QString, shown);
        cncsys::CommSettings s;
        s.baud = stored;
        CommSettingsDialog dlg(s, m_table, nullptr, fakePorts());
        auto* bauds = child<QComboBox>(dlg, QStringLiteral("baudList"));
        QCOMPARE(bauds->count(), 8);
        QCOMPARE(bauds->currentText(), shown);
    }

    void commPortListKeepsTheStoredPort()
    {
        cncsys::CommSettings s;
        s.port = 105; // an adapter not plugged in
        CommSettingsDialog dlg(s, m_table, nullptr, fakePorts());
        auto* ports = child<QComboBox>(dlg, QStringLiteral("portList"));
        QCOMPARE(ports->count(), 7);
        // The stored port missing from fakePorts is added as a seventh entry, selected, and
        // returned unchanged on OK.
        QCOMPARE(ports->currentText(), QStringLiteral("105  (ttyUSB4)"));
        click(dlg, QStringLiteral("okButton"));
        QCOMPARE(dlg.settings().port, 105);
    }

    void commOkTakesEveryField_data()
    {
        QTest::addColumn<bool>("network");
        QTest::newRow("serial") << false;
        QTest::newRow("network") << true;
    }

    void commOkTakesEveryField()
    {
        QFETCH(bool, network);
        cncsys::CommSettings s;
        s.cncType = 7;
        s.port = 2;
        s.baud = 57600;
        s.destPort = 6100;
        s.localPort = 1100;
        CommSettingsDialog dlg(s, m_table, nullptr, fakePorts());
        dlg.show();
        // Index 2 is the third definition (type 4) and index 4 is port 101 in fakePorts order; the
        // baud at index 3 is expected to be 9600, as compared below.
        child<QComboBox>(dlg, QStringLiteral("typeList"))->setCurrentIndex(2);
        child<QComboBox>(dlg, QStringLiteral("portList"))->setCurrentIndex(4);
        child<QComboBox>(dlg, QStringLiteral("baudList"))->setCurrentIndex(3);
        child<QLineEdit>(dlg, QStringLiteral("ipEdit"))->setText(QStringLiteral("10.0.7.250"));
        click(dlg, QString::fromLatin1(network ? "networkRadio" : "serialRadio"));
        // settings() still gives the stored values until OK is clicked.
        QCOMPARE(dlg.settings().cncType, 7u); // nothing taken yet
        click(dlg, QStringLiteral("okButton"));
        QCOMPARE(dlg.result(), int(QDialog::Accepted));

        const cncsys::CommSettings out = dlg.settings();
        QCOMPARE(out.cncType, 4u);
        QCOMPARE(out.commDevice, network ? cncsys::kDeviceNetwork : cncsys::kDeviceSerial);
        QCOMPARE(out.port, 101);
        QCOMPARE(out.baud, 9600u);
        QVERIFY((out.destIp == Ip{10, 0, 7, 250}));
        QCOMPARE(out.destPort, 6100u);
        QCOMPARE(out.localPort, 1100u);
    }

    void commRefusesAnIncompleteAddress()
    {
        cncsys::CommSettings s;
        s.commDevice = cncsys::kDeviceNetwork;
        CommSettingsDialog dlg(s, m_table, nullptr, fakePorts());
        dlg.show();
        auto* ip = child<QLineEdit>(dlg, QStringLiteral("ipEdit"));
        ip->clear();
        // The expected "10.30.1" shows that the keystroke that would make an octet 300 and the
        // letter x are both refused.
        QTest::keyClicks(ip, QStringLiteral("10.300.1x"));
        QCOMPARE(ip->text(), QStringLiteral("10.30.1")); // "0" and "x" refused

        click(dlg, QStringLiteral("okButton"));
        // One warning naming the partial address is recorded, and the dialog stays open with the
        // focus back on the address field.
        QCOMPARE(m_prompter.messages.size(), std::size_t(1));
        QCOMPARE(m_prompter.messages[0].icon, QMessageBox::Warning);
        QVERIFY(m_prompter.messages[0].text.contains(QStringLiteral("10.30.1")));
        QVERIFY(dlg.isVisible());
        QCOMPARE(dlg.focusWidget(), ip);

        // With the serial device the half-typed address is let be.
        click(dlg, QStringLiteral("serialRadio"));
        click(dlg, QStringLiteral("okButton"));
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        // The refused address is not taken; destIp keeps the value it was opened with.
        QVERIFY(dlg.settings().destIp == s.destIp);
    }

    void aboutShowsNameVersionAndLink()
    {
        AboutDialog dlg(QStringLiteral("1.2.3"));
        dlg.show();
        QCOMPARE(child<QLabel>(dlg, QStringLiteral("nameLabel"))->text(),
                 QStringLiteral("Sorlet 1.2.3"));
        auto* link = child<QLabel>(dlg, QStringLiteral("linkLabel"));
        QVERIFY(link->text().contains(QStringLiteral("查看说明文件")));
        QVERIFY(!dlg.linkTarget().isEmpty());
        // linkActivated is emitted by hand in place of a click; the prompter records the target
        // instead of opening it.
        emit link->linkActivated(dlg.linkTarget());
        QCOMPARE(m_prompter.opened, std::vector<QString>{dlg.linkTarget()});
        click(dlg, QStringLiteral("okButton"));
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
    }
};

// QTEST_MAIN creates the application object and runs each private slot as a test, calling init
// before each one.
QTEST_MAIN(DialogsTest)
#include "dialogs_test.moc"
