// The CNC's copy of one file, read block by block over TFFC for a
// comparison: nothing is journalled, since no file of the user's changes.

#include "comm_manager.h"

#include "operation_guards.h"
#include "transfer_rules.h"

#include "brevix/comm_sock.h"
#include "brevix/tffc.h"

#include <cstdio>
#include <memory>

namespace lanvoy {

bool CommManager::FetchCncCopy(const std::string& cncName, const std::string& localPath,
                               const cncsys::CncSysConfig& def, bool& told)
{
    told = false;
    if (!idle() || def.protocol != cncsys::kProtocolTffc)
        return false;
    BusyCursor busy;
    WindowDisabled disabled(m_mainWindow);
    if (!OpenTffcLink()) {
        told = true;
        return false;
    }
    if (CheckCncModel(def) == -1) {
        told = true;
        CommSock_CloseDevice();
        return false;
    }
    const std::string source = TffcReceiveSource(cncName, def);
    bool whole = false;
    unsigned short handle = 0;
    if ((TFFC_OpenFile(source.c_str(), TFFC_MODE_READ, &handle) & 0xFFFF) == 0) {
        const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(
            std::fopen(localPath.c_str(), "wb"), &std::fclose);
        constexpr unsigned short kBlock = 1024;
        unsigned char buffer[kBlock];
        std::uint32_t offset = 0;
        for (bool more = file != nullptr; more;) {
            std::uint32_t at = offset;
            unsigned short length = kBlock;
            const int code = TFFC_ReadFile(handle, &at, buffer, &length) & 0xFFFF;
            const bool end = code == TFFC_E_END_OF_FILE || (code == 0 && length == 0);
            if ((code != 0 && !end) || at != offset ||
                std::fwrite(buffer, 1, length, file.get()) != length) {
                more = false;
            } else if (end) {
                whole = true;
                more = false;
            } else {
                offset += length;
            }
        }
        TFFC_CloseFile(handle);
        if (file && std::fflush(file.get()) != 0)
            whole = false;
    }
    CommSock_CloseDevice();
    return whole;
}

} // namespace lanvoy
