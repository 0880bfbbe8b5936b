// Listing and deleting the files on a CNC, over TFFC or the serial-modem
// library, for the receive dialog and the part-program manager.

#include "comm_manager.h"

#include "message_box.h"
#include "operation_guards.h"
#include "paths.h"
#include "string_table.h"
#include "text_format.h"
#include "transfer_ids.h"
#include "transfer_rules.h"

#include "brevix/comm_sock.h"
#include "halvern/halvern.h"

#include <array>
#include <cstring>
#include <functional>

namespace lanvoy {
namespace {

QString text(int id)
{
    return ui::res(id);
}

// A part program named "O" and a number of 10000 or more: not one of the
// CNC's programs as Lanvoy lists them.
bool IsLargeONumber(const std::string& name, const cncsys::CncSysConfigTable& defs)
{
    // Only names of file type 5 that start with O in either case qualify. "O12345.CNC" reads
    // 12345, stops at the '.', and counts. "O0001" gives 1 and does not count. "OABC" has no digit
    // (i stays 1) and does not count.
    if (defs.FindFileType(name) != 5 || name.size() < 2 || (name[0] != 'O' && name[0] != 'o'))
        return false;
    std::uint64_t value = 0;
    std::size_t i = 1;
    for (; i < name.size() && name[i] >= '0' && name[i] <= '9'; ++i)
        value = std::min<std::uint64_t>(value * 10 + static_cast<std::uint64_t>(name[i] - '0'),
                                        1000000);
    return i > 1 && (i == name.size() || name[i] == '.') && value >= 10000;
}

using Keep = std::function<bool(const std::string& name)>;

// The files of a serial-modem file area that `keep` accepts; false when the
// CNC did not list the area.
bool listModemArea(int area, const Keep& keep, std::vector<CncFileEntry>& out)
{
    HalvernFileList* list = Halvern_GetPartFileList(static_cast<std::uint8_t>(area));
    if (!list)
        return false;
    const int n = Halvern_GetFileListSize(list);
    for (int i = 0; i < n; ++i) {
        // Each entry gets a fresh one-element list, and the list's first descriptor is the buffer
        // the library fills. An entry the library cannot describe is skipped; it does not fail the
        // area.
        halvern::ModemFileList one;
        one.add({}, {}, {}, 2);
        ModemFileDesc* d = one.data();
        if (!Halvern_GetFileInfoAt(list, i, d))
            continue;
        // The name ends at the first NUL within HALVERN_PATH_BUFFER, so a buffer with no
        // terminator still gives a bounded string.
        const std::string name(d->first, strnlen(d->first, HALVERN_PATH_BUFFER));
        if (keep(name))
            out.push_back({name, area, d->size});
    }
    Halvern_FreeFileList(list);
    return true;
}

// The plain files of an open TFFC directory that `keep` accepts.
void listTffcDirectory(TffcDirData* dir, int area, const Keep& keep,
                       std::vector<CncFileEntry>& out)
{
    TffcDirEntry entry{};
    // Entries are read until the library returns 0. An entry is listed only if its attribute bits
    // masked with 0x170000 equal 0x100000 and `keep` accepts it.
    while (TFFC_ReadDirData(dir, &entry) != 0) {
        const std::string name(entry.name, strnlen(entry.name, sizeof entry.name));
        if ((entry.attributes & 0x170000u) == 0x100000u && keep(name))
            out.push_back({name, area, entry.size});
    }
    // The handle is closed here. Callers hand over the open directory and must not close it
    // themselves.
    TFFC_CloseDirDataHandle(dir);
}

void copyText(char* to, std::size_t room, const std::string& from)
{
    // At most room-1 bytes are copied and a NUL always follows, so room must be at least 1. With
    // room 8, "O0001.CNC" (9 chars) is stored as "O0001.C".
    const std::size_t n = std::min(room - 1, from.size());
    std::memcpy(to, from.data(), n);
    to[n] = '\0';
}

} // namespace

QString codeMessage(int code)
{
    const int id = CodeMessageId(code);
    // Only the unknown-code message has the code inserted into its text. Every known code maps to
    // a fixed text.
    return id == ids::kUnknownCode ? ui::formatText(text(id), {ResultCodeInsert(code)}) : text(id);
}

// The result is the number of listed files, or -1 after a failure. If a later area fails, entries
// from earlier areas stay in `out`. The busy cursor and disabled window are scope guards, so every
// return restores them.
int CommManager::ListCncFiles(std::vector<CncFileEntry>& out, const cncsys::CncSysConfig& def)
{
    out.clear();
    BusyCursor busy;
    WindowDisabled disabled(m_mainWindow);
    if (def.protocol == cncsys::kProtocolModem) {
        if (!OpenModemLink())
            return -1;
        for (const cncsys::CncPathRule& rule : def.paths) {
            const auto accepts = [&rule](const std::string& name) {
                return cncsys::CncSysConfigTable::PathAccepts(name, rule);
            };
            // In the serial-modem branch only the path rule filters names. Large O numbers are
            // dropped only on the TFFC side.
            if (!listModemArea(rule.area, accepts, out)) {
                ui::showError(dialogParent(), text(ids::kListFailed), QStringLiteral("Lanvoy"));
                Halvern_DisConnectAndClose();
                return -1;
            }
        }
        Halvern_DisConnectAndClose();
        return static_cast<int>(out.size());
    }
    if (def.protocol != cncsys::kProtocolTffc) {
        ui::showError(dialogParent(), text(ids::kListFailed), QStringLiteral("Lanvoy"));
        return -1;
    }
    if (!OpenTffcLink() || CheckCncModel(def) == -1)
        return -1;
    for (const cncsys::CncPathRule& rule : def.paths) {
        TffcDirData* dir = TFFC_OpenDirDataHandle(rule.pathText.c_str());
        if (!dir)
            dir = TFFC_OpenDirDataHandle(rule.pathText.c_str());
        if (!dir) {
            unsigned char version[TFFC_MAX_REPLY_DATA] = {};
            // A version query tells the two failures apart. If the CNC still answers, the
            // directory is taken as absent and skipped. If it does not, the link is taken as lost
            // and the whole listing fails.
            if ((TFFC_GetVersion(version) & 0xFFFF) == 0)
                continue; // the CNC answers: this directory is not there
            ui::showError(dialogParent(), text(ids::kListFailed), QStringLiteral("Lanvoy"));
            CommSock_CloseDevice();
            return -1;
        }
        listTffcDirectory(dir, rule.area,
                          [&](const std::string& name) {
                              return cncsys::CncSysConfigTable::PathAccepts(name, rule) &&
                                     !IsLargeONumber(name, m_defs);
                          },
                          out);
    }
    CommSock_CloseDevice();
    return static_cast<int>(out.size());
}

// Only the one folder or area that the definition maps "O0000.CNC" to is searched. The result is
// the count of part programs (file type 5 in m_defs), or -1 after a failure that was shown to the
// user.
int CommManager::ListPartPrograms(std::vector<CncFileEntry>& out, const cncsys::CncSysConfig& def)
{
    out.clear();
    BusyCursor busy;
    WindowDisabled disabled(m_mainWindow);
    const auto isProgram = [this](const std::string& name) {
        return m_defs.FindFileType(name) == 5 && !IsLargeONumber(name, m_defs);
    };
    if (def.protocol == cncsys::kProtocolModem) {
        // The area is found by a sample program name. This happens before the link opens, so a
        // lookup needs no CNC.
        const int area = cncsys::CncSysConfigTable::FindPathArea("O0000.CNC", def);
        if (!OpenModemLink())
            return -1;
        // The modem listing keeps every file of type 5; the large-O-number filter of isProgram is
        // used only on the TFFC side.
        const bool listed = listModemArea(
            area, [this](const std::string& name) { return m_defs.FindFileType(name) == 5; }, out);
        if (!listed)
            ui::showError(dialogParent(), text(ids::kListFailed), QStringLiteral("Lanvoy"));
        Halvern_DisConnectAndClose();
        return listed ? static_cast<int>(out.size()) : -1;
    }
    if (def.protocol != cncsys::kProtocolTffc) {
        ui::showError(dialogParent(), text(ids::kListFailed), QStringLiteral("Lanvoy"));
        return -1;
    }
    if (!OpenTffcLink() || CheckCncModel(def) == -1)
        return -1;
    const std::string dirName = cncsys::CncSysConfigTable::FindPathDir("O0000.CNC", def);
    TffcDirData* dir = TFFC_OpenDirDataHandle(dirName.c_str());
    if (!dir) {
        // A CNC that answers otherwise lacks the folder the definition names.
        unsigned char version[TFFC_MAX_REPLY_DATA] = {};
        QString message = text(ids::kListFailed);
        // The note naming the missing folder is added only when the CNC still answers. Otherwise
        // the plain listing error stands.
        if ((TFFC_GetVersion(version) & 0xFFFF) == 0)
            message += u'\n' +
                       ui::formatText(text(ids::kFolderMissing), {QString::fromStdString(dirName)});
        ui::showError(dialogParent(), message, QStringLiteral("Lanvoy"));
        CommSock_CloseDevice();
        return -1;
    }
    // Entries from this listing all carry area 0.
    listTffcDirectory(dir, 0, isProgram, out);
    CommSock_CloseDevice();
    return static_cast<int>(out.size());
}

bool CommManager::DeleteCncFiles(const std::vector<std::string>& names,
                                 const cncsys::CncSysConfig& def)
{
    // An empty list succeeds without opening any link.
    if (names.empty())
        return true;
    BusyCursor busy;
    WindowDisabled disabled(m_mainWindow);
    if (def.protocol == cncsys::kProtocolModem) {
        if (!OpenModemLink())
            return false;
        // Each name is copied into its own fixed buffer. The descriptors point into these buffers,
        // so `buffers` must outlive the delete call.
        std::vector<std::array<char, HALVERN_PATH_BUFFER>> buffers(names.size());
        std::vector<ModemFileDesc> files(names.size());
        for (std::size_t i = 0; i < names.size(); ++i) {
            copyText(buffers[i].data(), HALVERN_PATH_BUFFER, names[i]);
            ModemFileDesc& d = files[i];
            d.first = buffers[i].data();
            d.area = static_cast<std::uint8_t>(
                cncsys::CncSysConfigTable::FindPathArea(names[i], def));
            d.fileClass = static_cast<std::uint8_t>(ModemFileClass(names[i]));
            d.one20 = d.one21 = 1;
        }
        // One library call deletes all the files. Any nonzero result gives a single error for the
        // batch and returns false.
        const int failed = Halvern_DelCncFiles(files.data(), static_cast<int>(files.size()));
        if (failed)
            ui::showError(dialogParent(), text(ids::kDeleteFailed), text(ids::kCommErrorCaption));
        Halvern_DisConnectAndClose();
        return failed == 0;
    }
    // An unsupported protocol returns false with no message here, and a failed link open has
    // already shown its own error. No model check is made before deleting.
    if (def.protocol != cncsys::kProtocolTffc || !OpenTffcLink())
        return false;
    for (const std::string& name : names) {
        const std::string path = cncsys::CncSysConfigTable::FindPathDir(name, def) + "/" + name;
        int code = TFFC_DeleteFile(path.c_str()) & 0xFFFF;
        // If the CNC reports it is not mounted, it is mounted once and the same file is tried
        // again.
        if (code == TFFC_E_NOT_MOUNTED) {
            TFFC_Mount("");
            code = TFFC_DeleteFile(path.c_str()) & 0xFFFF;
        }
        // The first failure stops the loop. Files deleted before it stay deleted.
        if (code != 0) {
            ui::showError(dialogParent(), codeMessage(code), text(ids::kCommErrorCaption));
            CommSock_CloseDevice();
            return false;
        }
    }
    CommSock_CloseDevice();
    return true;
}

} // namespace lanvoy
