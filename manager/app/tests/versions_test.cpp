// A project file's kept versions through the real main window: the file's
// bytes kept before a receive replaces them, the versions dialog's list,
// comparisons and restore, and the file beside the CNC's copy, against a
// simulated CNC.

#include "view_fixture.h"

#include "difference_view.h"
#include "sim_thread.h"
#include "string_ids.h"
#include "string_table.h"
#include "text_format.h"
#include "transfer_ids.h"
#include "profile.h"
#include "version_store.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QtTest>

#include <filesystem>
#include <optional>

using lanvoy::test::Workspace;
namespace ids = lanvoy::ids;
namespace fs = std::filesystem;

namespace {

// Looks the string up by id in the language initTestCase loaded and fills in its inserts, so
// expected texts are built the same way the window builds its messages.
QString text(int id, std::initializer_list<QVariant> inserts = {})
{
    return ui::formatText(ui::res(id), inserts);
}

// Counts the messages that begin with the whole unfilled text of `id`, so it matches only where
// that text is a prefix of what was shown.
qsizetype countStartingWith(const QStringList& messages, int id)
{
    const QString start = ui::res(id);
    return std::count_if(messages.begin(), messages.end(),
                         [&](const QString& m) { return m.startsWith(start); });
}

// A simulated CNC that reports type 1 named QT40, matching the [CNCSYS1] model the fixture
// defines; prog and param are created up front to match that model's /prog and /param paths.
cncsim::CncConfig simConfig(const fs::path& root)
{
    cncsim::CncConfig config;
    config.root = root;
    config.identity.systemType = 1;
    config.identity.systemName = "QT40";
    fs::create_directories(root / "prog");
    fs::create_directories(root / "param");
    return config;
}

// Points the open window's communication settings at the simulator: the network device, loopback,
// and the port the simulator listens on.
void useUdp(Workspace& w, const cncsim::SimThread& sim)
{
    auto& s = w.view().commManager().settings();
    s.commDevice = cncsys::kDeviceNetwork;
    s.destIp = {127, 0, 0, 1};
    s.destPort = sim.port();
}

// QVERIFY and QCOMPARE return from this helper only, so a failed write is recorded but the caller
// carries on.
void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// A file that cannot be opened reads as an empty array, so a missing file fails the caller's
// comparison rather than this helper.
QByteArray readBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A project "Mill" of the first model with the file O0001.CNC holding
// `bytes` in its programs folder, the window open.
QString millWithProgram(Workspace& w, const QByteArray& bytes)
{
    // Model 1 is QT40 in the fixture's definitions, which is why the project row reads "Mill
    // (QT40)".
    w.addProject(QStringLiteral("Mill"), 1);
    const QString file = w.path(QStringLiteral("O0001.CNC"));
    writeBytes(file, bytes);
    w.open();
    w.select({w.row(QStringLiteral("Mill (QT40)/Programs"))});
    // The next file prompt is answered with `file`, so Add Files, run with the Programs folder
    // selected, adds it there.
    w.prompts.nextFiles << file;
    w.view().commands().addFiles->trigger();
    // The file's row is left selected so file commands such as versions and compareCnc act on it.
    w.select({w.row(QStringLiteral("Mill (QT40)/Programs/O0001.CNC"))});
    return file;
}

// A version whose contents cannot be read shows as "(gone)", so a comparison fails with a readable
// value instead of an empty one.
QByteArray contentsOf(const cncsys::VersionStore& store, const cncsys::Version& version)
{
    const auto bytes = store.contents(version);
    return bytes ? QByteArray::fromStdString(*bytes) : QByteArray("(gone)");
}

cncsys::VersionStore storeOf(Workspace& w)
{
    // The store beside the window's journal; init gives each test a fresh data folder, so a test
    // sees only its own versions.
    return cncsys::VersionStore::besideJournal(w.view().commManager().journal().path());
}

// Receives everything the CNC has into the project's folder, Yes to each
// overwrite question.
void receiveAll(Workspace& w)
{
    w.select({w.row(QStringLiteral("Mill (QT40)"))});
    // The folder prompt is answered with the workspace folder itself, so received files land where
    // the project's files are.
    w.prompts.nextDirectory = w.path(QString());
    // Two answers in order: the first dialog gets every checkable row of every tree ticked and is
    // accepted, and the second is answered with its Yes button.
    w.prompts.dialogs = {[](QDialog& d) {
                             for (auto* tree : d.findChildren<QTreeWidget*>()) {
                                 for (QTreeWidgetItemIterator it(tree); *it; ++it) {
                                     if ((*it)->flags() & Qt::ItemIsUserCheckable)
                                         (*it)->setCheckState(0, Qt::Checked);
                                 }
                             }
                             d.accept();
                             return d.result();
                         },
                         [](QDialog& d) {
                             d.findChild<QPushButton*>(QStringLiteral("yesButton"))->click();
                             return d.result();
                         }};
    w.view().commands().receiveFiles->trigger();
}

// The newest difference window on the main window, once its result shows.
ui::DifferenceView* shownDifference(Workspace& w)
{
    // Dialogs are found by object name among the window's children, and the last one found is
    // taken as the newest.
    const auto dialogs =
        w.view().window()->findChildren<ui::DifferenceDialog*>(QStringLiteral("differenceDialog"));
    if (dialogs.isEmpty())
        return nullptr;
    ui::DifferenceView* view = dialogs.back()->view();
    // qWaitFor pumps events for up to its default five seconds; on timeout this gives null, so
    // callers leave their recorded values at their initial ones and the later comparisons fail.
    if (!QTest::qWaitFor([view] { return view->isReady(); }))
        return nullptr;
    return view;
}

void closeDifferences(Workspace& w)
{
    // Each dialog is deleted outright, so later lookups in the same test find none, as
    // theFileBesideTheCncsCopy checks after closing.
    for (auto* d : w.view().window()->findChildren<ui::DifferenceDialog*>())
        delete d;
}

} // namespace

class VersionsTest : public QObject
{
    Q_OBJECT
private slots:
    // Language 0 is loaded once for the whole run; every expected text below comes from it.
    void initTestCase() { lanvoy::test::loadLanguage(0); }
    // Each test has a journal, and so a version store, of its own.
    void init() { qputenv("XDG_DATA_HOME", m_data.emplace().path().toLocal8Bit()); }
    void aReceiveKeepsTheFileItReplaces();
    void anUnwritableStoreKeepsTheFileFromBeingReceived();
    void theFileMenuOffersVersionsAndTheCnc();
    void versionsAreListedComparedAndRestored();
    void theFileBesideTheCncsCopy();
    void aSendKeepsTheCncsCopyItOverwrites();
    void aSerialModemCncHasNoCopyToRead();
    void theProgramManagerComparesWithALocalFile();

private:
    // Emplacing in init destroys the previous temporary folder, which removes it, before the next
    // test's folder is made.
    std::optional<QTemporaryDir> m_data;
};

void VersionsTest::aReceiveKeepsTheFileItReplaces()
{
    cncsim::TempDir cnc("lanvoy-versions-receive");
    cncsim::SimThread sim(cncsim::Transport::Udp, simConfig(cnc.path()));
    // The CNC holds X5 while the local file holds X4, so the receive must overwrite a file with
    // different bytes.
    cncsim::writeFile(cnc.path() / "prog/O0001.CNC", std::string_view("G1 X5\r\n"));
    Workspace w;
    const QString file = millWithProgram(w, "G1 X4\r\n");
    useUdp(w, sim);
    receiveAll(w);
    // The transfer is reported done once, and the local file now holds the CNC's bytes.
    QCOMPARE(countStartingWith(w.prompts.messageTexts(), ids::kTransferDone), 1);
    QCOMPARE(readBytes(file), QByteArray("G1 X5\r\n"));

    const cncsys::VersionStore store = storeOf(w);
    // One version was kept: the replaced bytes, X4, marked as received from QT40.
    const auto versions = store.versions(file.toStdString());
    QCOMPARE(versions.size(), std::size_t{1});
    QCOMPARE(versions[0].origin, std::string("received"));
    QCOMPARE(versions[0].cnc, std::string("QT40"));
    QCOMPARE(contentsOf(store, versions[0]), QByteArray("G1 X4\r\n"));
}

void VersionsTest::anUnwritableStoreKeepsTheFileFromBeingReceived()
{
    cncsim::TempDir cnc("lanvoy-versions-unwritable");
    cncsim::SimThread sim(cncsim::Transport::Udp, simConfig(cnc.path()));
    cncsim::writeFile(cnc.path() / "prog/O0001.CNC", std::string_view("G1 X5\r\n"));
    Workspace w;
    const QString file = millWithProgram(w, "G1 X4\r\n");
    useUdp(w, sim);
    // The store's place is taken by a file.
    const fs::path storeRoot = storeOf(w).root();
    fs::create_directories(storeRoot.parent_path());
    cncsim::writeFile(storeRoot, std::string_view("not a folder"));

    // The file is not received: its bytes would be lost.
    for (int i = 0; i < 2; ++i) {
        receiveAll(w);
        QCOMPARE(readBytes(file), QByteArray("G1 X4\r\n"));
    }
    // Said once, naming the file and the store.
    const QString root = QString::fromStdString(storeRoot.string());
    const QStringList messages = w.prompts.messageTexts();
    QCOMPARE(std::count_if(messages.begin(), messages.end(),
                           [&](const QString& m) {
                               return m.contains(file) && m.contains(root);
                           }),
             1);
    // The transfer is still reported done each time, even though this file was left untouched.
    QCOMPARE(countStartingWith(w.prompts.messageTexts(), ids::kTransferDone), 2);
    QFile journal(QString::fromStdString(w.view().commManager().journal().path()));
    QVERIFY(journal.open(QIODevice::ReadOnly));
    // The failure to keep the bytes is also written to the journal.
    QVERIFY(journal.readAll().contains("failed: cannot keep the bytes of "));
}

void VersionsTest::theFileMenuOffersVersionsAndTheCnc()
{
    Workspace w;
    const QString file = millWithProgram(w, "G0\r\n");
    // With the file row selected, its context menu carries both the versions and the
    // compare-with-CNC actions.
    const auto menu = w.view().contextMenu();
    QVERIFY(menu);
    QVERIFY(menu->actions().contains(w.view().commands().versions));
    QVERIFY(menu->actions().contains(w.view().commands().compareCnc));
    QCOMPARE(w.view().commands().versions->text(), ui::res(ids::kCtxVersions));
    QVERIFY(w.view().commands().versions->isEnabled());
    // A project row has neither.
    w.select({w.row(QStringLiteral("Mill (QT40)"))});
    QVERIFY(!w.view().commands().versions->isEnabled());
    QVERIFY(!w.view().contextMenu()->actions().contains(w.view().commands().versions));

    // Nothing kept yet: said so, and no list.
    w.select({w.row(QStringLiteral("Mill (QT40)/Programs/O0001.CNC"))});
    w.view().commands().versions->trigger();
    // The only message names the file, and no dialog was shown.
    QCOMPARE(w.prompts.messageTexts(), QStringList{text(ids::kNoVersions, {file})});
    QVERIFY(w.prompts.dialogTitles.isEmpty());
}

void VersionsTest::versionsAreListedComparedAndRestored()
{
    Workspace w;
    // The file holds G1 X3, while the two versions kept below hold G1 X1, received from QT40, and
    // G1 X2, saved, so each comparison differs in exactly one line.
    const QString file = millWithProgram(w, "G0 X1\r\nG1 X3\r\nM30\r\n");
    cncsys::VersionStore store = storeOf(w);
    std::string error;
    QVERIFY(store.keepBytes(file.toStdString(), "G0 X1\r\nG1 X1\r\nM30\r\n", "received", "QT40",
                            error));
    QVERIFY(store.keepBytes(file.toStdString(), "G0 X1\r\nG1 X2\r\nM30\r\n", "saved", "", error));

    struct Row
    {
        QString number, origin, size;
    };
    std::vector<Row> listed;
    QString leftOne, rightOne, leftTwo, rightTwo;
    int changedOne = -1, changedTwo = -1;
    int listedAfterRestore = 0;
    bool restoreWithTwo = true;
    // Everything is done inside the dialog while it is open; the results are recorded and checked
    // after it closes.
    w.prompts.dialogs = {[&](QDialog& d) {
        auto* list = d.findChild<QTreeWidget*>(QStringLiteral("versionList"));
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* item = list->topLevelItem(i);
            // Columns 0, 2 and 3 are read as number, origin and size; column 1 is not checked
            // here.
            listed.push_back({item->text(0), item->text(2), item->text(3)});
        }
        auto* compare = d.findChild<QPushButton*>(QStringLiteral("compareButton"));
        auto* restore = d.findChild<QPushButton*>(QStringLiteral("restoreButton"));
        // Version 1 against the file as it is now.
        list->clearSelection();
        // Row 1 is version 1, because the list shows the newest version first.
        list->topLevelItem(1)->setSelected(true);
        compare->click();
        if (ui::DifferenceView* view = shownDifference(w)) {
            leftOne = view->leftTitle();
            rightOne = view->rightTitle();
            changedOne = view->changedLines();
        }
        // The two versions, the older on the left.
        list->topLevelItem(0)->setSelected(true);
        // Restore is read while two versions are selected; it must be disabled then.
        restoreWithTwo = restore->isEnabled();
        compare->click();
        if (ui::DifferenceView* view = shownDifference(w)) {
            leftTwo = view->leftTitle();
            rightTwo = view->rightTitle();
            changedTwo = view->changedLines();
        }
        // Version 1 written back; the file's bytes before are kept.
        list->clearSelection();
        list->topLevelItem(1)->setSelected(true);
        restore->click();
        // Restoring keeps the file's previous bytes as a new version, so the refreshed list has
        // three rows.
        listedAfterRestore = list->topLevelItemCount();
        d.findChild<QPushButton*>(QStringLiteral("closeButton"))->click();
        return d.result();
    }};
    w.view().commands().versions->trigger();
    QCOMPARE(w.prompts.dialogTitles, QStringList{text(ids::kVersionsTitle)});

    // Newest first, the origin with the CNC of a transfer.
    QCOMPARE(listed.size(), std::size_t{2});
    QCOMPARE(listed[0].number, QStringLiteral("2"));
    QCOMPARE(listed[0].origin, text(ids::kOriginSaved));
    QCOMPARE(listed[1].number, QStringLiteral("1"));
    QCOMPARE(listed[1].origin, text(ids::kOriginReceived) + QStringLiteral(" (QT40)"));
    // Size 19 is the byte count of version 1: "G0 X1\r\n" and "G1 X1\r\n" are 7 bytes each, plus 5
    // for "M30\r\n".
    QCOMPARE(listed[1].size, QStringLiteral("19"));

    // The store lists its versions oldest first: [0] received, [1] saved, [2] restored.
    const auto versions = store.versions(file.toStdString());
    QCOMPARE(versions.size(), std::size_t{3});
    // A version's side title is built from its number, its time, and the origin text, followed by
    // " (QT40)" when the version came from a transfer.
    const auto side = [&](const cncsys::Version& v, int origin, const QString& cnc) {
        return text(ids::kVersionSide,
                    {v.number, QString::fromStdString(v.time), text(origin) + cnc});
    };
    QCOMPARE(leftOne, side(versions[0], ids::kOriginReceived, QStringLiteral(" (QT40)")));
    QCOMPARE(rightOne, text(ids::kPresentSide, {file}));
    QCOMPARE(changedOne, 1);
    // With both versions selected, the older one stays on the left, so the left title matches the
    // first comparison.
    QCOMPARE(leftTwo, leftOne);
    QCOMPARE(rightTwo, side(versions[1], ids::kOriginSaved, QString()));
    QCOMPARE(changedTwo, 1);

    // The file holds version 1 again, and the version made by the restore keeps the G1 X3 bytes it
    // replaced.
    QCOMPARE(readBytes(file), QByteArray("G0 X1\r\nG1 X1\r\nM30\r\n"));
    QCOMPARE(versions[2].origin, std::string("restored"));
    QCOMPARE(contentsOf(store, versions[2]), QByteArray("G0 X1\r\nG1 X3\r\nM30\r\n"));
    QCOMPARE(listedAfterRestore, 3);
    QVERIFY(!restoreWithTwo); // one version is restored at a time
    QCOMPARE(w.prompts.messageTexts(), QStringList{text(ids::kRestored, {1, file})});
    closeDifferences(w);
}

void VersionsTest::theFileBesideTheCncsCopy()
{
    cncsim::TempDir cnc("lanvoy-versions-compare");
    cncsim::SimThread sim(cncsim::Transport::Udp, simConfig(cnc.path()));
    // More than one block of the wire, so that the copy is read in pieces.
    QByteArray program;
    // 400 lines, G1 X0 to G1 X399, each ending in CRLF.
    for (int i = 0; i < 400; ++i)
        program += QByteArray("G1 X") + QByteArray::number(i) + "\r\n";
    cncsim::writeFile(
        cnc.path() / "prog/O0001.CNC",
        std::string_view(program.constData(), static_cast<std::size_t>(program.size())));
    Workspace w;
    QByteArray edited = program;
    edited.replace("G1 X7\r\n", "G1 X7.5\r\n");
    const QString file = millWithProgram(w, edited);
    useUdp(w, sim);
    const QString journal = QString::fromStdString(w.view().commManager().journal().path());

    // Different: the CNC's copy on the left, the file on the right.
    w.view().commands().compareCnc->trigger();
    // A difference is shown in a window, not reported as a message.
    QVERIFY(w.prompts.messages.empty());
    ui::DifferenceView* view = shownDifference(w);
    QVERIFY(view);
    QCOMPARE(view->leftTitle(),
             text(ids::kCncSide, {QStringLiteral("O0001.CNC"), QStringLiteral("QT40")}));
    QCOMPARE(view->rightTitle(), text(ids::kPresentSide, {file}));
    QCOMPARE(view->changedLines(), 1);
    QCOMPARE(view->addedLines() + view->removedLines(), 0);
    closeDifferences(w);

    // The same bytes: said so, no window.
    writeBytes(file, program);
    w.view().commands().compareCnc->trigger();
    QCOMPARE(w.prompts.messageTexts(),
             QStringList{text(ids::kSameAsCnc,
                              {file, QStringLiteral("O0001.CNC"), QStringLiteral("QT40")})});
    QVERIFY(w.view().window()->findChildren<ui::DifferenceDialog*>().isEmpty());

    // Not on the CNC: the copy could not be fetched.
    w.prompts.messages.clear();
    fs::remove(cnc.path() / "prog/O0001.CNC");
    w.view().commands().compareCnc->trigger();
    QCOMPARE(w.prompts.messageTexts(),
             QStringList{text(ids::kCncCopyFailed, {QStringLiteral("O0001.CNC")})});
    // No file of the user's changed, so nothing was journalled.
    QVERIFY(!QFile::exists(journal) || readBytes(journal).count('\n') <= 1);
    // After the failed fetch, the window is enabled again.
    QVERIFY(w.view().window()->isEnabled());
}

void VersionsTest::aSendKeepsTheCncsCopyItOverwrites()
{
    cncsim::TempDir cnc("lanvoy-versions-send");
    cncsim::SimThread sim(cncsim::Transport::Udp, simConfig(cnc.path()));
    const fs::path onCnc = cnc.path() / "prog/O0001.CNC";
    cncsim::writeFile(onCnc, std::string_view("G1 X5\r\n"));
    Workspace w;
    const QString file = millWithProgram(w, "G1 X4\r\n");
    useUdp(w, sim);
    // Each send accepts the proposed CNC name, answers Yes to the overwrite question, and then
    // checks that the CNC holds the file's bytes.
    const auto send = [&] {
        w.prompts.dialogs = {[](QDialog& d) {
                                 d.accept(); // the CNC name as proposed
                                 return d.result();
                             },
                             [](QDialog& d) {
                                 d.findChild<QPushButton*>(QStringLiteral("yesButton"))->click();
                                 return d.result();
                             }};
        w.view().commands().sendFile->trigger();
        QCOMPARE(cncsim::readText(onCnc), std::string("G1 X4\r\n"));
    };
    const cncsys::VersionStore store = storeOf(w);
    // Re-reads the store on each call, so every check sees the versions kept by the send before
    // it.
    const auto kept = [&] { return store.versions(file.toStdString()); };

    // The CNC's bytes before the send are kept, once.
    send();
    QCOMPARE(kept().size(), std::size_t{1});
    QCOMPARE(kept()[0].origin, std::string("cnc"));
    QCOMPARE(kept()[0].cnc, std::string("QT40"));
    QCOMPARE(contentsOf(store, kept()[0]), QByteArray("G1 X5\r\n"));
    // The CNC holds the file's own bytes: a send replaces nothing.
    send();
    QCOMPARE(kept().size(), std::size_t{1});
    // Larger than the settings allow, or not asked for: nothing is fetched.
    cncsys::writeProfileString("Versions", "CncCopyLargestKB", "1", w.app.iniPath.toStdString());
    cncsim::writeFile(onCnc, std::string(2000, 'x'));
    send();
    QCOMPARE(kept().size(), std::size_t{1});
    // The limit is restored but keeping the CNC's copy is turned off, so again nothing is fetched.
    cncsys::writeProfileString("Versions", "CncCopyLargestKB", "1024", w.app.iniPath.toStdString());
    cncsys::writeProfileString("Versions", "KeepCncCopy", "0", w.app.iniPath.toStdString());
    cncsim::writeFile(onCnc, std::string_view("G1 X6\r\n"));
    send();
    QCOMPARE(kept().size(), std::size_t{1});
    // All four sends completed, whether a copy was kept or not.
    QCOMPARE(countStartingWith(w.prompts.messageTexts(), ids::kTransferDone), 4);
}

void VersionsTest::aSerialModemCncHasNoCopyToRead()
{
    Workspace w;
    // Model 2 is QM20 in the fixture; comparing with that CNC is refused with a message naming the
    // model.
    w.addProject(QStringLiteral("Lathe"), 2);
    const QString program = w.writeFile(QStringLiteral("O0005.NC"));
    w.open();
    w.select({w.row(QStringLiteral("Lathe (QM20)/Programs"))});
    w.prompts.nextFiles << program;
    w.view().commands().addFiles->trigger();
    w.select({w.row(QStringLiteral("Lathe (QM20)/Programs/O0005.NC"))});
    w.view().commands().compareCnc->trigger();
    QCOMPARE(w.prompts.messageTexts(),
             QStringList{text(ids::kCncCopyNotTffc, {QStringLiteral("QM20")})});
}

void VersionsTest::theProgramManagerComparesWithALocalFile()
{
    cncsim::TempDir cnc("lanvoy-versions-manager");
    cncsim::SimThread sim(cncsim::Transport::Udp, simConfig(cnc.path()));
    cncsim::writeFile(cnc.path() / "prog/O0001.CNC", std::string_view("G0 X1\r\nG1 X2\r\nM30\r\n"));
    cncsim::writeFile(cnc.path() / "prog/O0002.CNC", std::string_view("G0\r\n"));
    Workspace w;
    const QString file = millWithProgram(w, "G0 X1\r\nG1 X3\r\nM30\r\n");
    useUdp(w, sim);
    // The project row is selected before the program manager is opened.
    w.select({w.row(QStringLiteral("Mill (QT40)"))});

    QStringList messagesWithNone;
    QString left, right;
    int changed = -1;
    w.prompts.dialogs = {[&](QDialog& d) {
        auto* tree = d.findChild<QTreeWidget*>(QStringLiteral("programTree"));
        auto* compare = d.findChild<QPushButton*>(QStringLiteral("compareButton"));
        // Nothing chosen: said so.
        compare->click();
        messagesWithNone = w.prompts.messageTexts();
        QTreeWidgetItem* program = nullptr;
        // The whole tree is searched, not only its top level, for the row named O0001.CNC.
        for (QTreeWidgetItemIterator it(tree); *it; ++it) {
            if ((*it)->text(0) == QStringLiteral("O0001.CNC"))
                program = *it;
        }
        if (program) {
            tree->setCurrentItem(program);
            // The local file prompt is answered with the project's file, so the CNC's copy is
            // compared with it.
            w.prompts.nextFiles << file;
            compare->click();
            if (ui::DifferenceView* view = shownDifference(w)) {
                left = view->leftTitle();
                right = view->rightTitle();
                changed = view->changedLines();
            }
        }
        d.reject();
        return d.result();
    }};
    w.view().commands().managePrograms->trigger();
    QCOMPARE(messagesWithNone, QStringList{text(ids::kChooseOneProgram)});
    QCOMPARE(left, text(ids::kCncSide, {QStringLiteral("O0001.CNC"), QStringLiteral("QT40")}));
    QCOMPARE(right, text(ids::kPresentSide, {file}));
    // The CNC's G1 X2 against the file's G1 X3 gives one changed line.
    QCOMPARE(changed, 1);
}

QTEST_MAIN(VersionsTest)
#include "versions_test.moc"
