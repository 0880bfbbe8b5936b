/*
 * Builds the compare submenu and runs its three comparisons. Each command gets the other side's
 * bytes in its own way: a file chosen in an open dialog, a version read from the VersionStore
 * beside the transfer journal, or the CNC's copy from the callback that setCncCopySource installs.
 * It then hands them to compareWith, which opens a DifferenceDialog that deletes itself on close,
 * comparing them with programBytes of the editor. updateActions runs again when the menu is about
 * to show and when the document's title changes or a load starts or ends.
 */
#include "program_compare.h"

#include "dialogs/version_list_dialog.h"
#include "document.h"
#include "string_ids.h"

#include "edit_control.h"
#include "message_box.h"
#include "prompter.h"
#include "string_table.h"
#include "text_format.h"
#include "transfer_journal.h"
#include "version_store.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>

#include <cstdio>
#include <memory>

namespace sorlet {
namespace {

// "零件程序(*.CNC)" of the document template, then every file.
QString fileFilter()
{
    // The template's fields are split on newlines and the fourth (index 3) is the filter; with
    // fewer than four fields "*.CNC" is used. ";;" separates the two filters in a Qt file dialog.
    const QStringList fields = ui::res(ids::kDocTemplate).split(u'\n');
    const QString filter = fields.size() > 3 ? fields.at(3) : QStringLiteral("*.CNC");
    return filter + QStringLiteral(";;") + ui::res(ids::kAllFilesFilter);
}

QString nativeName(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

} // namespace

QByteArray programBytes(editor::EditControl& control)
{
    // The buffer writes itself to a stream, from the file as well for the
    // lines of a large program that were never read into memory.
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> stream(std::tmpfile(), &std::fclose);
    // A failed tmpfile or a SaveFile that returns false gives an empty array, which cannot be told
    // apart from an empty program.
    if (!stream || !control.state().SaveFile(stream.get()))
        return {};
    QByteArray bytes;
    // The write leaves the position at the end; without the rewind fread would read nothing.
    std::rewind(stream.get());
    char chunk[1 << 16];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, stream.get())) > 0;)
        bytes.append(chunk, static_cast<qsizetype>(n));
    return bytes;
}

// The menu is a child of the window, so Qt deletes it, and the actions it owns, together with the
// window.
ProgramCompare::ProgramCompare(Document& document, editor::EditControl& control, QWidget* window)
    : QObject(window), m_document(document), m_control(control), m_window(window)
{
    m_menu = new QMenu(ui::res(ids::kCmdCompareMenu), window);
    m_menu->setObjectName(QStringLiteral("compareMenu"));
    m_file =
        m_menu->addAction(ui::res(ids::kCmdCompareFile), this, &ProgramCompare::compareWithFile);
    m_version = m_menu->addAction(ui::res(ids::kCmdCompareVersion), this,
                                  &ProgramCompare::compareWithVersion);
    m_cnc = m_menu->addAction(ui::res(ids::kCmdCompareCnc), this, &ProgramCompare::compareWithCnc);
    connect(m_menu, &QMenu::aboutToShow, this, &ProgramCompare::updateActions);
    connect(&document, &Document::titleChanged, this, &ProgramCompare::updateActions);
    connect(&document, &Document::loadStarted, this, &ProgramCompare::updateActions);
    connect(&document, &Document::loaded, this, &ProgramCompare::updateActions);
    updateActions();
}

ui::DifferenceTexts ProgramCompare::texts()
{
    // The build fails unless the ids from kDiffPrevious to kDiffCut are twelve in a row (30304 to
    // 30315).
    static_assert(ids::kDiffCut - ids::kDiffPrevious == 11, "the view's texts stand in a row");
    return ui::DifferenceTexts::fromTable(ids::kDiffPrevious, ids::kClose);
}

void ProgramCompare::updateActions()
{
    // All three commands are off during a load. Version and CNC need a saved path. CNC also needs
    // a source and a link that is not busy, and a missing busy callback counts as not busy.
    const bool idle = !m_document.isLoading();
    m_file->setEnabled(idle);
    m_version->setEnabled(idle && !m_document.path().isEmpty());
    m_cnc->setEnabled(idle && !m_document.path().isEmpty() && m_cncSource &&
                      !(m_linkBusy && m_linkBusy()));
}

void ProgramCompare::setCncCopySource(CncCopySource source, std::function<bool()> linkBusy)
{
    m_cncSource = std::move(source);
    m_linkBusy = std::move(linkBusy);
    updateActions();
}

void ProgramCompare::compareWithCnc()
{
    // Recomputed here because the link or the document may have changed since the menu last
    // showed.
    updateActions();
    if (!m_cnc->isEnabled())
        return;
    const auto copy = m_cncSource(m_document.path());
    if (!copy)
        return;
    const QByteArray mine = programBytes(m_control);
    // The same size and CRC-32 count as the same program.
    if (copy->bytes.size() == mine.size() &&
        cncsys::crc32(copy->bytes.constData(), static_cast<std::size_t>(copy->bytes.size())) ==
            cncsys::crc32(mine.constData(), static_cast<std::size_t>(mine.size()))) {
        ui::showMessage(m_window, ui::formatText(ui::res(ids::kSameAsCnc),
                                                 {nativeName(m_document.path()), copy->cncName,
                                                  copy->model}));
        return;
    }
    compareWith(copy->bytes, ui::formatText(ui::res(ids::kCncSide), {copy->cncName, copy->model}));
}

void ProgramCompare::compareWithFile()
{
    if (m_document.isLoading())
        return;
    // The dialog starts in the open file's folder, or in no set folder for an unsaved program.
    const QString start =
        m_document.path().isEmpty() ? QString() : QFileInfo(m_document.path()).absolutePath();
    const QStringList files = ui::prompter().openFiles(m_window, fileFilter(), false, start);
    if (files.isEmpty())
        return;
    // Only the first name is used, and the dialog is asked for one file.
    QFile file(files.front());
    if (!file.open(QIODevice::ReadOnly)) {
        ui::showError(m_window, ui::formatText(ui::res(ids::kCompareReadFailed),
                                               {nativeName(file.fileName()), file.errorString()}));
        return;
    }
    compareWith(file.readAll(), nativeName(QFileInfo(file).absoluteFilePath()));
}

void ProgramCompare::compareWithVersion()
{
    if (m_document.isLoading() || m_document.path().isEmpty())
        return;
    const QString name = nativeName(m_document.path());
    // The store is looked up by the path in the file system's encoding.
    const std::string path = QFile::encodeName(m_document.path()).toStdString();
    const cncsys::VersionStore store =
        cncsys::VersionStore::besideJournal(cncsys::defaultJournalPath());
    std::vector<cncsys::Version> versions = store.versions(path);
    if (versions.empty()) {
        ui::showMessage(m_window, ui::formatText(ui::res(ids::kNoVersions), {name}));
        return;
    }
    const auto version = VersionListDialog::ask(m_window, name, std::move(versions));
    if (!version)
        return;
    std::string why;
    const auto bytes = store.contents(*version, why);
    if (!bytes) {
        // isDamage(why) picks between the damaged-version message, which names the stored object's
        // path, and the version-gone message.
        ui::showError(m_window,
                      cncsys::isDamage(why)
                          ? ui::formatText(ui::res(ids::kVersionDamaged),
                                           {version->number,
                                            nativeName(QString::fromStdString(
                                                store.objectPath(*version)))})
                          : ui::formatText(ui::res(ids::kVersionGone), {version->number}));
        return;
    }
    compareWith(QByteArray(bytes->data(), static_cast<qsizetype>(bytes->size())),
                ui::formatText(ui::res(ids::kVersionSide),
                               {version->number, QString::fromStdString(version->time),
                                originText(version->origin)}));
}

void ProgramCompare::compareWith(const QByteArray& bytes, const QString& title)
{
    const QString program =
        m_document.path().isEmpty() ? m_document.title() : nativeName(m_document.path());
    // The dialog is parented to the window and deleted on close; m_dialog is a QPointer, so it
    // becomes null after that.
    auto* dialog = new ui::DifferenceDialog(
        texts(), ui::formatText(ui::res(ids::kCompareTitle), {m_document.title()}), m_window);
    dialog->setObjectName(QStringLiteral("differenceDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    ui::DifferenceView* view = dialog->view();
    view->setDoubleByte(m_control.state().doubleByte());
    view->setTitles(title, m_document.isModified()
                               ? ui::formatText(ui::res(ids::kEditedSide), {program})
                               : program);
    // The other side is on the left and the editor's current bytes, saved or not, are on the
    // right.
    view->compare(bytes, programBytes(m_control));
    m_dialog = dialog;
    dialog->show();
}

} // namespace sorlet
