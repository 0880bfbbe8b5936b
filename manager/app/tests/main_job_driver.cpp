// Takes Lanvoy's place in the main job (scripts/demo, DEMO_LANVOY): opens
// the real main window on the settings the job wrote (RUZEZ_INI), checks
// that the workspace shows its two sample projects, sends the mill's
// project to the simulated TFFC CNC through the window's Send Project
// command, and checks that the CNC holds every part program. Exit status 0
// when all of it held.

#include "main_frame.h"
#include "scripted_prompter.h"
#include "startup.h"
#include "string_table.h"
#include "transfer_ids.h"
#include "workspace_view.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <algorithm>
#include <cstdio>

namespace {

int fail(const QString& why)
{
    std::fprintf(stderr, "FAIL: %s\n", qPrintable(why));
    return 1;
}

int checkAllAndStart(QDialog& d)
{
    for (auto* tree : d.findChildren<QTreeWidget*>()) {
        for (QTreeWidgetItemIterator it(tree); *it; ++it) {
            if ((*it)->flags() & Qt::ItemIsUserCheckable)
                (*it)->setCheckState(0, Qt::Checked);
        }
    }
    d.accept();
    return d.result();
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    const QString work = qEnvironmentVariable("DEMO_DIR");
    if (work.isEmpty() || qEnvironmentVariableIsEmpty("RUZEZ_INI"))
        return fail(QStringLiteral("run by scripts/demo with DEMO_DIR set"));
    ui::test::ScriptedPrompter prompts;
    ui::ScopedPrompter scope(prompts);

    lanvoy::AppContext app;
    lanvoy::prepareContext(app, QStringLiteral(SUITE_BIN_DIR));
    QString module;
    if (!lanvoy::loadLanguage(app, &module))
        return fail(QStringLiteral("no language module ") + module);
    lanvoy::applyLanguageToModel();
    lanvoy::loadDefinitions(app);

    lanvoy::MainFrame frame(app);
    frame.show();
    lanvoy::WorkspaceView& view = frame.view();
    QEventLoop loading;
    QObject::connect(&view, &lanvoy::WorkspaceView::loadingFinished, &loading, &QEventLoop::quit);
    view.startLoading();
    if (view.isLoading())
        loading.exec();

    // The workspace: the two sample projects under the root.
    QTreeWidgetItem* root = view.tree().topLevelItem(0);
    QTreeWidgetItem* mill = nullptr;
    QStringList labels;
    for (int i = 0; root && i < root->childCount(); ++i) {
        labels << root->child(i)->text(0);
        if (root->child(i)->text(0).startsWith(QStringLiteral("Demo mill (")))
            mill = root->child(i);
    }
    std::printf("projects: %s\n", qPrintable(labels.join(QStringLiteral(", "))));
    if (labels.size() != 2 || !mill || !labels.at(1).startsWith(QStringLiteral("Demo lathe (")))
        return fail(QStringLiteral("the workspace shows ") + labels.join(QStringLiteral(", ")));

    // Send Project through the window.
    view.tree().clearSelection();
    mill->setSelected(true);
    view.tree().setCurrentItem(mill);
    prompts.dialogs = {checkAllAndStart};
    view.commands().sendProject->trigger();
    const int result = view.commManager().WaitForResult(120000);
    QStringList messages;
    for (const auto& m : prompts.messages)
        messages << m.text;
    std::printf("messages: %s\n", qPrintable(messages.join(QStringLiteral(" | "))));
    if (result != lanvoy::CommManager::Finished)
        return fail(QStringLiteral("the send ended with %1").arg(result));
    const QString done = ui::res(lanvoy::ids::kTransferDone);
    if (std::none_of(messages.begin(), messages.end(),
                     [&](const QString& m) { return m.startsWith(done); }))
        return fail(QStringLiteral("no message that the transfer was done"));
    for (const QString& name : {QStringLiteral("O0001.CNC"), QStringLiteral("O0002.CNC"),
                                QStringLiteral("O0100.CNC")}) {
        QFile sent(work + QStringLiteral("/Mill/") + name);
        QFile held(work + QStringLiteral("/cnc-mill/prog/") + name);
        if (!sent.open(QIODevice::ReadOnly) || !held.open(QIODevice::ReadOnly) ||
            sent.readAll() != held.readAll())
            return fail(QStringLiteral("the CNC does not hold ") + name);
    }
    std::printf("PASS: the mill's programs are on the simulated CNC\n");
    return 0;
}
