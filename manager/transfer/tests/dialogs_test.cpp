// The transfer dialogs driven as a user would: typing, checking rows,
// double-clicking, pressing the buttons. Message boxes, nested dialogs and
// the folder chooser go to a scripted prompter instead of the screen.

#include "dialogs/cnc_name_dialog.h"
#include "dialogs/overwrite_dialog.h"
#include "dialogs/programs_dialog.h"
#include "dialogs/receive_dialog.h"
#include "dialogs/send_dialog.h"
#include "icons.h"

#include "cnc_sys_config.h"
#include "prompter.h"
#include "scripted_prompter.h"
#include "string_table.h"
#include "test_setup.h"
#include "widget_driving.h"

#include <QCheckBox>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <tuple>
#include <vector>

using namespace lanvoy;
using ui::test::child;
using ui::test::click;
using ui::test::typeText;

// Registers OverwriteDialog::Answer with Qt's meta-type system, which QTest::addColumn and QFETCH
// need for the answer column of overwriteAnswers_data.
Q_DECLARE_METATYPE(lanvoy::OverwriteDialog::Answer)

namespace {

// Protocol 2000: part programs in area 3, parameters in area 5, nothing for
// texts. File types: 5 part programs, 1 programs, 4 parameters and texts;
// anything else is type 3.
const char kDefinitions[] = "[MAIN]\nSupports=1\nFileTypes=3\n"
                            "FileType1=5,*.CNC\nFileType2=1,*.EXE\nFileType3=4,*.PAR|*.TXT\n"
                            "[CNCSYS1]\nName=Mill 40\nType=7\nProtocol=2000\nTFNameLen=12\n"
                            "SpeciesCount=3\n"
                            "Species1=程序,*.CNC|O9000.CNC\n"
                            "Species2=参数,PARAM.PAR|TOOL.PAR|*.PAR\n"
                            "Species3=其它,*.TXT\n"
                            "PathCount=2\nPath1=3,*.CNC\nPath2=5,*.PAR\n"
                            "ForceName=PARAM.PAR\n";

// The space bar on a focused check box.
void toggle(QCheckBox* box)
{
    // Focus first, then the key. The box flips through its own key handling, as a user's press
    // would, rather than through setChecked.
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Space);
}

void replaceText(QLineEdit* edit, const QString& text)
{
    // Clears through the edit itself, then types key by key, so whatever the dialog does with
    // typed keys applies. nameRefusals uses setText where it must get past that.
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    typeText(edit, text);
}

// The tree in pre-order, two spaces of indent per level.
QStringList treeLines(const QTreeWidget* tree)
{
    QStringList lines;
    // The iterator takes a non-const tree; nothing is changed through it.
    for (QTreeWidgetItemIterator it(const_cast<QTreeWidget*>(tree)); *it; ++it) {
        int depth = 0;
        // Depth counts parents. The file under 子 has the project, 参数 and 子 above it, so its depth
        // is 3 and it gets six spaces, as in sendTree.
        for (QTreeWidgetItem* p = (*it)->parent(); p; p = p->parent())
            ++depth;
        lines << QString(2 * depth, u' ') + (*it)->text(0);
    }
    return lines;
}

QTreeWidgetItem* rowNamed(const QTreeWidget* tree, const QString& text, int nth = 0)
{
    for (QTreeWidgetItemIterator it(const_cast<QTreeWidget*>(tree)); *it; ++it) {
        const QString t = (*it)->text(0);
        // Row texts run the name into padding and "->", as in "O12.cnc         ->   O0012.CNC" or
        // "VERYLONGFILEN...->   O0000.CNC". So a row matches on its whole text, or on the name
        // followed by a space or "->". "Cell" finds "Cell 1 (Mill 40)" the same way.
        if (t == text || t.startsWith(text + u' ') || t.startsWith(text + QStringLiteral("->"))) {
            // nth skips earlier matches in pre-order. With 0 in receiveChoices it takes the first
            // O9000.CNC, the one from the species' exact name.
            if (nth-- == 0)
                return *it;
        }
    }
    // qFatal ends the whole run, so a missing row stops every later test as well.
    qFatal("no row %s", qPrintable(text));
}

void check(const QTreeWidget* tree, const QString& text, int nth = 0)
{
    // Changing the item is enough for the dialogs to react. In sendJobsInTreeOrder, checking 参数
    // this way also checks the file two levels below it.
    rowNamed(tree, text, nth)->setCheckState(0, Qt::Checked);
}

void doubleClick(QTreeWidget* tree, QTreeWidgetItem* row)
{
    // Scrolled into view first; a row outside the viewport has a rect the mouse events would miss.
    tree->scrollToItem(row);
    const QPoint at = tree->visualItemRect(row).center();
    // As a window system delivers it: a click, then the double click.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseRelease(tree->viewport(), Qt::LeftButton, Qt::NoModifier, at);
}

// The check states in pre-order: x checked, - partly checked, . not.
QString checkStates(const QTreeWidget* tree)
{
    QString states;
    for (QTreeWidgetItemIterator it(const_cast<QTreeWidget*>(tree)); *it; ++it) {
        const Qt::CheckState state = (*it)->checkState(0);
        // For example, "-.-.xx.." means the project and 参数 are partly checked, 子 and its file are
        // checked, and the rest are not.
        states += state == Qt::Checked ? u'x' : state == Qt::PartiallyChecked ? u'-' : u'.';
    }
    return states;
}

// A click on the middle of a column's header.
void clickHeader(QTreeWidget* tree, int column)
{
    QHeaderView* header = tree->header();
    // The x is the section's left edge in viewport coordinates plus half its width. The click
    // therefore lands on the asked-for section even when the header is scrolled.
    const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                    header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at);
}

// The first word of each row below `parent`, as the tree shows them.
QStringList childNames(const QTreeWidgetItem* parent)
{
    QStringList names;
    for (int i = 0; i < parent->childCount(); ++i)
        names << parent->child(i)->text(0).section(u' ', 0, 0);
    return names;
}

QImage pictureOf(const QIcon& icon)
{
    // QIcon has no equality operator, so icons are compared as rendered 16 by 16 images.
    return icon.pixmap(16, 16).toImage();
}

// The project row's text; sendProjectRowChecksAll checks that the top row shows it unchanged.
const QString kProject = QStringLiteral("Cell 1 (Mill 40)");

std::vector<SendTreeRow> projectRows()
{
    // Rows come in pre-order, each with a level, a folder flag, the shown name and a path; folders
    // have no path. sendTree shows the consequences: tool.exe and notes.doc are left out,
    // readme.txt is listed but refused on start, ABC.PAR gets the forced PARAM.PAR, and both the
    // long Chinese name and VERYLONGFILENAME01.CNC come out as O0000.CNC.
    return {
        {0, false, "O12.cnc", "/p/O12.cnc"},
        {0, true, "参数", ""},
        {1, false, "ABC.PAR", "/p/par/ABC.PAR"},
        {1, false, "tool.exe", "/p/par/tool.exe"},
        {1, true, "子", ""},
        {2, false, "零件程序一号加工中心.cnc", "/p/par/sub/零件程序一号加工中心.cnc"},
        {1, false, "notes.doc", "/p/par/notes.doc"},
        {0, false, "readme.txt", "/p/readme.txt"},
        {0, false, "VERYLONGFILENAME01.CNC", "/p/VERYLONGFILENAME01.CNC"},
    };
}

std::vector<CncFileEntry> cncListing()
{
    // Each entry gives name, area and size, as receiveChoices reads them back. data.bin matches no
    // species and is not shown, tool.par sits under 参数 as TOOL.PAR, and readme.txt is in area 0.
    return {{"O0001.CNC", 3, 100}, {"O9000.CNC", 3, 200}, {"tool.par", 5, 300},
            {"X.PAR", 5, 50},      {"data.bin", 3, 7},    {"readme.txt", 0, 9}};
}

// A CNC holding part programs, for the program manager.
struct FakeCnc
{
    // What the next successful listing returns; the remover takes deleted names out of it.
    std::vector<CncFileEntry> files;
    // Counts every call of the lister, including the ones that return -1.
    int listings = 0;
    int failFromListing = -1; // the listing (from 1) from which listing fails
    // One entry per delete call, holding the names in the order the dialog passed them.
    std::vector<std::vector<std::string>> deletes;

    ProgramsDialog::ListPrograms lister()
    {
        return [this](std::vector<CncFileEntry>& out) {
            // Counted before the failure check. With failFromListing 2, the first call lists and
            // the second and every later call return -1. A value of 0 or below never fails.
            ++listings;
            if (failFromListing > 0 && listings >= failFromListing)
                return -1;
            out = files;
            return static_cast<int>(files.size());
        };
    }
    ProgramsDialog::DeletePrograms remover()
    {
        return [this](const std::vector<std::string>& names) {
            deletes.push_back(names);
            // Deleted names leave files, so the next listing no longer shows them. Every delete
            // reports success, so only the lister can fail.
            std::erase_if(files, [&](const CncFileEntry& f) {
                return std::find(names.begin(), names.end(), f.name) != names.end();
            });
            return true;
        };
    }
};

} // namespace

// One slot per case; a slot with a _data partner runs once per row that partner adds.
class TransferDialogsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void nameNumberMode_data();
    void nameNumberMode();
    void nameTyping_data();
    void nameTyping();
    void nameForced();
    void nameRefusals_data();
    void nameRefusals();

    void overwriteAnswers_data();
    void overwriteAnswers();
    void overwriteTexts();

    void sendLine_data();
    void sendLine();
    void sendTree();
    void sendRefusals();
    void sendJobsInTreeOrder();
    void sendRenameByDoubleClick();
    void sendProjectRowChecksAll();
    void headerClickSortsBySize();

    void receiveTree();
    void receiveChoices();
    void receiveDirectory_data();
    void receiveDirectory();

    void programsListAndDelete();
    void programsFailedListing();

private:
    // Filled once from kDefinitions in initTestCase and shared by every test. def() returns its
    // one system, Mill 40.
    cncsys::CncSysConfigTable m_table;
    ui::test::ScriptedPrompter m_prompter;
    // Created in init and destroyed in cleanup, so prompts go to m_prompter only while a test
    // runs.
    std::unique_ptr<ui::ScopedPrompter> m_scope;

    const cncsys::CncSysConfig& def() const { return m_table.systems().front(); }
};

void TransferDialogsTest::initTestCase()
{
    // The expected texts below are the Chinese strings from the language module, so the string
    // table must load before anything else.
    QVERIFY(ui::strings().load(ui::languageModulePath(SUITE_BIN_DIR, "Lanvoy", 0)));
    QVERIFY(ui::test::loadDefinitions(m_table, kDefinitions, cncsys::CncSysConfigTable::kAll));
    // Exactly one system, so def() is the Mill 40 definition.
    QCOMPARE(m_table.systems().size(), std::size_t(1));
}

void TransferDialogsTest::init()
{
    // Clears recorded messages, queued dialog handlers and scripted answers, so one test's
    // leftovers can neither satisfy nor break the next.
    m_prompter.reset();
    m_scope = std::make_unique<ui::ScopedPrompter>(m_prompter);
}

void TransferDialogsTest::cleanup()
{
    m_scope.reset();
}

// ---- save-to-CNC name ----

void TransferDialogsTest::nameNumberMode_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("name");
    // In number mode the field keeps only digits, at most four. "-1.5" leaves 15 and "12345" stops
    // at 1234. OK pads to four digits between O and .CNC, so 0 becomes O0000.CNC.
    QTest::newRow("7") << "7"
                       << "7"
                       << "O0007.CNC";
    QTest::newRow("letters refused") << "a7b"
                                     << "7"
                                     << "O0007.CNC";
    QTest::newRow("signs refused") << "-1.5"
                                   << "15"
                                   << "O0015.CNC";
    QTest::newRow("four digits") << "12345"
                                 << "1234"
                                 << "O1234.CNC";
    QTest::newRow("zero") << "0"
                          << "0"
                          << "O0000.CNC";
}

void TransferDialogsTest::nameNumberMode()
{
    QFETCH(QString, typed);
    QFETCH(QString, field);
    QFETCH(QString, name);
    // A proposal of O and four digits opens in number mode: the edit holds only 0012, between
    // fixed O and .CNC labels.
    CncNameDialog dialog(QStringLiteral("O12.cnc"), CncName{"O0012.CNC", false}, 12, nullptr);
    dialog.show();
    QVERIFY(dialog.numberMode());
    QCOMPARE(dialog.windowTitle(), QStringLiteral("保存到CNC的文件名"));
    QCOMPARE(child<QLabel>(dialog, "prefixLabel")->text(), QStringLiteral("O"));
    QCOMPARE(child<QLabel>(dialog, "suffixLabel")->text(), QStringLiteral(".CNC"));
    QCOMPARE(child<QLabel>(dialog, "localName")->text(), QStringLiteral("O12.cnc"));
    auto* edit = child<QLineEdit>(dialog, "nameEdit");
    QCOMPARE(edit->text(), QStringLiteral("0012"));

    replaceText(edit, typed);
    QCOMPARE(edit->text(), field);
    click(dialog, "okButton");
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.name(), name);
    // No prompt appears, because the typed text was already reduced to digits and OK has nothing
    // to refuse.
    QVERIFY(m_prompter.messages.empty());
}

void TransferDialogsTest::nameTyping_data()
{
    QTest::addColumn<int>("limit");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("field");
    // With a limit of 12, spaces, path separators, wildcards and the quote are dropped as they are
    // typed. A limit of 8 stops the name at eight characters. OTTO.CNC starts with O but has no
    // number, so it stays in free-text mode.
    QTest::newRow("plain") << 12 << "PROG.PAR"
                           << "PROG.PAR";
    QTest::newRow("space") << 12 << "A B.PAR"
                           << "AB.PAR";
    QTest::newRow("separators") << 12 << "a/b\\c:d"
                                << "abcd";
    QTest::newRow("wildcards and quote") << 12 << "*?<>|\"x.1"
                                         << "x.1";
    QTest::newRow("name length") << 8 << "PROGRAM01.PAR"
                                 << "PROGRAM0";
    QTest::newRow("letter O, no number") << 12 << "OTTO.CNC"
                                         << "OTTO.CNC";
}

void TransferDialogsTest::nameTyping()
{
    QFETCH(int, limit);
    QFETCH(QString, typed);
    QFETCH(QString, field);
    CncNameDialog dialog(QStringLiteral("PROG.PAR"), CncName{"PROG.PAR", false}, limit, nullptr);
    dialog.show();
    QVERIFY(!dialog.numberMode());
    QVERIFY(!dialog.findChild<QLabel*>(QStringLiteral("prefixLabel")));
    auto* edit = child<QLineEdit>(dialog, "nameEdit");
    QVERIFY(!edit->isReadOnly());
    replaceText(edit, typed);
    QCOMPARE(edit->text(), field);
    click(dialog, "okButton");
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.name(), field);
}

void TransferDialogsTest::nameForced()
{
    // The forced flag makes the edit read-only. End, Backspace and a typed X leave PARAM.PAR as it
    // was, and OK returns it.
    CncNameDialog dialog(QStringLiteral("ABC.PAR"), CncName{"PARAM.PAR", true}, 12, nullptr);
    dialog.show();
    auto* edit = child<QLineEdit>(dialog, "nameEdit");
    QVERIFY(edit->isReadOnly());
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_End);
    QTest::keyClick(edit, Qt::Key_Backspace);
    typeText(edit, QStringLiteral("X"));
    QCOMPARE(edit->text(), QStringLiteral("PARAM.PAR"));
    click(dialog, "okButton");
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.name(), QStringLiteral("PARAM.PAR"));
}

void TransferDialogsTest::nameRefusals_data()
{
    QTest::addColumn<QString>("proposed");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("message");
    QTest::newRow("empty name") << "PROG.PAR"
                                << ""
                                << "请输入文件名!";
    QTest::newRow("empty number") << "O0012.CNC"
                                  << ""
                                  << "请输入文件名!";
    // A pasted or programmatic text is not filtered as typing is.
    QTest::newRow("not a number") << "O0012.CNC"
                                  << "1a"
                                  << "请输入一个正整数!";
}

void TransferDialogsTest::nameRefusals()
{
    QFETCH(QString, proposed);
    QFETCH(QString, field);
    QFETCH(QString, message);
    CncNameDialog dialog(QStringLiteral("x"), CncName{proposed.toStdString(), false}, 12, nullptr);
    dialog.show();
    // setText skips the typing filters, so an empty or non-numeric field reaches the check made on
    // OK.
    child<QLineEdit>(dialog, "nameEdit")->setText(field);
    click(dialog, "okButton");
    QCOMPARE(m_prompter.messageTexts(), QStringList{message});
    // A refused name leaves the dialog open, its result still Rejected and name() still the
    // proposal.
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(dialog.name(), proposed);
}

// ---- overwrite question ----

void TransferDialogsTest::overwriteAnswers_data()
{
    QTest::addColumn<QString>("button"); // empty: Escape
    QTest::addColumn<bool>("same");
    QTest::addColumn<OverwriteDialog::Answer>("answer");
    QTest::addColumn<int>("result");
    using A = OverwriteDialog::Answer;
    // Yes and No accept whether or not the box is checked. Cancel and Escape reject with the
    // Cancel answer. sameForRest reports the box in every case.
    QTest::newRow("yes") << "yesButton" << false << A::Yes << int(QDialog::Accepted);
    QTest::newRow("yes for all") << "yesButton" << true << A::Yes << int(QDialog::Accepted);
    QTest::newRow("no") << "noButton" << false << A::No << int(QDialog::Accepted);
    QTest::newRow("no for all") << "noButton" << true << A::No << int(QDialog::Accepted);
    QTest::newRow("cancel") << "cancelButton" << false << A::Cancel << int(QDialog::Rejected);
    QTest::newRow("escape") << "" << true << A::Cancel << int(QDialog::Rejected);
}

void TransferDialogsTest::overwriteAnswers()
{
    QFETCH(QString, button);
    QFETCH(bool, same);
    QFETCH(OverwriteDialog::Answer, answer);
    QFETCH(int, result);
    OverwriteDialog dialog(QStringLiteral("文件\"/tmp/a.CNC\"已经存在,是否覆盖?"), nullptr);
    dialog.show();
    if (same)
        toggle(child<QCheckBox>(dialog, "sameCheck"));
    if (button.isEmpty())
        QTest::keyClick(&dialog, Qt::Key_Escape);
    else
        click(dialog, button.toLatin1().constData());
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.answer(), answer);
    QCOMPARE(dialog.sameForRest(), same);
    QCOMPARE(dialog.result(), result);
}

void TransferDialogsTest::overwriteTexts()
{
    const QString message = QStringLiteral("CNC上已存在名为 O0001.CNC 的文件，覆盖该文件吗?");
    OverwriteDialog dialog(message, nullptr);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("覆盖文件"));
    QStringList labels;
    // Every label's text is collected, so each expected line is found wherever the layout puts it.
    for (const QLabel* l : dialog.findChildren<QLabel*>())
        labels << l->text();
    for (const QString& text :
         {message, QStringLiteral("[ 是 ]    直接覆盖"), QStringLiteral("[ 否 ]    跳过该文件"),
          QStringLiteral("[取消]    取消所有传输")})
        QVERIFY2(labels.contains(text), qPrintable(text));
    // The question carries an icon, so the icon label has a non-null pixmap.
    QVERIFY(!child<QLabel>(dialog, "iconLabel")->pixmap().isNull());
    QCOMPARE(child<QCheckBox>(dialog, "sameCheck")->text(), QStringLiteral("后面使用同样的选项"));
    QCOMPARE(child<QPushButton>(dialog, "yesButton")->text(), QStringLiteral("是(&Y)"));
    QCOMPARE(child<QPushButton>(dialog, "noButton")->text(), QStringLiteral("否(N)"));
    QCOMPARE(child<QPushButton>(dialog, "cancelButton")->text(), QStringLiteral("取消"));
    QVERIFY(!child<QCheckBox>(dialog, "sameCheck")->isChecked());
}

// ---- send selection ----

void TransferDialogsTest::sendLine_data()
{
    QTest::addColumn<QString>("local");
    QTest::addColumn<QString>("line");
    QTest::newRow("short") << "O12.cnc"
                           << "O12.cnc         ->   X";
    // The local name is fitted to 16 columns. Sixteen characters stay whole, seventeen are cut to
    // 13 plus "...", and shorter names are padded with spaces before "->   ": O12.cnc gets nine
    // spaces.
    QTest::newRow("sixteen") << "ABCDEFGHIJKLMNOP"
                             << "ABCDEFGHIJKLMNOP->   X";
    QTest::newRow("seventeen") << "ABCDEFGHIJKLMNOPQ"
                               << "ABCDEFGHIJKLM...->   X";
    // Chinese characters take two columns each.
    QTest::newRow("chinese short") << "程序.cnc"
                                   << "程序.cnc        ->   X";
    QTest::newRow("chinese eight") << "零件程序一号加工"
                                   << "零件程序一号加工->   X";
    // Each Chinese character takes two columns, so 程序.cnc is 8 columns plus 8 spaces. The long
    // name keeps six characters (12 columns), since a seventh would pass 13. With "..." that makes
    // 15, and one space pads it to 16.
    QTest::newRow("chinese cut") << "零件程序一号加工中心.cnc"
                                 << "零件程序一号... ->   X";
}

void TransferDialogsTest::sendLine()
{
    QFETCH(QString, local);
    QFETCH(QString, line);
    QCOMPARE(sendLineText(local, QStringLiteral("X")), line);
}

void TransferDialogsTest::sendTree()
{
    SendDialog dialog(kProject, projectRows(), m_table, def(), nullptr);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("发送文件到CNC"));
    const QStringList expected{
        "Cell 1 (Mill 40)",
        "  O12.cnc         ->   O0012.CNC",
        "  参数",
        "    ABC.PAR         ->   PARAM.PAR",
        "    子",
        "      零件程序一号... ->   O0000.CNC",
        "  readme.txt      ->   readme.txt",
        "  VERYLONGFILEN...->   O0000.CNC",
    };
    const auto* tree = child<QTreeWidget>(dialog, "fileTree");
    QCOMPARE(treeLines(tree), expected);
    // Every row, folders and the project included, can be checked and starts unchecked.
    for (QTreeWidgetItemIterator it(const_cast<QTreeWidget*>(tree)); *it; ++it) {
        QVERIFY((*it)->flags() & Qt::ItemIsUserCheckable);
        QCOMPARE((*it)->checkState(0), Qt::Unchecked);
    }
    // Icons follow the file types in kDefinitions: *.CNC is type 5 and *.PAR type 4.
    QVERIFY(pictureOf(rowNamed(tree, "O12.cnc")->icon(0)) == pictureOf(icons::rowImage(5)));
    QVERIFY(pictureOf(rowNamed(tree, "ABC.PAR")->icon(0)) == pictureOf(icons::rowImage(4)));
    QCOMPARE(child<QCheckBox>(dialog, "overwriteCheck")->text(),
             QStringLiteral("直接覆盖CNC上原有的文件"));
    QCOMPARE(child<QPushButton>(dialog, "startButton")->text(), QStringLiteral("开始发送"));
}

void TransferDialogsTest::sendRefusals()
{
    SendDialog dialog(kProject, projectRows(), m_table, def(), nullptr);
    dialog.show();
    // With nothing checked, the refusal comes as a message and the dialog stays open.
    click(dialog, "startButton");
    QCOMPARE(m_prompter.messageTexts(), QStringList{QStringLiteral("请选择文件!")});
    QVERIFY(dialog.isVisible());

    const auto* tree = child<QTreeWidget>(dialog, "fileTree");
    m_prompter.messages.clear();
    check(tree, "O12.cnc");
    check(tree, "readme.txt");
    // readme.txt has no CNC path in the definitions, so the start is refused for it.
    click(dialog, "startButton");
    QCOMPARE(m_prompter.messageTexts(),
             QStringList{QStringLiteral("文件\"readme.txt\"不允许被发送到CNC!")});

    // Two files under one CNC name: the second would replace the first there.
    m_prompter.messages.clear();
    rowNamed(tree, "readme.txt")->setCheckState(0, Qt::Unchecked);
    check(tree, "零件程序一号...");
    check(tree, "VERYLONGFILEN...");
    click(dialog, "startButton");
    QCOMPARE(m_prompter.messageTexts(),
             QStringList{QStringLiteral(
                 "O0000.CNC 将被发送两次，分别来自“/p/par/sub/零件程序一号加工中心.cnc”"
                 "和“/p/VERYLONGFILENAME01.CNC”。请只选择其中一个，"
                 "或双击其中一个为它另取CNC文件名。")});
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    // A refused start leaves no jobs behind.
    QVERIFY(dialog.jobs().empty());
}

void TransferDialogsTest::sendJobsInTreeOrder()
{
    SendDialog dialog(kProject, projectRows(), m_table, def(), nullptr);
    dialog.show();
    const auto* tree = child<QTreeWidget>(dialog, "fileTree");
    check(tree, "VERYLONGFILEN...");
    check(tree, "参数"); // its files, also in the folder below
    check(tree, "O12.cnc");
    QCOMPARE(rowNamed(tree, "零件程序一号...")->checkState(0), Qt::Checked);
    // It would go to the CNC as O0000.CNC too, as VERYLONGFILENAME01.CNC does.
    rowNamed(tree, "零件程序一号...")->setCheckState(0, Qt::Unchecked);
    toggle(child<QCheckBox>(dialog, "overwriteCheck"));
    click(dialog, "startButton");
    QVERIFY(m_prompter.messages.empty());
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(dialog.overwrite());

    std::vector<std::pair<std::string, std::string>> jobs;
    // Jobs come in tree order, not the order rows were checked. VERYLONGFILEN... was checked first
    // but comes last.
    for (const SendJob& j : dialog.jobs())
        jobs.emplace_back(j.localPath, j.cncName);
    const std::vector<std::pair<std::string, std::string>> expected{
        {"/p/O12.cnc", "O0012.CNC"},
        {"/p/par/ABC.PAR", "PARAM.PAR"},
        {"/p/VERYLONGFILENAME01.CNC", "O0000.CNC"},
    };
    QCOMPARE(jobs, expected);
}

void TransferDialogsTest::sendRenameByDoubleClick()
{
    SendDialog dialog(kProject, projectRows(), m_table, def(), nullptr);
    dialog.show();
    // Waits until the window is on screen, so the item rects and mouse events that doubleClick
    // uses have real geometry.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto* tree = child<QTreeWidget>(dialog, "fileTree");

    bool sawNumberMode = false;
    // Stands in for the rename dialog that the double click opens. It types 7 and presses OK, and
    // its return value is taken as that dialog's result.
    m_prompter.dialogs.push_back([&](QDialog& d) {
        auto& name = dynamic_cast<CncNameDialog&>(d);
        sawNumberMode = name.numberMode();
        replaceText(child<QLineEdit>(name, "nameEdit"), QStringLiteral("7"));
        click(name, "okButton");
        return name.result();
    });
    doubleClick(tree, rowNamed(tree, "O12.cnc"));
    // The queue is empty again, so exactly one nested dialog was opened and handled.
    QVERIFY(m_prompter.dialogs.empty());
    QVERIFY(sawNumberMode);
    QCOMPARE(rowNamed(tree, "O12.cnc")->text(0), QStringLiteral("O12.cnc         ->   O0007.CNC"));

    // Cancelled: the name stays; a forced name comes read-only.
    bool readOnly = false;
    // Returns Rejected without touching anything, as Cancel would.
    m_prompter.dialogs.push_back([&](QDialog& d) {
        auto* edit = child<QLineEdit>(d, "nameEdit");
        readOnly = edit->isReadOnly();
        return int(QDialog::Rejected);
    });
    doubleClick(tree, rowNamed(tree, "ABC.PAR"));
    QVERIFY(m_prompter.dialogs.empty());
    QVERIFY(readOnly);
    QCOMPARE(rowNamed(tree, "ABC.PAR")->text(0), QStringLiteral("ABC.PAR         ->   PARAM.PAR"));

    // Only O12.cnc is checked, so the single job carries the renamed O0007.CNC. The overwrite box
    // was never toggled, so overwrite() is false.
    check(tree, "O12.cnc");
    click(dialog, "startButton");
    QCOMPARE(dialog.jobs().size(), std::size_t(1));
    QCOMPARE(dialog.jobs().front().cncName, std::string("O0007.CNC"));
    QVERIFY(!dialog.overwrite());
}

void TransferDialogsTest::sendProjectRowChecksAll()
{
    SendDialog dialog(kProject, projectRows(), m_table, def(), nullptr);
    dialog.show();
    auto* tree = child<QTreeWidget>(dialog, "fileTree");
    QCOMPARE(tree->topLevelItemCount(), 1);
    QTreeWidgetItem* project = tree->topLevelItem(0);
    QCOMPARE(project->text(0), kProject);
    // The project row uses image 1.
    QVERIFY(pictureOf(project->icon(0)) == pictureOf(icons::rowImage(1)));

    // Rows: project, O12, 参数, ABC, 子, 零件程序一号, readme, VERYLONG.
    struct Step {
        const char* row;
        Qt::CheckState state;
        const char* states;
    };
    // Each step sets one row and reads all eight states. A parent is x when all its children are
    // checked, - when some are, and . when none are. Unchecking 子 after ABC.PAR was checked gives
    // "-.-x....": 参数 falls back to partly checked.
    const Step steps[] = {
        {"Cell", Qt::Checked, "xxxxxxxx"},
        {"Cell", Qt::Unchecked, "........"},
        // The only file of 子: 子 is whole, 参数 and the project are partly.
        {"零件程序一号...", Qt::Checked, "-.-.xx.."},
        {"ABC.PAR", Qt::Checked, "-.xxxx.."},
        {"子", Qt::Unchecked, "-.-x...."},
        {"ABC.PAR", Qt::Unchecked, "........"},
    };
    for (const Step& step : steps) {
        // Rows are found by name on every step, so each step works on the same live items.
        rowNamed(tree, QString::fromUtf8(step.row))->setCheckState(0, step.state);
        QCOMPARE(checkStates(tree), QString::fromLatin1(step.states));
    }

    // The project row chooses every file; two of them would be O0000.CNC.
    project->setCheckState(0, Qt::Checked);
    rowNamed(tree, "VERYLONGFILEN...")->setCheckState(0, Qt::Unchecked);
    rowNamed(tree, "readme.txt")->setCheckState(0, Qt::Unchecked);
    // With two files unchecked, the project turns partly checked. The three files still checked
    // start without a duplicate-name refusal.
    QCOMPARE(project->checkState(0), Qt::PartiallyChecked);
    click(dialog, "startButton");
    QVERIFY(m_prompter.messages.empty());
    std::vector<std::string> sent;
    for (const SendJob& j : dialog.jobs())
        sent.push_back(j.localPath);
    QCOMPARE(sent, (std::vector<std::string>{"/p/O12.cnc", "/p/par/ABC.PAR",
                                             "/p/par/sub/零件程序一号加工中心.cnc"}));
}

void TransferDialogsTest::headerClickSortsBySize()
{
    QTemporaryDir dir;
    // Real files of the given lengths back the rows, since the size column and its sort are what
    // this test checks.
    const auto file = [&](const char* name, int bytes) {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        f.open(QIODevice::WriteOnly);
        f.write(QByteArray(bytes, 'x'));
        return f.fileName().toStdString();
    };
    // As text the sizes would sort 1500000, 40, 5200, 900.
    const std::vector<SendTreeRow> rows{
        {0, false, "B.CNC", file("B.CNC", 5200)},    {0, true, "参数", ""},
        {1, false, "P.PAR", file("P.PAR", 10)},      {0, false, "A.CNC", file("A.CNC", 900)},
        {0, false, "D.CNC", file("D.CNC", 1500000)}, {0, false, "C.CNC", file("C.CNC", 40)},
    };
    SendDialog send(kProject, rows, m_table, def(), nullptr);
    send.show();
    QVERIFY(QTest::qWaitForWindowExposed(&send));
    auto* sendTree = child<QTreeWidget>(send, "fileTree");
    QTreeWidgetItem* project = sendTree->topLevelItem(0);
    QCOMPARE(sendTree->headerItem()->text(1), QStringLiteral("大小"));
    // Until a header is clicked, the project's order.
    QCOMPARE(childNames(project), (QStringList{"B.CNC", "参数", "A.CNC", "D.CNC", "C.CNC"}));

    std::vector<CncFileEntry> listing = cncListing();
    // Two more programs at both ends of the size range, so sorting by size moves them to the ends.
    listing.push_back({"O0002.CNC", 3, 2000000});
    listing.push_back({"O0003.CNC", 3, 30});
    ReceiveDialog receive(m_table, def(), listing, nullptr);
    receive.show();
    QVERIFY(QTest::qWaitForWindowExposed(&receive));
    auto* receiveTree = child<QTreeWidget>(receive, "fileTree");
    QTreeWidgetItem* programs = receiveTree->topLevelItem(0)->child(0);
    // Before sorting comes the species' exact O9000.CNC, then the listing's order.
    QCOMPARE(childNames(programs),
             (QStringList{"O9000.CNC", "O0001.CNC", "O9000.CNC", "O0002.CNC", "O0003.CNC"}));

    // The lister fills three programs and returns their count. No delete function is given, since
    // only sorting is tested.
    ProgramsDialog manager(
        [](std::vector<CncFileEntry>& out) {
            out = {{"O0001.CNC", 0, 3250}, {"O0002.CNC", 0, 18000}, {"O0100.NC", 0, 911}};
            return 3;
        },
        {}, nullptr);
    manager.show();
    QVERIFY(QTest::qWaitForWindowExposed(&manager));
    auto* programTree = child<QTreeWidget>(manager, "programTree");

    struct List {
        QTreeWidget* tree;
        QTreeWidgetItem* parent;
        QStringList ascending; // folders first either way
        QStringList descending;
    };
    const List lists[] = {
        {programTree, programTree->topLevelItem(0), {"O0100.NC", "O0001.CNC", "O0002.CNC"},
         {"O0002.CNC", "O0001.CNC", "O0100.NC"}},
        {sendTree, project, {"参数", "C.CNC", "A.CNC", "B.CNC", "D.CNC"},
         {"参数", "D.CNC", "B.CNC", "A.CNC", "C.CNC"}},
        {receiveTree, programs, {"O0003.CNC", "O0001.CNC", "O9000.CNC", "O9000.CNC", "O0002.CNC"},
         {"O0002.CNC", "O9000.CNC", "O9000.CNC", "O0001.CNC", "O0003.CNC"}},
    };
    for (const List& list : lists) {
        // Two clicks on the size column. The expected order is taken from whichever direction the
        // indicator shows, so the test does not rely on which comes first. Sizes compare as
        // numbers: C.CNC at 40 comes before A.CNC at 900.
        for (int click = 0; click < 2; ++click) {
            clickHeader(list.tree, 1);
            QCOMPARE(list.tree->header()->sortIndicatorSection(), 1);
            const bool ascending =
                list.tree->header()->sortIndicatorOrder() == Qt::AscendingOrder;
            QCOMPARE(childNames(list.parent), ascending ? list.ascending : list.descending);
        }
    }
    // Sorting moves the folder row but keeps its own child under it.
    QCOMPARE(childNames(project->child(0)), QStringList{"P.PAR"});
}

// ---- receive selection ----

void TransferDialogsTest::receiveTree()
{
    // Not shown: the tree is already built when the constructor returns.
    ReceiveDialog dialog(m_table, def(), cncListing(), nullptr);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("从CNC接收文件"));
    const QStringList expected{
        "Mill 40",       "  程序",
        "    O9000.CNC", // its exact name
        "    O0001.CNC",
        "    O9000.CNC", // a part program is listed again
        "  参数",
        "    PARAM.PAR", // not on the CNC, offered all the same
        "    TOOL.PAR",  // tool.par of the listing is not repeated
        "    X.PAR",     "  其它", "    readme.txt",
    };
    const auto* tree = child<QTreeWidget>(dialog, "fileTree");
    QCOMPARE(treeLines(tree), expected); // data.bin has no species
    QVERIFY(pictureOf(rowNamed(tree, "O0001.CNC")->icon(0)) == pictureOf(icons::rowImage(5)));
    QVERIFY(pictureOf(rowNamed(tree, "X.PAR")->icon(0)) == pictureOf(icons::rowImage(4)));
    // A species row such as 参数 uses image 2.
    QVERIFY(pictureOf(rowNamed(tree, "参数")->icon(0)) == pictureOf(icons::rowImage(2)));
    QCOMPARE(child<QCheckBox>(dialog, "overwriteCheck")->text(),
             QStringLiteral("直接覆盖本地同名文件"));
    QCOMPARE(child<QPushButton>(dialog, "startButton")->text(), QStringLiteral("开始接收"));
}

void TransferDialogsTest::receiveChoices()
{
    ReceiveDialog dialog(m_table, def(), cncListing(), nullptr);
    dialog.show();
    // With nothing checked, the refusal comes before the folder chooser, which is never asked.
    click(dialog, "startButton");
    QCOMPARE(m_prompter.messageTexts(), QStringList{QStringLiteral("请选择文件!")});
    QVERIFY(m_prompter.directoryTitles.isEmpty());
    QVERIFY(dialog.isVisible());

    const auto* tree = child<QTreeWidget>(dialog, "fileTree");
    // Checking 参数 takes all three of its rows. Index 0 checks only the first O9000.CNC.
    check(tree, "参数");
    check(tree, "O9000.CNC", 0);
    check(tree, "readme.txt");
    // The scripted folder chooser answers with this path.
    m_prompter.nextDirectory = QStringLiteral("/home/u/in");
    toggle(child<QCheckBox>(dialog, "overwriteCheck"));
    click(dialog, "startButton");
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(dialog.overwrite());

    using Row = std::tuple<std::string, int, unsigned, int>;
    std::vector<Row> chosen;
    for (const ReceiveChoice& c : dialog.choices())
        chosen.emplace_back(c.file.name, c.file.area, c.file.size, c.species);
    const std::vector<Row> expected{
        {"O9000.CNC", 3, 200, 0}, {"PARAM.PAR", 5, 0, 1}, // the area of its CNC place
        {"tool.par", 5, 300, 1},                          // as the listing has it
        {"X.PAR", 5, 50, 1},      {"readme.txt", 0, 9, 2},
    };
    QCOMPARE(chosen, expected);
}

void TransferDialogsTest::receiveDirectory_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("directory"); // empty: the dialog stays open
    // An empty answer stands for a cancelled chooser: the dialog stays open and rejected. A
    // trailing slash is added when missing and kept when present, so / stays /.
    QTest::newRow("cancelled") << ""
                               << "";
    QTest::newRow("slash added") << "/home/u/in"
                                 << "/home/u/in/";
    QTest::newRow("slash kept") << "/home/u/in/"
                                << "/home/u/in/";
    QTest::newRow("root") << "/"
                          << "/";
}

void TransferDialogsTest::receiveDirectory()
{
    QFETCH(QString, answer);
    QFETCH(QString, directory);
    ReceiveDialog dialog(m_table, def(), cncListing(), nullptr);
    dialog.show();
    check(child<QTreeWidget>(dialog, "fileTree"), "X.PAR");
    m_prompter.nextDirectory = answer;
    click(dialog, "startButton");
    // The chooser is asked once, with this title, and no message comes with it.
    QCOMPARE(m_prompter.directoryTitles, QStringList{QStringLiteral("请选择保存接收文件的位置:")});
    QVERIFY(m_prompter.messages.empty());
    QCOMPARE(dialog.isVisible(), directory.isEmpty());
    QCOMPARE(dialog.result(), int(directory.isEmpty() ? QDialog::Rejected : QDialog::Accepted));
    QCOMPARE(dialog.directory(), directory);
}

// ---- part-program manager ----

void TransferDialogsTest::programsListAndDelete()
{
    FakeCnc cnc;
    // O9999.CNC has the largest 32-bit signed size, the widest number the size column is checked
    // with.
    cnc.files = {{"O0001.CNC", 0, 1234}, {"O0002.CNC", 0, 7}, {"O9999.CNC", 0, 2147483647}};
    ProgramsDialog dialog(cnc.lister(), cnc.remover(), nullptr);
    // Listing happens in the constructor, so listed() holds and one call is counted before the
    // dialog is shown.
    QVERIFY(dialog.listed());
    QCOMPARE(cnc.listings, 1);
    dialog.show();
    QCOMPARE(dialog.windowTitle(), QStringLiteral("管理CNC零件程序"));

    auto* tree = child<QTreeWidget>(dialog, "programTree");
    QCOMPARE(tree->headerItem()->text(0), QStringLiteral("零件程序"));
    QCOMPARE(tree->headerItem()->text(1), QStringLiteral("大小"));
    QCOMPARE(tree->header()->sectionSize(0), 200);
    QCOMPARE(tree->header()->sectionSize(1), 150);
    QStringList rows;
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        rows << (*it)->text(0) + u'|' + (*it)->text(1);
    // Sizes are right-aligned in 11 columns before 字节: 1234 gets seven spaces, 7 gets ten, and
    // 2147483647 one.
    QCOMPARE(rows, (QStringList{"零件程序|", "O0001.CNC|       1234 字节",
                                "O0002.CNC|          7 字节", "O9999.CNC| 2147483647 字节"}));

    // Delete with nothing checked is refused without calling the remover or listing again.
    click(dialog, "deleteButton");
    QCOMPARE(m_prompter.messageTexts(), QStringList{QStringLiteral("请选择文件!")});
    QVERIFY(cnc.deletes.empty());
    QCOMPARE(cnc.listings, 1);

    // Asked first, naming the program or the count, No the default: No
    // deletes nothing.
    struct Ask
    {
        QStringList checked;
        QString question;
    };
    const Ask asks[] = {{{"O0002.CNC"}, "确定要从CNC上删除零件程序 O0002.CNC 吗?"},
                        {{"O9999.CNC", "O0001.CNC"}, "确定要从CNC上删除这 2 个零件程序吗?"}};
    for (const Ask& ask : asks) {
        for (const QString& name : ask.checked)
            check(tree, name);
        m_prompter.messages.clear();
        m_prompter.agree = false;
        click(dialog, "deleteButton");
        QCOMPARE(m_prompter.messageTexts(), QStringList{ask.question});
        QCOMPARE(m_prompter.messages[0].caption, QStringLiteral("删除零件程序"));
        QCOMPARE(m_prompter.messages[0].defaultButton, QMessageBox::No);
        QVERIFY(cnc.deletes.empty());
        QCOMPARE(cnc.listings, 1);
        // The single check is undone, so the next ask covers only its own two rows. Those two stay
        // checked for the agreed delete below.
        if (ask.checked.size() == 1)
            rowNamed(tree, ask.checked.front())->setCheckState(0, Qt::Unchecked);
    }
    m_prompter.agree = true;
    click(dialog, "deleteButton");
    QCOMPARE(cnc.deletes.size(), std::size_t(1));
    // Names reach the remover in tree order, O0001.CNC before O9999.CNC, though O9999.CNC was
    // checked first.
    QCOMPARE(cnc.deletes.front(), (std::vector<std::string>{"O0001.CNC", "O9999.CNC"}));
    // After a delete the dialog lists again and rebuilds the tree; the remaining row comes back
    // unchecked.
    QCOMPARE(cnc.listings, 2);
    QCOMPARE(treeLines(tree), (QStringList{"零件程序", "  O0002.CNC"}));
    QCOMPARE(rowNamed(tree, "O0002.CNC")->checkState(0), Qt::Unchecked);
    QVERIFY(dialog.isVisible());

    // Exit closes the dialog with the Rejected result.
    click(dialog, "exitButton");
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
}

void TransferDialogsTest::programsFailedListing()
{
    FakeCnc first;
    first.failFromListing = 1;
    // The constructor's listing returns -1, so listed() is false after one call.
    ProgramsDialog refused(first.lister(), first.remover(), nullptr);
    QVERIFY(!refused.listed());
    QCOMPARE(first.listings, 1);

    // A failure of the listing after a delete leaves the tree empty.
    FakeCnc second;
    second.files = {{"O0001.CNC", 0, 1}, {"O0002.CNC", 0, 2}};
    // Listing 2 is the one made after the delete.
    second.failFromListing = 2;
    ProgramsDialog dialog(second.lister(), second.remover(), nullptr);
    QVERIFY(dialog.listed());
    dialog.show();
    auto* tree = child<QTreeWidget>(dialog, "programTree");
    check(tree, "O0002.CNC");
    click(dialog, "deleteButton");
    QCOMPARE(second.deletes.size(), std::size_t(1));
    QCOMPARE(second.listings, 2);
    // The failed relisting removes every row, the 零件程序 folder included, and programs() is empty,
    // yet the dialog stays open.
    QCOMPARE(tree->topLevelItemCount(), 0);
    QVERIFY(dialog.programs().empty());
    QVERIFY(dialog.isVisible());
}

// Creates the application object and runs every private slot of the class, once per data row where
// there is one.
QTEST_MAIN(TransferDialogsTest)
#include "dialogs_test.moc"
