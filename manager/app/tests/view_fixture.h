#pragma once

// A Lanvoy main window over a workspace in a temporary folder, with a
// prompter that answers from a script and records what it was asked.

#include "app_context.h"
#include "main_frame.h"
#include "prompter.h"
#include "scripted_prompter.h"
#include "workspace_view.h"

#include <QDialog>
#include <QTemporaryDir>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace lanvoy::test {

using ScriptedPrompter = ui::test::ScriptedPrompter;

class Workspace {
public:
    // A definition file with three models of its own (types 1 to 3, the
    // third with a long name) and the given [MAIN] tools section lines.
    explicit Workspace(const QString& toolLines = {});
    ~Workspace();

    QString path(const QString& name) const { return m_dir.filePath(name); }
    // Writes a file with `bytes` bytes.
    QString writeFile(const QString& name, int bytes = 10) const;
    // A project file with the model's folders, listed in the settings.
    QString addProject(const QString& label, int type);
    void listProjects(const QStringList& paths);

    // Opens the main window and loads the workspace.
    MainFrame& open();
    WorkspaceView& view() { return m_frame->view(); }
    report::ReportTree& tree() { return view().tree(); }

    // Rows by their column-0 text path: "label (model)/folder/file".
    QTreeWidgetItem* row(const QString& textPath) const;
    void select(const std::vector<QTreeWidgetItem*>& rows);

    // What the files on disk say.
    QString ini(const QString& section, const QString& key) const;
    // The project file read back as "text[children]" of its tree.
    std::string projectOnDisk(const QString& projectPath) const;

    AppContext app;
    ScriptedPrompter prompts;

private:
    QTemporaryDir m_dir;
    std::unique_ptr<ui::ScopedPrompter> m_scope;
    std::unique_ptr<MainFrame> m_frame;
    QStringList m_listed;
};

// Loads the real language module of the given language once.
void loadLanguage(int lang);

} // namespace lanvoy::test
