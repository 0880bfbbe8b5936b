/*
 * Builds a throwaway workspace for window tests in a temporary folder: a definitions file with
 * three CNC models, an ini that lists the projects, and the main window opened on them. Tests add
 * projects, then call open(), then find tree rows by their text path and select them; row() and
 * select() work only on the open window. Prompts are answered from `prompts` for the Workspace's
 * whole life, through a scoped prompter. ini() and projectOnDisk() read back what was saved to
 * disk, apart from the window.
 */
#include "view_fixture.h"

#include "memory_tree.h"
#include "profile.h"
#include "recorded_messages.h"
#include "startup.h"
#include "string_table.h"
#include "test_setup.h"
#include "tree_adapter.h"

#include <QFile>
#include <QTest>
#include <QTextStream>

namespace lanvoy::test {

void loadLanguage(int lang)
{
    // QVERIFY fails the current test if the language files in SUITE_BIN_DIR cannot be used.
    QVERIFY(ui::test::useLanguage(SUITE_BIN_DIR, QStringLiteral("Lanvoy"), lang,
                                  applyLanguageToModel));
}

Workspace::Workspace(const QString& toolLines)
{
    // The prompter is installed first, so any prompt raised while the workspace is built or loaded
    // is answered from `prompts`.
    m_scope = std::make_unique<ui::ScopedPrompter>(prompts);
    QFile cfg(m_dir.filePath(QStringLiteral("RUZEZ_0.cfg")));
    cfg.open(QIODevice::WriteOnly);
    QTextStream out(&cfg);
    // `toolLines` is spliced into [MAIN] right after Supports, so a caller can add keys to that
    // section.
    out << "[MAIN]\nSupports=3\n"
        << toolLines
        << "FileTypes=3\nFileType1=5,*.NC|*.CNC\nFileType2=1,*.EXE\nFileType3=6,*.PAR\n"
           "[CNCSYS1]\nName=QT40\nType=1\nProtocol=2001\nIndexDncTool=0\n"
           "NewFileCount=1\nNewFile1=Part|O0009.CNC|tmpl.CNC\n"
           "SpeciesCount=2\nSpecies1=Programs,*.NC|*.CNC\nSpecies2=Params,*.PAR\n"
           "PathCount=2\nPath1=/prog,*.NC|*.CNC\nPath2=/param,*.PAR\nForceName=PARAM.PAR\n"
           "[CNCSYS2]\nName=QM20\nType=2\nProtocol=2000\nIndexDncTool=-1\n"
           "SpeciesCount=1\nSpecies1=Programs,*.NC|*.CNC\nPathCount=1\nPath1=1,*.NC|*.CNC\n"
           "[CNCSYS3]\nName=QM30 Twin-spindle Lathe (bar)\nType=3\n"
           "Protocol=2000\nSpeciesCount=1\nSpecies1=Programs,*.NC\nPathCount=1\nPath1=1,*.NC\n";
    out.flush();
    cfg.close();
    // The template named by NewFile1 must exist; it is written with 5 bytes.
    writeFile(QStringLiteral("tmpl.CNC"), 5);
    app.programDir = m_dir.path() + u'/';
    app.iniPath = m_dir.filePath(QStringLiteral("RUZEZ.ini"));
    app.definitionsPath = cfg.fileName();
    app.documentsDir = m_dir.path();
    app.definitions.Load(app.definitionsPath.toStdString(), cncsys::CncSysConfigTable::kAll,
                         app.programDir.toStdString());
}

Workspace::~Workspace()
{
    // The window is destroyed explicitly here, in the destructor body, which runs before any
    // member is destroyed.
    m_frame.reset();
}

// The path is returned even if the file could not be opened or written.
QString Workspace::writeFile(const QString& name, int bytes) const
{
    QFile f(m_dir.filePath(name));
    f.open(QIODevice::WriteOnly);
    f.write(QByteArray(bytes, 'x'));
    return f.fileName();
}

// Creates the project file through ProjectFiles and adds it to the listed projects in the ini; a
// window already open is not told.
QString Workspace::addProject(const QString& label, int type)
{
    workspace::RecordedMessages messages;
    workspace::ProjectFiles files(app.definitions, messages);
    const QString file = m_dir.filePath(label + QStringLiteral(".ncp"));
    files.CreateProjectFile(label.toStdString(), file.toStdString(), type);
    m_listed << file;
    listProjects(m_listed);
    return file;
}

void Workspace::listProjects(const QStringList& paths)
{
    m_listed = paths;
    const std::string ini = app.iniPath.toStdString();
    // Keys are numbered from 1: two paths give ProjectCount=2, Project1 and Project2.
    cncsys::writeProfileString("WorkSpace", "ProjectCount", std::to_string(paths.size()), ini);
    for (qsizetype i = 0; i < paths.size(); ++i)
        cncsys::writeProfileString("WorkSpace", "Project" + std::to_string(i + 1),
                                   (paths[i]).toStdString(), ini);
}

MainFrame& Workspace::open()
{
    m_frame = std::make_unique<MainFrame>(app);
    m_frame->show();
    view().startLoading();
    // Waits up to five seconds for loading to finish; a timeout only warns, so the test goes on
    // and fails at its own checks.
    if (!QTest::qWaitFor([this] { return !view().isLoading(); }, 5000))
        qWarning("the workspace did not load");
    return *m_frame;
}

// Each part of the path matches the first child whose column-0 text equals it, as in "Mill
// (QT40)/Programs/O0001.CNC"; if any part is missing the result is null.
QTreeWidgetItem* Workspace::row(const QString& textPath) const
{
    QTreeWidgetItem* at = m_frame->view().rootRow();
    for (const QString& part : textPath.split(u'/')) {
        QTreeWidgetItem* next = nullptr;
        for (int i = 0; i < at->childCount() && !next; ++i) {
            if (at->child(i)->text(0) == part)
                next = at->child(i);
        }
        if (!next)
            return nullptr;
        at = next;
    }
    return at;
}

void Workspace::select(const std::vector<QTreeWidgetItem*>& rows)
{
    tree().clearSelection();
    bool first = true;
    for (QTreeWidgetItem* r : rows) {
        // The flag passed to selectRow is false only for the first row and true for every later
        // one.
        tree().selectRow(r, !first);
        first = false;
    }
}

QString Workspace::ini(const QString& section, const QString& key) const
{
    // Gives an empty string when the key is absent.
    return QString::fromStdString(cncsys::getProfileString(section.toStdString(), key.toStdString(),
                                                           "", app.iniPath.toStdString()));
}

std::string Workspace::projectOnDisk(const QString& projectPath) const
{
    workspace::RecordedMessages messages;
    workspace::ProjectFiles files(app.definitions, messages);
    workspace::MemoryTree memory;
    // The project is loaded into a memory tree of its own, so the result shows the file on disk,
    // not the window's tree.
    workspace::WorkspaceTree::Node project =
        files.LoadProject(memory, memory.root(), projectPath.toStdString());
    if (!project)
        return "(does not load)";
    std::string text = memory.describe(project);
    // The node's data is freed only after describe() has read it.
    workspace::ProjectFiles::FreeNodeData(memory, project);
    return text;
}

} // namespace lanvoy::test
