/*
 * Opens the CNC file through TFFC, asks for 1024-byte blocks at the offset already read, and
 * appends each good block until the end is reported. The handle is closed on every path after a
 * successful open. Only a read that reached its end returns true.
 */
#include "cnc_file_read.h"

#include "brevix/tffc.h"

namespace lanvoy {

bool readCncFile(CommSockInstance* instance, const std::string& source, std::uint64_t largest,
                 std::string& bytes)
{
    bytes.clear();
    unsigned short handle = 0;
    if ((TFFC_OpenFileEx(instance, source.c_str(), TFFC_MODE_READ, &handle) & 0xFFFF) != 0)
        return false;
    constexpr unsigned short kBlock = 1024;
    unsigned char buffer[kBlock];
    bool whole = false;
    for (bool more = true; more;) {
        std::uint32_t at = static_cast<std::uint32_t>(bytes.size());
        unsigned short length = kBlock;
        const int code = TFFC_ReadFileEx(instance, handle, &at, buffer, &length) & 0xFFFF;
        // The end comes either as the end-of-file code or as a successful zero-length read; a
        // block that arrives with the end-of-file code is still appended.
        const bool end = code == TFFC_E_END_OF_FILE || (code == 0 && length == 0);
        // An offset that is not where the last block ended, or a file that
        // would pass 4 GB, is not read on.
        if ((code != 0 && !end) || at != bytes.size() || bytes.size() + length > largest ||
            bytes.size() + length > UINT32_MAX) {
            more = false;
        } else {
            bytes.append(reinterpret_cast<const char*>(buffer), length);
            whole = end;
            more = !end;
        }
    }
    TFFC_CloseFileEx(instance, handle);
    return whole;
}

} // namespace lanvoy
