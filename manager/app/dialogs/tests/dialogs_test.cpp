// Lanvoy's dialogs driven as a user would: typing, clicking OK, pressing
// Escape. Message boxes go to a recording prompter instead of the screen.

#include "dialogs/about_dialog.h"
#include "dialogs/comm_settings_dialog.h"
#include "dialogs/create_project_dialog.h"
#include "dialogs/file_list_dialog.h"
#include "dialogs/file_properties_dialog.h"
#include "dialogs/new_folder_dialog.h"
#include "dialogs/project_properties_dialog.h"
#include "dialogs/rename_project_dialog.h"
#include "string_ids.h"

#include "cnc_sys_config.h"
#include "prompter.h"
#include "scripted_prompter.h"
#include "serial_ports.h"
#include "string_table.h"
#include "test_setup.h"
#include "widget_driving.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <set>

using namespace lanvoy;
using ui::test::child;
using ui::test::typeText;

namespace {

// One id, a tab and a text per line, parsed into the string table in initTestCase. The titles and
// messages compared below come from these entries, so a text changed here must also change where
// it is compared.
const char kTexts[] = "15700\t请输入工程标签!\n"
                      "15703\t请输入工程文件名!\n"
                      "15724\tCNC工程文件(*.ncp)|*.ncp|\n"
                      "15725\t工程标签名 \"%s\" 已经被使用！\n"
                      "15738\t请输入文件夹名称!\n"
                      "30090\t确定\n"
                      "30091\t取消\n"
                      "31550\t创建工程\n"
                      "31555\tNewPrj\n"
                      "31660\t文件被删除\n"
                      "31661\t不能获取以下文件的信息\n"
                      "31898\tCNC IP:\n"
                      "31921\tLanvoy %s\n"
                      "31923\t程序目录\n"
                      "31930\t文件已经存在\n"
                      "31931\t以下文件已经存在于工程中，不能再次载入:\n";

// Three definitions, loaded in this order, so type-list indices 0, 1 and 2 hold types 7, 9 and 4.
// The tests rely on this: type 9 shows "Lathe" and index 2 yields type 4.
const char kDefinitions[] = "[MAIN]\nSupports=3\n"
                            "[CNCSYS1]\nName=Mill\nType=7\n"
                            "[CNCSYS2]\nName=Lathe\nType=9\n"
                            "[CNCSYS3]\nName=Router\nType=4\n";

// Answers by exact lookup in a fixed set. The optional counter records each call, so a test can
// check whether a dialog asked at all.
LabelInUse usedAmong(std::set<QString> labels, int* calls = nullptr)
{
    return [labels = std::move(labels), calls](const QString& label) {
        if (calls)
            ++*calls;
        return labels.count(label) > 0;
    };
}

// The refusal text expected for a used label, with the label in its quotes.
QString inUseText(const QString& label)
{
    return QStringLiteral("工程标签名 \"%1\" 已经被使用！").arg(label);
}

// A fixed port list, so the comm tests do not depend on the host's /dev. The numbers follow the
// mapping checked in serialDevicePath: 1–100 are ttyS0–ttyS99, 101–200 are ttyUSB0–ttyUSB99 and
// 201–300 are ttyACM0–ttyACM99.
std::vector<cncsys::SerialPortChoice> fakePorts()
{
    return {{1, "/dev/ttyS0"}, {2, "/dev/ttyS1"},     {3, "/dev/ttyS2"},
            {4, "/dev/ttyS3"}, {101, "/dev/ttyUSB0"}, {202, "/dev/ttyACM1"}};
}

// Used as plain ints in the data rows; makeLabelDialog treats any value other than Create and
// Rename as Properties.
enum LabelDialog { Create, Rename, Properties };

} // namespace

class DialogsTest : public QObject
{
    Q_OBJECT

private:
    // Gives each of the three dialogs that hold a label edit, so one test body runs against all of
    // them. The labels start as "NewPrj", "Dup" and "Old".
    std::unique_ptr<QDialog> makeLabelDialog(int which, LabelInUse inUse)
    {
        switch (which) {
        case Create:
            return std::make_unique<CreateProjectDialog>(m_table, inUse, QStringLiteral("/home/u"));
        case Rename:
            return std::make_unique<RenameProjectDialog>(QStringLiteral("Dup"), inUse);
        default:
            return std::make_unique<ProjectPropertiesDialog>(
                QStringLiteral("Old"), QStringLiteral("/p/old.ncp"), 9, m_table, inUse);
        }
    }

    // Loaded once in initTestCase and shared by every test.
    cncsys::CncSysConfigTable m_table;
    ui::test::ScriptedPrompter m_prompter;
    // Created in initTestCase and held for the whole run.
    std::unique_ptr<ui::ScopedPrompter> m_scope;

private slots:
    void initTestCase()
    {
        // Parsed before any dialog is built, because the constructors fetch their texts.
        ui::strings().parse(QByteArray(kTexts));
        QVERIFY(ui::test::loadDefinitions(m_table, kDefinitions,
                                          cncsys::CncSysConfigTable::kSystems));
        QCOMPARE(m_table.systems().size(), std::size_t(3));
        m_scope = std::make_unique<ui::ScopedPrompter>(m_prompter);
    }

    // Runs before each test function, so the emptiness checks see only what the current test
    // recorded.
    void init() { m_prompter.reset(); }

    void serialPortChoicesListsExistingAdapters()
    {
        QTemporaryDir dev;
        QVERIFY(dev.isValid());
        // Empty files stand in for device nodes. ttyUSB01, ttyUSBx, ttyUSB100, ttyS7 and tty0
        // appear nowhere in the expected list.
        for (const char* name : {"ttyS0", "ttyUSB0", "ttyACM1", "ttyACM10", "ttyUSB01", "ttyUSBx",
                                 "ttyUSB100", "ttyS7", "tty0"}) {
            QFile f(dev.filePath(QString::fromLatin1(name)));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        const std::string d = dev.path().toStdString();
        // Ports 2–4 are listed with no file behind them. Adapters are listed only when their file
        // exists; ttyACM10 becomes 211.
        const std::vector<cncsys::SerialPortChoice> expected{
            {1, d + "/ttyS0"},     {2, d + "/ttyS1"},     {3, d + "/ttyS2"},     {4, d + "/ttyS3"},
            {101, d + "/ttyUSB0"}, {202, d + "/ttyACM1"}, {211, d + "/ttyACM10"}};
        // Vector equality also checks the order: built-in ports, then USB, then ACM.
        QVERIFY(cncsys::serialPortChoices(d) == expected);

        // A missing directory still gives the four built-in ports, ending at 4.
        const auto none = cncsys::serialPortChoices(d + "/missing");
        QCOMPARE(none.size(), std::size_t(4));
        QCOMPARE(none.back().port, 4);
    }

    void serialDevicePath_data()
    {
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("device");
        QTest::newRow("COM1") << 1 << "/dev/ttyS0";
        QTest::newRow("COM4") << 4 << "/dev/ttyS3";
        QTest::newRow("last built-in") << 100 << "/dev/ttyS99";
        QTest::newRow("first USB") << 101 << "/dev/ttyUSB0";
        QTest::newRow("last USB") << 200 << "/dev/ttyUSB99";
        QTest::newRow("first ACM") << 201 << "/dev/ttyACM0";
        QTest::newRow("last ACM") << 300 << "/dev/ttyACM99";
        // 0, negative numbers and numbers above 300 map to an empty path.
        QTest::newRow("zero") << 0 << "";
        QTest::newRow("negative") << -3 << "";
        QTest::newRow("beyond") << 301 << "";
    }

    void serialDevicePath()
    {
        QFETCH(int, port);
        QFETCH(QString, device);
        QCOMPARE(QString::fromStdString(cncsys::serialDevicePath(port)), device);
        if (!device.isEmpty()) {
            // Drops "/dev/" (five characters), so the second call checks that the directory
            // argument takes the place of that prefix: port 1 with "/x/" gives "/x/ttyS0".
            const QString name = device.mid(5);
            QCOMPARE(QString::fromStdString(cncsys::serialDevicePath(port, "/x/")),
                     QStringLiteral("/x/") + name);
        }
    }

    // The defaults: label "NewPrj", focused and selected; a path of folder, label and ".ncp"; the
    // first definition chosen.
    void createProjectOpensWithDefaults()
    {
        CreateProjectDialog dlg(m_table, usedAmong({}), QStringLiteral("/home/u/Documents"));
        dlg.show();
        auto* label = child<QLineEdit>(dlg, "labelEdit");
        auto* types = child<QComboBox>(dlg, "typeList");
        QCOMPARE(dlg.windowTitle(), QStringLiteral("创建工程"));
        QCOMPARE(label->text(), QStringLiteral("NewPrj"));
        QCOMPARE(dlg.focusWidget(), label);
        QCOMPARE(label->selectedText(), QStringLiteral("NewPrj"));
        QCOMPARE(child<QLineEdit>(dlg, "pathEdit")->text(),
                 QStringLiteral("/home/u/Documents/NewPrj.ncp"));
        QCOMPARE(types->count(), 3);
        QCOMPARE(types->currentIndex(), 0);
        QCOMPARE(types->itemText(1), QStringLiteral("Lathe"));
        QCOMPARE(types->itemData(2).toInt(), 4);
    }

    void createProjectOk_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("typeIndex");
        // The rows show the order of the checks: empty label, then empty path, then used label.
        // "Fresh" with a .txt path passes, so the extension is not checked on OK.
        QTest::addColumn<QString>("message"); // empty: accepted
        // The objectName of the edit that must hold the focus after a refusal.
        QTest::addColumn<QString>("focus");
        QTest::newRow("used label, other type")
            << "Used"
            << "/p/a.ncp" << 1 << inUseText(QStringLiteral("Used")) << "labelEdit";
        QTest::newRow("empty label") << ""
                                     << "/p/a.ncp" << 0 << "请输入工程标签!"
                                     << "labelEdit";
        QTest::newRow("empty path") << "A"
                                    << "" << 0 << "请输入工程文件名!"
                                    << "pathEdit";
        QTest::newRow("both empty: label first") << ""
                                                 << "" << 0 << "请输入工程标签!"
                                                 << "labelEdit";
        QTest::newRow("empty path before used label") << "Used"
                                                      << "" << 0 << "请输入工程文件名!"
                                                      << "pathEdit";
        QTest::newRow("free label") << "Fresh"
                                    << "/p/a.txt" << 1 << ""
                                    << "";
    }

    void createProjectOk()
    {
        QFETCH(QString, label);
        QFETCH(QString, path);
        QFETCH(int, typeIndex);
        QFETCH(QString, message);
        QFETCH(QString, focus);

        CreateProjectDialog dlg(m_table, usedAmong({QStringLiteral("Used")}),
                                QStringLiteral("/home/u"));
        dlg.show();
        child<QLineEdit>(dlg, "labelEdit")->setText(label);
        child<QLineEdit>(dlg, "pathEdit")->setText(path);
        child<QComboBox>(dlg, "typeList")->setCurrentIndex(typeIndex);
        child<QPushButton>(dlg, "okButton")->click();

        if (message.isEmpty()) {
            QVERIFY(m_prompter.messages.empty());
            QCOMPARE(dlg.result(), int(QDialog::Accepted));
            QCOMPARE(dlg.label(), label);
            QCOMPARE(dlg.path(), path);
            QCOMPARE(dlg.cncType(), m_table.systems()[std::size_t(typeIndex)].type);
            return;
        }
        // Exactly one message for each refusal.
        QCOMPARE(m_prompter.messageTexts(), QStringList{message});
        QVERIFY(dlg.isVisible());
        // Still Rejected, because accept() returned before QDialog::accept.
        QCOMPARE(dlg.result(), int(QDialog::Rejected));
        auto* focused = qobject_cast<QLineEdit*>(dlg.focusWidget());
        QVERIFY(focused);
        QCOMPARE(focused->objectName(), focus);
        // After an in-use refusal the label comes back selected, so typing replaces it.
        if (message.startsWith(QStringLiteral("工程标签名")))
            QCOMPARE(focused->selectedText(), label);
    }

    // The dialog is never shown here. Browse sends the current path text, the filter string and
    // the suffix "ncp" to the save prompt.
    void createProjectBrowse()
    {
        CreateProjectDialog dlg(m_table, usedAmong({}), QStringLiteral("/home/u"));
        auto* path = child<QLineEdit>(dlg, "pathEdit");
        path->setText(QStringLiteral("/typed/x.ncp"));
        // The answer the scripted prompter gives to the next save request.
        m_prompter.nextSave = QStringLiteral("/chosen/b.ncp");
        child<QPushButton>(dlg, "browseButton")->click();
        QCOMPARE(path->text(), QStringLiteral("/chosen/b.ncp"));
        QCOMPARE(m_prompter.saveRequests.size(), 1);
        QCOMPARE(m_prompter.saveRequests[0],
                 (QStringList{"/typed/x.ncp", "CNC工程文件(*.ncp)|*.ncp|", "ncp"}));

        m_prompter.nextSave.clear(); // cancelled
        child<QPushButton>(dlg, "browseButton")->click();
        QCOMPARE(path->text(), QStringLiteral("/chosen/b.ncp"));
    }

    void labelHoldsFifteenBytes_data()
    {
        QTest::addColumn<int>("dialog");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("kept");
        const QString ascii = QStringLiteral("abcdefghijklmnop");
        const QString chinese = QStringLiteral("一二三四五六");
        const QString mixed = QStringLiteral("abcdefghijklm中no");
        const std::pair<int, const char*> dialogs[] = {
            {Create, "create"}, {Rename, "rename"}, {Properties, "properties"}};
        for (const auto& [which, name] : dialogs) {
            // Sixteen ASCII letters keep 15, one byte each.
            QTest::addRow("%s, 16 ASCII", name) << which << ascii << ascii.left(15);
            // Chinese characters take three bytes each: five make 15 and the sixth is refused.
            QTest::addRow("%s, 6 Chinese", name) << which << chinese << chinese.left(5);
            // Thirteen letters take 13 bytes; 中 needs 3 with only 2 left and is refused; n and o
            // fit, giving 15.
            QTest::addRow("%s, 3 bytes into 2 left", name)
                << which << mixed << QStringLiteral("abcdefghijklmno");
        }
    }

    void labelHoldsFifteenBytes()
    {
        QFETCH(int, dialog);
        QFETCH(QString, typed);
        QFETCH(QString, kept);
        const auto dlg = makeLabelDialog(dialog, usedAmong({}));
        auto* edit = child<QLineEdit>(*dlg, "labelEdit");
        // Each dialog starts with a label, so the edit is cleared before typing.
        edit->clear();
        typeText(edit, typed);
        QCOMPARE(edit->text(), kept);
        QVERIFY(edit->text().toUtf8().size() <= 15);
    }

    void propertiesTypeOnlySkipsTheLabelCheck()
    {
        int calls = 0;
        // The callback claims every label is used and counts its calls. Leaving "Mine" unchanged
        // means the check is never made, so OK passes with the new type, 4 from index 2.
        ProjectPropertiesDialog dlg(QStringLiteral("Mine"), QStringLiteral("/p/mine.ncp"), 9,
                                    m_table, [&calls](const QString&) {
                                        ++calls;
                                        return true; // every label is some project's
                                    });
        dlg.show();
        auto* types = child<QComboBox>(dlg, "typeList");
        // Type 9 selects "Lathe".
        QCOMPARE(types->currentText(), QStringLiteral("Lathe"));
        QVERIFY(child<QLineEdit>(dlg, "pathEdit")->isReadOnly());
        QCOMPARE(dlg.focusWidget(), child<QLineEdit>(dlg, "labelEdit"));
        types->setCurrentIndex(2);
        child<QPushButton>(dlg, "okButton")->click();
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        QCOMPARE(calls, 0);
        QVERIFY(m_prompter.messages.empty());
        QCOMPARE(dlg.label(), QStringLiteral("Mine"));
        QCOMPARE(dlg.cncType(), 4);
    }

    void propertiesLabelChanged_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("message");
        // "Mine" is also in the used set, but each row changes the label, so the check applies.
        QTest::newRow("to a used label") << "Other" << inUseText(QStringLiteral("Other"));
        QTest::newRow("to a free label") << "Free"
                                         << "";
        QTest::newRow("emptied") << ""
                                 << "请输入工程标签!";
    }

    void propertiesLabelChanged()
    {
        QFETCH(QString, label);
        QFETCH(QString, message);
        ProjectPropertiesDialog dlg(QStringLiteral("Mine"), QStringLiteral("/p/mine.ncp"), 7,
                                    m_table,
                                    usedAmong({QStringLiteral("Mine"), QStringLiteral("Other")}));
        dlg.show();
        auto* edit = child<QLineEdit>(dlg, "labelEdit");
        edit->setText(label);
        child<QPushButton>(dlg, "okButton")->click();
        if (message.isEmpty()) {
            QCOMPARE(dlg.result(), int(QDialog::Accepted));
            QCOMPARE(dlg.label(), label);
            // The type stays 7, the definition selected from the start.
            QCOMPARE(dlg.cncType(), 7);
            return;
        }
        QCOMPARE(m_prompter.messageTexts(), QStringList{message});
        QVERIFY(dlg.isVisible());
        QCOMPARE(dlg.focusWidget(), edit);
        // For the emptied row both sides are empty.
        QCOMPARE(edit->selectedText(), label);
        // A refusal leaves label() at the constructor's value.
        QCOMPARE(dlg.label(), QStringLiteral("Mine"));
    }

    void propertiesUnknownTypeSelectsNothing()
    {
        ProjectPropertiesDialog dlg(QStringLiteral("Mine"), QStringLiteral("/p/mine.ncp"), 55,
                                    m_table, usedAmong({}));
        // Type 55 matches no definition, so nothing is selected, and OK keeps 55.
        QCOMPARE(child<QComboBox>(dlg, "typeList")->currentIndex(), -1);
        child<QPushButton>(dlg, "okButton")->click();
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        QCOMPARE(dlg.cncType(), 55);
    }

    void renameRefusesEveryUsedLabel()
    {
        RenameProjectDialog dlg(QStringLiteral("Dup"),
                                usedAmong({QStringLiteral("Dup"), QStringLiteral("Other")}));
        dlg.show();
        auto* edit = child<QLineEdit>(dlg, "labelEdit");
        QCOMPARE(dlg.focusWidget(), edit);
        QCOMPARE(edit->selectedText(), QStringLiteral("Dup"));
        // The rename dialog offers no Cancel button.
        QVERIFY(!dlg.findChild<QPushButton*>(QStringLiteral("cancelButton")));

        auto* ok = child<QPushButton>(dlg, "okButton");
        ok->click(); // the imported project's own label counts
        edit->setText(QStringLiteral("Other"));
        ok->click();
        edit->clear();
        ok->click();
        // Three refusals in order: the starting label, another used label, then an empty one.
        QCOMPARE(m_prompter.messageTexts(),
                 (QStringList{inUseText(QStringLiteral("Dup")), inUseText(QStringLiteral("Other")),
                              QStringLiteral("请输入工程标签!")}));
        QVERIFY(dlg.isVisible());
        QCOMPARE(dlg.focusWidget(), edit);

        edit->setText(QStringLiteral("Fresh"));
        ok->click();
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        QCOMPARE(dlg.label(), QStringLiteral("Fresh"));
    }

    void renameEscapeKeepsTheLabel()
    {
        RenameProjectDialog dlg(QStringLiteral("Dup"), usedAmong({QStringLiteral("Dup")}));
        dlg.show();
        auto* edit = child<QLineEdit>(dlg, "labelEdit");
        edit->setText(QStringLiteral("Typed"));
        // Escape rejects, and label() keeps "Dup" because only accept() copies the edit.
        QTest::keyClick(edit, Qt::Key_Escape);
        QVERIFY(!dlg.isVisible());
        QCOMPARE(dlg.result(), int(QDialog::Rejected));
        QCOMPARE(dlg.label(), QStringLiteral("Dup"));
    }

    void newFolderNeedsAName()
    {
        NewFolderDialog dlg;
        dlg.show();
        auto* edit = child<QLineEdit>(dlg, "nameEdit");
        // The name edit has the focus as soon as the dialog shows.
        QCOMPARE(dlg.focusWidget(), edit);
        child<QPushButton>(dlg, "okButton")->click();
        QCOMPARE(m_prompter.messageTexts(), QStringList{QStringLiteral("请输入文件夹名称!")});
        QVERIFY(dlg.isVisible());
        QCOMPARE(dlg.focusWidget(), edit);

        typeText(edit, QStringLiteral("零件程序abcdefghijklmnopq")); // 21 characters
        // Four Chinese characters and sixteen letters make the 20 allowed; the final q is dropped.
        QCOMPARE(edit->text(), QStringLiteral("零件程序abcdefghijklmnop"));
        child<QPushButton>(dlg, "okButton")->click();
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        QCOMPARE(dlg.name(), QStringLiteral("零件程序abcdefghijklmnop"));
    }

    void filePropertiesShowsTheStartOfThePath()
    {
        const QString path =
            QStringLiteral("/home/u/projects/") + QString(200, u'x') + QStringLiteral("/O0001.CNC");
        FilePropertiesDialog dlg(path, QStringLiteral("    1234 字节 (1.21 KB)"),
                                 QStringLiteral("2024-05-01 10:00:00"));
        dlg.show();
        auto* pathEdit = child<QLineEdit>(dlg, "pathEdit");
        QCOMPARE(pathEdit->text(), path);
        QCOMPARE(pathEdit->cursorPosition(), 0);
        // The four leading blanks of the size text are gone.
        QCOMPARE(child<QLineEdit>(dlg, "sizeEdit")->text(), QStringLiteral("1234 字节 (1.21 KB)"));
        for (const char* name : {"pathEdit", "sizeEdit", "dateEdit"})
            QVERIFY(child<QLineEdit>(dlg, name)->isReadOnly());
        // The dialog has no buttons at all; Escape still closes it.
        QVERIFY(dlg.findChildren<QAbstractButton*>().isEmpty());
        QTest::keyClick(&dlg, Qt::Key_Escape);
        QVERIFY(!dlg.isVisible());
    }

    void fileListScrollsAsFarAsTheFirstPath_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::newRow("already present")
            << int(FileListDialog::Kind::AlreadyPresent) << "文件已经存在"
            << "以下文件已经存在于工程中，不能再次载入:";
        QTest::newRow("deleted") << int(FileListDialog::Kind::Deleted) << "文件被删除"
                                 << "不能获取以下文件的信息";
    }

    void fileListScrollsAsFarAsTheFirstPath()
    {
        QFETCH(int, kind);
        QFETCH(QString, title);
        QFETCH(QString, text);
        // The second path (900 w's) is far wider than the first (150 f's). The scroll range must
        // follow the first path only.
        const QStringList paths{QStringLiteral("/zz/") + QString(150, u'f') + QStringLiteral(".NC"),
                                QStringLiteral("/mm/") + QString(900, u'w') + QStringLiteral(".NC"),
                                QStringLiteral("/aa/b.NC")};
        FileListDialog dlg(static_cast<FileListDialog::Kind>(kind), paths);
        dlg.show();
        QCOMPARE(dlg.windowTitle(), title);
        QCOMPARE(child<QLabel>(dlg, "textLabel")->text(), text);

        auto* list = child<QListWidget>(dlg, "fileList");
        QStringList shown;
        for (int i = 0; i < list->count(); ++i)
            shown << list->item(i)->text();
        QCOMPARE(shown, paths); // in the given order
        QCOMPARE(list->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);

        const QFontMetrics fm(list->font());
        const int first = fm.horizontalAdvance(paths[0]);
        QVERIFY(dlg.horizontalExtent() >= first);
        // The 16 allows up to 8 pixels of margin on each side.
        QVERIFY(dlg.horizontalExtent() <= first + 16);

        // Relays out the view before the scroll bar is read.
        list->doItemsLayout();
        QScrollBar* bar = list->horizontalScrollBar();
        // Non-zero, because the first path is wider than the viewport.
        QVERIFY(bar->maximum() > 0);
        QCOMPARE(bar->maximum(), dlg.horizontalExtent() - list->viewport()->width());
        // Shorter than the range the second path would need, so that path is cut off.
        QVERIFY(bar->maximum() < fm.horizontalAdvance(paths[1]) - list->viewport()->width());

        // Still the first path's width after the window grows.
        dlg.resize(dlg.width() + 120, dlg.height() + 40);
        list->doItemsLayout();
        // max with 0, since the wider viewport may exceed the extent.
        QCOMPARE(bar->maximum(), std::max(0, dlg.horizontalExtent() - list->viewport()->width()));
    }

    void aboutShowsNameVersionAndLink()
    {
        AboutDialog dlg(QStringLiteral("1.2.3"));
        dlg.show();
        QCOMPARE(child<QLabel>(dlg, "nameLabel")->text(), QStringLiteral("Lanvoy 1.2.3"));
        auto* link = child<QLabel>(dlg, "linkLabel");
        QVERIFY(link->text().contains(QStringLiteral("程序目录")));
        QVERIFY(!dlg.linkTarget().isEmpty());
        // Activating the link reaches the prompter's list of opened targets, not a browser.
        emit link->linkActivated(dlg.linkTarget());
        QCOMPARE(m_prompter.opened, std::vector<QString>{dlg.linkTarget()});
        child<QPushButton>(dlg, "okButton")->click();
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
    }

    void commBaudSelection_data()
    {
        QTest::addColumn<uint>("stored");
        QTest::addColumn<QString>("shown");
        QTest::newRow("115200") << 115200u << "115200";
        QTest::newRow("1200") << 1200u << "1200";
        // Values not among the eight offered fall back to 9600.
        QTest::newRow("14400, not offered") << 14400u << "9600";
        QTest::newRow("0") << 0u << "9600";
        // 192 is shown as 19200.
        QTest::newRow("prefix of 19200") << 192u << "19200";
    }

    void commBaudSelection()
    {
        QFETCH(uint, stored);
        QFETCH(QString, shown);
        cncsys::CommSettings s;
        s.baud = stored;
        CommSettingsDialog dlg(s, nullptr, fakePorts());
        auto* bauds = child<QComboBox>(dlg, "baudList");
        QCOMPARE(bauds->count(), 8);
        QCOMPARE(bauds->currentText(), shown);
    }

    void commPortSelection_data()
    {
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("count");
        // Shown as the number, two blanks and the device name without "/dev/".
        QTest::newRow("COM1") << 1 << 0 << "1  (ttyS0)" << 6;
        QTest::newRow("USB adapter") << 101 << 4 << "101  (ttyUSB0)" << 6;
        // A stored port missing from the choices gets an entry of its own, placed by number: 105
        // goes after 101 and before 202, making seven entries.
        QTest::newRow("adapter not plugged in") << 105 << 5 << "105  (ttyUSB4)" << 7;
        // 9 goes after 4 and before 101.
        QTest::newRow("built-in port not offered") << 9 << 4 << "9  (ttyS8)" << 7;
        // Port 0 falls back to the first entry, and OK then stores 1.
        QTest::newRow("no such port") << 0 << 0 << "1  (ttyS0)" << 6;
    }

    void commPortSelection()
    {
        QFETCH(int, stored);
        QFETCH(int, index);
        QFETCH(QString, shown);
        QFETCH(int, count);
        cncsys::CommSettings s;
        s.port = stored;
        CommSettingsDialog dlg(s, nullptr, fakePorts());
        auto* ports = child<QComboBox>(dlg, "portList");
        QCOMPARE(ports->count(), count);
        QCOMPARE(ports->currentIndex(), index);
        QCOMPARE(ports->currentText(), shown);
        child<QPushButton>(dlg, "okButton")->click();
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        QCOMPARE(dlg.settings().port, stored == 0 ? 1 : stored);
    }

    // A port mapped to a device in a folder of /dev shows where it leads.
    void commMappedPortsShowTheirDevice()
    {
        // A device in a folder of /dev is shown relative to /dev ("pts/3"); one outside /dev is
        // shown in full.
        auto ports = fakePorts();
        ports.push_back({9, "/dev/pts/3"});
        ports.push_back({10, "/tmp/ttyCNC"});
        cncsys::CommSettings s;
        s.port = 9;
        CommSettingsDialog dlg(s, nullptr, ports);
        auto* list = child<QComboBox>(dlg, "portList");
        QCOMPARE(list->currentText(), QStringLiteral("9  (pts/3)"));
        QCOMPARE(list->itemText(list->findData(10)), QStringLiteral("10  (/tmp/ttyCNC)"));
    }

    void commDeviceSwitchesTheFields()
    {
        cncsys::CommSettings s;
        CommSettingsDialog dlg(s, nullptr, fakePorts());
        dlg.show();
        auto* serial = child<QRadioButton>(dlg, "serialRadio");
        auto* network = child<QRadioButton>(dlg, "networkRadio");
        auto* ports = child<QComboBox>(dlg, "portList");
        auto* bauds = child<QComboBox>(dlg, "baudList");
        auto* ip = child<QLineEdit>(dlg, "ipEdit");
        // Default settings: the serial device with address 192.168.0.100.
        QCOMPARE(ip->text(), QStringLiteral("192.168.0.100"));

        const auto expectSerial = [&](bool on) {
            QCOMPARE(serial->isChecked(), on);
            QCOMPARE(network->isChecked(), !on);
            QCOMPARE(ports->isEnabled(), on);
            QCOMPARE(bauds->isEnabled(), on);
            QCOMPARE(ip->isEnabled(), !on);
        };
        expectSerial(true);
        QTest::mouseClick(network, Qt::LeftButton);
        expectSerial(false);
        QTest::mouseClick(serial, Qt::LeftButton);
        expectSerial(true);

        // Settings that hold the network device open with the network fields enabled.
        s.commDevice = cncsys::kDeviceNetwork;
        CommSettingsDialog net(s, nullptr, fakePorts());
        QVERIFY(child<QRadioButton>(net, "networkRadio")->isChecked());
        QVERIFY(!child<QComboBox>(net, "portList")->isEnabled());
        QVERIFY(child<QLineEdit>(net, "ipEdit")->isEnabled());
    }

    void commOkTakesTheChosenDevice_data()
    {
        QTest::addColumn<bool>("network");
        QTest::newRow("serial") << false;
        QTest::newRow("network") << true;
    }

    void commOkTakesTheChosenDevice()
    {
        QFETCH(bool, network);
        cncsys::CommSettings s;
        s.port = 2;
        s.baud = 57600;
        s.destPort = 6100;
        s.localPort = 1100;
        CommSettingsDialog dlg(s, nullptr, fakePorts());
        dlg.show();
        // Both groups of fields are changed, but OK takes only the chosen device's. For serial,
        // index 4 is port 101 and baud index 3 is 9600. For network, the address is taken and port
        // 2 and baud 57600 stay. The destination and local ports pass through untouched.
        child<QComboBox>(dlg, "portList")->setCurrentIndex(4);
        child<QComboBox>(dlg, "baudList")->setCurrentIndex(3);
        child<QLineEdit>(dlg, "ipEdit")->setText(QStringLiteral("10.0.7.250"));
        QTest::mouseClick(child<QRadioButton>(dlg, network ? "networkRadio" : "serialRadio"),
                          Qt::LeftButton);
        QCOMPARE(dlg.settings().commDevice, cncsys::kDeviceSerial); // nothing taken yet
        child<QPushButton>(dlg, "okButton")->click();
        QCOMPARE(dlg.result(), int(QDialog::Accepted));

        const cncsys::CommSettings out = dlg.settings();
        QCOMPARE(out.commDevice, network ? cncsys::kDeviceNetwork : cncsys::kDeviceSerial);
        QCOMPARE(out.port, network ? 2 : 101);
        QCOMPARE(out.baud, network ? 57600u : 9600u);
        const std::array<std::uint8_t, 4> ip =
            network ? std::array<std::uint8_t, 4>{10, 0, 7, 250} : s.destIp;
        QVERIFY(out.destIp == ip);
        QCOMPARE(out.destPort, 6100u);
        QCOMPARE(out.localPort, 1100u);
    }

    void commRefusesAnIncompleteAddress()
    {
        cncsys::CommSettings s;
        s.commDevice = cncsys::kDeviceNetwork;
        CommSettingsDialog dlg(s, nullptr, fakePorts());
        dlg.show();
        auto* ip = child<QLineEdit>(dlg, "ipEdit");
        ip->clear();
        typeText(ip, QStringLiteral("10.300.1x"));
        // The second 0 would make 300, above 255, and x is not a digit; the edit refuses both
        // keystrokes.
        QCOMPARE(ip->text(), QStringLiteral("10.30.1")); // "0" and "x" refused

        child<QPushButton>(dlg, "okButton")->click();
        // One warning, naming the incomplete text; the dialog stays open with the address focused.
        QCOMPARE(m_prompter.messages.size(), std::size_t(1));
        QCOMPARE(m_prompter.messages[0].icon, QMessageBox::Warning);
        QVERIFY(m_prompter.messages[0].text.contains(QStringLiteral("10.30.1")));
        QVERIFY(dlg.isVisible());
        QCOMPARE(dlg.focusWidget(), ip);

        // With the serial device the address is not taken, so it is not checked.
        QTest::mouseClick(child<QRadioButton>(dlg, "serialRadio"), Qt::LeftButton);
        child<QPushButton>(dlg, "okButton")->click();
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        QVERIFY(dlg.settings().destIp == s.destIp);
    }
};

// Runs initTestCase, then init before each private test slot; the _data slots feed the rows.
QTEST_MAIN(DialogsTest)
#include "dialogs_test.moc"
