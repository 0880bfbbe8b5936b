// Lanvoy's main window and workspace view, driven as a user would, with the
// files on disk read back after each command.

#include "view_fixture.h"

#include "dialogs/file_list_dialog.h"
#include "string_ids.h"
#include "transfer_ids.h"
#include "string_table.h"
#include "text_format.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QRadioButton>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QtTest>

#include <cstdio>
#include <filesystem>

using lanvoy::test::Workspace;
namespace ids = lanvoy::ids;

namespace {

// Looks the string up by id in the string table and fills its placeholders with the inserts in
// order, so each expected text comes from the same table the program shows, in whatever language
// loadLanguage installed.
QString text(int id, std::initializer_list<QVariant> inserts = {})
{
    return ui::formatText(ui::res(id), inserts);
}

// "text[children]" of a row's subtree, as the tree shows it.
std::string describe(QTreeWidgetItem* row)
{
    // Builds the row's column-0 text, then, if it has children, appends each child's description
    // in row order, comma-separated inside brackets. For example, Mill (QT40) with Params and with
    // Programs holding A.CNC gives "Mill (QT40)[Params,Programs[A.CNC]]". A leaf gets no brackets,
    // so an empty folder and a file read alike.
    std::string out = row->text(0).toStdString();
    if (row->childCount() == 0)
        return out;
    out += "[";
    for (int i = 0; i < row->childCount(); ++i)
        out += describe(row->child(i)) + (i + 1 < row->childCount() ? "," : "");
    return out + "]";
}

// Presses OK: the dialog checks and takes its fields, and closes or stays.
int pressOk(QDialog& d)
{
    // accept() is virtual, so the dialog's own override runs and may refuse to close. Returning
    // result() rather than a fixed Accepted lets the caller see that refusal.
    d.accept();
    return d.result();
}

// Presses OK after setting the line edit with this object name.
std::function<int(QDialog&)> acceptWith(const char* editName, const QString& value)
{
    // editName and value are captured by value; the string literals passed here outlive the
    // lambda. If no line edit has that name, nothing is typed but OK is still pressed.
    return [editName, value](QDialog& d) {
        if (auto* edit = d.findChild<QLineEdit*>(QString::fromLatin1(editName)))
            edit->setText(value);
        return pressOk(d);
    };
}

} // namespace

// Each slot builds its own Workspace in a fresh temporary folder. The only state the slots share
// is the language module loaded in initTestCase.
class ViewTest : public QObject {
    Q_OBJECT
private slots:
    // Runs before every other slot. The literal texts compared below, such as the root row's and
    // the menu captions, are written for language 0.
    void initTestCase() { lanvoy::test::loadLanguage(0); }
    // QtTest runs these private slots one after another in the order they are declared.
    void projectFilesGivenToTheProgramOpen();
    void addFilesSkipsDuplicates();
    void fileDeletedBehindTheProgramShowsUnknownOnce();
    void deleteKeyByKind();
    void folderRenameRules();
    void newFolderAndTemplateFile();
    void importAskedToRenameASameNamedProject();
    void importOfADamagedProjectChangesNothing();
    void createProject();
    void projectPropertiesWithOnlyTheTypeChanged();
    void editFileStartsTheToolOrTheDesktop();
    void unwritableProjectFileIsReportedAndShownAsStored();
    void titleMenusAndEnabling();
    void commSettingsAreWrittenAtOnce();
    void bringToFrontRestoresAMinimisedWindow();
    void exitAndTheStatusBar();
    void languageIsChosenForTheNextStart();
    void dncOpensTheSelectedPartProgram();
    void fileChoosersStartWhereTheUserWorks();
    void longProjectRowsFitTheNameColumn();
    void theStatusBarComesBackToItsIdleText();
    void editWithTheShippedTools();
    void theWorkspaceKeepsItsProjectOrder();
    void refusalsOfTheFileCommands();
};

void ViewTest::addFilesSkipsDuplicates()
{
    // A fresh workspace with one type-1 project, "Mill", whose rows appear as "Mill (QT40)" with
    // the model's folders beneath.
    Workspace w;
    const QString project = w.addProject(QStringLiteral("Mill"), 1);
    const QString a = w.writeFile(QStringLiteral("A.CNC"));
    const QString b = w.writeFile(QStringLiteral("B.CNC"));
    const QString c = w.writeFile(QStringLiteral("C.PAR"));
    w.open();
    QTreeWidgetItem* programs = w.row(QStringLiteral("Mill (QT40)/Programs"));
    QVERIFY(programs);
    w.select({programs});
    // The scripted prompter returns these paths from the next file chooser instead of showing one.
    w.prompts.nextFiles = {a};
    w.view().commands().addFiles->trigger();
    // Adding a file that is new to the project raises no message box.
    QVERIFY(w.prompts.messages.empty());

    // Three files, one of them present already (in other letters).
    const QString aOtherCase = w.path(QStringLiteral("a.cnc"));
    // aOtherCase is never written by this test, so the duplicate must be recognised from the
    // path's name against A.CNC.
    w.prompts.nextFiles = {b, aOtherCase, c};
    w.select({programs});
    w.view().commands().addFiles->trigger();
    // Exactly one message is shown, naming the duplicate path in the letters it was chosen in. B
    // and C are still added.
    QCOMPARE(w.prompts.messageTexts(), QStringList{text(ids::kFileInProject, {aOtherCase})});
    // Only the newly added rows end up selected, in the order they were chosen. The skipped
    // duplicate is not among them.
    const auto selected = w.tree().selectedRows();
    QCOMPARE(selected.size(), std::size_t{2});
    QCOMPARE(selected[0]->text(0), QStringLiteral("B.CNC"));
    QCOMPARE(selected[1]->text(0), QStringLiteral("C.PAR"));
    // Sibling folders come back in the reverse of their written order.
    QCOMPARE(w.projectOnDisk(project), "Mill (QT40)[Programs[A.CNC,B.CNC,C.PAR],Params]");

    // Two duplicates: one dialog lists both, in the order chosen.
    QStringList listed;
    // With two or more duplicates, one list dialog (object name fileList) replaces the separate
    // messages. This handler copies out its entries and returns Accepted without pressing OK.
    w.prompts.dialogs.push_back([&](QDialog& d) {
        auto* list = d.findChild<QListWidget*>(QStringLiteral("fileList"));
        for (int i = 0; list && i < list->count(); ++i)
            listed << list->item(i)->text();
        return QDialog::Accepted;
    });
    w.prompts.messages.clear();
    // A file row is selected this time. The added files go to that file's folder, Programs.
    w.select({w.row(QStringLiteral("Mill (QT40)/Programs/B.CNC"))});
    w.prompts.nextFiles = {c, b};
    w.view().commands().addFiles->trigger();
    // The list keeps the chooser's order (C before B), not the tree's order.
    QCOMPARE(listed, (QStringList{c, b}));
    QVERIFY(w.prompts.messages.empty());
    // Nothing was added, so the project file reads back exactly as before.
    QCOMPARE(w.projectOnDisk(project), "Mill (QT40)[Programs[A.CNC,B.CNC,C.PAR],Params]");
}

void ViewTest::fileDeletedBehindTheProgramShowsUnknownOnce()
{
    Workspace w;
    const QString project = w.addProject(QStringLiteral("Mill"), 1);
    // 2000 bytes, so the size column also shows a KB figure: 2000 / 1024 = 1.953, shown as 1.95.
    const QString file = w.writeFile(QStringLiteral("O1.CNC"), 2000);
    w.open();
    w.select({w.row(QStringLiteral("Mill (QT40)/Programs"))});
    w.prompts.nextFiles = {file};
    w.view().commands().addFiles->trigger();
    QTreeWidgetItem* row = w.row(QStringLiteral("Mill (QT40)/Programs/O1.CNC"));
    QVERIFY(row);
    // The byte count is right-aligned to eight characters: four spaces, then "2000".
    QCOMPARE(row->text(1), QStringLiteral("    2000 字节 (1.95 KB)"));

    // The file disappears without the view being told. Only its periodic check can notice.
    QVERIFY(QFile::remove(file));
    // The view's own timer finds it within a second.
    QTRY_COMPARE_WITH_TIMEOUT(row->text(1), text(ids::kUnknown), 1000);
    // The date column turns to the unknown text together with the size column.
    QCOMPARE(row->text(2), text(ids::kUnknown));
    // Column 0 keeps a pointer to the row's node data as a quintptr under Qt::UserRole. The
    // downcast holds because this row is a file row.
    auto* data = static_cast<workspace::FileNodeData*>(
        reinterpret_cast<workspace::NodeData*>(row->data(0, Qt::UserRole).value<quintptr>()));
    // A last-write time of 0 records that the file was found missing.
    QCOMPARE(data->lastWrite, std::uint64_t{0});
    // A marker text is put in the size column. If refreshFiles rewrote the row of a file still
    // missing, the marker would be overwritten.
    row->setText(1, QStringLiteral("seen"));
    w.view().refreshFiles();
    QCOMPARE(row->text(1), QStringLiteral("seen")); // only once

    // The file comes back at 12 bytes, and the view's timer picks it up again.
    w.writeFile(QStringLiteral("O1.CNC"), 12);
    // Padded to eight characters ("      12"), and for 12 bytes no KB part follows.
    QTRY_COMPARE_WITH_TIMEOUT(row->text(1), QStringLiteral("      12 字节"), 1000);
    QVERIFY(!row->text(2).isEmpty() && row->text(2) != text(ids::kUnknown));
    // The project file lists O1.CNC throughout: a file vanishing from disk does not remove it from
    // its project.
    QCOMPARE(w.projectOnDisk(project), "Mill (QT40)[Programs[O1.CNC],Params]");
}

void ViewTest::deleteKeyByKind()
{
    Workspace w;
    const QString first = w.addProject(QStringLiteral("First"), 1);
    const QString second = w.addProject(QStringLiteral("Second"), 2);
    const QString file = w.writeFile(QStringLiteral("P.NC"));
    w.open();
    // The file goes into the second project so that the mixed selection below spans two projects.
    w.select({w.row(QStringLiteral("Second (QM20)/Programs"))});
    w.prompts.nextFiles = {file};
    w.view().commands().addFiles->trigger();

    // Delete on the root does nothing and asks nothing.
    w.select({w.view().rootRow()});
    // The key press goes to the tree widget itself, as a user's would.
    QTest::keyClick(&w.tree(), Qt::Key_Delete);
    QVERIFY(w.prompts.messages.empty());
    // Both projects are still there and no question was asked.
    QCOMPARE(w.view().rootRow()->childCount(), 2);

    // A project and a file of another project: the file leaves its project
    // file, the project leaves the workspace.
    w.select({w.row(QStringLiteral("First (QT40)")),
              w.row(QStringLiteral("Second (QM20)/Programs/P.NC"))});
    // A project and a file from another project are removed after one general question, not one
    // question per row.
    QTest::keyClick(&w.tree(), Qt::Key_Delete);
    QCOMPARE(w.prompts.messageTexts(), QStringList{text(ids::kRemoveSelectionAsk)});
    // Second keeps its now-empty Programs folder. Only the file row left.
    QCOMPARE(describe(w.view().rootRow()), "配置工程[Second (QM20)[Programs]]");
    QCOMPARE(w.projectOnDisk(second), "Second (QM20)[Programs]");
    // The workspace list is renumbered from 1, so the remaining project becomes Project1.
    QCOMPARE(w.ini("WorkSpace", "ProjectCount"), QStringLiteral("1"));
    QCOMPARE(w.ini("WorkSpace", "Project1"), second);
    QVERIFY(QFile::exists(first) && QFile::exists(file)); // nothing deleted on disk

    // One project: asked with its label; Cancel keeps it.
    w.prompts.messages.clear();
    // The prompter now answers no to the next question.
    w.prompts.agree = false;
    w.select({w.row(QStringLiteral("Second (QM20)"))});
    QTest::keyClick(&w.tree(), Qt::Key_Delete);
    // A lone project is asked about by its label alone, without the model in brackets.
    QCOMPARE(w.prompts.messageTexts(), QStringList{text(ids::kRemoveProjectAsk, {"Second"})});
    QCOMPARE(w.prompts.messages[0].caption, text(ids::kRemoveProjectCaption));
    // Answering no leaves the project in place.
    QCOMPARE(w.view().rootRow()->childCount(), 1);
}

void ViewTest::folderRenameRules()
{
    Workspace w;
    const QString project = w.addProject(QStringLiteral("Mill"), 1);
    w.open();
    // Selects the folder, starts the in-place editor, types the name and presses Return. The spy
    // is made after the editor exists, so it counts only this edit's end.
    auto rename = [&](QTreeWidgetItem* folder, const QString& name) {
        w.select({folder});
        w.view().commands().renameFolder->trigger();
        auto* editor = w.tree().viewport()->findChild<QLineEdit*>();
        QVERIFY(editor);
        QSignalSpy spy(&w.tree(), &report::ReportTree::editFinished);
        editor->setText(name);
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_COMPARE(spy.count(), 1); // the edit ends on the next turn of the loop
    };
    // Nested folders: Programs/Sub and Programs/Other.
    for (const char* name : {"Sub", "Other"}) {
        // newFolder shows a name dialog, and acceptWith fills its nameEdit and presses OK.
        w.select({w.row(QStringLiteral("Mill (QT40)/Programs"))});
        w.prompts.dialogs.push_back(acceptWith("nameEdit", QString::fromLatin1(name)));
        w.view().commands().newFolder->trigger();
    }
    QTreeWidgetItem* sub = w.row(QStringLiteral("Mill (QT40)/Programs/Sub"));
    QVERIFY(sub);
    // The names clash regardless of letter case, so the rename is refused with a message quoting
    // the name as typed.
    rename(sub, QStringLiteral("other")); // a sibling's name, in other letters
    QCOMPARE(w.prompts.messageTexts(), QStringList{text(ids::kFolderExists, {"other"})});
    QCOMPARE(sub->text(0), QStringLiteral("Sub"));
    // Differing from its own name only in case is not a change: no message, and the folder keeps
    // its letters.
    rename(sub, QStringLiteral("SUB")); // its own name: nothing changes
    QCOMPARE(sub->text(0), QStringLiteral("Sub"));
    // Uniqueness holds among siblings only, so the name of the project-level Params folder is
    // allowed here.
    rename(sub, QStringLiteral("Params")); // a folder elsewhere in the project
    QCOMPARE(sub->text(0), QStringLiteral("Params"));
    // An empty name is dropped without a message.
    rename(sub, QString()); // empty: nothing changes
    QCOMPARE(sub->text(0), QStringLiteral("Params"));
    // Of the four renames, only the sibling clash produced a message.
    QCOMPARE(w.prompts.messages.size(), std::size_t{1});
    // The tree and the file on disk agree on the folders; the two strings differ only in the order
    // of siblings.
    QCOMPARE(describe(w.row(QStringLiteral("Mill (QT40)"))),
             "Mill (QT40)[Params,Programs[Other,Params]]");
    QCOMPARE(w.projectOnDisk(project), "Mill (QT40)[Programs[Params,Other],Params]");
}

void ViewTest::newFolderAndTemplateFile()
{
    Workspace w;
    const QString project = w.addProject(QStringLiteral("Mill"), 1);
    w.open();
    QTreeWidgetItem* programs = w.row(QStringLiteral("Mill (QT40)/Programs"));
    w.select({programs});
    // Creates "Old", then tries "OLD" under the same parent. The second is refused
    // case-insensitively, and the message quotes the name as typed.
    w.prompts.dialogs.push_back(acceptWith("nameEdit", QStringLiteral("Old")));
    w.view().commands().newFolder->trigger();
    w.select({programs});
    w.prompts.dialogs.push_back(acceptWith("nameEdit", QStringLiteral("OLD")));
    w.view().commands().newFolder->trigger();
    QCOMPARE(w.prompts.messageTexts(), QStringList{text(ids::kFolderExists, {"OLD"})});

    // The context menu's "new" submenu offers the model's template.
    w.select({w.row(QStringLiteral("Mill (QT40)/Programs/Old"))});
    // The context menu is built for the current selection, which is the new folder Old.
    auto menu = w.view().contextMenu();
    QMenu* sub = menu->findChild<QMenu*>(QStringLiteral("newMenu"));
    QVERIFY(sub);
    // The last entry of the "new" submenu is the model's template, labelled Part.
    QAction* part = sub->actions().last();
    QCOMPARE(part->text(), QStringLiteral("Part"));
    // The save chooser is scripted to answer this path. The prompter records the path the view
    // suggested.
    w.prompts.nextSave = w.path(QStringLiteral("O0009.CNC"));
    part->trigger();
    QCOMPARE(w.prompts.lastSaveInitial, w.path(QStringLiteral("O0009.CNC")));
    QVERIFY(w.row(QStringLiteral("Mill (QT40)/Programs/Old/O0009.CNC")));
    // The template's content is written to disk: 5 bytes.
    QCOMPARE(QFileInfo(w.path(QStringLiteral("O0009.CNC"))).size(), 5);
    // The new file is filed under Old, the folder that was selected.
    QCOMPARE(w.projectOnDisk(project), "Mill (QT40)[Programs[Old[O0009.CNC]],Params]");
}

void ViewTest::importAskedToRenameASameNamedProject()
{
    Workspace w;
    w.addProject(QStringLiteral("Mill"), 1);
    // A copy of the same project in another folder.
    QDir().mkpath(w.path(QStringLiteral("copy")));
    const QString copy = w.path(QStringLiteral("copy/Mill.ncp"));
    // The copy carries the same label, Mill, so importing it clashes with the listed project.
    QVERIFY(QFile::copy(w.path(QStringLiteral("Mill.ncp")), copy));
    w.open();
    w.prompts.nextFiles = {copy};
    // The clash opens a rename dialog, answered with the new label Mill2.
    w.prompts.dialogs.push_back(acceptWith("labelEdit", QStringLiteral("Mill2")));
    w.view().commands().importProject->trigger();
    // The rename dialog was the only dialog shown.
    QCOMPARE(w.prompts.dialogTitles, QStringList{text(ids::kRenameTitle)});
    QCOMPARE(describe(w.view().rootRow()),
             "配置工程[Mill (QT40)[Params,Programs],Mill2 (QT40)[Params,Programs]]");
    // The imported copy is rewritten on disk under its new label.
    QCOMPARE(w.projectOnDisk(copy), "Mill2 (QT40)[Programs,Params]");
    QCOMPARE(w.ini("WorkSpace", "ProjectCount"), QStringLiteral("2"));
    // The import is appended to the workspace list with the copy's path.
    QCOMPARE(w.ini("WorkSpace", "Project2"), copy);

    // Importing it again asks whether to load it again.
    w.prompts.nextFiles = {copy};
    // Importing a listed file again asks first. Answering no leaves everything as it is.
    w.prompts.agree = false;
    w.view().commands().importProject->trigger();
    QCOMPARE(w.prompts.messageTexts(), QStringList{text(15727, {copy})});
}

void ViewTest::projectFilesGivenToTheProgramOpen()
{
    Workspace w;
    const QString mill = w.addProject(QStringLiteral("Mill"), 1);
    const QString lathe = w.addProject(QStringLiteral("Lathe"), 2);
    // Rewrites the workspace list so that it names only Mill. Lathe's file exists but is not
    // listed.
    w.listProjects({mill});
    w.open();
    // One the workspace does not list is imported only when the user says
    // so; No leaves the workspace as it was.
    const QString ask = text(ids::kImportGivenAsk, {lathe, w.app.iniPath});
    w.prompts.agree = false;
    // Paths handed to the program are checked against the list. Lathe is unlisted, so the user is
    // asked, quoting both the path and the settings file.
    w.view().openProjectFiles({lathe});
    QCOMPARE(w.prompts.messageTexts(), QStringList{ask});
    // No keeps the tree and the list as they were.
    QCOMPARE(describe(w.view().rootRow()), "配置工程[Mill (QT40)[Params,Programs]]");
    QCOMPARE(w.ini("WorkSpace", "ProjectCount"), QStringLiteral("1"));

    // Yes imports it; a listed one is selected without a question.
    w.prompts.messages.clear();
    w.prompts.agree = true;
    // Two paths but only one question: the listed Mill is taken without asking.
    w.view().openProjectFiles({lathe, mill});
    QCOMPARE(w.prompts.messageTexts(), QStringList{ask});
    // The question offers Yes and No.
    QCOMPARE(w.prompts.messages[0].buttons, QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(describe(w.view().rootRow()),
             "配置工程[Mill (QT40)[Params,Programs],Lathe (QM20)[Programs]]");
    // Yes appends Lathe after Mill.
    QCOMPARE(w.ini("WorkSpace", "Project2"), lathe);
    // Afterwards only Mill's row is selected.
    QCOMPARE(w.tree().selectedRows(),
             (std::vector<QTreeWidgetItem*>{w.row(QStringLiteral("Mill (QT40)"))}));
}

void ViewTest::importOfADamagedProjectChangesNothing()
{
    Workspace w;
    w.addProject(QStringLiteral("Mill"), 1);
    // A 20-byte file of no project format, offered as a project file.
    const QString damaged = w.writeFile(QStringLiteral("bad.ncp"), 20);
    w.open();
    const std::string before = describe(w.view().rootRow());
    w.prompts.nextFiles = {damaged};
    w.view().commands().importProject->trigger();
    // One message, with no inserts, reports the failure.
    QCOMPARE(w.prompts.messageTexts(), QStringList{text(15708)});
    // Neither the tree nor the workspace list changed.
    QCOMPARE(describe(w.view().rootRow()), before);
    QCOMPARE(w.ini("WorkSpace", "ProjectCount"), QStringLiteral("1"));
}

void ViewTest::createProject()
{
    Workspace w;
    w.addProject(QStringLiteral("Mill"), 1);
    w.open();
    const QString path = w.path(QStringLiteral("Lathe.ncp"));
    // Fills the new-project dialog: label, file path, and the second model in the type list
    // (QM20).
    w.prompts.dialogs.push_back([&](QDialog& d) {
        d.findChild<QLineEdit*>(QStringLiteral("labelEdit"))->setText(QStringLiteral("Lathe"));
        d.findChild<QLineEdit*>(QStringLiteral("pathEdit"))->setText(path);
        d.findChild<QComboBox*>(QStringLiteral("typeList"))->setCurrentIndex(1);
        return pressOk(d);
    });
    w.view().commands().createProject->trigger();
    QVERIFY(w.prompts.messages.empty());
    // The new project file gets the model's folders; QM20 has only Programs.
    QCOMPARE(w.projectOnDisk(path), "Lathe (QM20)[Programs]");
    QCOMPARE(w.ini("WorkSpace", "Project2"), path);
    // The new project is selected after it is created.
    QCOMPARE(w.tree().selectedRows().front()->text(0), QStringLiteral("Lathe (QM20)"));

    // A folder that does not exist: said so, nothing listed.
    const QString nowhere = w.path(QStringLiteral("missing/X.ncp"));
    // A path inside a folder that does not exist, so the project file cannot be created.
    w.prompts.dialogs.push_back([&](QDialog& d) {
        d.findChild<QLineEdit*>(QStringLiteral("labelEdit"))->setText(QStringLiteral("X"));
        d.findChild<QLineEdit*>(QStringLiteral("pathEdit"))->setText(nowhere);
        return pressOk(d);
    });
    w.view().commands().createProject->trigger();
    // The failure message quotes the path. The workspace still lists the same two projects.
    QCOMPARE(w.prompts.messageTexts(), QStringList{text(ids::kCreateFailed, {nowhere})});
    QCOMPARE(w.ini("WorkSpace", "ProjectCount"), QStringLiteral("2"));
}

void ViewTest::projectPropertiesWithOnlyTheTypeChanged()
{
    Workspace w;
    const QString project = w.addProject(QStringLiteral("Mill"), 1);
    w.open();
    w.select({w.row(QStringLiteral("Mill (QT40)"))});
    w.prompts.dialogs.push_back([](QDialog& d) {
        // Only the type is changed, to the second model.
        d.findChild<QComboBox*>(QStringLiteral("typeList"))->setCurrentIndex(1);
        return pressOk(d);
    });
    w.view().commands().projectProperties->trigger();
    // The row's text follows the new model.
    QVERIFY(w.row(QStringLiteral("Mill (QM20)")));
    // The existing folders stay, including Params, which a new QM20 project would not get.
    QCOMPARE(w.projectOnDisk(project), "Mill (QM20)[Programs,Params]");
}

void ViewTest::editFileStartsTheToolOrTheDesktop()
{
    // [MAIN] tools: Tool1 is "sorlet" for *.CNC; Tool2 is a program that does not exist, for *.NC.
    Workspace w(QStringLiteral("Tools=2\nTool1=sorlet,*.CNC\nTool2=nowhere/tool,*.NC\n"));
    w.addProject(QStringLiteral("Mill"), 1);
    // The tool's relative name resolves to this file in the workspace folder, as started[0].first
    // shows below.
    const QString tool = w.writeFile(QStringLiteral("sorlet"));
    const QString cnc = w.writeFile(QStringLiteral("O1.CNC"));
    const QString nc = w.writeFile(QStringLiteral("O2.NC"));
    const QString par = w.writeFile(QStringLiteral("P.PAR"));
    w.open();
    w.select({w.row(QStringLiteral("Mill (QT40)/Programs"))});
    w.prompts.nextFiles = {cnc, nc, par};
    w.view().commands().addFiles->trigger();

    // The suite's editor: the file and the CNC type.
    w.select({w.row(QStringLiteral("Mill (QT40)/Programs/O1.CNC"))});
    // Return on a file row edits the file.
    QTest::keyClick(&w.tree(), Qt::Key_Return);
    QCOMPARE(w.prompts.started.size(), std::size_t{1});
    QCOMPARE(w.prompts.started[0].first, tool);
    // The tool gets the file followed by the model's type switch.
    QCOMPARE(w.prompts.started[0].second, (QStringList{cnc, QStringLiteral("/CNC1")}));

    // A tool whose program is missing, and no tool: the desktop opens it.
    for (const QString& file : {nc, par}) {
        w.select({w.row(QStringLiteral("Mill (QT40)/Programs/") + QFileInfo(file).fileName())});
        w.view().commands().editFile->trigger();
    }
    // The prompter records the desktop opens in order, and neither raised a message.
    QCOMPARE(w.prompts.opened, (std::vector<QString>{nc, par}));
    QVERIFY(w.prompts.messages.empty());

    // Nothing can open it: said so, with the file.
    w.prompts.openSucceeds = false;
    w.view().commands().editFile->trigger();
    QCOMPARE(w.prompts.messageTexts(), QStringList{text(ids::kOpenFailed, {par})});
}

void ViewTest::unwritableProjectFileIsReportedAndShownAsStored()
{
    Workspace w;
    const QString project = w.addProject(QStringLiteral("Mill"), 1);
    const QString file = w.writeFile(QStringLiteral("O1.CNC"));
    w.open();
    // The project file cannot be replaced: the place of its new copy is taken.
    QVERIFY(QDir().mkpath(project + QStringLiteral(".tmp")));
    w.select({w.row(QStringLiteral("Mill (QT40)/Programs"))});
    w.prompts.nextFiles = {file};
    w.view().commands().addFiles->trigger();
    // The failure message names the project file.
    QCOMPARE(w.prompts.messageTexts(), QStringList{text(ids::kProjectSaveFailed, {project})});
    // The tree goes back to what the file on disk holds, so the added file's row is gone.
    QTRY_COMPARE(describe(w.view().rootRow()), "配置工程[Mill (QT40)[Params,Programs]]");
    // The project file on disk is unchanged.
    QCOMPARE(w.projectOnDisk(project), "Mill (QT40)[Params,Programs]");
}

void ViewTest::titleMenusAndEnabling()
{
    Workspace w;
    w.addProject(QStringLiteral("Mill"), 1);
    w.addProject(QStringLiteral("Lathe"), 2);
    lanvoy::MainFrame& frame = w.open();
    const auto& c = w.view().commands();
    // One case per selection: the expected window title, whether four commands are enabled, and
    // how many entries the context menu has.
    struct Case {
        std::vector<QTreeWidgetItem*> rows;
        QString title;
        bool removeProject, addFiles, dnc, removeSelection;
        int menuItems;
    };
    QTreeWidgetItem* mill = w.row(QStringLiteral("Mill (QT40)"));
    QTreeWidgetItem* folder = w.row(QStringLiteral("Lathe (QM20)/Programs"));
    // In order: no selection shows no context menu; the root offers 2 entries; a project offers
    // 10; the Lathe folder names its project and offers 8; a mixed selection offers only
    // remove-selection and 1 entry.
    const Case cases[] = {
        {{}, text(ids::kTitleNoProject), false, false, false, false, 0},
        {{w.view().rootRow()}, text(ids::kTitleNoProject), false, false, false, false, 2},
        {{mill}, QStringLiteral("Lanvoy - Mill (QT40)"), true, true, true, false, 10},
        // The second model names no DNC tool.
        {{folder}, QStringLiteral("Lanvoy - Lathe (QM20)"), false, true, false, false, 8},
        {{mill, folder}, text(ids::kTitleNoProject), false, false, false, true, 1},
    };
    for (const Case& k : cases) {
        w.select(k.rows);
        QCOMPARE(frame.windowTitle(), k.title);
        QCOMPARE(c.removeProject->isEnabled(), k.removeProject);
        QCOMPARE(c.addFiles->isEnabled(), k.addFiles);
        QCOMPARE(c.dnc->isEnabled(), k.dnc);
        QCOMPARE(c.removeSelection->isEnabled(), k.removeSelection);
        auto menu = w.view().contextMenu();
        // contextMenu may return null. That case counts as 0 entries.
        QCOMPARE(menu ? menu->actions().size() : 0, k.menuItems);
    }
    // Sending a project starts with its dialog.
    w.select({mill});
    // The prompter records the dialog's title; no handler is queued for it.
    c.sendProject->trigger();
    QCOMPARE(w.prompts.dialogTitles, QStringList{text(ids::kSendTitle)});
    // Four menus.
    QCOMPARE(frame.menuBar()->actions().size(), 4);
}

void ViewTest::commSettingsAreWrittenAtOnce()
{
    Workspace w;
    w.open();
    w.prompts.dialogs.push_back([](QDialog& d) {
        // Chooses the network link and types the address.
        d.findChild<QRadioButton*>(QStringLiteral("networkRadio"))->click();
        d.findChild<QLineEdit*>(QStringLiteral("ipEdit"))->setText(QStringLiteral("10.1.2.3"));
        return pressOk(d);
    });
    w.view().commands().commSettings->trigger();
    // After OK the choice is written to the settings file at once: the network choice is stored as
    // 2.
    QCOMPARE(w.ini("CommSet", "CommDevice"), QStringLiteral("2"));
    QCOMPARE(w.ini("CommSet", "DestIP"), QStringLiteral("10.1.2.3"));
    // The serial port key is never written.
    QCOMPARE(w.ini("CommSet", "port"), QString()); // the serial keys stay untouched
}

void ViewTest::bringToFrontRestoresAMinimisedWindow()
{
    Workspace w;
    lanvoy::MainFrame& frame = w.open();
    // The window is minimised first, so bringToFront must restore it as well as show it.
    frame.setWindowState(Qt::WindowMinimized);
    QVERIFY(frame.isMinimized());
    frame.bringToFront();
    QVERIFY(!frame.isMinimized());
    QVERIFY(frame.isVisible());
}

void ViewTest::exitAndTheStatusBar()
{
    Workspace w;
    lanvoy::MainFrame& frame = w.open();
    // The idle text in the program's language, not the system's "Ready".
    QCOMPARE(frame.statusBar()->currentMessage(), QStringLiteral("就绪"));
    // The lock keys' panes, greyed where the desktop does not tell their state.
    for (const char* name : {"capsLockPane", "numLockPane", "scrollLockPane"}) {
        // Each lock pane is found by its object name and must be disabled.
        auto* pane = frame.statusBar()->findChild<QLabel*>(QString::fromLatin1(name));
        QVERIFY2(pane && !pane->isEnabled(), name);
    }
    // The first menu is File, and Exit is its last entry.
    QMenu* file = frame.menuBar()->actions().front()->menu();
    QAction* exit = file->actions().last();
    QCOMPARE(exit->text(), QStringLiteral("退出(&X)"));
    // Triggering Exit hides the main window.
    exit->trigger();
    QVERIFY(!frame.isVisible());
}

void ViewTest::languageIsChosenForTheNextStart()
{
    Workspace w; // running in Chinese, the settings file names no language
    lanvoy::MainFrame& frame = w.open();
    // A two-entry menu of checkable language choices. Entry 0 is checked, because the settings
    // name no language and language 0 is running.
    auto* menu = frame.findChild<QMenu*>(QStringLiteral("languageMenu"));
    QVERIFY(menu);
    const QList<QAction*> choices = menu->actions();
    QCOMPARE(choices.size(), 2);
    QVERIFY(choices[0]->isChecked());
    struct Case
    {
        int choice;
        QString stored;
        QStringList told;
    };
    // The order matters: choosing 1 stores "1" and tells the user it takes effect at the next
    // start; choosing 0 again stores "0" without a message.
    const Case cases[] = {{1, QStringLiteral("1"), {text(ids::kLanguageNextStart)}},
                          {0, QStringLiteral("0"), {}}}; // the running one: nothing to wait for
    for (const Case& k : cases) {
        w.prompts.messages.clear();
        choices[k.choice]->trigger();
        // The chosen entry ends up checked.
        QVERIFY(choices[k.choice]->isChecked());
        QCOMPARE(w.ini("Language", "Lang"), k.stored);
        QCOMPARE(w.prompts.messageTexts(), k.told);
    }
}

void ViewTest::dncOpensTheSelectedPartProgram()
{
    Workspace w(QStringLiteral("Tools=1\nTool1=sorlet,*.CNC\n"));
    w.addProject(QStringLiteral("Mill"), 1);
    const QString program = w.writeFile(QStringLiteral("O1.CNC"));
    const QString params = w.writeFile(QStringLiteral("P.PAR"));
    // This path is never written. With runPrograms left off, the prompter only records the start
    // request.
    const QString tool = w.path(QStringLiteral("sorlet"));
    w.open();
    w.select({w.row(QStringLiteral("Mill (QT40)/Programs"))});
    w.prompts.nextFiles = {program, params};
    w.view().commands().addFiles->trigger();
    // The program before the type switch, as Edit File gives it; anything
    // else selected starts the tool on the switch alone.
    const std::pair<QString, QStringList> cases[] = {
        {QStringLiteral("Mill (QT40)/Programs/O1.CNC"), {program, QStringLiteral("/CNC1")}},
        {QStringLiteral("Mill (QT40)/Programs/P.PAR"), {QStringLiteral("/CNC1")}},
        {QStringLiteral("Mill (QT40)"), {QStringLiteral("/CNC1")}}};
    // The record of started programs is cleared for each case, so exactly one start per case is
    // checked.
    for (const auto& [row, arguments] : cases) {
        w.prompts.started.clear();
        w.select({w.row(row)});
        w.view().commands().dnc->trigger();
        QCOMPARE(w.prompts.started.size(), std::size_t{1});
        QCOMPARE(w.prompts.started[0].first, tool);
        QCOMPARE(w.prompts.started[0].second, arguments);
    }
}

void ViewTest::fileChoosersStartWhereTheUserWorks()
{
    Workspace w;
    w.addProject(QStringLiteral("Mill"), 1);
    // The file sits in a subfolder, so "the last file's folder" differs from the workspace folder.
    QDir().mkpath(w.path(QStringLiteral("parts")));
    const QString file = w.writeFile(QStringLiteral("parts/O1.CNC"));
    w.open();
    // First in the user's documents, with the part programs and the model's
    // files offered before all files.
    w.select({w.row(QStringLiteral("Mill (QT40)/Programs"))});
    w.prompts.nextFiles = {file};
    // The first chooser starts in the documents folder. Its filter pairs each description with its
    // patterns, separated by '|'.
    w.view().commands().addFiles->trigger();
    // Then where the last file came from, for projects too.
    w.view().commands().addFiles->trigger();
    w.view().commands().importProject->trigger();
    const QString parts = QFileInfo(file).absolutePath();
    // The second request reuses the first one's filter, so only its start folder is checked.
    QCOMPARE(w.prompts.openRequests,
             (QList<QStringList>{
                 {QStringLiteral("零件程序|*.NC;*.CNC|QT40 的文件|*.NC;*.CNC;*.PAR|所有文件|*.*|"),
                  w.app.documentsDir},
                 {w.prompts.openRequests.value(0).value(0), parts},
                 {text(ids::kProjectFilter), parts}}));
}

void ViewTest::longProjectRowsFitTheNameColumn()
{
    Workspace w;
    // Type 3 has the long model name, which makes this the widest project row.
    w.addProject(QStringLiteral("Demo lathe cell"), 3); // the longest label and model name
    w.open();
    QTreeWidgetItem* row = w.row(QStringLiteral("Demo lathe cell (QM30 Twin-spindle Lathe (bar))"));
    QVERIFY(row);
    // Needed width: two indentation steps, the icon, and the row text as drawn in the tree's font.
    const int needed = 2 * w.tree().indentation() + w.tree().iconSize().width() +
                       w.tree().fontMetrics().horizontalAdvance(row->text(0));
    // On failure, the message shows the column's width against the width needed.
    QVERIFY2(
        w.tree().header()->sectionSize(0) >= needed,
        qPrintable(QStringLiteral("%1 < %2").arg(w.tree().header()->sectionSize(0)).arg(needed)));
}

void ViewTest::theStatusBarComesBackToItsIdleText()
{
    Workspace w;
    lanvoy::MainFrame& frame = w.open();
    // The menu bar's title comes from the program's language.
    QCOMPARE(frame.menuBar()->windowTitle(), QStringLiteral("菜单栏"));
    const QString idle = text(ids::kStatusIdle);
    QCOMPARE(frame.statusBar()->currentMessage(), idle);
    // The pointer on the menu bar's first menu: its status tip, empty, goes
    // to the status bar; the idle text comes back.
    QMenuBar* menus = frame.menuBar();
    QAction* first = menus->actions().front();
    const QPoint at = menus->actionGeometry(first).center();
    // The move lands on the middle of the first menu's title and makes it the menu bar's active
    // entry.
    QMouseEvent hover(QEvent::MouseMove, at, menus->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(menus, &hover);
    QCOMPARE(menus->activeAction(), first);
    // That entry's status tip is empty, so the status bar shows the idle text.
    QCOMPARE(frame.statusBar()->currentMessage(), idle);
    // A tip with text is shown while it lasts.
    QStatusTipEvent tip(QStringLiteral("Sends the project"));
    // The tip, sent to the menu bar, is passed up to the main window, which shows it in the status
    // bar.
    QCoreApplication::sendEvent(menus, &tip);
    QCOMPARE(frame.statusBar()->currentMessage(), QStringLiteral("Sends the project"));
    // Braces, because parentheses here would declare a function rather than an event. An empty tip
    // brings the idle text back.
    QStatusTipEvent none{QString()};
    QCoreApplication::sendEvent(menus, &none);
    QCOMPARE(frame.statusBar()->currentMessage(), idle);
}

namespace {

// Writes an executable shell script in place of `path` at once, so that a
// shell still reading the former one is not disturbed.
void writeScript(const QString& path, const QByteArray& body)
{
    // The script is written beside the target under ".new" and then renamed over it. The rename
    // swaps the file in a single step.
    QFile f(path + QStringLiteral(".new"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\n" + body);
    f.close();
    // Owner may read, write and run the script; nobody else gets any rights.
    QVERIFY(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // std::rename replaces an existing target.
    QVERIFY(std::rename(f.fileName().toLocal8Bit().constData(), path.toLocal8Bit().constData()) ==
            0);
}

QStringList linesOf(const QString& path)
{
    // A file not written yet gives an empty list, so QTRY_COMPARE keeps polling until the tool
    // writes it.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // SkipEmptyParts drops the empty piece after the final newline, and any empty argument lines
    // as well.
    return QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

} // namespace

void ViewTest::editWithTheShippedTools()
{
    Workspace w;
    // The CNC definitions as shipped: Sorlet for part programs, the
    // desktop's opener for every other file; the opener is a script here.
    QFile shipped(QStringLiteral(SUITE_BIN_DIR "../Config/RUZEZ_0.cfg"));
    QVERIFY(shipped.open(QIODevice::ReadOnly));
    QByteArray cfg = shipped.readAll();
    // Checks that the shipped file still maps part programs to Sorlet and everything else to
    // xdg-open.
    QVERIFY(cfg.contains("Tool1=sorlet,"));
    QVERIFY(cfg.contains("Tool2=/usr/bin/xdg-open,*.*"));
    QDir().mkpath(w.path(QStringLiteral("bin")));
    const QString opener = w.path(QStringLiteral("bin/xdg-open"));
    const QString sorlet = w.path(QStringLiteral("sorlet"));
    // Points the opener at the script in the temporary folder before the copy is loaded.
    cfg.replace("/usr/bin/xdg-open", opener.toUtf8());
    QFile copy(w.path(QStringLiteral("shipped.cfg")));
    QVERIFY(copy.open(QIODevice::WriteOnly));
    copy.write(cfg);
    copy.close();
    // The definitions are reloaded from the copy before addProject and open, so both use the
    // shipped models.
    w.app.definitions.Load(copy.fileName().toStdString(), cncsys::CncSysConfigTable::kAll,
                           w.app.programDir.toStdString());
    w.addProject(QStringLiteral("Mill"), 1);
    QStringList files;
    for (const char* name : {"O1.CNC", "P.PAR", "L.LD", "T.TOL", "W.PIT"})
        files << w.writeFile(QString::fromLatin1(name));
    w.open();
    // The one project's row. Its text builds the row paths below.
    QTreeWidgetItem* project = w.view().rootRow()->child(0);
    w.select({project});
    w.prompts.nextFiles = files;
    // Added with the project row selected, so the files sit directly under the project.
    w.view().commands().addFiles->trigger();
    // Programs are now really started, not just recorded.
    w.prompts.runPrograms = true;

    // Each tool writes its arguments beside itself.
    const QByteArray record = "printf '%s\\n' \"$@\" > \"$0.args\"\n";
    writeScript(sorlet, record);
    writeScript(opener, record);
    const std::pair<QString, QStringList> cases[] = {
        {sorlet, {files[0], QStringLiteral("/CNC1")}}, // part program: the suite's editor
        {opener, {files[1]}},                          // parameters
        {opener, {files[2]}},                          // ladder
        {opener, {files[3]}},                          // tool offsets
        {opener, {files[4]}},                          // pitch compensation
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& [tool, arguments] = cases[i];
        // The previous case's record is removed, so QTRY_COMPARE waits for this start's output.
        QFile::remove(tool + QStringLiteral(".args"));
        w.select({w.row(project->text(0) + u'/' + QFileInfo(files[int(i)]).fileName())});
        w.view().commands().editFile->trigger();
        QTRY_COMPARE(linesOf(tool + QStringLiteral(".args")), arguments);
    }

    // An opener that refuses says why in its first line; the user is told,
    // with the tool and the file.
    writeScript(opener,
                "echo \"xdg-open: no method available for opening '$1'\" >&2\n"
                "echo 'Try xdg-open --help for more information.' >&2\nexit 1\n");
    w.select({w.row(project->text(0) + QStringLiteral("/T.TOL"))});
    w.view().commands().editFile->trigger();
    // The message holds the tool and its exit status, then only the first stderr line, then a hint
    // quoting the file.
    QTRY_COMPARE(w.prompts.messageTexts(),
                 QStringList{text(ids::kToolEndedAtOnce, {opener, 1}) + u'\n' +
                             QStringLiteral("xdg-open: no method available for opening '%1'")
                                 .arg(files[3]) +
                             u'\n' + text(ids::kCheckFileTool, {files[3]})});
    // This refusal is reported as an error.
    QCOMPARE(w.prompts.messages[0].icon, QMessageBox::Critical);
}

void ViewTest::theWorkspaceKeepsItsProjectOrder()
{
    Workspace w;
    w.addProject(QStringLiteral("Zeta"), 1);
    w.addProject(QStringLiteral("Alpha"), 2);
    w.addProject(QStringLiteral("Mid"), 1);
    w.open();
    // The projects are shown in the order they were added, not sorted.
    const std::string listed =
        "配置工程[Zeta (QT40)[Params,Programs],Alpha (QM20)[Programs],Mid (QT40)[Params,Programs]]";
    QCOMPARE(describe(w.view().rootRow()), listed);

    // A click on any column's header leaves the projects in the workspace's order.
    QHeaderView* header = w.tree().header();
    // Clicks the middle of every header section in turn.
    for (int column = 0; column < header->count(); ++column) {
        const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                        header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QCOMPARE(describe(w.view().rootRow()), listed);
    }

    // The header's columns can be dragged: "大小" to the right of "修改日期".
    QWidget* headerView = header->viewport();
    // The drag starts in the middle of column 1 and ends three quarters of the way across column
    // 2.
    const QPoint from(header->sectionViewportPosition(1) + header->sectionSize(1) / 2,
                      header->height() / 2);
    const QPoint to(header->sectionViewportPosition(2) + header->sectionSize(2) * 3 / 4,
                    header->height() / 2);
    // The events are sent by hand so that the moves carry the held left button.
    QMouseEvent press(QEvent::MouseButtonPress, from, headerView->mapToGlobal(from),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(headerView, &press);
    for (int step = 1; step <= 4; ++step) {
        const QPoint at = from + (to - from) * step / 4;
        QMouseEvent move(QEvent::MouseMove, at, headerView->mapToGlobal(at), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(headerView, &move);
    }
    QMouseEvent release(QEvent::MouseButtonRelease, to, headerView->mapToGlobal(to),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(headerView, &release);
    // After the drag, logical columns 1 and 2 have swapped visual places.
    QCOMPARE(header->visualIndex(1), 2);
    QCOMPARE(header->visualIndex(2), 1);
    // Moving columns does not reorder the rows either.
    QCOMPARE(describe(w.view().rootRow()), listed);
}

void ViewTest::refusalsOfTheFileCommands()
{
    Workspace w;
    // A fourth model, of a protocol Lanvoy does not speak.
    {
        // Raises the model count from 3 to 4 and appends a fourth model with protocol 1999, which
        // the program does not support.
        QFile cfg(w.app.definitionsPath);
        QVERIFY(cfg.open(QIODevice::ReadOnly));
        QByteArray text = cfg.readAll().replace("Supports=3", "Supports=4");
        cfg.close();
        text += "[CNCSYS4]\nName=QZ99\nType=4\nProtocol=1999\n"
                "SpeciesCount=1\nSpecies1=Programs,*.CNC\nPathCount=1\nPath1=/prog,*.CNC\n";
        // Reopened with Truncate, so the file holds exactly the new text. The closing brace closes
        // the file before Load reads it.
        QVERIFY(cfg.open(QIODevice::WriteOnly | QIODevice::Truncate));
        cfg.write(text);
    }
    // Reloads the definitions so that type 4 exists before addProject uses it.
    w.app.definitions.Load(w.app.definitionsPath.toStdString(), cncsys::CncSysConfigTable::kAll,
                           w.app.programDir.toStdString());
    w.addProject(QStringLiteral("Odd"), 4);
    w.addProject(QStringLiteral("Mill"), 1);
    w.addProject(QStringLiteral("Lathe"), 2);
    w.open();
    // Files are added with the project row selected, so they sit directly under each project.
    const std::pair<const char*, QStringList> files[] = {
        {"Odd (QZ99)", {w.writeFile(QStringLiteral("O1.CNC"))}},
        {"Mill (QT40)", {w.writeFile(QStringLiteral("T.EXE")), w.writeFile(QStringLiteral("N.TXT"))}},
        {"Lathe (QM20)", {w.writeFile(QStringLiteral("P.PAR"))}}};
    for (const auto& [project, paths] : files) {
        w.select({w.row(QString::fromLatin1(project))});
        w.prompts.nextFiles = paths;
        w.view().commands().addFiles->trigger();
    }
    // Uses the serial link, which the lathe's case depends on.
    w.view().commManager().settings().commDevice = cncsys::kDeviceSerial; // the lathe's link
    QVERIFY(w.prompts.messages.empty());

    const auto& c = w.view().commands();
    QAction* newFromTemplate = nullptr; // "Part" of the mill's new-file menu
    w.select({w.row(QStringLiteral("Mill (QT40)"))});
    auto menu = w.view().contextMenu();
    // menu lives until the function ends, so this action stays usable in the cases below.
    newFromTemplate = menu->findChild<QMenu*>(QStringLiteral("newMenu"))->actions().last();
    QCOMPARE(newFromTemplate->text(), QStringLiteral("Part"));
    const QString unsupported = text(ids::kProtocolUnsupported);
    struct Case {
        const char* row;
        QAction* command;
        QString message;
        QMessageBox::Icon icon;
    };
    // Per case: the row, the command, and the one message with its icon. The unsupported protocol
    // refuses all four transfer commands.
    const Case cases[] = {
        {"Odd (QZ99)", c.sendProject, unsupported, QMessageBox::Information},
        {"Odd (QZ99)", c.receiveFiles, unsupported, QMessageBox::Information},
        {"Odd (QZ99)", c.managePrograms, unsupported, QMessageBox::Information},
        {"Odd (QZ99)/O1.CNC", c.sendFile, unsupported, QMessageBox::Information},
        {"Mill (QT40)/T.EXE", c.sendFile, text(ids::kTypeNotForCnc), QMessageBox::Information},
        {"Mill (QT40)/N.TXT", c.sendFile, text(ids::kTypeNotForCnc), QMessageBox::Information},
        // The lathe keeps no parameters on the CNC.
        {"Lathe (QM20)/P.PAR", c.sendFile, text(ids::kFileNotSendable, {"P.PAR"}),
         QMessageBox::Information},
        // The new file's folder is not there.
        {"Mill (QT40)", newFromTemplate, text(ids::kNewFileFailed), QMessageBox::Critical},
    };
    // No save path is scripted except for the template case, which sets one inside a missing
    // folder.
    w.prompts.nextSave.clear();
    for (const Case& k : cases) {
        w.prompts.messages.clear();
        w.select({w.row(QString::fromUtf8(k.row))});
        if (k.command == newFromTemplate)
            w.prompts.nextSave = w.path(QStringLiteral("missing/O0009.CNC"));
        k.command->trigger();
        // Each refusal shows exactly one message, with the expected icon and the caption "Lanvoy".
        QCOMPARE(w.prompts.messageTexts(), QStringList{k.message});
        QCOMPARE(w.prompts.messages[0].icon, k.icon);
        QCOMPARE(w.prompts.messages[0].caption, QStringLiteral("Lanvoy"));
    }
    // Every refusal comes before any dialog opens.
    QVERIFY(w.prompts.dialogTitles.isEmpty()); // refused before any dialog
    // The failed new file does not create the folder it asked for.
    QVERIFY(!QFileInfo::exists(w.path(QStringLiteral("missing"))));
}

// Creates the application object, runs the slots, and exits with the test result. The moc output
// is included for Q_OBJECT.
QTEST_MAIN(ViewTest)
#include "view_test.moc"
