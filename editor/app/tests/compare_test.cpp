// Sorlet's window and the version store: a save keeps the bytes it
// replaces, a store that cannot be written is said once, and the open
// program is compared with a file, with a kept version and with the CNC's
// copy (a simulated CNC) through the window's own commands.

#include "editor_fixture.h"

#include "dialogs/version_list_dialog.h"
#include "program_compare.h"
#include "string_ids.h"

#include "difference_view.h"
#include "sim_thread.h"

#include "brevix/comm_sock.h"
#include "text_format.h"
#include "transfer_journal.h"
#include "version_store.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTreeWidget>

#include <cstdint>
#include <filesystem>
#include <string_view>

using namespace sorlet;
using namespace sorlet::test;

class CompareTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        loadLanguage(0);
        CommSock_Init(); // as the program's start does
    }
    void cleanupTestCase() { CommSock_Close(); }

    void saveKeepsOneVersionEach();
    void unwritableStoreAsksBeforeTheOldBytesAreLost();
    void savingOverAFileChangedOnDiskAsksFirst();
    void compareWithAFile();
    void compareWithAKeptVersion();
    void compareWithTheCncsCopy();
};

namespace {

cncsys::VersionStore userStore()
{
    return cncsys::VersionStore::besideJournal(cncsys::defaultJournalPath());
}

std::vector<cncsys::Version> versionsOf(const QString& path)
{
    return userStore().versions(QFile::encodeName(path).toStdString());
}

QByteArray contentsOf(const cncsys::Version& version)
{
    const auto bytes = userStore().contents(version);
    return bytes ? QByteArray::fromStdString(*bytes) : QByteArray("(gone)");
}

// A simulated CNC of the system `type` named `name`, in `dir`, holding
// prog/O0001.CNC.
cncsim::CncConfig cncHolding(const cncsim::TempDir& dir, std::uint32_t type, const char* name,
                             std::string_view program)
{
    cncsim::CncConfig config;
    config.root = dir.path();
    config.identity.systemType = type;
    config.identity.systemName = name;
    std::filesystem::create_directories(dir.path() / "prog");
    cncsim::writeFile(dir.path() / "prog/O0001.CNC", program);
    return config;
}

// The difference window the command opened, its comparison done.
ui::DifferenceView* shownDifference(MainWindow& window)
{
    ui::DifferenceDialog* dialog = window.compare().dialog();
    if (!dialog || !dialog->isVisible())
        return nullptr;
    ui::DifferenceView* view = dialog->view();
    if (!QTest::qWaitFor([view] { return view->isReady(); }, 30000))
        return nullptr;
    return view;
}

// The rows as one letter each: "=" same, "!" changed, "+" added, "-" removed.
QString rowKinds(const ui::DifferenceView& view)
{
    QString kinds;
    for (int i = 0; i < view.rowCount(); ++i)
        kinds += QStringLiteral("=!+-").at(view.row(i).kind);
    return kinds;
}

} // namespace

void CompareTest::saveKeepsOneVersionEach()
{
    Editor e;
    MainWindow& w = e.open();
    const QString file = e.write(QStringLiteral("O1.CNC"), "N1 G00 X0\r\nM30\r\n");
    QVERIFY(e.load(file));

    // Saved as it is, twice: two versions of the same bytes, kept once.
    QVERIFY(w.document().save());
    QVERIFY(w.document().save());
    e.control().setText("N1 G00 X5\r\nM30\r\n");
    QVERIFY(w.document().save()); // keeps the first bytes a third time
    QVERIFY(w.document().save()); // keeps the edited ones
    QVERIFY(e.takeMessages().isEmpty());

    const std::vector<cncsys::Version> versions = versionsOf(file);
    QCOMPARE(versions.size(), std::size_t{4});
    const QByteArray first("N1 G00 X0\r\nM30\r\n");
    const QByteArray edited("N1 G00 X5\r\nM30\r\n");
    const QList<QByteArray> expected{first, first, first, edited};
    for (std::size_t i = 0; i < versions.size(); ++i) {
        QCOMPARE(versions[i].number, static_cast<int>(i) + 1);
        QCOMPARE(versions[i].origin, std::string("saved"));
        QCOMPARE(contentsOf(versions[i]), expected[static_cast<qsizetype>(i)]);
    }
    const QDir objects(QString::fromStdString(userStore().root()) + QStringLiteral("/objects"));
    QCOMPARE(objects.entryList(QDir::Files).size(), 2);

    // A save that replaces nothing keeps nothing.
    e.prompts.nextSave = e.path(QStringLiteral("O2.CNC"));
    w.action(MainWindow::SaveAs)->trigger();
    QVERIFY(QFile::exists(e.path(QStringLiteral("O2.CNC"))));
    QVERIFY(versionsOf(e.path(QStringLiteral("O2.CNC"))).empty());
}

void CompareTest::savingOverAFileChangedOnDiskAsksFirst()
{
    Editor e;
    MainWindow& w = e.open();
    const QString file = e.write(QStringLiteral("O3.CNC"), "N1\r\n");
    QVERIFY(e.load(file));
    e.control().setText("N2\r\n");
    // Another program puts a file in its place, as a receive does.
    std::filesystem::rename(e.write(QStringLiteral("beside"), "N9\r\n").toStdString(),
                            file.toStdString());
    const auto onDisk = [&] {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QString question =
        ui::formatText(text(ids::kSaveOverChanged), {QDir::toNativeSeparators(file)});

    e.prompts.agree = false; // No: nothing is saved
    QVERIFY(!w.document().save());
    QCOMPARE(onDisk(), QByteArray("N9\r\n"));
    e.prompts.agree = true; // Yes: saved, what it replaced kept first
    QVERIFY(w.document().save());
    QCOMPARE(onDisk(), QByteArray("N2\r\n"));
    QCOMPARE(e.takeMessages(), QStringList(2, question));
    QCOMPARE(contentsOf(versionsOf(file).back()), QByteArray("N9\r\n"));
    // The saved file is the document's own: saving again asks nothing.
    QVERIFY(w.document().save());
    QVERIFY(e.takeMessages().isEmpty());
}

void CompareTest::unwritableStoreAsksBeforeTheOldBytesAreLost()
{
    Editor e;
    MainWindow& w = e.open();
    // The store's folder cannot be made: a file stands where it would go.
    qputenv("XDG_DATA_HOME", QFile::encodeName(e.write(QStringLiteral("data"), "a file")));
    const QString file = e.write(QStringLiteral("O1.CNC"), "N1\r\n");
    QVERIFY(e.load(file));
    const QString store = QDir::toNativeSeparators(QString::fromStdString(userStore().root()));
    const QString asked =
        ui::formatText(text(ids::kStoreNotWritten), {QDir::toNativeSeparators(file), store});

    struct Row {
        const char* text;
        bool yes;
        const char* onDisk;
    };
    for (const Row& row : {Row{"N2\r\n", false, "N1\r\n"}, Row{"N3\r\n", true, "N3\r\n"}}) {
        e.control().setText(row.text);
        e.prompts.agree = row.yes;
        QCOMPARE(w.document().save(), row.yes);
        QFile saved(file);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), QByteArray(row.onDisk));
        QCOMPARE(e.takeMessages(), QStringList{asked});
    }
}

void CompareTest::compareWithAFile()
{
    Editor e;
    MainWindow& w = e.open();
    const QString open = e.write(QStringLiteral("O1.CNC"), "N1 G00 X0\r\nN2 G01 X10\r\nM30\r\n");
    const QString other = e.write(QStringLiteral("O1.BAK"), "N1 G00 X0\r\nN2 G01 X12\r\nM30\r\n");
    QVERIFY(e.load(open));

    // The command sits in the File menu's "compare" submenu.
    QMenu* menu = w.findChild<QMenu*>(QStringLiteral("compareMenu"));
    QVERIFY(menu);
    QVERIFY(w.menuBar()->actions().front()->menu()->actions().contains(menu->menuAction()));
    e.prompts.nextFiles = QStringList{other};
    w.compare().fileAction()->trigger();
    QCOMPARE(e.prompts.openRequests.size(), 1);
    QCOMPARE(e.prompts.openRequests.front().at(1), QFileInfo(open).absolutePath());

    ui::DifferenceView* view = shownDifference(w);
    QVERIFY(view);
    QCOMPARE(view->leftTitle(), QDir::toNativeSeparators(other));
    QCOMPARE(view->rightTitle(), QDir::toNativeSeparators(open));
    QCOMPARE(rowKinds(*view), QStringLiteral("=!="));
    QCOMPARE(view->inlineRange(1).start, 9); // "N2 G01 X1" alike
    QCOMPARE(view->summary(),
             ui::formatMessage(text(ids::kDiffSummaryOne), {text(ids::kDiffChangedOne)}));
    w.compare().dialog()->close();

    // The program as it stands in the editor, changes not saved included.
    e.control().setText("N1 G00 X0\r\nN2 G01 X12\r\nM30\r\nM02\r\n");
    w.document().setModified(true);
    e.prompts.nextFiles = QStringList{other};
    w.compare().fileAction()->trigger();
    view = shownDifference(w);
    QVERIFY(view);
    QCOMPARE(rowKinds(*view), QStringLiteral("===+"));
    QCOMPARE(view->rightTitle(),
             ui::formatText(text(ids::kEditedSide), {QDir::toNativeSeparators(open)}));
    QVERIFY(e.takeMessages().isEmpty());
}

void CompareTest::compareWithAKeptVersion()
{
    Editor e;
    MainWindow& w = e.open();
    const QString file = e.write(QStringLiteral("O1.CNC"), "N1 G00 X0\r\nM30\r\n");
    QVERIFY(e.load(file));

    // Nothing kept yet: said so, and no list.
    w.compare().versionAction()->trigger();
    QCOMPARE(e.takeMessages(),
             QStringList{ui::formatText(text(ids::kNoVersions), {QDir::toNativeSeparators(file)})});
    QVERIFY(e.prompts.dialogTitles.isEmpty());

    e.control().setText("N1 G00 X0\r\nN2 G01 X10\r\nM30\r\n");
    QVERIFY(w.document().save()); // keeps the first program as version 1
    e.control().setText("N2 G01 X10\r\nM30\r\n");
    QVERIFY(w.document().save()); // version 2

    QStringList listed;
    e.prompts.dialogs.push_back([&listed](QDialog& dialog) {
        auto* list = dialog.findChild<QTreeWidget*>(QStringLiteral("versionList"));
        if (!list || list->topLevelItemCount() < 2)
            return static_cast<int>(QDialog::Rejected);
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            listed << list->topLevelItem(i)->text(0) + u' ' + list->topLevelItem(i)->text(2);
        list->setCurrentItem(list->topLevelItem(1)); // the older one
        return static_cast<int>(QDialog::Accepted);
    });
    w.compare().versionAction()->trigger();
    const QString saved = text(ids::kOriginSaved);
    QCOMPARE(listed, (QStringList{QStringLiteral("2 ") + saved, QStringLiteral("1 ") + saved}));

    ui::DifferenceView* view = shownDifference(w);
    QVERIFY(view);
    const cncsys::Version first = versionsOf(file).front();
    QCOMPARE(view->leftTitle(), ui::formatText(text(ids::kVersionSide),
                                               {1, QString::fromStdString(first.time), saved}));
    QCOMPARE(view->lineBytes(true, 0), QByteArray("N1 G00 X0"));
    QCOMPARE(rowKinds(*view), QStringLiteral("!="));
    QCOMPARE(view->summary(),
             ui::formatMessage(text(ids::kDiffSummaryOne), {text(ids::kDiffChangedOne)}));
}




void CompareTest::compareWithTheCncsCopy()
{
    cncsim::TempDir cnc("sorlet-compare-cnc");
    cncsim::SimThread sim(cncsim::Transport::Udp,
                          cncHolding(cnc, 1, "QT40", "N1 G00 X0\r\nN2 G01 X10\r\nM30\r\n"));

    Editor e;
    MainWindow& w = e.open();
    // A new program has no name on the CNC.
    w.compare().menu()->aboutToShow();
    QVERIFY(!w.compare().cncAction()->isEnabled());
    const QString file = e.write(QStringLiteral("O0001.CNC"), "N1 G00 X0\r\nN2 G01 X12\r\nM30\r\n");
    QVERIFY(e.load(file));
    cncsys::CommSettings& s = e.view().settings();
    s.commDevice = cncsys::kDeviceNetwork;
    s.destIp = {127, 0, 0, 1};
    s.destPort = sim.port();
    w.compare().menu()->aboutToShow();
    QVERIFY(w.compare().cncAction()->isEnabled());

    // Different: the CNC's copy on the left.
    w.compare().cncAction()->trigger();
    QVERIFY(e.takeMessages().isEmpty());
    ui::DifferenceView* view = shownDifference(w);
    QVERIFY(view);
    QCOMPARE(view->leftTitle(), ui::formatText(text(ids::kCncSide),
                                               {QStringLiteral("O0001.CNC"), QStringLiteral("QT40")}));
    QCOMPARE(rowKinds(*view), QStringLiteral("=!="));
    w.compare().dialog()->close();

    // The editor holds what the CNC has: said so.
    e.control().setText("N1 G00 X0\r\nN2 G01 X10\r\nM30\r\n");
    w.compare().cncAction()->trigger();
    QCOMPARE(e.takeMessages(),
             QStringList{ui::formatText(text(ids::kSameAsCnc),
                                        {QDir::toNativeSeparators(file), QStringLiteral("O0001.CNC"),
                                         QStringLiteral("QT40")})});

    // Not on the CNC: said so, with the name looked for.
    std::filesystem::remove(cnc.path() / "prog/O0001.CNC");
    w.compare().cncAction()->trigger();
    QCOMPARE(e.takeMessages(),
             QStringList{ui::formatText(text(ids::kCncCopyFailed),
                                        {QStringLiteral("O0001.CNC"), QStringLiteral("QT40")})});

    // Another machine at the address, holding a program of that name: its
    // file is no copy of this one.
    cncsim::TempDir other("sorlet-compare-other");
    cncsim::SimThread otherSim(cncsim::Transport::Udp, cncHolding(other, 7, "QM20", "N1 G00 X0\r\n"));
    s.destPort = otherSim.port();
    w.compare().cncAction()->trigger();
    QCOMPARE(e.takeMessages(),
             QStringList{ui::formatText(text(ids::kCncCopyWrongModel),
                                        {QStringLiteral("QM20"), QStringLiteral("QT40")})});
    QVERIFY(!shownDifference(w));
}

QTEST_MAIN(CompareTest)
#include "compare_test.moc"
