/*
 * Checks what the CNC holds after a transfer against the local file. verifySent reads the local
 * file whole and opens the CNC's file for reading. It then pulls blocks through readBlock until
 * the end, an error, a cancel, or until the read-back has grown past the local size. Finally it
 * closes the handle and hands both byte strings to compareWithLocal. verifyReceived compares only
 * the size the CNC states with the local file's size. Each returns nullopt on a match, else a
 * sentence naming the CNC file.
 */
#include "verify.h"

#include "local_files.h"
#include "result_text.h"
#include "shown_text.h"

#include "platform/utf8_path.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace fs = std::filesystem;

namespace cli {
namespace {

// Used when a read succeeds but reports an offset other than the one asked for.
constexpr int kReadWriteError = 0x8008;

std::string codeWords(int code)
{
    char hex[16];
    // Appends the code, cut to 16 bits, as four hex digits after the result's text.
    std::snprintf(hex, sizeof hex, " (0x%04X)", static_cast<unsigned>(code) & 0xFFFFu);
    return resultText(code) + hex;
}

// One block at `offset`, asked again after a failure other than the end.
int readBlock(CommSockInstance* inst, unsigned short handle, std::uint32_t offset,
              std::uint8_t* buf, int blockSize, int retries, unsigned short& got)
{
    // retries counts the repeats, so a block is tried at most retries + 1 times; success and
    // end-of-file return at once.
    for (;;) {
        std::uint32_t at = offset;
        // got goes in as the buffer's room and comes back as the bytes delivered; at comes back as
        // the offset they were read from.
        got = static_cast<unsigned short>(blockSize);
        int code = TFFC_ReadFileEx(inst, handle, &at, buf, &got);
        if (code == 0 && at != offset)
            code = kReadWriteError; // a block from elsewhere is no block of this file
        if (code == 0 || (code & 0xFFFF) == TFFC_E_END_OF_FILE || retries-- <= 0)
            return code;
    }
}

} // namespace

std::optional<std::string> compareWithLocal(const std::string& cncBytes,
                                            const std::string& localBytes,
                                            const std::string& cncName)
{
    const std::string copy = "the CNC's copy of " + shownText(cncName);
    // The four-iterator mismatch stops at the end of the shorter string, so unequal lengths are
    // safe to compare.
    const auto diff = std::mismatch(cncBytes.begin(), cncBytes.end(), localBytes.begin(),
                                    localBytes.end());
    if (diff.first == cncBytes.end() && diff.second == localBytes.end())
        return std::nullopt;
    // Both strings still have bytes here, so they differ. "ABCD" against "ABXD" gives offset 2.
    if (diff.first != cncBytes.end() && diff.second != localBytes.end())
        return copy + " differs from the file at offset " +
               std::to_string(diff.first - cncBytes.begin());
    if (diff.first == cncBytes.end())
        return copy + " has only " + std::to_string(cncBytes.size()) + " of the file's " +
               std::to_string(localBytes.size()) + " bytes";
    return copy + " is longer than the file's " + std::to_string(localBytes.size()) + " bytes";
}

std::optional<std::string> verifySent(CommSockInstance* inst, const std::string& local,
                                      const std::string& cncName, int blockSize, int retries,
                                      const platform::Event& stop)
{
    std::string why;
    const auto localBytes = readWholeFile(local, why);
    if (!localBytes)
        return "not verified: the file " + why;
    unsigned short handle = 0;
    const std::string back = "cannot read " + shownText(cncName) + " back from the CNC: ";
    if (const int code = TFFC_OpenFileEx(inst, cncName.c_str(), TFFC_MODE_READ, &handle))
        return back + codeWords(code);
    std::string bytes;
    int result = 0;
    std::uint8_t buf[TFFC_MAX_BLOCK];
    // One block past the local file is enough to tell that the copy is longer.
    while (result == 0 && bytes.size() <= localBytes->size() && !stop.isSet()) {
        unsigned short got = 0;
        const auto offset = static_cast<std::uint32_t>(bytes.size());
        result = readBlock(inst, handle, offset, buf, blockSize, retries, got);
        // A zero-byte success is taken as the end, so the loop cannot spin without progress.
        if (result == 0 && got == 0)
            result = TFFC_E_END_OF_FILE;
        if (result == 0)
            bytes.append(reinterpret_cast<const char*>(buf), got);
    }
    // The handle is closed whatever the result, before any of the returns below.
    TFFC_CloseFileEx(inst, handle);
    // A cancel is reported before the comparison, so a partial read-back is never called a
    // difference.
    if (stop.isSet())
        return std::string("not verified: cancelled");
    // End-of-file is the normal end of the loop, not an error.
    if (result != 0 && (result & 0xFFFF) != TFFC_E_END_OF_FILE)
        return back + codeWords(result);
    return compareWithLocal(bytes, *localBytes, cncName);
}

std::optional<std::string> verifyReceived(CommSockInstance* inst, const std::string& cncName,
                                          const std::string& local)
{
    std::uint32_t stated = 0;
    if (const int code = TFFC_GetRemoteFileSizeEx(inst, cncName.c_str(), &stated))
        return "cannot ask the CNC for the size of " + shownText(cncName) + ": " + codeWords(code);
    std::error_code ec;
    // Only the sizes are compared; no bytes of the CNC's file are read back here.
    const auto arrived = fs::file_size(platform::pathFromUtf8(local), ec);
    if (ec)
        return "not verified: the file cannot be looked at: " + systemReason(ec.value());
    if (arrived == stated)
        return std::nullopt;
    return "the CNC states " + std::to_string(stated) + " bytes for " + shownText(cncName) + ", " +
           std::to_string(arrived) + " arrived";
}

} // namespace cli
