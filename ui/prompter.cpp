#include "prompter.h"

#include <QAbstractButton>
#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

namespace ui {
namespace {

Prompter* g_current = nullptr;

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

bool Prompter::startProgram(const QString& program, const QStringList& arguments)
{
    return QProcess::startDetached(program, arguments);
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
