#include "prompter.h"

#include "platform/process.h"

#include <QAbstractButton>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QTemporaryFile>
#include <QTimer>
#include <QUrl>

#include <memory>

namespace ui {
namespace {

Prompter* g_current = nullptr;

// The programs started for the user that still run. Destroying a QProcess
// ends its program, and a tool the user works in outlives this program: a
// running one is never destroyed. The set stays reachable at exit.
QSet<QProcess*>& runningPrograms()
{
    static auto* running = new QSet<QProcess*>;
    return *running;
}

// What is known of a started program while it is watched: where its output
// goes, and whom to tell of an early failure.
struct Watch {
    std::unique_ptr<QTemporaryFile> output;
    Prompter::EarlyExitHandler failed;

    void end()
    {
        output.reset(); // the program may write on into the removed file
        failed = nullptr;
    }
};

// The first line with text of what the program wrote, at most a line's
// worth of it.
QString firstLineOf(QTemporaryFile* output)
{
    constexpr int kMostChars = 300;
    if (!output || !output->seek(0))
        return {};
    const QByteArray start = output->read(8192);
    for (const QByteArray& line : start.split('\n')) {
        const QString text = QString::fromLocal8Bit(line).trimmed();
        if (!text.isEmpty())
            return text.left(kMostChars);
    }
    return {};
}

QString bothCases(const QString& pattern)
{
    const QString lower = pattern.toLower();
    const QString upper = pattern.toUpper();
    if (pattern == QStringLiteral("*.*"))
        return QStringLiteral("*");
    if (lower == upper)
        return pattern;
    QStringList forms{pattern};
    if (!forms.contains(lower))
        forms << lower;
    if (!forms.contains(upper))
        forms << upper;
    return forms.join(u' ');
}

} // namespace

QMessageBox::StandardButton Prompter::message(QWidget* parent, QMessageBox::Icon icon,
                                              const QString& caption, const QString& text,
                                              QMessageBox::StandardButtons buttons,
                                              QMessageBox::StandardButton defaultButton)
{
    QMessageBox box(icon, caption, text, buttons, parent);
    box.setEnabled(true); // a box over a window disabled for a transfer still answers
    box.setDefaultButton(defaultButton);
    for (const auto& [button, label] : buttonTexts()) {
        if (QAbstractButton* b = box.button(button); b && !label.isEmpty())
            b->setText(label);
    }
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

int Prompter::exec(QDialog& dialog)
{
    dialog.setEnabled(true); // as for message boxes
    return dialog.exec();
}

QStringList Prompter::openFiles(QWidget* parent, const QString& filter, bool several,
                                const QString& startDir)
{
    const QString qt = qtFileFilter(filter);
    if (several)
        return QFileDialog::getOpenFileNames(parent, {}, startDir, qt);
    const QString one = QFileDialog::getOpenFileName(parent, {}, startDir, qt);
    return one.isEmpty() ? QStringList{} : QStringList{one};
}

QString Prompter::saveFile(QWidget* parent, const QString& initialPath, const QString& filter,
                           const QString& defaultSuffix)
{
    QFileDialog dialog(parent, {}, initialPath, qtFileFilter(filter));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(defaultSuffix);
    if (!initialPath.isEmpty())
        dialog.selectFile(initialPath);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

QString Prompter::chooseDirectory(QWidget* parent, const QString& title, const QString& startDir)
{
    return QFileDialog::getExistingDirectory(parent, title, startDir);
}

bool Prompter::startProgram(const QString& program, const QStringList& arguments,
                            const EarlyExitHandler& failed)
{
    auto watch = std::make_shared<Watch>();
    watch->failed = failed;
    watch->output = std::make_unique<QTemporaryFile>(QDir::tempPath() +
                                                     QStringLiteral("/started-program-XXXXXX"));
    if (!watch->output->open())
        watch->output.reset();

    auto* process = new QProcess;
    process->setProgram(program);
    process->setArguments(arguments);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->setStandardOutputFile(watch->output ? watch->output->fileName()
                                                 : QProcess::nullDevice());
    // As the desktop starts programs: a hang-up or Ctrl+C at this program's
    // terminal does not reach it.
    process->setChildProcessModifier([] { platform::startNewSession(); });
    process->start();
    if (!process->waitForStarted()) {
        delete process;
        return false;
    }
    runningPrograms().insert(process);
    QObject::connect(process, &QProcess::finished, process,
                     [process, watch](int status, QProcess::ExitStatus how) {
                         runningPrograms().remove(process);
                         process->deleteLater();
                         const bool crashed = how == QProcess::CrashExit;
                         // The watch ends before the handler runs: a box it
                         // shows may outlast the watch's time.
                         const EarlyExitHandler tell = std::move(watch->failed);
                         const bool failure = tell && (crashed || status != 0);
                         const QString line =
                             failure ? firstLineOf(watch->output.get()) : QString();
                         watch->end();
                         if (failure)
                             tell({status, crashed, line});
                     });
    QTimer::singleShot(kEarlyExitMs, process, [watch] { watch->end(); });
    return true;
}

bool Prompter::openWithDesktop(const QString& path)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

std::map<QMessageBox::StandardButton, QString>& buttonTexts()
{
    static std::map<QMessageBox::StandardButton, QString> texts;
    return texts;
}

Prompter& prompter()
{
    static Prompter desktop;
    return g_current ? *g_current : desktop;
}

ScopedPrompter::ScopedPrompter(Prompter& p) : m_previous(g_current)
{
    g_current = &p;
}

ScopedPrompter::~ScopedPrompter()
{
    g_current = m_previous;
}

QString qtFileFilter(const QString& systemFilter)
{
    const QStringList parts = systemFilter.split(u'|');
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].isEmpty())
            continue;
        QStringList patterns;
        for (const QString& p : parts[i + 1].split(u';', Qt::SkipEmptyParts))
            patterns << bothCases(p.trimmed());
        filters << parts[i] + QStringLiteral(" (") + patterns.join(u' ') + u')';
    }
    return filters.join(QStringLiteral(";;"));
}

} // namespace ui
