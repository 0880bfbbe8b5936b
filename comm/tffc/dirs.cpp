// Directories and volumes on the CNC, and the two listing helpers.

#include "comm/core/byte_order.h"
#include "comm/tffc/service.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

using namespace brevix::tffc;

// Both listing helpers open their directory with this one flags value.
constexpr int kOpenDirFlags = 256;
// An entry's first four bytes hold its own length. Because no entry may claim fewer than these 24
// bytes, each step of a walk moves forward and never stays at the same offset.
constexpr std::size_t kEntryHead = 24; // length, attributes, size, 12 bytes

// Holds the state the handle-based listing keeps between calls: the CNC's directory handle and one
// block of raw entries read ahead. position and entriesLeft walk through that block, and a
// position of -1 makes every later read return 0.
struct TffcDirData {
    std::uint16_t dirHandle = 0;
    long position = -1;             // byte offset of the current entry; -1: exhausted
    std::uint16_t entriesLeft = 0;  // entries from the current one to the buffer's end
    std::uint16_t bytes = 0;        // bytes of entries in the buffer
    std::uint8_t buffer[TFFC_MAX_DIR_READ]{};
};

namespace brevix::tffc {

// Sends an extended request laid out as sub, data length, then data. A reply holds its error code
// or its data length at offset 6 and its data at 8. Data longer than outCapacity is cut to fit,
// and outLength gets the count copied. With a null out the data is ignored, so volumeCommand sees
// only the result code.
int extended(Service& svc, std::uint16_t sub, const void* data, std::size_t dataLength,
             void* out, std::size_t outCapacity, unsigned short* outLength)
{
    // Oversized data is refused before anything is sent.
    if (dataLength > TFFC_MAX_EXT_DATA)
        return svc.refuse(TFFC_E_LENGTH, cmd::kExtended);
    Body body;
    body.u16(sub).u16(static_cast<std::uint16_t>(dataLength)).bytes(data, dataLength);
    Request req{0, cmd::kExtended, body.data(), body.size(), WaitKind::Extended, true,
                cmd::kExtended};
    return svc.exchange(req, [&](const Reply& r) -> int {
        if (r.isError()) {
            if (outLength)
                *outLength = 0;
            return r.errorCode(6);
        }
        if (!out)
            return 0;
        const auto n = r.u16(6);
        if (!n || !r.has(8, *n))
            return TFFC_E_LENGTH;
        const std::size_t copied = std::min<std::size_t>(*n, outCapacity);
        std::memcpy(out, r.data() + 8, copied);
        if (outLength)
            *outLength = static_cast<unsigned short>(copied);
        return 0;
    });
}

} // namespace brevix::tffc

namespace {

// Serves both MkDir and RmDir. The value goes first, then the name, and a null name is sent as an
// empty one. A body that does not fit is refused without an exchange. This reply carries its error
// code at offset 4, not 6.
int nameAndValue(Service& svc, std::uint8_t command, const char* name, int value)
{
    Body body;
    body.u16(static_cast<std::uint16_t>(value)).name(name ? name : "");
    if (!body.fits())
        return svc.refuse(TFFC_E_LENGTH, command);
    Request req{0, command, body.data(), body.size(), WaitKind::Normal, true, command};
    return svc.exchange(req, [](const Reply& r) -> int { return r.isError() ? r.errorCode(4) : 0; });
}

// The length includes the terminating NUL, so a null volume goes out as one zero byte. The callers
// pass 3, 4 or 5 as sub.
int volumeCommand(Service& svc, std::uint16_t sub, const char* volume)
{
    const char* name = volume ? volume : "";
    return extended(svc, sub, name, std::strlen(name) + 1, nullptr, 0, nullptr);
}

// When the open reports that nothing is mounted, this mounts with an empty volume name and tries
// the open once more. The mount's own result is ignored; the second open's code is what returns.
int openDirMounting(CommSockInstance* inst, const char* dir, std::uint16_t* handle)
{
    int code = TFFC_OpenDirEx(inst, dir, kOpenDirFlags, handle);
    if (code == TFFC_E_NOT_MOUNTED) {
        TFFC_MountEx(inst, "");
        code = TFFC_OpenDirEx(inst, dir, kOpenDirFlags, handle);
    }
    return code;
}

// The entry at `pos` of a directory reply, or 0 when what is there does not
// hold a whole entry (a length of 0, or one running past the reply).
std::size_t entryLengthAt(const std::uint8_t* buf, std::size_t bytes, std::size_t pos)
{
    // The head is checked first, so getU32 never reads past bytes. For example, with 100 bytes and
    // pos 80, 80 + 24 > 100 gives 0.
    if (pos + kEntryHead > bytes)
        return 0;
    const std::uint32_t len = brevix::getU32(buf + pos);
    // bytes - pos cannot wrap here, because the check above keeps pos + 24 <= bytes. For example,
    // with pos 40, 100 bytes and a claimed len of 70, 70 > 60 gives 0.
    if (len < kEntryHead || len > bytes - pos)
        return 0;
    return len;
}

// The bytes are copied as they come, so TffcDirEntry's fields take the wire's layout byte for
// byte. A longer entry is cut and a shorter one leaves zeroes. Forcing the name's last byte to NUL
// keeps a cut name terminated.
void copyEntry(const std::uint8_t* src, std::size_t len, TffcDirEntry* slot)
{
    std::memset(slot, 0, sizeof *slot);
    std::memcpy(slot, src, std::min(len, sizeof *slot));
    slot->name[sizeof slot->name - 1] = '\0';
}

// Reads the next block of entries into the handle; the read's result code.
int refill(CommSockInstance* inst, Service& svc, TffcDirData& h)
{
    // The block size is read afresh on each refill; ReadDirEx refuses anything over
    // TFFC_MAX_DIR_READ, which is the size of the handle's buffer.
    unsigned short bytes = svc.blockSize.load();
    unsigned short count = 0;
    const int code = TFFC_ReadDirEx(inst, h.dirHandle, h.buffer, &bytes, &count);
    if (code != 0)
        return code;
    h.bytes = bytes;
    h.entriesLeft = count;
    // Even after a successful read, a block with no entries, or with a first entry that is not
    // whole, sets -1 and ends the listing.
    h.position = (count > 0 && entryLengthAt(h.buffer, bytes, 0) > 0) ? 0 : -1;
    return 0;
}

} // namespace

extern "C" {

// The flags go before the name. The handle comes back at offset 6, and a null handle pointer lets
// the result code alone be checked.
int TFFC_OpenDirEx(CommSockInstance* inst, const char* name, int flags, unsigned short* handle)
{
    return withService(inst, [&](Service& svc) -> int {
        Body body;
        body.u16(static_cast<std::uint16_t>(flags)).name(name ? name : "");
        if (!body.fits())
            return svc.refuse(TFFC_E_LENGTH, cmd::kOpenDir);
        Request req{0, cmd::kOpenDir, body.data(), body.size(), WaitKind::Normal, true,
                    cmd::kOpenDir};
        return svc.exchange(req, [&](const Reply& r) -> int {
            if (r.isError())
                return r.errorCode(6);
            const auto h = r.u16(6);
            if (!h)
                return TFFC_E_LENGTH;
            if (handle)
                *handle = *h;
            return 0;
        });
    });
}

int TFFC_CloseDirEx(CommSockInstance* inst, int handle)
{
    return withService(inst, [&](Service& svc) -> int {
        Body body;
        // The handle is narrowed to 16 bits on the wire.
        body.u16(static_cast<std::uint16_t>(handle));
        Request req{0, cmd::kCloseDir, body.data(), body.size(), WaitKind::Normal, true,
                    cmd::kCloseDir};
        return svc.exchange(req, [](const Reply& r) -> int { return r.isError() ? r.errorCode(6) : 0; });
    });
}

// The request size is checked before sending. A reply gives the entry count at 6, the byte count
// at 8 and the entries from 10. A reply claiming more bytes than were asked for is rejected, so a
// buffer of *bytes is never overrun. On any failure *bytes keeps the caller's value.
int TFFC_ReadDirEx(CommSockInstance* inst, int handle, void* buffer, unsigned short* bytes,
                   unsigned short* count)
{
    return withService(inst, [&](Service& svc) -> int {
        if (!bytes || !buffer || *bytes > TFFC_MAX_DIR_READ)
            return svc.refuse(TFFC_E_LENGTH, cmd::kReadDir, false);
        const std::uint16_t wanted = *bytes;
        Body body;
        body.u16(static_cast<std::uint16_t>(handle)).u16(wanted);
        Request req{0, cmd::kReadDir, body.data(), body.size(), WaitKind::Normal, true,
                    cmd::kReadDir};
        return svc.exchange(req, [&](const Reply& r) -> int {
            if (r.isError())
                return r.errorCode(8);
            const auto entries = r.u16(6);
            const auto n = r.u16(8);
            if (!entries || !n || *n > wanted || !r.has(10, *n))
                return TFFC_E_LENGTH;
            std::memcpy(buffer, r.data() + 10, *n);
            *bytes = *n;
            if (count)
                *count = *entries;
            return 0;
        });
    });
}

int TFFC_MkDirEx(CommSockInstance* inst, const char* name, int value)
{
    return withService(inst, [&](Service& svc) -> int { return nameAndValue(svc, cmd::kMkDir, name, value); });
}

int TFFC_RmDirEx(CommSockInstance* inst, const char* name, int value)
{
    return withService(inst, [&](Service& svc) -> int { return nameAndValue(svc, cmd::kRmDir, name, value); });
}

// Sends extended sub 2 with no data. capacity is worked out before the exchange because *length is
// overwritten with the count copied, or with 0 on an error.
int TFFC_GetPatitionEx(CommSockInstance* inst, void* buffer, unsigned short* length)
{
    return withService(inst, [&](Service& svc) -> int {
        if (!length || !buffer)
            return svc.refuse(TFFC_E_LENGTH, cmd::kExtended);
        // The caller's length goes in the length field; no data follows.
        Body body;
        body.u16(2).u16(*length);
        const std::size_t capacity = std::min<std::size_t>(*length, TFFC_MAX_REPLY_DATA);
        Request req{0, cmd::kExtended, body.data(), body.size(), WaitKind::Extended, true,
                    cmd::kExtended};
        return svc.exchange(req, [&](const Reply& r) -> int {
            if (r.isError()) {
                *length = 0;
                return r.errorCode(6);
            }
            const auto n = r.u16(6);
            if (!n || !r.has(8, *n))
                return TFFC_E_LENGTH;
            const std::size_t copied = std::min<std::size_t>(*n, capacity);
            std::memcpy(buffer, r.data() + 8, copied);
            *length = static_cast<unsigned short>(copied);
            return 0;
        });
    });
}

int TFFC_MountEx(CommSockInstance* inst, const char* volume)
{
    return withService(inst, [&](Service& svc) -> int { return volumeCommand(svc, 3, volume); });
}

int TFFC_UnmountEx(CommSockInstance* inst, const char* volume)
{
    return withService(inst, [&](Service& svc) -> int { return volumeCommand(svc, 4, volume); });
}

// longWait is set on the instance's shared Service for this one command and cleared whatever the
// result.
int TFFC_FormatEx(CommSockInstance* inst, const char* volume)
{
    return withService(inst, [&](Service& svc) -> int {
        svc.longWait = true;
        const int code = volumeCommand(svc, 5, volume);
        svc.longWait = false;
        return code;
    });
}

// Steps by the length held in the entry's first four bytes; a null entry gives null.
const void* TFFC_GetNextDir(const void* entry)
{
    if (!entry)
        return nullptr;
    const auto* p = static_cast<const std::uint8_t*>(entry);
    return p + brevix::getU32(p);
}

// Fills up to slots entries from one open of the directory, mounting if needed. It returns the
// number stored, or -1 when there is no service or the open fails. A null entries array stores
// none but still opens and closes. The directory is closed on every path after a successful open.
int TFFC_GetDirDataEx(CommSockInstance* inst, const char* dir, TffcDirEntry* entries, int slots)
{
    Service* svc = Service::of(inst);
    if (!svc)
        return -1;
    std::uint16_t handle = 0;
    if (openDirMounting(inst, dir, &handle) != 0)
        return -1;
    int stored = 0;
    std::uint8_t buf[TFFC_MAX_DIR_READ];
    bool trustworthy = true;
    while (stored < slots && entries && trustworthy) {
        unsigned short bytes = svc->blockSize.load();
        unsigned short count = 0;
        // A read error or an empty block ends the listing with what was stored so far.
        if (TFFC_ReadDirEx(inst, handle, buf, &bytes, &count) != 0 || count == 0)
            break;
        std::size_t pos = 0;
        // Entries left in a block once the slots are full are dropped, and the outer loop then
        // stops.
        for (unsigned i = 0; i < count && stored < slots; ++i) {
            const std::size_t len = entryLengthAt(buf, bytes, pos);
            if (len == 0) {
                trustworthy = false; // lengths that lie end the listing
                break;
            }
            copyEntry(buf + pos, len, &entries[stored++]);
            pos += len;
        }
    }
    TFFC_CloseDirEx(inst, handle);
    return stored;
}

// Reads the first block at once, so the first ReadDirData has entries ready. On any failure the
// CNC directory is closed and the memory freed. A handle returned here belongs to the caller, who
// releases it with TFFC_CloseDirDataHandle(Ex).
TffcDirData* TFFC_OpenDirDataHandleEx(CommSockInstance* inst, const char* dir)
{
    Service* svc = Service::of(inst);
    if (!svc)
        return nullptr;
    auto* h = new (std::nothrow) TffcDirData;
    if (!h)
        return nullptr;
    if (openDirMounting(inst, dir, &h->dirHandle) != 0) {
        delete h;
        return nullptr;
    }
    if (refill(inst, *svc, *h) != 0) {
        TFFC_CloseDirEx(inst, h->dirHandle);
        delete h;
        return nullptr;
    }
    return h;
}

// Returns 1 when an entry is copied and 0 at the end. For example, with a block of two entries,
// the first call copies the entry at 0 and moves position to its length. The second call copies
// the next entry, entriesLeft reaches 0 and a refill follows. A refill that brings no entries sets
// -1, so the third call returns 0.
int TFFC_ReadDirDataEx(CommSockInstance* inst, TffcDirData* h, TffcDirEntry* entry)
{
    // A null Service does not stop the copy from the buffer; it matters only when a refill is
    // needed.
    Service* svc = Service::of(inst);
    if (!h || h->position < 0 || !entry)
        return 0;
    const auto pos = static_cast<std::size_t>(h->position);
    const std::size_t len = entryLengthAt(h->buffer, h->bytes, pos);
    // A length that does not fit ends the listing without copying anything.
    if (len == 0) {
        h->position = -1;
        return 0;
    }
    copyEntry(h->buffer + pos, len, entry);
    --h->entriesLeft;
    if (h->entriesLeft > 0 && entryLengthAt(h->buffer, h->bytes, pos + len) > 0) {
        h->position = static_cast<long>(pos + len);
        return 1;
    }
    // The buffer is used up: fetch the next block, trying a time-out twice.
    // The entry just copied counts even when the refill fails.
    int code = svc ? refill(inst, *svc, *h) : TFFC_E_NO_SERVICE;
    // *svc is not null here: a missing service yields TFFC_E_NO_SERVICE, which is not a time-out.
    if (code == TFFC_E_TIMEOUT)
        code = refill(inst, *svc, *h);
    // A failed refill ends the listing; a successful refill with no usable entry has already set
    // -1 itself.
    if (code != 0)
        h->position = -1;
    return 1;
}

void TFFC_CloseDirDataHandleEx(CommSockInstance* inst, TffcDirData* h)
{
    // The CNC directory is closed before the memory is freed; the pointer must not be used
    // afterwards.
    if (!h)
        return;
    TFFC_CloseDirEx(inst, h->dirHandle);
    delete h;
}

// ---- default-instance forms ------------------------------------------------

int TFFC_OpenDir(const char* name, int flags, unsigned short* handle)
{
    // These forms and the ones below pass the default instance to the matching Ex function and
    // return its result unchanged.
    return TFFC_OpenDirEx(CommSock_GetDefaultInstance(), name, flags, handle);
}

int TFFC_CloseDir(int handle)
{
    return TFFC_CloseDirEx(CommSock_GetDefaultInstance(), handle);
}

int TFFC_ReadDir(int handle, void* buffer, unsigned short* bytes, unsigned short* count)
{
    return TFFC_ReadDirEx(CommSock_GetDefaultInstance(), handle, buffer, bytes, count);
}

int TFFC_MkDir(const char* name, int value)
{
    return TFFC_MkDirEx(CommSock_GetDefaultInstance(), name, value);
}

int TFFC_RmDir(const char* name, int value)
{
    return TFFC_RmDirEx(CommSock_GetDefaultInstance(), name, value);
}

int TFFC_GetPatition(void* buffer, unsigned short* length)
{
    return TFFC_GetPatitionEx(CommSock_GetDefaultInstance(), buffer, length);
}

int TFFC_Mount(const char* volume)
{
    return TFFC_MountEx(CommSock_GetDefaultInstance(), volume);
}

int TFFC_Unmount(const char* volume)
{
    return TFFC_UnmountEx(CommSock_GetDefaultInstance(), volume);
}

int TFFC_Format(const char* volume)
{
    return TFFC_FormatEx(CommSock_GetDefaultInstance(), volume);
}

int TFFC_GetDirData(const char* dir, TffcDirEntry* entries, int slots)
{
    return TFFC_GetDirDataEx(CommSock_GetDefaultInstance(), dir, entries, slots);
}

TffcDirData* TFFC_OpenDirDataHandle(const char* dir)
{
    return TFFC_OpenDirDataHandleEx(CommSock_GetDefaultInstance(), dir);
}

int TFFC_ReadDirData(TffcDirData* handle, TffcDirEntry* entry)
{
    return TFFC_ReadDirDataEx(CommSock_GetDefaultInstance(), handle, entry);
}

void TFFC_CloseDirDataHandle(TffcDirData* handle)
{
    TFFC_CloseDirDataHandleEx(CommSock_GetDefaultInstance(), handle);
}

} // extern "C"
