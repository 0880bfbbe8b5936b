// Lanvoy's data commands through the real main window against a simulated
// CNC: sending a project and single files, receiving into a project,
// managing part programs, cancelling, and the links' refusals and errors.

#include "view_fixture.h"

#include "profile.h"
#include "sim_thread.h"
#include "string_ids.h"
#include "string_table.h"
#include "text_format.h"
#include "transfer_ids.h"
#include "transfer_journal.h"
#include "workspace_tree.h"

#include "brevix/tffc.h"
#include "halvern/halvern.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidgetItemIterator>
#include <QtTest>

#include "platform/pty.h"

#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

using lanvoy::test::Workspace;
namespace ids = lanvoy::ids;
namespace fs = std::filesystem;

namespace {

// Looks up the text of a string id and fills in its inserts through ui::formatText, so expected
// messages come from the same table the window uses and follow the language loaded in
// initTestCase.
QString text(int id, std::initializer_list<QVariant> inserts = {})
{
    return ui::formatText(ui::res(id), inserts);
}

// Checks every row of the dialog's tree, then presses its OK button.
int checkAllAndStart(QDialog& d)
{
    // Walks every tree in the dialog, nested rows included, and checks only the rows that have a
    // check box; accept() then sets the result to Accepted, which the scripted prompter takes as
    // the dialog's return value.
    for (auto* tree : d.findChildren<QTreeWidget*>()) {
        QTreeWidgetItemIterator it(tree);
        for (; *it; ++it) {
            if ((*it)->flags() & Qt::ItemIsUserCheckable)
                (*it)->setCheckState(0, Qt::Checked);
        }
    }
    d.accept();
    return d.result();
}

// Answers the overwrite question with a button, the "same for the rest" box
// set as given.
std::function<int(QDialog&)> answer(const char* button, bool sameForRest = false)
{
    // Sets the "same for the rest" box before clicking, because the click on the named button is
    // what ends the dialog; the dialog must have children named sameCheck and the given button
    // name.
    return [button, sameForRest](QDialog& d) {
        d.findChild<QCheckBox*>(QStringLiteral("sameCheck"))->setChecked(sameForRest);
        d.findChild<QPushButton*>(QString::fromLatin1(button))->click();
        return d.result();
    };
}

// The defaults, type 1 named QT40, match the Mill project's model, which is why its row reads
// "Mill (QT40)" and the model check passes; tests pass another type or name to get a refusal.
cncsim::CncConfig simConfig(const fs::path& root, std::uint32_t type = 1,
                            const std::string& name = "QT40")
{
    cncsim::CncConfig config;
    config.root = root;
    config.identity.systemType = type;
    config.identity.systemName = name;
    // The prog and param folders must exist before the simulator starts, because sends land in
    // /prog and parameter files in /param; a test that needs a missing folder removes it
    // afterwards.
    fs::create_directories(root / "prog");
    fs::create_directories(root / "param");
    return config;
}

// Points the manager at the simulated CNC over UDP on loopback.
void useUdp(Workspace& w, const cncsim::SimThread& sim)
{
    // Changes the live settings of the window's CommManager, so they hold for every later command
    // in the same Workspace.
    auto& s = w.view().commManager().settings();
    s.commDevice = cncsys::kDeviceNetwork;
    s.destIp = {127, 0, 0, 1};
    // The simulator chooses its own port, so the test reads it here and uses no fixed port number.
    s.destPort = sim.port();
}

// A serial line to the simulated CNC: port 9 mapped to its pty.
void useSerial(Workspace& w, const cncsim::SimThread& sim)
{
    auto& s = w.view().commManager().settings();
    s.commDevice = cncsys::kDeviceSerial;
    s.port = 9;
    s.baud = 115200;
    // Both link libraries get the same mapping, so the TFFC serial link and the modem link each
    // open the simulator's pty when asked for port 9.
    CommDev_SetPortPath(9, sim.serialPath().c_str());
    Halvern_SetPortPath(9, sim.serialPath().c_str());
}

// A project of the model with the files given, written beside the project.
QString projectWith(Workspace& w, const QString& label, int type, const QStringList& files,
                    int bytes = 3000)
{
    // Adds the project and writes each file into the workspace folder with `bytes` bytes (3000
    // unless given); the files join the project's tree only through addFiles.
    const QString project = w.addProject(label, type);
    for (const QString& f : files)
        w.writeFile(f, bytes);
    return project;
}

// The journal's lines of this test, without its header.
QStringList journalLines(Workspace& w)
{
    // The journal path comes from the manager; because init points XDG_DATA_HOME at a new
    // temporary folder, each test starts with an empty journal.
    QFile file(QString::fromStdString(w.view().commManager().journal().path()));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Empty lines are dropped, so a trailing newline adds no entry; a journal that cannot be
    // opened yields an empty list.
    QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    // Only a first line starting with '#' counts as the header; any other first line is kept.
    if (!lines.isEmpty() && lines.front().startsWith(u'#'))
        lines.pop_front();
    return lines;
}

// The messages that begin with the text `id`, counted.
qsizetype countStartingWith(const QStringList& messages, int id)
{
    // Matches prefixes because the done message of a transfer appends its totals after the base
    // text, as in "done\nSent 2 files".
    const QString start = ui::res(id);
    return std::count_if(messages.begin(), messages.end(),
                         [&](const QString& m) { return m.startsWith(start); });
}

// Short waits for a serial-modem CNC that does not answer, while it lives.
class QuickModemTimeouts {
public:
    // Shortens the modem library's timing so tests against a silent line end quickly; the
    // destructor sets the values the library starts with, and copying is deleted so only one
    // object restores them.
    QuickModemTimeouts() { Halvern_SetTiming(150, 1, 50); }
    ~QuickModemTimeouts() { Halvern_SetTiming(1000, 5, 200); } // the library's own
    QuickModemTimeouts(const QuickModemTimeouts&) = delete;
    QuickModemTimeouts& operator=(const QuickModemTimeouts&) = delete;
};

// While it lives, no file descriptor can be opened: the limit is the
// lowest number free.
class NoFreeDescriptors {
public:
    NoFreeDescriptors()
    {
        ::getrlimit(RLIMIT_NOFILE, &m_saved);
        // dup(0) returns the lowest free descriptor number; closing it and setting the soft limit
        // to that number makes the next open get a number at or above the limit and fail. Example:
        // with 0 to 9 in use, dup returns 10, the limit becomes 10, and every new open fails.
        const int lowest = ::dup(0);
        ::close(lowest);
        rlimit tight = m_saved;
        tight.rlim_cur = static_cast<rlim_t>(lowest);
        ::setrlimit(RLIMIT_NOFILE, &tight);
    }
    // Puts back both limits read in the constructor, so files and sockets open again after the
    // scope ends.
    ~NoFreeDescriptors() { ::setrlimit(RLIMIT_NOFILE, &m_saved); }
    NoFreeDescriptors(const NoFreeDescriptors&) = delete;
    NoFreeDescriptors& operator=(const NoFreeDescriptors&) = delete;

private:
    rlimit m_saved{};
};

// The messages shown: text and caption.
QList<QStringList> shown(const Workspace& w)
{
    // Pairs each message's text with its caption, in the order shown, so one comparison checks the
    // whole sequence, captions included.
    QList<QStringList> out;
    for (const auto& m : w.prompts.messages)
        out << QStringList{m.text, m.caption};
    return out;
}

void addFiles(Workspace& w, const QString& folderPath, const QStringList& files)
{
    // Selects the folder row, queues each file's full path for the next file chooser, then
    // triggers Add Files; the files must already exist on disk, for example from projectWith.
    w.select({w.row(folderPath)});
    for (const QString& f : files)
        w.prompts.nextFiles << w.path(f);
    w.view().commands().addFiles->trigger();
}

} // namespace

// Each test slot builds its own simulator and Workspace; they share only the language loaded once
// by initTestCase and the data folder field below.
class TransferTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { lanvoy::test::loadLanguage(0); }
    // Each test has a journal of its own.
    void init() { qputenv("XDG_DATA_HOME", m_data.emplace().path().toLocal8Bit()); }
    void sendProjectAnswersTheOverwriteQuestion();
    void sendFileWithForcedAndONumberNames();
    void receivePlacesFilesBySpecies();
    void receiveIntoAnotherFolderKeepsOneEntryPerName();
    void listAndDeletePartPrograms();
    void aMissingProgramFolderIsNamed();
    void refusalsAndFailureMessages();
    void serialModemSendListReceive();
    void cancelFromTheProgressWindow();
    void failuresAreShownWithTheirCaption();
    void anUnwritableJournalIsReportedOnce();
    void anUnknownCodeShowsItsNumber();
    void tffcOverASerialLineTunedByBaud();
    void linksThatCannotBeOpened();
    void listingAndDeleteFailures();
    void aFatalModemErrorWithoutDisconnectAnswer();

private:
    // Recreated by init before each test; emplace destroys the previous temporary folder first,
    // and anUnwritableJournalIsReportedOnce places a file inside the current one.
    std::optional<QTemporaryDir> m_data;
};

// The CNC already holds a three-byte O0001.CNC, so sending the project's two 3000-byte files asks
// about overwriting; the test answers Yes, then No for the rest, then Cancel.
void TransferTest::sendProjectAnswersTheOverwriteQuestion()
{
    cncsim::TempDir store("lanvoy-send");
    cncsim::SimThread sim(cncsim::Transport::Udp, simConfig(store.path()));
    cncsim::writeFile(store.path() / "prog/O0001.CNC", std::string_view("old"));
    Workspace w;
    projectWith(w, QStringLiteral("Mill"), 1, {"O0001.CNC", "O0002.CNC"});
    w.open();
    useUdp(w, sim);
    addFiles(w, QStringLiteral("Mill (QT40)/Programs"), {"O0001.CNC", "O0002.CNC"});

    // The CNC has O0001.CNC: Yes replaces it. The progress window counts
    // the files from the first.
    w.select({w.row(QStringLiteral("Mill (QT40)"))});
    QString fileLabel;
    // The first handler answers the send dialog, the second the overwrite question; the second
    // reads the progress window's file label at the moment the question for the first file is
    // asked.
    w.prompts.dialogs = {checkAllAndStart, [&](QDialog& d) {
                             if (auto* progress = w.view().commManager().progressWindow())
                                 fileLabel = progress->fileLabel();
                             return answer("yesButton")(d);
                         }};
    w.view().commands().sendProject->trigger();
    // The label reads "file 1/2": the question comes while the first of the two files is current.
    QCOMPARE(fileLabel, QStringLiteral("文件 1/2"));
    QCOMPARE(w.prompts.dialogTitles,
             (QStringList{text(ids::kSendTitle), text(ids::kOverwriteTitle)}));
    // The end says how many files and bytes went.
    QCOMPARE(
        w.prompts.messageTexts(),
        QStringList{text(ids::kTransferDone) + QStringLiteral("\n已发送 2 个文件，共 5.9 kB。")});
    // The totals above come from 2 × 3000 = 6000 bytes; 6000 / 1024 ≈ 5.86, shown as 5.9 kB, so
    // sizes use 1024-byte kilobytes with one decimal.
    QCOMPARE(cncsim::readFile(store.path() / "prog/O0001.CNC").size(), std::size_t{3000});
    QCOMPARE(cncsim::readFile(store.path() / "prog/O0002.CNC").size(), std::size_t{3000});
    // The main window must be enabled again once the transfer ends; it is disabled while one runs,
    // as cancelFromTheProgressWindow checks.
    QVERIFY(w.view().window()->isEnabled());
    // Each file moved is one line of the journal, with the CRC-32 of its bytes.
    const QStringList journal = journalLines(w);
    // Fields are tab separated, ten per line; field 3 names the link, checked in
    // tffcOverASerialLineTunedByBaud, and field 0 is not checked here.
    QCOMPARE(journal.size(), 2);
    const auto bytes = cncsim::readFile(fs::path(w.path(QStringLiteral("O0001.CNC")).toStdString()));
    const QStringList first = journal[0].split(u'\t');
    QCOMPARE(first.size(), 10);
    QCOMPARE(first[1], QStringLiteral("lanvoy"));
    QCOMPARE(first[2], QStringLiteral("QT40"));
    QCOMPARE(first[4], QStringLiteral("send"));
    QCOMPARE(first[5], w.path(QStringLiteral("O0001.CNC")));
    QCOMPARE(first[6], QStringLiteral("/prog/O0001.CNC"));
    QCOMPARE(first[7], QStringLiteral("3000"));
    // The CRC is eight lowercase hex digits, zero padded, computed by cncsys::crc32 over the local
    // file's bytes.
    QCOMPARE(first[8], QStringLiteral("%1").arg(cncsys::crc32(bytes.data(), bytes.size()), 8, 16,
                                                QLatin1Char('0')));
    QCOMPARE(first[9], QStringLiteral("ok"));

    // Both exist now: No with "the same for the rest" asks once, skips both.
    cncsim::writeFile(store.path() / "prog/O0001.CNC", std::string_view("kept"));
    // The prompter's records build up across commands, so they are cleared before the next send is
    // checked.
    w.prompts.dialogTitles.clear();
    w.prompts.messages.clear();
    w.prompts.dialogs = {checkAllAndStart, answer("noButton", true)};
    w.view().commands().sendProject->trigger();
    // With "same for the rest" set, the second file gets no question; both are skipped, so the
    // message says none moved instead of giving totals.
    QCOMPARE(w.prompts.dialogTitles.size(), 2); // the send dialog and one question
    QCOMPARE(w.prompts.messageTexts(),
             QStringList{text(ids::kTransferDone) + u'\n' + text(ids::kNoneMoved)});
    QCOMPARE(cncsim::readText(store.path() / "prog/O0001.CNC"), "kept");
    // Two lines from the first send plus two skipped lines from this one; index 2 is the first
    // line of the second send.
    QCOMPARE(journalLines(w).size(), 4);
    QVERIFY(journalLines(w)[2].endsWith(QStringLiteral("\tskipped")));

    // Cancel in the question ends the transfer with the cancel message.
    w.prompts.messages.clear();
    // Cancel in the overwrite question ends the whole transfer; QTRY_COMPARE polls in case the
    // message is shown only after the trigger returns.
    w.prompts.dialogs = {checkAllAndStart, answer("cancelButton")};
    w.view().commands().sendProject->trigger();
    QTRY_COMPARE(w.prompts.messageTexts(), QStringList{text(ids::kCancelledByUser)});
    QCOMPARE(cncsim::readText(store.path() / "prog/O0001.CNC"), "kept");
    QVERIFY(w.view().window()->isEnabled());
}

// The parameter file ABC.PAR is sent under the fixed name PARAM.PAR, and a program's name is
// edited as its O-number.
void TransferTest::sendFileWithForcedAndONumberNames()
{
    cncsim::TempDir store("lanvoy-sendfile");
    cncsim::SimThread sim(cncsim::Transport::Udp, simConfig(store.path()));
    Workspace w;
    projectWith(w, QStringLiteral("Mill"), 1, {"ABC.PAR", "O12.cnc"}, 100);
    w.open();
    useUdp(w, sim);
    addFiles(w, QStringLiteral("Mill (QT40)/Params"), {"ABC.PAR"});
    addFiles(w, QStringLiteral("Mill (QT40)/Programs"), {"O12.cnc"});

    // A forced name cannot be edited.
    QVERIFY(w.row(QStringLiteral("Mill (QT40)/Params/ABC.PAR")));
    // Adding both files raised no message.
    QVERIFY(w.prompts.messages.empty());
    bool readOnly = false;
    w.select({w.row(QStringLiteral("Mill (QT40)/Params/ABC.PAR"))});
    w.prompts.dialogs = {[&](QDialog& d) {
        // Reads the name field's read-only state for the parameter file; accepting the dialog
        // sends it under the fixed name, which lands in /param as PARAM.PAR.
        readOnly = d.findChild<QLineEdit*>(QStringLiteral("nameEdit"))->isReadOnly();
        d.accept();
        return d.result();
    }};
    w.view().commands().sendFile->trigger();
    QCOMPARE(w.prompts.dialogTitles, QStringList{text(ids::kNameTitle)});
    QVERIFY(readOnly);
    QVERIFY(fs::exists(store.path() / "param/PARAM.PAR"));

    // An O-number name is edited as its number.
    w.select({w.row(QStringLiteral("Mill (QT40)/Programs/O12.cnc"))});
    w.prompts.dialogs = {[](QDialog& d) {
        auto* edit = d.findChild<QLineEdit*>(QStringLiteral("nameEdit"));
        edit->clear();
        // Clearing and typing "7x" leaves number 7: the CNC then holds O0007.CNC, four digits zero
        // padded, with no trace of the "x".
        QTest::keyClicks(edit, QStringLiteral("7x"));
        d.accept();
        return d.result();
    }};
    w.view().commands().sendFile->trigger();
    QVERIFY(fs::exists(store.path() / "prog/O0007.CNC"));
    // One done message per send; the prefix match ignores the totals appended to each.
    QCOMPARE(countStartingWith(w.prompts.messageTexts(), ids::kTransferDone), 2);
}

// The CNC holds two programs and a parameter file; received files land in the Programs folder or,
// with Params removed, directly under the project.
void TransferTest::receivePlacesFilesBySpecies()
{
    cncsim::TempDir store("lanvoy-receive");
    cncsim::SimThread sim(cncsim::Transport::Udp, simConfig(store.path()));
    // 5000 random bytes, compared byte for byte after the receive.
    const auto program = cncsim::randomBytes(5000, 3);
    cncsim::writeFile(store.path() / "prog/O0005.CNC", program);
    cncsim::writeFile(store.path() / "prog/O0006.NC", std::string_view("G0\r\n"));
    cncsim::writeFile(store.path() / "param/X.PAR", std::string_view("P1"));
    Workspace w;
    const QString project = projectWith(w, QStringLiteral("Mill"), 1, {"O0006.NC"}, 4);
    w.open();
    useUdp(w, sim);
    addFiles(w, QStringLiteral("Mill (QT40)/Programs"), {"O0006.NC"});
    // Without a folder for parameters, they land under the project.
    w.select({w.row(QStringLiteral("Mill (QT40)/Params"))});
    w.prompts.agree = true;
    // With agree set, the removal's confirmation is answered yes; the messages it raised are
    // cleared before the receive.
    w.view().commands().removeFolder->trigger();
    w.prompts.messages.clear();

    w.select({w.row(QStringLiteral("Mill (QT40)"))});
    // An empty argument gives the workspace folder itself, where O0006.NC already exists, so the
    // overwrite question comes once and No skips that file.
    w.prompts.nextDirectory = w.path(QString());
    w.prompts.dialogs = {checkAllAndStart, answer("noButton")}; // O0006.NC exists here
    w.view().commands().receiveFiles->trigger();
    // Received were O0005.CNC with 5000 bytes and X.PAR with 2: 5002 / 1024 ≈ 4.88, shown as 4.9
    // kB; the skipped O0006.NC counts in neither number.
    QCOMPARE(
        w.prompts.messageTexts(),
        QStringList{text(ids::kTransferDone) + QStringLiteral("\n已接收 2 个文件，共 4.9 kB。")});
    // The folder chooser opens in the project's folder.
    QCOMPARE(w.prompts.directoryStarts, QStringList{QFileInfo(project).absolutePath() + u'/'});
    QCOMPARE(cncsim::readFile(fs::path(w.path(QStringLiteral("O0005.CNC")).toStdString())),
             program);
    QVERIFY(w.row(QStringLiteral("Mill (QT40)/Programs/O0005.CNC")));
    QVERIFY(w.row(QStringLiteral("Mill (QT40)/X.PAR")));
    // O0006.NC already had a row, and the skip adds none, so Programs holds O0006.NC and
    // O0005.CNC.
    QCOMPARE(w.row(QStringLiteral("Mill (QT40)/Programs"))->childCount(), 2); // O0006 once
    // The journal has the two files received and the one skipped.
    const QStringList journal = journalLines(w);
    QCOMPARE(journal.size(), 3);
    // A skipped entry carries size 0 and an empty CRC field.
    QCOMPARE(journal.filter(QStringLiteral("O0006.NC\t0\t\tskipped")).size(), 1);
    QCOMPARE(journal.filter(QStringLiteral("\tok")).size(), 2);
    // projectOnDisk gives a text form of the saved project, so this checks that the received files
    // were saved, not only shown.
    const std::string disk = w.projectOnDisk(project);
    QVERIFY2(disk.find("O0005.CNC") != std::string::npos && disk.find("X.PAR") != std::string::npos,
             disk.c_str());
}

// The project's O0005.CNC is received again into a folder outside the project; the existing row is
// pointed at the new copy instead of gaining a twin.
void TransferTest::receiveIntoAnotherFolderKeepsOneEntryPerName()
{
    cncsim::TempDir store("lanvoy-receive-elsewhere");
    cncsim::SimThread sim(cncsim::Transport::Udp, simConfig(store.path()));
    cncsim::writeFile(store.path() / "prog/O0005.CNC", std::string_view("G1 X5\r\n"));
    Workspace w;
    const QString project = projectWith(w, QStringLiteral("Mill"), 1, {"O0005.CNC"}, 4);
    w.open();
    useUdp(w, sim);
    addFiles(w, QStringLiteral("Mill (QT40)/Programs"), {"O0005.CNC"});

    // Received into a folder outside the project: the entry of that name now
    // stands for the file received, and the user is told.
    const QString elsewhere = w.path(QStringLiteral("elsewhere/"));
    QDir().mkpath(elsewhere);
    w.select({w.row(QStringLiteral("Mill (QT40)"))});
    w.prompts.nextDirectory = elsewhere;
    // Only the row named O0005.CNC is checked in the receive dialog.
    w.prompts.dialogs = {[](QDialog& d) {
        auto* tree = d.findChild<QTreeWidget*>();
        for (QTreeWidgetItemIterator it(tree); *it; ++it) {
            if ((*it)->text(0) == QStringLiteral("O0005.CNC"))
                (*it)->setCheckState(0, Qt::Checked);
        }
        d.accept();
        return d.result();
    }};
    w.view().commands().receiveFiles->trigger();
    // Two messages: the done message, then one naming the file, its old path in the workspace and
    // its new path in elsewhere/.
    QCOMPARE(w.prompts.messageTexts().size(), 2);
    QCOMPARE(w.prompts.messageTexts()[1],
             text(ids::kReceivedReplaced, {"O0005.CNC", w.path(QStringLiteral("O0005.CNC")),
                                           elsewhere + QStringLiteral("O0005.CNC")}));
    // Still one row, and the saved project keeps the same structure; only the file's path has
    // changed.
    QCOMPARE(w.row(QStringLiteral("Mill (QT40)/Programs"))->childCount(), 1);
    QCOMPARE(w.projectOnDisk(project), "Mill (QT40)[Programs[O0005.CNC],Params]");
    // Each row keeps a pointer to its node data as a quintptr under Qt::UserRole; casting it back
    // reads the file node's full path.
    const auto* file = static_cast<workspace::FileNodeData*>(reinterpret_cast<workspace::NodeData*>(
        w.row(QStringLiteral("Mill (QT40)/Programs/O0005.CNC"))
            ->data(0, Qt::UserRole)
            .value<quintptr>()));
    QCOMPARE(QString::fromStdString(file->fullPath), elsewhere + QStringLiteral("O0005.CNC"));
}

// /prog is missing on the CNC: the send and the part-program listing both report which folder it
// is.
void TransferTest::aMissingProgramFolderIsNamed()
{
    cncsim::TempDir store("lanvoy-no-folder");
    cncsim::SimThread sim(cncsim::Transport::Udp, simConfig(store.path()));
    // Removing prog after the simulator is built leaves the CNC without /prog.
    fs::remove(store.path() / "prog");
    Workspace w;
    projectWith(w, QStringLiteral("Mill"), 1, {"O0001.CNC"});
    w.open();
    useUdp(w, sim);
    addFiles(w, QStringLiteral("Mill (QT40)/Programs"), {"O0001.CNC"});
    w.select({w.row(QStringLiteral("Mill (QT40)"))});
    w.prompts.dialogs = {checkAllAndStart};
    w.view().commands().sendProject->trigger();
    // The message joins the text of CNC code base + 4 with a line naming the refused path and its
    // folder; the journal's last entry ends with the same code text after "failed: ".
    QCOMPARE(w.prompts.messageTexts(),
             QStringList{text(ids::kCncCodeBase + 4) + u'\n' +
                         text(ids::kPathRefusedFolder, {"/prog/O0001.CNC", "/prog"})});
    QVERIFY(journalLines(w).last().endsWith(QStringLiteral("\tfailed: ") +
                                            text(ids::kCncCodeBase + 4)));

    // The part-program manager says which folder it did not find.
    w.prompts.messages.clear();
    // The part-program manager lists /prog first, so its failure names the missing folder.
    w.view().commands().managePrograms->trigger();
    QCOMPARE(w.prompts.messageTexts(),
             QStringList{text(ids::kListFailed) + u'\n' + text(ids::kFolderMissing, {"/prog"})});
}

void TransferTest::listAndDeletePartPrograms()
{
    cncsim::TempDir store("lanvoy-programs");
    auto config = simConfig(store.path());
    config.mounted = false; // the delete mounts the volume and tries again
    cncsim::SimThread sim(cncsim::Transport::Udp, config);
    // Three programs, but the expected listing below holds only O0001.CNC and O9999.CNC, so
    // O12345.CNC, with five digits, never appears.
    for (const char* name : {"O9999.CNC", "O12345.CNC", "O0001.CNC"})
        cncsim::writeFile(store.path() / "prog" / name, std::string_view("G0"));
    Workspace w;
    w.addProject(QStringLiteral("Mill"), 1);
    w.open();
    useUdp(w, sim);
    QStringList listed;
    w.select({w.row(QStringLiteral("Mill (QT40)"))});
    // Drives the manager dialog from inside: records the rows, checks O9999.CNC, presses Delete,
    // writes a "|" marker and records the rows again; returning Rejected closes it with nothing
    // more done.
    w.prompts.dialogs = {[&](QDialog& d) {
        auto* tree = d.findChild<QTreeWidget*>(QStringLiteral("programTree"));
        QTreeWidgetItem* root = tree->topLevelItem(0);
        for (int i = 0; i < root->childCount(); ++i)
            listed << root->child(i)->text(0);
        for (int i = 0; i < root->childCount(); ++i) {
            if (root->child(i)->text(0) == QStringLiteral("O9999.CNC"))
                root->child(i)->setCheckState(0, Qt::Checked);
        }
        d.findChild<QPushButton*>(QStringLiteral("deleteButton"))->click();
        listed << QStringLiteral("|");
        for (int i = 0; i < tree->topLevelItem(0)->childCount(); ++i)
            listed << tree->topLevelItem(0)->child(i)->text(0);
        return QDialog::Rejected;
    }};
    w.view().commands().managePrograms->trigger();
    // After sorting, "|" comes last because it sorts after letters; the expectation reads as two
    // listings, first O0001 and O9999, then only O0001.
    listed.sort(); // the CNC's order is its own
    QCOMPARE(listed, (QStringList{"O0001.CNC", "O0001.CNC", "O9999.CNC", "|"}));
    QVERIFY(!fs::exists(store.path() / "prog/O9999.CNC"));
    // The only message is the delete question for that one program, which the prompter answered so
    // that the delete went ahead.
    QCOMPARE(w.prompts.messageTexts(), QStringList{text(ids::kDeleteAskOne, {"O9999.CNC"})});
}

void TransferTest::refusalsAndFailureMessages()
{
    cncsim::TempDir store("lanvoy-refusals");
    // Type 7 named OTHER/QX names neither QT40 nor QM20, so the model check refuses the mill.
    auto config = simConfig(store.path(), 7, "OTHER/QX");
    cncsim::SimThread sim(cncsim::Transport::Udp, config);
    Workspace w;
    projectWith(w, QStringLiteral("Mill"), 1, {"O0001.CNC"});
    w.addProject(QStringLiteral("Lathe"), 2);
    w.open();
    useUdp(w, sim);
    addFiles(w, QStringLiteral("Mill (QT40)/Programs"), {"O0001.CNC"});

    // Another model: refused.
    w.select({w.row(QStringLiteral("Mill (QT40)"))});
    w.view().commands().managePrograms->trigger();
    QCOMPARE(w.prompts.messageTexts(), QStringList{text(ids::kWrongModel)});

    // A serial-modem model with the network selected: refused before any
    // dialog, pointing to the communication settings (not opened on No).
    w.prompts.agree = false;
    const QString needsSerial = text(ids::kModemNeedsSerial, {"QM20"});
    // Each of the three commands refuses the same way before showing any dialog of its own.
    for (QAction* command : {w.view().commands().managePrograms, w.view().commands().sendProject,
                             w.view().commands().receiveFiles}) {
        w.prompts.messages.clear();
        w.select({w.row(QStringLiteral("Lathe (QM20)"))});
        command->trigger();
        QCOMPARE(w.prompts.messageTexts(), QStringList{needsSerial});
    }
    QVERIFY(w.prompts.dialogTitles.isEmpty());
    // Yes opens them.
    w.prompts.agree = true;
    // The Lathe row is still selected from the loop; answering Yes opens the communication
    // settings dialog.
    w.view().commands().managePrograms->trigger();
    QCOMPARE(w.prompts.dialogTitles, QStringList{text(ids::kCommTitle)});
}

// A serial-modem CNC with no identity set, holding O0300.NC in area1; the lathe sends, lists and
// receives over the pty.
void TransferTest::serialModemSendListReceive()
{
    cncsim::TempDir store("lanvoy-modem");
    cncsim::CncConfig config;
    config.root = store.path();
    fs::create_directories(store.path() / "area1");
    cncsim::writeFile(store.path() / "area1/O0300.NC", std::string_view("G1 X3\r\n"));
    cncsim::SimThread sim(cncsim::Transport::Modem, config);
    Workspace w;
    const QString project = projectWith(w, QStringLiteral("Lathe"), 2, {"O0010.NC"}, 2500);
    w.open();
    useSerial(w, sim);
    addFiles(w, QStringLiteral("Lathe (QM20)/Programs"), {"O0010.NC"});

    // A send runs on after the command returns; the result tells its end.
    w.select({w.row(QStringLiteral("Lathe (QM20)"))});
    w.prompts.dialogs = {checkAllAndStart};
    w.view().commands().sendProject->trigger();
    // The modem send goes on after trigger returns; WaitForResult blocks for at most 20 seconds
    // for its end.
    QCOMPARE(w.view().commManager().WaitForResult(20000), int(lanvoy::CommManager::Finished));
    QCOMPARE(
        w.prompts.messageTexts(),
        QStringList{text(ids::kTransferDone) + QStringLiteral("\n已发送 1 个文件，共 2.4 kB。")});
    // The totals above: 2500 / 1024 ≈ 2.44, shown as 2.4 kB.
    QCOMPARE(cncsim::readFile(store.path() / "area1/O0010.NC").size(), std::size_t{2500});
    QVERIFY(w.view().window()->isEnabled());

    // The part programs of the area, then a receive into the project.
    std::vector<lanvoy::CncFileEntry> programs;
    // The count 2 is O0300.NC plus O0010.NC just sent, listed with the definition at index 1.
    const cncsys::CncSysConfig& def = w.app.definitions.systems()[1];
    QCOMPARE(w.view().commManager().ListPartPrograms(programs, def), 2);
    w.prompts.messages.clear();
    w.prompts.nextDirectory = w.path(QStringLiteral("in"));
    QDir().mkpath(w.prompts.nextDirectory);
    w.prompts.dialogs = {checkAllAndStart};
    w.view().commands().receiveFiles->trigger();
    QCOMPARE(countStartingWith(w.prompts.messageTexts(), ids::kReceiveDone), 1);
    QCOMPARE(cncsim::readText(fs::path(w.path(QStringLiteral("in/O0300.NC")).toStdString())),
             "G1 X3\r\n");
    // checkAllAndStart checked both programs, so O0010.NC came back too and doneFiles holds two
    // entries.
    QCOMPARE(w.view().commManager().doneFiles().size(), std::size_t{2}); // and O0010.NC back
    QVERIFY(w.row(QStringLiteral("Lathe (QM20)/Programs/O0300.NC")));
    QVERIFY(w.projectOnDisk(project).find("O0300.NC") != std::string::npos);
}

// A 2000 KiB file sent slowly is cancelled from the progress window once bytes have reached the
// CNC.
void TransferTest::cancelFromTheProgressWindow()
{
    cncsim::TempDir store("lanvoy-cancel");
    auto config = simConfig(store.path());
    config.faults.delayMs = 2; // about 4 s for the whole file
    cncsim::SimThread sim(cncsim::Transport::Udp, config);
    Workspace w;
    projectWith(w, QStringLiteral("Mill"), 1, {"O0001.CNC"}, 2000 * 1024);
    w.open();
    useUdp(w, sim);
    addFiles(w, QStringLiteral("Mill (QT40)/Programs"), {"O0001.CNC"});

    // While the send runs, the window handles its events; the cancel button
    // ends the transfer.
    bool handledDuringTransfer = false;
    bool windowDisabled = false;
    QTimer poke;
    poke.setInterval(20);
    // Fires every 20 ms while the send runs, because the window keeps handling events; it waits
    // for a done amount other than empty or "0K", then records whether the main window is disabled
    // and clicks Cancel.
    connect(&poke, &QTimer::timeout, [&] {
        auto* progress = w.view().commManager().progressWindow();
        if (!progress || progress->doneText().isEmpty() ||
            progress->doneText() == QStringLiteral("0K"))
            return; // not begun, or no byte on the CNC yet
        handledDuringTransfer = true;
        windowDisabled = !w.view().window()->isEnabled();
        progress->findChild<QPushButton*>(QStringLiteral("cancelButton"))->click();
    });
    poke.start();
    // When the user is told, the part that reached the CNC is gone already.
    bool onCncWhenTold = true;
    // Runs as each message is shown, recording whether the partial file is still on the CNC at
    // that moment.
    w.prompts.onMessage = [&](const auto&) {
        onCncWhenTold = fs::exists(store.path() / "prog/O0001.CNC");
    };
    w.select({w.row(QStringLiteral("Mill (QT40)"))});
    w.prompts.dialogs = {checkAllAndStart};
    w.view().commands().sendProject->trigger();
    poke.stop();
    QVERIFY(handledDuringTransfer);
    QVERIFY(windowDisabled);
    QTRY_COMPARE(w.prompts.messageTexts(),
                 QStringList{text(ids::kCancelledByUser) + u'\n' +
                             text(ids::kPartialRemoved, {"/prog/O0001.CNC"})});
    // The partial file was already removed when the user was told.
    QVERIFY(!onCncWhenTold);
    QCOMPARE(w.view().commManager().result(), int(lanvoy::CommManager::Cancelled));
    QVERIFY(w.view().window()->isEnabled());
    // The progress window is gone once the transfer has ended.
    QVERIFY(!w.view().commManager().progressWindow());
    QVERIFY2(journalLines(w).last().endsWith(QStringLiteral("\tcancelled")),
             qPrintable(journalLines(w).join(u'|')));
}

// Faults set by request number make the identity query and the first write fail; the user sees one
// critical message with its caption.
void TransferTest::failuresAreShownWithTheirCaption()
{
    cncsim::TempDir store("lanvoy-failures");
    auto config = simConfig(store.path(), 7, "OTHER");
    config.faults.errorFor[6316] = 0x8001; // the CNC does not say what it is: taken
    config.faults.errorFor[3] = 0x801C;    // writes: no room
    cncsim::SimThread sim(cncsim::Transport::Udp, config);
    Workspace w;
    projectWith(w, QStringLiteral("Mill"), 1, {"O0001.CNC"});
    w.open();
    useUdp(w, sim);
    addFiles(w, QStringLiteral("Mill (QT40)/Programs"), {"O0001.CNC"});
    w.select({w.row(QStringLiteral("Mill (QT40)"))});
    w.prompts.dialogs = {checkAllAndStart};
    w.view().commands().sendProject->trigger();
    // Exactly one message: the no-room text ("not enough storage") and the note that the partial
    // /prog/O0001.CNC was deleted, under the caption for a communication error.
    QCOMPARE(w.prompts.messages.size(), std::size_t{1});
    QCOMPARE(w.prompts.messages[0].text,
             QStringLiteral("存储空间不足\n已传到CNC上的不完整的 /prog/O0001.CNC 已被删除。"));
    QCOMPARE(w.prompts.messages[0].caption, QStringLiteral("通信错误"));
    QCOMPARE(w.prompts.messages[0].icon, QMessageBox::Critical);
    QVERIFY(w.view().window()->isEnabled());
}

void TransferTest::anUnknownCodeShowsItsNumber()
{
    cncsim::TempDir store("lanvoy-unknown");
    auto config = simConfig(store.path());
    config.faults.errorFor[3] = 0x8013; // a code without a text of its own
    cncsim::SimThread sim(cncsim::Transport::Udp, config);
    Workspace w;
    projectWith(w, QStringLiteral("Mill"), 1, {"O0001.CNC"});
    w.open();
    useUdp(w, sim);
    addFiles(w, QStringLiteral("Mill (QT40)/Programs"), {"O0001.CNC"});
    w.select({w.row(QStringLiteral("Mill (QT40)"))});
    w.prompts.dialogs = {checkAllAndStart};
    w.view().commands().sendProject->trigger();
    // 0x8013 is 32787 in decimal; the text shows the code in decimal after "0X" and asks for a
    // newer Lanvoy.
    const QString unknown =
        QStringLiteral("错误码：0X32787! 当前版本不能识别该错误码，请升级Lanvoy。");
    QCOMPARE(w.prompts.messageTexts(),
             QStringList{unknown + u'\n' + text(ids::kPartialRemoved, {"/prog/O0001.CNC"})});
    // The journal says why, as lanvoy-cli's does.
    QVERIFY2(journalLines(w).last().endsWith(QStringLiteral("\tfailed: ") + unknown),
             qPrintable(journalLines(w).last()));
}

// The journal cannot be written; the warning appears once across two sends, and the files still
// go.
void TransferTest::anUnwritableJournalIsReportedOnce()
{
    // The journal's folder cannot be made: its place is taken by a file.
    QFile blocker(m_data->filePath(QStringLiteral("lanvoy")));
    // An empty file is enough; closing it leaves it in place to block the folder.
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    cncsim::TempDir store("lanvoy-journal");
    cncsim::SimThread sim(cncsim::Transport::Udp, simConfig(store.path()));
    Workspace w;
    projectWith(w, QStringLiteral("Mill"), 1, {"O0001.CNC", "O0002.CNC"});
    w.open();
    useUdp(w, sim);
    addFiles(w, QStringLiteral("Mill (QT40)/Programs"), {"O0001.CNC", "O0002.CNC"});
    // Yes with "same for the rest" set overwrites both files of the second send after one
    // question.
    for (int i = 0; i < 2; ++i) {
        w.select({w.row(QStringLiteral("Mill (QT40)"))});
        w.prompts.dialogs = {checkAllAndStart, answer("yesButton", true)};
        w.view().commands().sendProject->trigger();
    }
    const QString warning = text(ids::kJournalNotWritten,
                                 {QString::fromStdString(w.view().commManager().journal().path())});
    // Three messages: the warning first, then one done message per send; the second send does not
    // repeat the warning.
    QCOMPARE(w.prompts.messageTexts().size(), 3);
    QCOMPARE(w.prompts.messageTexts().front(), warning);
    QCOMPARE(countStartingWith(w.prompts.messageTexts(), ids::kTransferDone), 2);
    QVERIFY(fs::exists(store.path() / "prog/O0002.CNC"));
}

// A TFFC CNC on a serial line at 2400 baud, whose name lists several models; the block size
// follows the baud rate.
void TransferTest::tffcOverASerialLineTunedByBaud()
{
    cncsim::TempDir store("lanvoy-serial");
    // A CNC that names several models, this one among them, is accepted.
    cncsim::SimThread sim(cncsim::Transport::Serial, simConfig(store.path(), 9, "OTHER/qt40"),
                          2400);
    Workspace w;
    projectWith(w, QStringLiteral("Mill"), 1, {"O0001.CNC"}, 300);
    // The port is mapped to the simulated CNC's device in the settings.
    cncsys::writeProfileString("SerialPorts", "9", sim.serialPath(), w.app.iniPath.toStdString());
    w.open();
    useSerial(w, sim);
    // The baud rate is set before ApplyTuning, which the 256-byte blocks checked below depend on.
    w.view().commManager().settings().baud = 2400;
    w.view().commManager().ApplyTuning();
    addFiles(w, QStringLiteral("Mill (QT40)/Programs"), {"O0001.CNC"});

    // At 2400 baud the blocks are 256 bytes: the first progress says so.
    std::uint32_t firstBlock = 0;
    QTimer watch;
    watch.setInterval(5);
    // Polls every 5 ms during the send and keeps the first nonzero count of bytes done, which is
    // one block.
    connect(&watch, &QTimer::timeout, [&] {
        const auto done = w.view().commManager().progress().fileDone();
        if (firstBlock == 0 && done != 0)
            firstBlock = done;
    });
    watch.start();
    w.select({w.row(QStringLiteral("Mill (QT40)"))});
    w.prompts.dialogs = {checkAllAndStart};
    w.view().commands().sendProject->trigger();
    watch.stop();
    QCOMPARE(countStartingWith(w.prompts.messageTexts(), ids::kTransferDone), 1);
    // With 256-byte blocks the 300-byte file goes in two, 256 then 44 bytes.
    QCOMPARE(firstBlock, 256u);
    QCOMPARE(cncsim::readFile(store.path() / "prog/O0001.CNC").size(), std::size_t{300});
    // The journal names the device the port leads to.
    QCOMPARE(journalLines(w).last().split(u'\t').value(3),
             QStringLiteral("serial %1 2400").arg(QString::fromStdString(sim.serialPath())));
}

// Links that fail to open, one per case; each shows one message with its caption and no dialog.
void TransferTest::linksThatCannotBeOpened()
{
    Workspace w;
    w.addProject(QStringLiteral("Mill"), 1);
    w.addProject(QStringLiteral("Lathe"), 2);
    // Port 9 leads to a device that is not there, port 8 to a line that
    // nobody answers.
    const auto quiet = platform::PtyMaster::open();
    // The pty master stays open for the whole test, so port 8's slave path exists but nothing
    // answers on it.
    QVERIFY(quiet);
    const std::string ini = w.app.iniPath.toStdString();
    cncsys::writeProfileString("SerialPorts", "9", "/nonexistent/tty", ini);
    cncsys::writeProfileString("SerialPorts", "8", quiet->slavePath(), ini);
    w.open();
    // Short modem timings, so the unanswered line fails quickly.
    QuickModemTimeouts quick;
    const QString lanvoy = QStringLiteral("Lanvoy");
    struct Case {
        const char* name;
        const char* project;
        std::uint32_t device;
        int port;
        bool descriptors; // any can be opened
        QStringList message;
    };
    // Each case gives the project, device value, port, whether descriptors can be opened, and the
    // expected text and caption.
    const Case cases[] = {
        {"serial device missing", "Mill (QT40)", cncsys::kDeviceSerial, 9, true,
         {text(ids::kCannotOpenPort) + u'\n' +
              QStringLiteral("串口 /nonexistent/tty 不存在。请检查串口适配器是否已插好,"
                             "并在通信设置中选择正确的串口。"),
          lanvoy}},
        // A device value the settings dialog does not offer.
        {"no device", "Mill (QT40)", 1, 9, true, {text(ids::kCannotOpenPort), lanvoy}},
        {"no socket", "Mill (QT40)", cncsys::kDeviceNetwork, 9, false,
         {text(ids::kNetworkFailed), lanvoy}},
        {"no answer on the line", "Lathe (QM20)", cncsys::kDeviceSerial, 8, true,
         {text(ids::kNoLink), text(ids::kCommErrorCaption)}},
    };
    // The settings change on each pass; destIp is set for the network case.
    for (const Case& k : cases) {
        w.prompts.messages.clear();
        auto& s = w.view().commManager().settings();
        s.commDevice = k.device;
        s.port = k.port;
        s.destIp = {127, 0, 0, 1};
        w.select({w.row(QString::fromLatin1(k.project))});
        {
            // NoFreeDescriptors lives only around the trigger, so the network case cannot open a
            // socket while the later checks can still open files.
            std::optional<NoFreeDescriptors> none;
            if (!k.descriptors)
                none.emplace();
            w.view().commands().managePrograms->trigger();
        }
        // Compared as a whole list: exactly one message with its caption for each case.
        QVERIFY2(shown(w) == QList<QStringList>{k.message},
                 qPrintable(QStringLiteral("%1: %2").arg(QString::fromLatin1(k.name),
                                                         w.prompts.messageTexts().join(u'|'))));
        QVERIFY(w.view().window()->isEnabled());
    }
    // No case got as far as a listing dialog.
    QVERIFY(w.prompts.dialogTitles.isEmpty()); // no listing, no dialog
}

// A modem CNC that fails while listing or refuses a delete; the program stays on the CNC in every
// case.
void TransferTest::listingAndDeleteFailures()
{
    QuickModemTimeouts quick;
    // Checks the program on the CNC and deletes it.
    const auto deleteTheProgram = [](QDialog& d) {
        auto* tree = d.findChild<QTreeWidget*>(QStringLiteral("programTree"));
        tree->topLevelItem(0)->child(0)->setCheckState(0, Qt::Checked);
        d.findChild<QPushButton*>(QStringLiteral("deleteButton"))->click();
        return int(QDialog::Rejected);
    };
    const QString caption = text(ids::kCommErrorCaption);
    struct Case {
        const char* name;
        cncsim::ModemFaults faults;
        bool receive; // else the part-program manager
        QList<QStringList> messages;
    };
    cncsim::ModemFaults silentAfterConnect;
    silentAfterConnect.silentAfter = 1;
    cncsim::ModemFaults refusesChanges;
    refusesChanges.forbidCode = 20;
    const Case cases[] = {
        {"programs not listed", silentAfterConnect, false,
         {{text(ids::kListFailed), QStringLiteral("Lanvoy")}}},
        {"files not listed", silentAfterConnect, true,
         {{text(ids::kListFailed), QStringLiteral("Lanvoy")}}},
        {"delete refused", refusesChanges, false,
         {{text(ids::kDeleteAskOne, {"O0300.NC"}), text(ids::kDeleteCaption)},
          {text(ids::kDeleteFailed), caption}}},
    };
    // Each case gets its own folder, simulator and Workspace, so the faults of one case cannot
    // reach the next.
    for (const Case& k : cases) {
        cncsim::TempDir store("lanvoy-list-delete");
        cncsim::CncConfig config;
        config.root = store.path();
        config.modem = k.faults;
        cncsim::writeFile(store.path() / "area1/O0300.NC", std::string_view("G1 X3\r\n"));
        cncsim::SimThread sim(cncsim::Transport::Modem, config);
        Workspace w;
        w.addProject(QStringLiteral("Lathe"), 2);
        w.open();
        useSerial(w, sim);
        w.select({w.row(QStringLiteral("Lathe (QM20)"))});
        w.prompts.dialogs = {deleteTheProgram};
        (k.receive ? w.view().commands().receiveFiles : w.view().commands().managePrograms)
            ->trigger();
        // In the listing cases the dialog never opens; in the delete case the question comes
        // first, then the failure under the communication error caption.
        QVERIFY2(shown(w) == k.messages,
                 qPrintable(QStringLiteral("%1: %2").arg(QString::fromLatin1(k.name),
                                                         w.prompts.messageTexts().join(u'|'))));
        QVERIFY(fs::exists(store.path() / "area1/O0300.NC"));
        QVERIFY(w.view().window()->isEnabled());
    }
}

// The CNC forbids the file with code 22 and leaves the disconnect unanswered; both errors are
// shown and the transfer ends as Failed.
void TransferTest::aFatalModemErrorWithoutDisconnectAnswer()
{
    cncsim::TempDir store("lanvoy-modem-fatal");
    cncsim::CncConfig config;
    config.root = store.path();
    fs::create_directories(store.path() / "area1");
    config.modem.forbidCode = 22;         // this file may not be transferred
    config.modem.noDisconnectAck = true; // and the CNC leaves the disconnect unanswered
    cncsim::SimThread sim(cncsim::Transport::Modem, config);
    QuickModemTimeouts quick;
    Workspace w;
    projectWith(w, QStringLiteral("Lathe"), 2, {"O0010.NC"}, 2500);
    w.open();
    useSerial(w, sim);
    addFiles(w, QStringLiteral("Lathe (QM20)/Programs"), {"O0010.NC"});
    w.select({w.row(QStringLiteral("Lathe (QM20)"))});
    w.prompts.dialogs = {checkAllAndStart};
    w.view().commands().sendProject->trigger();
    QCOMPARE(w.view().commManager().WaitForResult(20000), int(lanvoy::CommManager::Failed));
    const QString caption = text(ids::kCommErrorCaption);
    // Both messages carry the communication error caption: first the modem error text for code 22,
    // then that the disconnect went unanswered.
    QCOMPARE(shown(w), (QList<QStringList>{{text(ids::kModemErrorBase + 22), caption},
                                          {text(ids::kNoDisconnectAck), caption}}));
    QCOMPARE(w.prompts.messages[1].icon, QMessageBox::Critical);
    QVERIFY(!fs::exists(store.path() / "area1/O0010.NC"));
    QVERIFY(w.view().window()->isEnabled());
    // The progress window closes even though the disconnect got no answer.
    QVERIFY(!w.view().commManager().progressWindow());
}

// QTEST_MAIN creates the application the windows need and runs the private slots in declaration
// order, calling init before each test.
QTEST_MAIN(TransferTest)
#include "transfer_test.moc"
