/*
 * Holds the open program's path and modified flag, loads a file on a worker thread and saves
 * through a temporary file that replaces the target only on commit. open() fills a shared
 * LoadResult on the thread, then posts finishLoad() back to this object's thread; waitForLoad()
 * can run finishLoad() early, and the posted call then finds m_pending cleared and does nothing.
 * save() refuses to overwrite a large program's own file, asks before overwriting a file changed
 * on disk, and tries to keep the old bytes in the version store before committing.
 */
#include "document.h"

#include "file_check.h"
#include "string_ids.h"

#include "edit_control.h"
#include "message_box.h"
#include "string_table.h"
#include "text_format.h"
#include "transfer_journal.h"
#include "version_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include "platform/file_stream.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace sorlet {

// Shared by the worker thread and finishLoad(): path and state are set before the thread starts,
// and check and loaded are written only by the thread before it posts the result.
struct Document::LoadResult {
    QString path;
    FileCheck check;
    std::unique_ptr<editbuf::EditState> state;
    bool loaded = false;
};

namespace {

QString nativeName(const QString& path) { return QDir::toNativeSeparators(path); }

// strerror's text is in the local 8-bit encoding, hence fromLocal8Bit.
QString reasonText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

} // namespace

Document::Document(editor::EditControl& control, QWidget* messageParent, QObject* parent)
    : QObject(parent), m_control(control), m_messageParent(messageParent)
{
}

Document::~Document()
{
    // The worker captures this, so the thread must end before the object goes.
    if (m_loader.joinable())
        m_loader.join();
}

QString Document::title() const
{
    if (!m_path.isEmpty())
        return QFileInfo(m_path).fileName();
    // The document template's second field: the default name.
    const QStringList fields = ui::res(ids::kDocTemplate).split(u'\n');
    // With fewer than two template fields the literal name is used.
    return fields.size() > 1 ? fields.at(1) : QStringLiteral("O0000");
}

void Document::setModified(bool modified)
{
    // titleChanged() is emitted only on a real change; newDocument() emits it unconditionally.
    if (m_modified == modified)
        return;
    m_modified = modified;
    emit titleChanged();
}

void Document::newDocument()
{
    m_control.setText("");
    m_path.clear();
    m_modified = false;
    emit titleChanged();
}

bool Document::open(const QString& path)
{
    // Only one load at a time: the thread stays joinable until finishLoad() or waitForLoad() joins
    // it.
    if (m_loader.joinable())
        return false;
    auto result = std::make_shared<LoadResult>();
    result->path = QFileInfo(path).absoluteFilePath();
    // The file is read into a fresh state, so the shown program stays untouched until adoptState()
    // and is kept on any failure.
    result->state = m_control.makeState();
    m_pending = result;
    m_loader = std::thread([this, result] {
        const std::string file = QFile::encodeName(result->path).toStdString();
        result->check = checkProgramFile(file, editbuf::kMaxLineLength);
        // A binary or unreadable file is never loaded; loaded stays false.
        if (result->check.readable && !result->check.binary)
            result->loaded = result->state->LoadFile(file);
        // Queued so finishLoad() runs on this object's thread, not the worker's.
        QMetaObject::invokeMethod(this, [this, result] { finishLoad(result); },
                                  Qt::QueuedConnection);
    });
    emit loadStarted(result->path);
    return true;
}

void Document::finishLoad(std::shared_ptr<LoadResult> result)
{
    // Comparing with m_pending also drops a stale result from an earlier load.
    if (m_pending != result)
        return; // shown already by waitForLoad()
    if (m_loader.joinable())
        m_loader.join();
    m_pending.reset();
    const QString name = nativeName(result->path);
    if (result->check.binary) {
        ui::showError(m_messageParent, ui::formatText(ui::res(ids::kBinaryFile), {name}));
        emit loaded(false, result->path);
        return;
    }
    if (!result->loaded) {
        // EIO stands in when the check recorded no error, for example when LoadFile() itself
        // failed.
        const int error = result->check.error ? result->check.error : EIO;
        ui::showError(m_messageParent,
                      ui::formatText(ui::res(ids::kOpenFailed), {name, reasonText(error)}));
        emit loaded(false, result->path);
        return;
    }
    m_control.adoptState(std::move(result->state));
    m_path = result->path;
    m_modified = false;
    emit titleChanged();
    emit loaded(true, result->path);
    if (result->check.longLines > 0) {
        ui::showWarning(m_messageParent,
                        ui::formatText(ui::res(ids::kLongLines),
                                       {name, qlonglong(result->check.longLines),
                                        editbuf::kMaxLineLength,
                                        qlonglong(result->check.firstLongLine),
                                        editbuf::kMaxLineLength}));
    }
}

void Document::waitForLoad()
{
    if (!m_pending)
        return;
    if (m_loader.joinable())
        m_loader.join();
    finishLoad(m_pending);
}

bool Document::save(const QString& path)
{
    // An empty path saves to the current path; both are made absolute so sameFile compares like
    // with like.
    const QString target = QFileInfo(path.isEmpty() ? m_path : path).absoluteFilePath();
    const QString name = nativeName(target);
    const auto fail = [&](const QString& reason) {
        ui::showError(m_messageParent, ui::formatText(ui::res(ids::kSaveFailed), {name, reason}));
        return false;
    };
    editbuf::EditState& state = m_control.state();
    const bool sameFile = QFileInfo(target) == QFileInfo(m_path);
    if (state.isLargeFile() && sameFile)
        return fail(reasonText(EBUSY)); // its lines are read from that very file
    if (sameFile && state.fileChangedOnDisk() &&
        !ui::askYesNo(m_messageParent, ui::formatText(ui::res(ids::kSaveOverChanged), {name}),
                      ui::messageCaption(), false))
        return false;

    // The program goes to a new file beside the old one, which it replaces
    // only once every byte is on the disk.
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        return fail(out.errorString());
    int streamError = 0;
    // On failure streamError holds the reason; it is copied before cancelWriting() drops the
    // temporary file.
    std::FILE* stream = platform::writeStreamOn(out.handle(), streamError);
    if (!stream) {
        const int error = streamError;
        out.cancelWriting();
        return fail(reasonText(error));
    }
    bool written = state.SaveFile(stream);
    // A close failure replaces the reason only when writing had succeeded, so the first error is
    // the one shown.
    int error = written ? 0 : (errno ? errno : EIO);
    if (std::fclose(stream) != 0 && written) {
        written = false;
        error = errno;
    }
    if (!written) {
        out.cancelWriting();
        return fail(reasonText(error));
    }
    // Bytes the store cannot keep are replaced only when the user says so.
    const QString storeNotWritten = keepReplacedBytes(target);
    // An empty folder means nothing to report; a No answer cancels the save and leaves the old
    // file as it was.
    if (!storeNotWritten.isEmpty() &&
        !ui::askYesNo(m_messageParent,
                      ui::formatText(ui::res(ids::kStoreNotWritten),
                                     {name, nativeName(storeNotWritten)}),
                      ui::messageCaption(), false)) {
        out.cancelWriting();
        return false;
    }
    // Only commit() puts the new bytes in place of the target; before it the target holds its old
    // bytes, which is why the store is filled first.
    if (!out.commit())
        return fail(out.errorString());
    m_path = target;
    m_modified = false;
    // A large program's state is not given the new path.
    if (!state.isLargeFile())
        state.adoptFileOnDisk(QFile::encodeName(target).toStdString());
    emit titleChanged();
    return true;
}

QString Document::keepReplacedBytes(const QString& target)
{
    cncsys::VersionStore store =
        cncsys::VersionStore::besideJournal(cncsys::defaultJournalPath(), m_versionLimits);
    std::string error;
    // A failed keep that leaves error empty is treated like success.
    if (store.keepFile(QFile::encodeName(target).toStdString(), "saved", {}, error)
        || error.empty())
        return {};
    return QFile::decodeName(store.root().c_str());
}

} // namespace sorlet
