#include "cnc_reasons.h"

#include "result_text.h"

namespace cli {
namespace {

constexpr int kOpenDirFlags = 256;

enum class Kind { Nothing, File, Folder, Unknown };

// What the CNC has under `name`: its status tells whether anything is
// there; a folder is what opens as one.
Kind kindOf(CommSockInstance* inst, const std::string& name)
{
    std::uint8_t record[TFFC_STATUS_RECORD];
    const int status = TFFC_FileStatEx(inst, name.c_str(), record);
    if ((status & 0xFFFF) == TFFC_E_PATH)
        return Kind::Nothing;
    if (status != 0)
        return Kind::Unknown;
    unsigned short handle = 0;
    if (TFFC_OpenDirEx(inst, name.c_str(), kOpenDirFlags, &handle) != 0)
        return Kind::File;
    TFFC_CloseDirEx(inst, handle);
    return Kind::Folder;
}

// The CNC's answer was about the name, not the link: worth a closer look.
bool aboutTheName(int code)
{
    const int low = code & 0xFFFF;
    return low >= 0x8001 && low < 0x8100;
}

} // namespace

std::string whyNotDeleted(CommSockInstance* inst, const std::string& name, int code)
{
    if (aboutTheName(code)) {
        switch (kindOf(inst, name)) {
        case Kind::Nothing: return "no such file on the CNC";
        case Kind::Folder: return "a folder, not a file (rm deletes files, rmdir empty folders)";
        case Kind::File:
        case Kind::Unknown: break;
        }
    }
    return resultText(code);
}

std::string whyNotListed(CommSockInstance* inst, const std::string& dir, int code)
{
    if (aboutTheName(code)) {
        switch (kindOf(inst, dir)) {
        case Kind::Nothing: return "no such folder on the CNC";
        case Kind::File: return "a file, not a folder";
        case Kind::Folder:
        case Kind::Unknown: break;
        }
    }
    return resultText(code);
}

} // namespace cli
