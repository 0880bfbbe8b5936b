// A project file's kept versions, and the file beside the CNC's copy of it.

#include "workspace_view.h"

#include "dialogs/versions_dialog.h"
#include "message_box.h"
#include "prompter.h"
#include "string_ids.h"
#include "string_table.h"
#include "text_format.h"
#include "transfer_journal.h"
#include "transfer_rules.h"
#include "version_store.h"

#include <QDir>
#include <QFile>

namespace lanvoy {

// Only a single file node opens the dialog. The store is checked for versions first, so an empty
// list is never shown, only a message.
void WorkspaceView::showVersions()
{
    if (selectionKind() != workspace::kSelFile)
        return;
    const auto* record = static_cast<workspace::FileNodeData*>(m_adapter->data(single()));
    const QString path = QString::fromStdString(record->fullPath);
    cncsys::VersionStore store = m_comm->versionStore();
    if (store.versions(record->fullPath).empty()) {
        ui::showMessage(
            this, ui::formatText(ui::res(ids::kNoVersions), {QDir::toNativeSeparators(path)}));
        return;
    }
    // The store moves into the dialog. Difference windows open on the top-level window, so they
    // outlast this modal dialog, and focus returns to the tree afterwards.
    VersionsDialog dialog(path, std::move(store), window(), this);
    ui::prompter().exec(dialog);
    focusTree();
}

void WorkspaceView::compareWithCnc()
{
    if (selectionKind() != workspace::kSelFile)
        return;
    const workspace::Node file = single();
    const cncsys::CncSysConfig* def = definitionOf(workspace::projectOf(*m_adapter, file));
    // An unsupported definition or a failed link check ends here; otherwise the name on the CNC
    // comes from CncNameFor for this definition.
    if (!protocolSupported(def) || !m_comm->CheckLink(*def, this))
        return;
    const auto* record = static_cast<workspace::FileNodeData*>(m_adapter->data(file));
    compareCncCopy(*def, CncNameFor(record->fullPath, *def).name, record->fullPath, this);
}

void WorkspaceView::compareCncCopy(const cncsys::CncSysConfig& def, const std::string& cncName,
                                   const std::string& localPath, QWidget* owner)
{
    const QString path = QDir::toNativeSeparators(QString::fromStdString(localPath));
    const QString cnc = QString::fromStdString(cncName);
    const QString model = QString::fromStdString(def.name);
    if (def.protocol != cncsys::kProtocolTffc) {
        ui::showError(owner, ui::formatText(ui::res(ids::kCncCopyNotTffc), {model}));
        return;
    }

    bool told = false;
    // FetchCncCopy sets told when it has already shown its own error, so the generic failure
    // appears only when it has not.
    const auto copy = m_comm->FetchCncCopy(cncName, def, told);
    if (!copy) {
        if (!told)
            ui::showError(owner, ui::formatText(ui::res(ids::kCncCopyFailed), {cnc}));
        return;
    }
    QFile localFile(QString::fromStdString(localPath));
    if (!localFile.open(QIODevice::ReadOnly)) {
        ui::showError(owner, ui::formatText(ui::res(ids::kCompareReadFailed),
                                            {path, localFile.errorString()}));
        return;
    }
    const QByteArray onCnc = QByteArray::fromStdString(*copy);
    const QByteArray local = localFile.readAll();
    // The same size and CRC-32 count as the same program.
    if (onCnc.size() == local.size() &&
        cncsys::crc32(onCnc.constData(), static_cast<std::size_t>(onCnc.size())) ==
            cncsys::crc32(local.constData(), static_cast<std::size_t>(local.size()))) {
        ui::showMessage(owner, ui::formatText(ui::res(ids::kSameAsCnc), {path, cnc, model}));
        return;
    }
    // The CNC copy goes on the left and the local file on the right, in a window owned by owner's
    // top-level window.
    showDifference(owner->window(), path, ui::formatText(ui::res(ids::kCncSide), {cnc, model}),
                   onCnc, ui::formatText(ui::res(ids::kPresentSide), {path}), local);
}

} // namespace lanvoy
