// The CNC's copy of a file: for a comparison, and kept as a version before a
// send overwrites it.

#include "comm_manager.h"

#include "cnc_file_read.h"
#include "operation_guards.h"
#include "transfer_rules.h"

#include "message_box.h"
#include "string_ids.h"
#include "string_table.h"
#include "text_format.h"
#include "version_settings.h"

#include "brevix/comm_sock.h"
#include "brevix/tffc.h"


#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

namespace lanvoy {
namespace {

// Fetched CNC bytes count as unchanged only if the local file has the same size and the same
// bytes. Sizes are compared first, so a file that cannot match is never read. A missing file, a
// size error, an open failure or a read error all count as different.
bool sameAsFile(const std::string& bytes, const std::string& path)
{
    std::error_code ec;
    if (std::filesystem::file_size(path, ec) != bytes.size() || ec)
        return false;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    const std::string held{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return !in.bad() && held == bytes;
}

} // namespace

// The CNC is read only between transfers and only over TFFC; any other protocol gives nothing.
// `told` becomes true only where the user already saw an error (link open or model check). A short
// read also gives nothing but leaves `told` false, so the caller can still speak. UINT32_MAX lets
// a file of any size through the read limit.
std::optional<std::string> CommManager::FetchCncCopy(const std::string& cncName,
                                                     const cncsys::CncSysConfig& def, bool& told)
{
    told = false;
    if (!idle() || def.protocol != cncsys::kProtocolTffc)
        return std::nullopt;
    BusyCursor busy;
    WindowDisabled disabled(m_mainWindow);
    if (!OpenTffcLink()) {
        told = true;
        return std::nullopt;
    }
    if (CheckCncModel(def) == -1) {
        told = true;
        CommSock_CloseDevice();
        return std::nullopt;
    }
    std::string bytes;
    const bool whole = readCncFile(CommSock_GetDefaultInstance(), TffcReceiveSource(cncName, def),
                                   UINT32_MAX, bytes);
    // The device is closed before the read is judged, so a whole read and a cut-short read both
    // leave no link open.
    CommSock_CloseDevice();
    if (!whole)
        return std::nullopt;
    return bytes;
}

void CommManager::keepCncCopies()
{
    const cncsys::VersionSettings& settings = m_versionSettings;
    if (!settings.keepCncCopy)
        return;
    cncsys::VersionStore store = versionStore(settings.limits);
    // This runs inside a TFFC send after the link is open. While the flag is set, closeProgress
    // and endTransfer leave the main window disabled. The Running check at the top of each job
    // stops the loop once Cancel has run.
    m_inTffcCall = true; // a cancel now ends the send before it starts
    for (const TffcFileEntry& e : m_tffcJobs) {
        if (m_result != Running)
            break;
        std::uint32_t size = 0;
        std::string bytes;
        // The size is checked twice, by query and again as the read limit. A result whose low 16
        // bits are not zero means the size query failed, and that job is skipped.
        if ((TFFC_GetRemoteFileSize(e.destination, &size) & 0xFFFF) != 0 ||
            size > settings.cncCopyLargest ||
            !readCncFile(CommSock_GetDefaultInstance(), e.destination, settings.cncCopyLargest, bytes) ||
            sameAsFile(bytes, e.source))
            continue; // not on the CNC, too large, or nothing that a send replaces
        std::string error;
        // On a failed keep, the warning is given only once, because m_versionsReported is never
        // cleared here. Later failures pass silently.
        if (store.keepBytes(e.source, bytes, "cnc", m_cncModel, error) || m_versionsReported)
            continue;
        // Said once; the send goes on without the store.
        m_versionsReported = true;
        ui::showWarning(dialogParent(),
                        ui::formatText(ui::res(ids::kCncCopyNotKept),
                                       {QString::fromStdString(e.destination),
                                        QString::fromStdString(store.root())}),
                        QStringLiteral("Lanvoy"));
    }
    m_inTffcCall = false;
}

} // namespace lanvoy
