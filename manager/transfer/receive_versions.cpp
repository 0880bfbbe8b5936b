// What a receive keeps before it replaces a local file: the file's present
// bytes go to the version store beside the journal, with the CNC model the
// new bytes come from.

#include "comm_manager.h"

#include "message_box.h"
#include "string_ids.h"
#include "string_table.h"
#include "text_format.h"
#include "version_settings.h"
#include "version_store.h"


namespace lanvoy {

cncsys::VersionStore CommManager::versionStore()
{
    return versionStore(cncsys::VersionSettings::read(m_iniPath.toStdString()).limits);
}

cncsys::VersionStore CommManager::versionStore(const cncsys::VersionLimits& limits)
{
    return cncsys::VersionStore::besideJournal(m_journal.path(), limits);
}

std::optional<std::string> CommManager::keepBeforeReceive(const std::string& localPath)
{
    cncsys::VersionStore store = versionStore(m_versionSettings.limits);
    std::string error;
    if (store.keepFile(localPath, "received", m_cncModel, error) || error.empty())
        return std::nullopt;
    if (!m_versionsReported) {
        // Said once; each file not received is in the journal with why.
        m_versionsReported = true;
        // The system's words follow the store's name in the error.
        const std::string after = store.root() + ": ";
        const std::size_t at = error.find(after);
        const std::string reason =
            at == std::string::npos ? error : error.substr(at + after.size());
        ui::showWarning(dialogParent(),
                        ui::formatText(ui::res(ids::kVersionNotKept),
                                       {QString::fromStdString(localPath),
                                        QString::fromStdString(store.root()),
                                        QString::fromStdString(reason)}),
                        QStringLiteral("Lanvoy"));
    }
    return error;
}

} // namespace lanvoy
