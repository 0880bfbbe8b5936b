// The C face of the library: each export copies what it needs out of the
// caller's memory and hands the work to the session; nothing throws out.

#include "comm/core/export_guard.h"
#include "halvern/halvern.h"
#include "session.h"

#include <cstring>

using halvern::FileJob;
using halvern::Session;

// Opaque handle returned by Halvern_GetPartFileList. It holds the entries by value, so they stay
// readable after later session calls until Halvern_FreeFileList deletes the handle.
struct HalvernFileList {
    std::vector<halvern::ListEntry> entries;
};

namespace {

// Reads at most 260 bytes, so a 261-byte buffer with no terminator is never read past its end. For
// example, 261 non-zero bytes give a 260-character string. A null buffer gives an empty string.
std::string bufferText(const char* buffer)
{
    return buffer ? std::string(buffer, strnlen(buffer, HALVERN_PATH_BUFFER - 1)) : std::string();
}

// Copies every descriptor into an owned FileJob, so the session never reads the caller's buffers
// after the export returns. A null array or a count of zero or less gives nothing, and each caller
// maps that to its failure value 1.
std::optional<std::vector<FileJob>> copyJobs(const ModemFileDesc* files, int count)
{
    if (!files || count <= 0)
        return std::nullopt;
    std::vector<FileJob> jobs;
    for (int i = 0; i < count; ++i) {
        const ModemFileDesc& d = files[i];
        FileJob job;
        job.first = bufferText(d.first);
        job.second = bufferText(d.second);
        job.third = bufferText(d.third);
        job.area = d.area;
        job.fileClass = d.fileClass;
        job.size = d.size;
        // Only the exact word 256 means overwrite without asking. Any other value, including 1,
        // counts as not set.
        job.overwrite = d.overwrite == HALVERN_OVERWRITE;
        jobs.push_back(std::move(job));
    }
    return jobs;
}

} // namespace

extern "C" {

int Halvern_Init(const CommOwnerWindow* window)
{
    // The 0 given to guarded is this export's failure value. Success always returns 1.
    return brevix::guarded(0, [&] {
        Session::instance().setOwner(window);
        return 1;
    });
}

int Halvern_SetPort(int port, const char* mode)
{
    return brevix::guarded(0, [&] { return Session::instance().setPort(port, mode) ? 1 : 0; });
}

int Halvern_SetPortPath(int port, const char* path)
{
    return brevix::guarded(0, [&] {
        // This is the same 1..1024 range the header documents. A null path is passed on as an
        // empty text, which the header says removes the mapping.
        if (port < 1 || port > 1024)
            return 0;
        platform::setSerialPortPath(port, path ? path : "");
        return 1;
    });
}

int Halvern_Connect(void)
{
    // The failure value 1 is the same code Connect uses for a port that does not open.
    return brevix::guarded(1, [] { return Session::instance().connect(); });
}

int Halvern_IamMaster(void)
{
    return brevix::guarded(0, [] { return Session::instance().takeMaster() ? 1 : 0; });
}

int Halvern_SendFiles(const ModemFileDesc* files, int count)
{
    return brevix::guarded(1, [&] {
        auto jobs = copyJobs(files, count);
        // true selects sending. Invalid arguments return 1 without reaching the session.
        return jobs ? Session::instance().startTransfer(std::move(*jobs), true) : 1;
    });
}

int Halvern_ReceiveFiles(const ModemFileDesc* files, int count)
{
    return brevix::guarded(1, [&] {
        auto jobs = copyJobs(files, count);
        return jobs ? Session::instance().startTransfer(std::move(*jobs), false) : 1;
    });
}

int Halvern_DelCncFiles(const ModemFileDesc* files, int count)
{
    return brevix::guarded(1, [&] {
        auto jobs = copyJobs(files, count);
        return jobs ? Session::instance().deleteFiles(std::move(*jobs)) : 1;
    });
}

void Halvern_CancelFileTrans(void)
{
    brevix::guardedVoid([] { Session::instance().cancel(); });
}

int Halvern_DisConnectAndClose(void)
{
    return brevix::guarded(1, [] { return Session::instance().disconnect(); });
}

HalvernFileList* Halvern_GetPartFileList(uint8_t area)
{
    return brevix::guarded<HalvernFileList*>(nullptr, [&]() -> HalvernFileList* {
        auto entries = Session::instance().list(area);
        if (!entries)
            return nullptr;
        // Allocated on the heap and owned by the caller, who must release it with
        // Halvern_FreeFileList. A failed listing returns null instead.
        return new HalvernFileList{std::move(*entries)};
    });
}

int Halvern_GetFileListSize(const HalvernFileList* list)
{
    // A null list reads as empty, so a loop over the size does nothing.
    return list ? static_cast<int>(list->entries.size()) : 0;
}

int Halvern_GetFileInfoAt(const HalvernFileList* list, int index, ModemFileDesc* file)
{
    // The bounds are checked before indexing, so a negative or too-large index returns 0 and
    // writes nothing.
    if (!list || !file || index < 0 || static_cast<std::size_t>(index) >= list->entries.size())
        return 0;
    const halvern::ListEntry& e = list->entries[static_cast<std::size_t>(index)];
    if (file->first) {
        // The name is cut to 260 bytes and then terminated. A 300-byte name fills bytes 0..259 and
        // puts the terminator at 260, the last byte of the buffer. When first is null, only the
        // size is filled.
        const std::size_t n = std::min(e.name.size(), std::size_t(HALVERN_PATH_BUFFER - 1));
        std::memcpy(file->first, e.name.data(), n);
        file->first[n] = '\0';
    }
    file->size = e.size;
    return 1;
}

// Deleting null does nothing, so passing the null from a failed listing is harmless.
void Halvern_FreeFileList(HalvernFileList* list) { delete list; }

int Halvern_NdncStart(void)
{
    return brevix::guarded(0, [] { return Session::instance().dncStart(); });
}

int Halvern_NdncSendData(const char* text, int length, int position)
{
    return brevix::guarded(0, [&] {
        // length counts bytes, so text needs no terminator and embedded zero bytes are kept. A
        // negative length is rejected before it could be converted to a huge size_t.
        if (!text || length < 0)
            return 0;
        return Session::instance().dncSend(std::string(text, static_cast<std::size_t>(length)), position)
                   ? 1
                   : 0;
    });
}

void Halvern_NdncClose(void)
{
    brevix::guardedVoid([] { Session::instance().dncClose(); });
}

void Halvern_SetTiming(int replyTimeoutMs, int retries, int busyPollMs)
{
    brevix::guardedVoid([&] { Session::instance().setTiming(replyTimeoutMs, retries, busyPollMs); });
}

} // extern "C"
