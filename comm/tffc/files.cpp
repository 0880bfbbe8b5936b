// Single files on the CNC: open, read, write, close, delete, status, close all.

#include "comm/core/byte_order.h"
#include "comm/tffc/service.h"
#include "platform/file_info.h"
#include "platform/file_stream.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

using namespace brevix::tffc;

namespace brevix::tffc {

// Runs operation once, a second time after mounting when the first result's low 16 bits are
// TFFC_E_NOT_MOUNTED, and once more whenever the result so far is non-zero, returning the last
// result. Traces: 0 stops after one call; 0x8004 then 0 takes two calls; 0x8012, mount, 0x8004,
// then 0 takes three calls and returns 0.
int underMountRule(Service& svc, const std::function<int()>& operation)
{
    int code = operation();
    // Only the low 16 bits are compared, since those carry the result code of the int.
    if ((code & 0xFFFF) == TFFC_E_NOT_MOUNTED) {
        TFFC_MountEx(svc.instance, "");
        code = operation();
    }
    // This retry also follows a failed mount-and-retry, so a volume that stays unmounted is asked
    // three times.
    if (code != 0)
        code = operation();
    return code;
}

} // namespace brevix::tffc

namespace {

// A name request with nothing but the name and the error code at offset 4.
int nameCommand(Service& svc, std::uint8_t command, const char* name, bool trailer,
                const ReplyHandler& onSuccess, bool notifyErrors = true)
{
    Body body;
    body.name(name ? name : "");
    if (trailer)
        body.u16(0); // two bytes of any value follow the name
    // Refused locally, with nothing sent, when the name plus the optional trailer do not fit in
    // one request body; notifyErrors is handed on to that refusal as well as to the request.
    if (!body.fits())
        return svc.refuse(TFFC_E_LENGTH, command, notifyErrors);
    Request req{0, command, body.data(), body.size(), WaitKind::Normal, notifyErrors, command};
    return svc.exchange(req, [&](const Reply& r) -> int {
        // An error reply yields the code at offset 4; any other reply is left to onSuccess, whose
        // result becomes the return value.
        return r.isError() ? r.errorCode(4) : onSuccess(r);
    });
}

int statusOf(Service& svc, const char* name, std::uint8_t* record)
{
    return nameCommand(
        svc, cmd::kFileStat, name, true,
        [&](const Reply& r) -> int {
            // The reply carries a u16 record length at offset 4 and the record from offset 6; a
            // missing length, or a reply shorter than 6 plus that length, gives TFFC_E_LENGTH.
            const auto recordLength = r.u16(4);
            if (!recordLength || !r.has(6, *recordLength))
                return TFFC_E_LENGTH;
            // At most TFFC_STATUS_RECORD bytes are copied: a length of 60 copies 52, while a
            // length of 20 copies 20 and leaves bytes 20..51 of record as they were.
            std::memcpy(record, r.data() + 6, std::min<std::size_t>(*recordLength, TFFC_STATUS_RECORD));
            return 0;
        },
        false);
}

} // namespace

extern "C" {

int TFFC_OpenFileEx(CommSockInstance* inst, const char* name, int mode, unsigned short* handle)
{
    return withService(inst, [&](Service& svc) -> int {
        Body body;
        // The mode goes first as a u16, then the name; an int mode outside 0..65535 keeps only its
        // low 16 bits.
        body.u16(static_cast<std::uint16_t>(mode)).name(name ? name : "");
        if (!body.fits())
            return svc.refuse(TFFC_E_LENGTH, cmd::kOpenFile);
        Request req{0, cmd::kOpenFile, body.data(), body.size(), WaitKind::Normal, true,
                    cmd::kOpenFile};
        return svc.exchange(req, [&](const Reply& r) -> int {
            if (r.isError())
                return r.errorCode(8);
            // On this reply both the error code and the handle sit at offset 8; a success reply
            // too short to hold the handle gives TFFC_E_LENGTH and leaves *handle unchanged.
            const auto h = r.u16(8);
            if (!h)
                return TFFC_E_LENGTH;
            if (handle)
                *handle = *h;
            return 0;
        });
    });
}

int TFFC_ReadFileEx(CommSockInstance* inst, int handle, uint32_t* offset, void* buffer,
                    unsigned short* length)
{
    return withService(inst, [&](Service& svc) -> int {
        // buffer must have room for the incoming *length bytes; a request above TFFC_MAX_BLOCK
        // (1026) or any null pointer is refused before sending.
        if (!offset || !length || !buffer || *length > TFFC_MAX_BLOCK)
            return svc.refuse(TFFC_E_LENGTH, cmd::kReadFile);
        const std::uint16_t wanted = *length;
        Body body;
        // The 32-bit offset goes out as two u16 words, low first: 0x00012345 becomes 0x2345 then
        // 0x0001.
        body.u16(static_cast<std::uint16_t>(handle))
            .u16(wanted)
            .u16(static_cast<std::uint16_t>(*offset & 0xFFFFu))
            .u16(static_cast<std::uint16_t>(*offset >> 16));
        Request req{0, cmd::kReadFile, body.data(), body.size(), WaitKind::Normal, true,
                    cmd::kReadFile};
        return svc.exchange(req, [&](const Reply& r) -> int {
            // Reply layout: byte count at 6, file offset u32 at 8, then the data, or on an error
            // reply the error code, from 12.
            const auto returned = r.u16(6);
            const auto at = r.u32(8);
            // Without both fields *length is zeroed and *offset is kept.
            if (!returned || !at) {
                *length = 0;
                return r.isError() ? r.errorCode(12) : TFFC_E_LENGTH;
            }
            // More than was asked for, or more than the reply carries, is
            // never copied.
            const bool fits = *returned <= wanted && r.has(12, *returned);
            *offset = *at;
            // *offset has already taken the reply's value here, even when the reply is rejected.
            // On an error reply nothing is copied, yet *length reports the count capped at wanted:
            // 300 returned for 200 wanted reports 200.
            if (r.isError()) {
                *length = std::min(*returned, wanted);
                return r.errorCode(12);
            }
            // For wanted 100, a reply claiming 120 bytes, or claiming 100 while carrying 90, ends
            // here with *length 0.
            if (!fits) {
                *length = 0;
                return TFFC_E_LENGTH;
            }
            *length = *returned;
            std::memcpy(buffer, r.data() + 12, *returned);
            return 0;
        });
    });
}

int TFFC_WriteFileEx(CommSockInstance* inst, int handle, uint32_t* offset, const void* data,
                     unsigned short* length)
{
    return withService(inst, [&](Service& svc) -> int {
        // data may be null only when *length is 0; the same TFFC_MAX_BLOCK limit as reading
        // applies.
        if (!offset || !length || (!data && *length > 0) || *length > TFFC_MAX_BLOCK)
            return svc.refuse(TFFC_E_LENGTH, cmd::kWriteFile);
        Body body;
        // Same head as a read (handle, count, offset low then high), followed by the *length data
        // bytes.
        body.u16(static_cast<std::uint16_t>(handle))
            .u16(*length)
            .u16(static_cast<std::uint16_t>(*offset & 0xFFFFu))
            .u16(static_cast<std::uint16_t>(*offset >> 16))
            .bytes(data, *length);
        Request req{0, cmd::kWriteFile, body.data(), body.size(), WaitKind::Normal, true,
                    cmd::kWriteFile};
        return svc.exchange(req, [&](const Reply& r) -> int {
            const auto written = r.u16(6);
            const auto at = r.u32(8);
            // *length and *offset are updated only when the reply holds both the written count at
            // 6 and the offset at 8, whether it is an error reply or not.
            if (written && at) {
                *length = *written;
                *offset = *at;
            }
            if (r.isError())
                return r.errorCode(12);
            // A success reply lacking either field still counts as a failure.
            return written && at ? 0 : TFFC_E_LENGTH;
        });
    });
}

int TFFC_CloseFileEx(CommSockInstance* inst, int handle)
{
    return withService(inst, [&](Service& svc) -> int {
        Body body;
        body.u16(static_cast<std::uint16_t>(handle));
        Request req{0, cmd::kCloseFile, body.data(), body.size(), WaitKind::Normal, true,
                    cmd::kCloseFile};
        return svc.exchange(req, [](const Reply& r) -> int { return r.isError() ? TFFC_E_CLOSE : 0; });
    });
}

int TFFC_DeleteFileEx(CommSockInstance* inst, const char* name)
{
    return withService(inst, [&](Service& svc) -> int {
        // Deletion sends the bare name with no trailer, and any non-error reply is success.
        return nameCommand(svc, cmd::kDeleteFile, name, false, [](const Reply&) -> int { return 0; });
    });
}

int TFFC_FileStatEx(CommSockInstance* inst, const char* name, void* record)
{
    return withService(inst, [&](Service& svc) -> int {
        std::uint8_t scratch[TFFC_STATUS_RECORD];
        // With a null record the reply is still checked and its code returned; the record goes
        // into a scratch buffer that is then discarded.
        auto* out = record ? static_cast<std::uint8_t*>(record) : scratch;
        return statusOf(svc, name, out);
    });
}

int TFFC_CloseAllEx(CommSockInstance* inst, int value)
{
    return withService(inst, [&](Service& svc) -> int {
        Body body;
        // value keeps only its low 16 bits in the request; an error reply's code is read at offset
        // 4.
        body.u16(static_cast<std::uint16_t>(value));
        Request req{0, cmd::kCloseAll, body.data(), body.size(), WaitKind::Normal, true,
                    cmd::kCloseAll};
        return svc.exchange(req, [](const Reply& r) -> int { return r.isError() ? r.errorCode(4) : 0; });
    });
}

int TFFC_GetRemoteFileSizeEx(CommSockInstance* inst, const char* name, uint32_t* size)
{
    return withService(inst, [&](Service& svc) -> int {
        // Zeroed so that a record shorter than 32 bytes leaves the unfilled size bytes zero: with
        // a record length of 30, bytes 30 and 31 stay 0.
        std::uint8_t record[TFFC_STATUS_RECORD] = {};
        // Each attempt, including the one after mounting, fills the same record again.
        const int code = underMountRule(svc, [&]() -> int { return statusOf(svc, name, record); });
        if (code == 0 && size)
            *size = brevix::getU32(record + 28);
        return code;
    });
}

int TFFC_GetLocalFileSize(const char* path, uint32_t* size)
{
    // Here 0 means failure; 1 means the file was found, could be opened and, when size is given,
    // measured.
    if (!path)
        return 0;
    // The path is UTF-8 on every system (the platform opens it by its
    // UTF-16 name on Windows).
    const auto info = platform::fileInfo(path);
    if (!info || !info->regular)
        return 0;
    // Opened only to prove it can be read, then closed at once; the size itself comes from
    // fileInfo.
    std::FILE* f = platform::openFile(path, "rb");
    if (!f)
        return 0;
    std::fclose(f);
    if (size)
        *size = static_cast<uint32_t>(info->size & 0xFFFFFFFFu);
    return 1;
}

// ---- default-instance forms ------------------------------------------------

int TFFC_OpenFile(const char* name, int mode, unsigned short* handle)
{
    // Each default-instance form passes CommSock_GetDefaultInstance() to its Ex counterpart, with
    // the other arguments unchanged.
    return TFFC_OpenFileEx(CommSock_GetDefaultInstance(), name, mode, handle);
}

int TFFC_ReadFile(int handle, uint32_t* offset, void* buffer, unsigned short* length)
{
    return TFFC_ReadFileEx(CommSock_GetDefaultInstance(), handle, offset, buffer, length);
}

int TFFC_WriteFile(int handle, uint32_t* offset, const void* data, unsigned short* length)
{
    return TFFC_WriteFileEx(CommSock_GetDefaultInstance(), handle, offset, data, length);
}

int TFFC_CloseFile(int handle)
{
    return TFFC_CloseFileEx(CommSock_GetDefaultInstance(), handle);
}

int TFFC_DeleteFile(const char* name)
{
    return TFFC_DeleteFileEx(CommSock_GetDefaultInstance(), name);
}

int TFFC_FileStat(const char* name, void* record)
{
    return TFFC_FileStatEx(CommSock_GetDefaultInstance(), name, record);
}

int TFFC_CloseAll(int value)
{
    return TFFC_CloseAllEx(CommSock_GetDefaultInstance(), value);
}

int TFFC_GetRemoteFileSize(const char* name, uint32_t* size)
{
    return TFFC_GetRemoteFileSizeEx(CommSock_GetDefaultInstance(), name, size);
}

} // extern "C"
