/*
 * Starts the program. It answers --version without a window, creates the application, and hands
 * command-line project files to an instance already running if there is one. It then loads the
 * language texts and the CNC definitions into an AppContext, warns about missing or damaged
 * definitions, and shows the main frame. The language module must load before applyLanguageToModel
 * and any message built from ui::res; if it fails, the program exits with 1. Later launches reach
 * the frame and view through the single-instance signals.
 */
#include "startup.h"

#include "brevix/comm_sock.h"
#include "file_warnings.h"
#include "main_frame.h"
#include "message_box.h"
#include "paths.h"
#include "profile.h"
#include "program_files.h"
#include "project_file.h"
#include "single_instance.h"
#include "string_ids.h"
#include "string_table.h"
#include "termination.h"
#include "text_format.h"
#include "tree_adapter.h"
#include "workspace_view.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QStandardPaths>

#include <cstdio>
#include <cstring>

namespace lanvoy {

// The language, ini and definitions paths are found from the program's folder. Documents falls
// back to the home folder when the platform has no documents location.
void prepareContext(AppContext& app, const QString& programDir)
{
    app.programDir = programDir;
    const ui::ProgramFiles files = ui::findProgramFiles(programDir);
    app.iniPath = files.iniPath;
    app.lang = files.lang;
    app.definitionsPath = files.definitionsPath;
    app.documentsDir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (app.documentsDir.isEmpty())
        app.documentsDir = QStandardPaths::writableLocation(QStandardPaths::HomeLocation);
}

void loadDefinitions(AppContext& app)
{
    app.definitions.Load(app.definitionsPath.toStdString(), cncsys::CncSysConfigTable::kAll,
                         app.programDir.toStdString());
}

// modulePath is filled even when loading fails, so the caller can name the file in its error.
bool loadLanguage(const AppContext& app, QString* modulePath)
{
    *modulePath = ui::languageModulePath(app.programDir, QStringLiteral("Lanvoy"), app.lang);
    return ui::strings().load(*modulePath);
}

void applyLanguageToModel()
{
    // Gives the model its size units, and the message boxes their caption and button texts, in the
    // loaded language.
    workspace::setFileSizeFormats((ui::res(ids::kSizeBytes)).toStdString(),
                                  (ui::res(ids::kSizeKb)).toStdString(),
                                  (ui::res(ids::kSizeMb)).toStdString());
    ui::setMessageCaption(QStringLiteral("Lanvoy"));
    ui::setButtonTexts(ui::res(ids::kOk), ui::res(ids::kCancel), ui::res(ids::kYes),
                       ui::res(ids::kNo));
}

int runLanvoy(int argc, char** argv)
{
    // Answered before any window: it works without a display.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("lanvoy %s\n", SUITE_VERSION);
            return 0;
        }
    }
    // Created only after the --version check, so that check needs no display.
    QApplication application(argc, argv);
    ui::closeWindowsOnTermination();
    QApplication::setOrganizationName(QString::fromLatin1(kSettingsOrganisation));
    QApplication::setApplicationName(QString::fromLatin1(kSettingsApplication));
    QApplication::setApplicationVersion(QStringLiteral(SUITE_VERSION));

    // Project files on the command line (a double-click in the desktop's
    // file manager) are opened here, or by the instance already running.
    QStringList projects;
    // mid(1) skips the program itself, and arguments starting with '-' are options. Paths are made
    // absolute because the running instance may have a different working folder.
    for (const QString& argument : QApplication::arguments().mid(1)) {
        if (!argument.startsWith(u'-'))
            projects << QFileInfo(argument).absoluteFilePath();
    }
    ui::SingleInstance instance(QString::fromLatin1(kInstanceName));
    if (!instance.claim(projects))
        return 0; // the running instance comes to the front instead

    // File warnings go to standard error under the program's name.
    cncsys::setFileWarningHandler(cncsys::stderrFileWarnings("lanvoy"));
    AppContext app;
    prepareContext(app, QString::fromStdString(cncsys::ProgramDirectory()));
    QString module;
    if (!loadLanguage(app, &module)) {
        // The text is fixed English because the string table is what failed to load.
        const QString text = QStringLiteral("Load resource file \"%1\" error!").arg(module);
        std::fprintf(stderr, "lanvoy: %s\n", text.toLocal8Bit().constData());
        QMessageBox::critical(nullptr, QStringLiteral("Lanvoy"), text);
        return 1;
    }
    applyLanguageToModel();
    loadDefinitions(app);
    if (app.definitions.systems().empty()) {
        // Projects cannot name a CNC model without definitions; say where
        // they were looked for, then go on as the workspace allows.
        ui::showWarning(nullptr,
                        ui::formatText(ui::res(ids::kNoDefinitions), {app.definitionsPath}));
    }
    if (!app.definitions.warnings().empty()) {
        // Damaged counts and numbers: the rest of the file is in use.
        QStringList lines;
        for (const cncsys::FileWarning& w : app.definitions.warnings())
            lines << QString::fromStdString(w.message());
        ui::showWarning(nullptr, ui::formatText(ui::res(ids::kDefinitionWarnings),
                                                {lines.join(u'\n')}));
    }

    MainFrame frame(app);
    QApplication::setWindowIcon(frame.windowIcon());
    QGuiApplication::setDesktopFileName(QStringLiteral("lanvoy"));
    // A second launch raises this frame and passes its project files to the view.
    QObject::connect(&instance, &ui::SingleInstance::raiseRequested, &frame,
                     &MainFrame::bringToFront);
    QObject::connect(&instance, &ui::SingleInstance::openRequested, &frame.view(),
                     &WorkspaceView::openProjectFiles);
    frame.show();
    // Loading starts before the command-line files are opened; files that arrive during loading
    // wait in the view until the workspace's own projects are listed.
    frame.view().startLoading();
    if (!projects.isEmpty())
        frame.view().openProjectFiles(projects);
    return QApplication::exec();
}

} // namespace lanvoy
