/*
 * Starts Sorlet. It answers --version before any QApplication exists. Otherwise it sets the
 * application's identity, opens the communication library and loads the language module, and a
 * failed load exits with status 1 after a message. It then applies the captions, reads the
 * definitions and the settings' CNC type, lets a command-line switch replace that type, and runs
 * the main window with the first file argument. CommSock_Close runs on the failure path and also
 * after the window is destroyed.
 */
#include "startup.h"

#include "main_window.h"
#include "string_ids.h"

#include "brevix/comm_sock.h"
#include "comm_settings.h"
#include "file_warnings.h"
#include "message_box.h"
#include "paths.h"
#include "profile.h"
#include "program_files.h"
#include "string_table.h"
#include "termination.h"

#include <QApplication>
#include <QMessageBox>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

namespace sorlet {

namespace {

// "/CNC<n>" or "-CNC<n>" (any case): the type n; nothing for another argument.
std::optional<int> cncSwitch(const QString& argument)
{
    // "/cnc12" gives 12. "-CNC" is too short, "/CNCx" fails the digit check, and "/CNC12a" fails
    // toInt, so each of these gives nothing.
    if (argument.size() < 5 || (argument[0] != u'/' && argument[0] != u'-') ||
        argument.mid(1, 3).compare(QStringLiteral("CNC"), Qt::CaseInsensitive) != 0 ||
        !argument[4].isDigit())
        return std::nullopt;
    bool ok = false;
    const int type = argument.mid(4).toInt(&ok);
    return ok ? std::optional<int>(type) : std::nullopt;
}

} // namespace

int cncTypeFromArguments(const QStringList& arguments, const cncsys::CncSysConfigTable& table,
                         int current)
{
    for (const QString& argument : arguments) {
        const std::optional<int> type = cncSwitch(argument);
        // The first switch whose type exists in the table wins; unknown types are skipped, and
        // with no valid switch the current type stays.
        if (type && table.IndexOfType(*type) >= 0)
            return *type;
    }
    return current;
}

QString fileFromArguments(const QStringList& arguments)
{
    for (const QString& argument : arguments) {
        // Options and anything written like the type switch are not files.
        const bool switchLike = argument.size() > 4 &&
                                argument.startsWith(QStringLiteral("/CNC"), Qt::CaseInsensitive);
        if (!argument.startsWith(u'-') && !switchLike)
            return argument;
    }
    return {};
}

void prepareContext(AppContext& app, const QString& programDir)
{
    app.programDir = programDir;
    const ui::ProgramFiles files = ui::findProgramFiles(programDir);
    app.iniPath = files.iniPath;
    app.lang = files.lang;
    app.definitionsPath = files.definitionsPath;
}

bool loadLanguage(const AppContext& app, QString* modulePath)
{
    *modulePath = ui::languageModulePath(app.programDir, QStringLiteral("Sorlet"), app.lang);
    return ui::strings().load(*modulePath);
}

void loadDefinitions(AppContext& app)
{
    app.definitions.Load(app.definitionsPath.toStdString(), cncsys::CncSysConfigTable::kSystems,
                         app.programDir.toStdString());
    cncsys::CommSettings settings;
    settings.ReadCommSettings(app.iniPath.toStdString(), cncsys::Flavour::Sorlet,
                              &app.definitions);
    // This type from the settings may still be replaced by a command-line switch.
    app.cncType = static_cast<int>(settings.cncType);
}

void applyLanguage()
{
    ui::setMessageCaption(ui::res(ids::kAppName));
    ui::setButtonTexts(ui::res(ids::kOk), ui::res(ids::kCancel), ui::res(ids::kYes),
                       ui::res(ids::kNo));
}

int runSorlet(int argc, char** argv)
{
    // Answered before any window: it works without a display.
    for (int i = 1; i < argc; ++i) {
        // Only an exact "--version" is answered, and it is answered before QApplication needs a
        // display.
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("sorlet %s\n", SUITE_VERSION);
            return 0;
        }
    }
    QApplication application(argc, argv);
    ui::closeWindowsOnTermination();
    QApplication::setOrganizationName(QString::fromLatin1(kSettingsOrganisation));
    QApplication::setApplicationName(QString::fromLatin1(kSettingsApplication));
    QApplication::setApplicationVersion(QStringLiteral(SUITE_VERSION));

    CommSock_Init();
    // Damaged numbers in the settings and definitions are said once, here.
    cncsys::setFileWarningHandler(cncsys::stderrFileWarnings("sorlet"));
    AppContext app;
    prepareContext(app, QString::fromStdString(cncsys::ProgramDirectory()));
    QString module;
    if (!loadLanguage(app, &module)) {
        // errno is read at once, before later calls can change it.
        const int code = errno;
        const QString text = QStringLiteral("Load resource file \"%1\" error!, error code %2")
                                 .arg(module)
                                 .arg(code);
        std::fprintf(stderr, "sorlet: %s\n", text.toLocal8Bit().constData());
        QMessageBox::critical(nullptr, QStringLiteral("Sorlet"), text);
        CommSock_Close();
        return 1;
    }
    applyLanguage();
    loadDefinitions(app);
    const QStringList arguments = QApplication::arguments().mid(1);
    app.cncType = cncTypeFromArguments(arguments, app.definitions, app.cncType);

    int status = 0;
    {
        MainWindow window(app);
        QGuiApplication::setDesktopFileName(QStringLiteral("sorlet"));
        window.show();
        const QString file = fileFromArguments(arguments);
        // The file opens after the window is shown; with no file argument the window starts empty.
        if (!file.isEmpty())
            window.openFile(file);
        status = QApplication::exec();
    }
    CommSock_Close();
    return status;
}

} // namespace sorlet
