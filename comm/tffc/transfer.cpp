// Whole files between the computer and a CNC, or from one CNC to another,
// as block reads and writes with repeats, progress and cancellation.

#include "comm/tffc/service.h"
#include "platform/file_stream.h"
#include "platform/partial_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

using namespace brevix::tffc;

namespace {

// Code given to a block the CNC reports as done but short or at another offset; readBlock and
// writeBlock then retry it like any other failure.
constexpr int kReadWriteError = 0x8008;

// Deleter for File: unique_ptr calls it only for a non-null pointer, so fclose never receives
// null, and every early return closes the local file.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Who hears a transfer's notifications: the service that runs it and, for a
// CNC-to-CNC transfer with another owner window, the second one too.
class Audience {
public:
    // A second service with the same owner as the first is dropped, so that owner hears each
    // message once; a null second leaves only the first.
    explicit Audience(Service& first, Service* second = nullptr)
        : m_first(first), m_second(second && !second->sameOwnerAs(first) ? second : nullptr)
    {
    }
    void notify(unsigned msg, uintptr_t w, intptr_t l)
    {
        m_first.notify(msg, w, l);
        if (m_second)
            m_second->notify(msg, w, l);
    }
    // Only the first service's answer is returned; the second is asked as well, but its answer is
    // discarded.
    intptr_t query(unsigned msg, uintptr_t w, intptr_t l)
    {
        const intptr_t answer = m_first.query(msg, w, l);
        if (m_second)
            m_second->query(msg, w, l);
        return answer;
    }
    // Sent as a query with the entry's address as the parameter; the answer is ignored.
    void fileEnded(TffcFileEntry& entry, bool ok)
    {
        query(TFFC_MSG_STATE, ok ? TFFC_STATE_FILE_DONE : TFFC_STATE_FILE_FAILED,
              reinterpret_cast<intptr_t>(&entry));
    }

private:
    Service& m_first;
    Service* m_second;
};

// Opens `name` on the CNC in `mode` and fills `handle`; the library's code is returned, 0 meaning
// opened.
int openRemote(Service& svc, const char* name, int mode, std::uint16_t& handle)
{
    return underMountRule(svc, [&]() -> int { return TFFC_OpenFileEx(svc.instance, name, mode, &handle); });
}

// Any nonzero status code counts as absent, so askOverwrite goes ahead without asking.
bool remoteExists(Service& svc, const char* name)
{
    std::uint8_t record[TFFC_STATUS_RECORD];
    return underMountRule(svc, [&]() -> int { return TFFC_FileStatEx(svc.instance, name, record); }) == 0;
}

// One block written at `offset`, repeated after failures. A write the CNC
// reports as short or misplaced counts as failed: it would lose data.
int writeBlock(Service& svc, Audience& audience, std::uint16_t handle, std::uint32_t offset,
               const std::uint8_t* data, std::uint16_t n, int repeats)
{
    // Each pass resets `at` and `written`, because the call overwrites them. `repeats` counts
    // retries after the first attempt: with repeats 2, a block that keeps failing is tried 3 times
    // with 2 REPEAT notices, and the last failure's code is returned.
    for (;;) {
        std::uint32_t at = offset;
        unsigned short written = n;
        int code = TFFC_WriteFileEx(svc.instance, handle, &at, data, &written);
        if (code == 0 && (written != n || at != offset))
            code = kReadWriteError;
        if (code == 0 || repeats-- <= 0)
            return code;
        audience.notify(TFFC_MSG_STATE, TFFC_STATE_REPEAT, code);
    }
}

// One block read at `offset` into buf, repeated after failures other than
// the end of the file. A block from another offset counts as failed.
int readBlock(Service& svc, Audience& audience, std::uint16_t handle, std::uint32_t offset,
              std::uint8_t* buf, std::uint16_t wanted, int repeats, std::uint16_t& got)
{
    // End of file returns at once, without a retry and with `got` set; callers treat it as the
    // normal end of the loop, not as a failure.
    for (;;) {
        std::uint32_t at = offset;
        unsigned short length = wanted;
        int code = TFFC_ReadFileEx(svc.instance, handle, &at, buf, &length);
        if (code == 0 && at != offset)
            code = kReadWriteError;
        if (code == 0 && length == 0)
            code = TFFC_E_END_OF_FILE; // nothing more comes
        got = length;
        if (code == 0 || code == TFFC_E_END_OF_FILE || repeats-- <= 0)
            return code;
        audience.notify(TFFC_MSG_STATE, TFFC_STATE_REPEAT, code);
    }
}

// A received file is written to a partial file beside its final name and
// moved there only when all of it arrived, so that a failed transfer never
// damages an older copy, nor any other file of the user's.
class LocalTarget {
public:
    // If the partial file cannot be created, m_file and m_temp stay empty and opened() reports
    // false.
    explicit LocalTarget(const char* path) : m_path(path)
    {
        int error = 0;
        if (auto partial = platform::createPartialFile(m_path, error)) {
            m_file.reset(partial->file);
            m_temp = std::move(partial->path);
        }
    }
    // While m_file is still held, the target was not committed: the partial file is closed and
    // removed, and the final path is left as it was. After commit m_file is null and nothing
    // happens here.
    ~LocalTarget()
    {
        if (m_file) {
            m_file.reset();
            platform::removeFile(m_temp);
        }
    }
    LocalTarget(const LocalTarget&) = delete;
    LocalTarget& operator=(const LocalTarget&) = delete;

    bool opened() const { return m_file != nullptr; }
    // Succeeds only when all n bytes were taken; receiveOne turns a short write into
    // TFFC_E_LOCAL_WRITE.
    bool write(const std::uint8_t* data, std::size_t n)
    {
        return std::fwrite(data, 1, n, m_file.get()) == n;
    }
    // Flushes and moves the file under its final name.
    bool commit()
    {
        // Releasing first keeps the destructor from closing the stream again; commit must run at
        // most once, and only on an opened target.
        std::FILE* f = m_file.release();
        const bool flushed = std::fclose(f) == 0;
        int error = 0;
        if (flushed && platform::replaceFile(m_temp, m_path, error))
            return true;
        // Whether the close or the replace failed, the partial file is removed, so nothing is left
        // beside the final name.
        platform::removeFile(m_temp);
        return false;
    }

private:
    std::string m_path;
    std::string m_temp;
    File m_file;
};

// A file the CNC opened for writing holds only part of what was sent: it
// goes, so that nobody runs a program cut short. Its earlier copy is gone
// already (opening for writing empties it). The audience hears which way
// it ended before it hears of the failed file.
void removePartial(Service& svc, Audience& audience, TffcFileEntry& entry)
{
    // A delete result of 0 selects PARTIAL_REMOVED and anything else PARTIAL_KEPT; the delete's
    // own code is not passed on.
    const bool removed = TFFC_DeleteFileEx(svc.instance, entry.destination) == 0;
    audience.query(TFFC_MSG_STATE, removed ? TFFC_STATE_PARTIAL_REMOVED : TFFC_STATE_PARTIAL_KEPT,
                   reinterpret_cast<intptr_t>(&entry));
}

// Whether a block read at `offset` runs past the size measured before the
// file was opened. A CNC that keeps sending is not followed further: the
// file has ended late, and the progress shows by how much.
bool pastTheEnd(Audience& audience, const TffcFileEntry& entry, std::uint32_t offset,
                std::uint16_t got, std::uint32_t total)
{
    // Comparing with what is left of the size avoids an unsigned underflow, because every accepted
    // block keeps offset + got <= entry.size. Example: size 1000, offset 768, got 256: 256 > 232,
    // so progress reports 1024 and the block is not written.
    if (got <= entry.size - offset)
        return false;
    audience.notify(TFFC_MSG_PROGRESS, offset + got, total);
    return true;
}

// A nonzero FILE_BEGIN answer returns TFFC_E_SKIPPED before anything is opened. `total` is the
// running byte count of a whole list, so progress carries on from one file to the next.
int sendOne(Service& svc, TffcFileEntry& entry, std::uint32_t& total)
{
    Audience audience(svc);
    svc.cancel = false;
    entry.direction = 1;
    if (audience.query(TFFC_MSG_STATE, TFFC_STATE_FILE_BEGIN, reinterpret_cast<intptr_t>(&entry)))
        return TFFC_E_SKIPPED;
    // The local file is opened before the CNC's, so a missing source never empties the destination
    // on the CNC.
    File local(platform::openFile(entry.source, "rb"));
    if (!local) {
        audience.fileEnded(entry, false);
        return TFFC_E_LOCAL_OPEN;
    }
    std::uint16_t handle = 0;
    if (const int code = openRemote(svc, entry.destination, TFFC_MODE_WRITE, handle); code != 0) {
        audience.fileEnded(entry, false);
        return code;
    }

    const std::uint16_t block = svc.blockSize.load();
    const int repeats = svc.retransmitTimes.load();
    std::uint8_t buf[TFFC_MAX_BLOCK];
    std::uint32_t offset = 0;
    std::uint32_t done = 0;
    // A cancel that arrives between the reset above and this line ends the file before its first
    // block, and the CNC file is then removed as partial.
    int result = svc.cancel ? TFFC_E_CANCELLED : 0;
    std::optional<ReadingLoan> loan(std::in_place, svc);
    while (result == 0) {
        // A short read is sent as it is; the next fread that returns 0 without an error marks the
        // end and sends the final progress.
        const std::size_t n = std::fread(buf, 1, block, local.get());
        if (n == 0) {
            if (std::ferror(local.get()))
                result = TFFC_E_LOCAL_OPEN; // an unreadable file must not pass as a short one
            else
                audience.notify(TFFC_MSG_PROGRESS, done, total);
            break;
        }
        result = writeBlock(svc, audience, handle, offset, buf, static_cast<std::uint16_t>(n), repeats);
        // A cancel seen after a block was written still fails the file, so the CNC file is removed
        // as partial.
        if (svc.cancel)
            result = TFFC_E_CANCELLED;
        if (result != 0)
            break;
        // `done` is this file's count and `total` the list's. Example: a second file follows a
        // 1000-byte one, and after two 512-byte blocks progress shows done 1024, total 2024.
        done = offset + static_cast<std::uint32_t>(n);
        total += static_cast<std::uint32_t>(n);
        audience.notify(TFFC_MSG_PROGRESS, done, total);
        offset += static_cast<std::uint32_t>(n);
    }
    loan.reset();
    // The CNC handle is closed on every path after the open; on success the close code becomes the
    // result, so a failed close fails a file whose blocks all went through.
    const int closed = TFFC_CloseFileEx(svc.instance, handle);
    local.reset();
    if (result != 0)
        removePartial(svc, audience, entry);
    audience.fileEnded(entry, result == 0);
    return result == 0 ? closed : result;
}

// The local file is committed only when the CNC reports end of file exactly at the measured
// entry.size; otherwise the LocalTarget destructor removes the partial file at return.
int receiveOne(Service& svc, TffcFileEntry& entry, std::uint32_t& total)
{
    Audience audience(svc);
    svc.cancel = false;
    entry.direction = 0;
    if (audience.query(TFFC_MSG_STATE, TFFC_STATE_FILE_BEGIN, reinterpret_cast<intptr_t>(&entry)))
        return TFFC_E_SKIPPED;
    std::uint16_t handle = 0;
    if (const int code = openRemote(svc, entry.source, TFFC_MODE_READ, handle); code != 0) {
        audience.fileEnded(entry, false);
        return code;
    }
    // Opened after the CNC file, so a missing source creates no partial file; on failure the CNC
    // handle is closed here, because the close after the loop is never reached.
    LocalTarget local(entry.destination);
    if (!local.opened()) {
        TFFC_CloseFileEx(svc.instance, handle);
        audience.fileEnded(entry, false);
        return TFFC_E_LOCAL_OPEN;
    }

    const std::uint16_t block = svc.blockSize.load();
    const int repeats = svc.retransmitTimes.load();
    std::uint8_t buf[TFFC_MAX_BLOCK];
    std::uint32_t offset = 0;
    std::uint32_t done = 0;
    int result = svc.cancel ? TFFC_E_CANCELLED : 0;
    std::optional<ReadingLoan> loan(std::in_place, svc);
    while (result == 0) {
        std::uint16_t got = 0;
        result = readBlock(svc, audience, handle, offset, buf, block, repeats, got);
        if (svc.cancel)
            result = TFFC_E_CANCELLED;
        if (result != 0)
            break;
        // If the extra block starts exactly at entry.size, done already equals the size and the
        // file still counts as complete; a block that straddles the size leaves done short, and
        // the file fails.
        if (pastTheEnd(audience, entry, offset, got, total)) {
            result = TFFC_E_END_OF_FILE;
            break;
        }
        if (!local.write(buf, got)) {
            result = TFFC_E_LOCAL_WRITE;
            break;
        }
        done = offset + got;
        offset += got;
        total += got;
        audience.notify(TFFC_MSG_PROGRESS, done, total);
    }
    loan.reset();
    const int closed = TFFC_CloseFileEx(svc.instance, handle);
    // A CNC file shorter than measured keeps TFFC_E_END_OF_FILE as its result. Example: size 1000,
    // blocks of 512 and 488, then an empty read: done is 1000 and the file is complete.
    const bool complete = result == TFFC_E_END_OF_FILE && done == entry.size;
    if (complete && !local.commit())
        result = TFFC_E_LOCAL_WRITE;
    else if (complete)
        result = 0;
    audience.fileEnded(entry, result == 0);
    return result == 0 ? closed : result;
}

// Copies one file from a's CNC to b's: each block read from a is written to b at the same offset,
// without a local file.
int transmitOne(Service& a, Service& b, TffcFileEntry& entry, std::uint32_t& total)
{
    a.cancel = false;
    b.cancel = false;
    entry.direction = 1;
    // Only a is asked whether to begin, because the audience that would include b is built after
    // this.
    if (a.query(TFFC_MSG_STATE, TFFC_STATE_FILE_BEGIN, reinterpret_cast<intptr_t>(&entry)))
        return TFFC_E_SKIPPED;
    Audience audience(a, &b);
    std::uint16_t from = 0;
    std::uint16_t to = 0;
    if (const int code = openRemote(a, entry.source, TFFC_MODE_READ, from); code != 0) {
        audience.fileEnded(entry, false);
        return code;
    }
    if (const int code = openRemote(b, entry.destination, TFFC_MODE_WRITE, to); code != 0) {
        TFFC_CloseFileEx(a.instance, from);
        audience.fileEnded(entry, false);
        return code;
    }

    // Each block must fit both links, so the smaller block size is used, while the larger repeat
    // count applies. Example: sizes 512 and 256, repeats 1 and 3, give 256-byte blocks with up to
    // 3 retries.
    const std::uint16_t block = std::min(a.blockSize.load(), b.blockSize.load());
    const int repeats = std::max(a.retransmitTimes.load(), b.retransmitTimes.load());
    std::uint8_t buf[TFFC_MAX_BLOCK];
    std::uint32_t offset = 0;
    std::uint32_t done = 0;
    // A cancel on either side stops the copy; it is checked after each read and after each write.
    auto cancelled = [&]() -> int { return a.cancel || b.cancel; };
    int result = cancelled() ? TFFC_E_CANCELLED : 0;
    while (result == 0) {
        std::uint16_t got = 0;
        result = readBlock(a, audience, from, offset, buf, block, repeats, got);
        if (cancelled())
            result = TFFC_E_CANCELLED;
        if (result != 0)
            break;
        if (pastTheEnd(audience, entry, offset, got, total)) {
            result = TFFC_E_END_OF_FILE;
            break;
        }
        result = writeBlock(b, audience, to, offset, buf, got, repeats);
        if (cancelled())
            result = TFFC_E_CANCELLED;
        if (result != 0)
            break;
        done = offset + got;
        total += got;
        audience.notify(TFFC_MSG_PROGRESS, done, total);
        offset += got;
    }
    // Both handles are closed on every path past the opens; a's close code is reported first, and
    // b's only when a's was 0.
    const int closedA = TFFC_CloseFileEx(a.instance, from);
    const int closedB = TFFC_CloseFileEx(b.instance, to);
    const int closed = closedA != 0 ? closedA : closedB;
    const bool complete = result == TFFC_E_END_OF_FILE && done == entry.size;
    // Any result short of complete, a cancel included, removes the file on b; a is only read.
    if (!complete)
        removePartial(b, audience, entry);
    audience.fileEnded(entry, complete);
    return complete ? closed : result;
}

// Null names, and names too long to leave room for the terminating null, are refused with the
// entry untouched; otherwise the entry is zeroed first, so the bytes after each name are 0.
bool fillEntry(TffcFileEntry& entry, const char* source, const char* destination,
               std::uint32_t size, std::uint32_t direction)
{
    if (!source || !destination || std::strlen(source) >= sizeof entry.source ||
        std::strlen(destination) >= sizeof entry.destination)
        return false;
    std::memset(&entry, 0, sizeof entry);
    std::strcpy(entry.source, source);
    std::strcpy(entry.destination, destination);
    entry.size = size;
    entry.direction = direction;
    return true;
}

// The 9027 question; TFFC_OK to go on, else the code that ends the file.
int askOverwrite(Service& destination, const char* name)
{
    // No question is asked when the file is absent or nobody can answer; the transfer then goes on
    // and overwrites.
    if (!remoteExists(destination, name) || !destination.hasQuery())
        return 0;
    const intptr_t answer = destination.query(TFFC_MSG_EXISTS, 0, reinterpret_cast<intptr_t>(name));
    return answer == 0 ? 0 : answer == 1 ? TFFC_E_SKIPPED : TFFC_E_CANCELLED;
}

enum class Direction { Send, Receive, Transmit };

// First pass: sums the sizes, measuring them when `measure` is nonzero, and announces the sum as
// TOTAL. Second pass: moves each file. `dst` is used only for Transmit and must not be null there.
int transferList(Service& src, Service* dst, Direction dir, TffcFileEntry* entries, int count,
                 int measure)
{
    if (!entries || count <= 0)
        return TFFC_E_NO_SERVICE;
    std::uint32_t sum = 0;
    for (int i = 0; i < count; ++i) {
        TffcFileEntry& e = entries[i];
        // Without `measure`, the sizes already in the entries stand, and receiveOne and
        // transmitOne judge completeness by them; a failed measurement stops the list before any
        // file moves.
        if (measure) {
            if (dir == Direction::Send) {
                if (!TFFC_GetLocalFileSize(e.source, &e.size))
                    return TFFC_E_LOCAL_OPEN;
            } else if (const int code = TFFC_GetRemoteFileSizeEx(src.instance, e.source, &e.size);
                       code != 0) {
                // Only the low 16 bits of a library code are returned, here and after a failed
                // transfer.
                return code & 0xFFFF;
            }
        }
        sum += e.size;
    }
    Audience(src, dst).query(TFFC_MSG_STATE, TFFC_STATE_TOTAL, sum);

    std::uint32_t total = 0;
    for (int i = 0; i < count; ++i) {
        TffcFileEntry& e = entries[i];
        // A receive asks no overwrite question, because LocalTarget replaces the local file only
        // when it is complete.
        if (dir != Direction::Receive) {
            const int answer = askOverwrite(dst ? *dst : src, e.destination);
            if (answer == TFFC_E_SKIPPED) {
                // A skipped file still adds its size, so total reaches the announced sum by the
                // end of the list.
                total += e.size;
                continue;
            }
            // Any answer other than skip stops the whole list as cancelled, before this file
            // starts.
            if (answer != 0)
                return TFFC_E_CANCELLED;
        }
        int code;
        switch (dir) {
        case Direction::Send: code = sendOne(src, e, total); break;
        case Direction::Receive: code = receiveOne(src, e, total); break;
        case Direction::Transmit: code = transmitOne(src, *dst, e, total); break;
        }
        // A file skipped at FILE_BEGIN lets the list go on; any other failure stops it, and later
        // entries are not tried.
        if (code != 0 && code != TFFC_E_SKIPPED)
            return code & 0xFFFF;
    }
    return 0;
}

// Turns any exception from `fn` into TFFC_E_QUEUE, so none leaves the C functions below.
template <class Fn>
int guardedTransfer(Fn&& fn) noexcept
{
    try {
        return fn();
    } catch (...) {
        return TFFC_E_QUEUE;
    }
}

} // namespace

extern "C" {

int TFFC_SendFileEx(CommSockInstance* inst, const char* localPath, const char* cncName)
{
    return withService(inst, [&](Service& svc) -> int {
        std::uint32_t size = 0;
        TffcFileEntry entry;
        if (!TFFC_GetLocalFileSize(localPath, &size) || !fillEntry(entry, localPath, cncName, size, 1))
            return TFFC_E_LOCAL_OPEN;
        svc.query(TFFC_MSG_STATE, TFFC_STATE_TOTAL, size);
        // A skip or cancel answer is returned as it is, nonzero, whereas in a list a skip lets the
        // list go on.
        if (const int answer = askOverwrite(svc, cncName); answer != 0)
            return answer;
        std::uint32_t total = 0;
        return sendOne(svc, entry, total);
    });
}

int TFFC_SendFile(const char* localPath, const char* cncName)
{
    return TFFC_SendFileEx(CommSock_GetDefaultInstance(), localPath, cncName);
}

int TFFC_SendFilesEx(CommSockInstance* inst, TffcFileEntry* entries, int count, int measure)
{
    return withService(inst, [&](Service& svc) -> int {
        return transferList(svc, nullptr, Direction::Send, entries, count, measure);
    });
}

int TFFC_SendFiles(TffcFileEntry* entries, int count, int measure)
{
    return TFFC_SendFilesEx(CommSock_GetDefaultInstance(), entries, count, measure);
}

int TFFC_ReceiveFileEx(CommSockInstance* inst, const char* cncName, const char* localPath)
{
    return withService(inst, [&](Service& svc) -> int {
        std::uint32_t size = 0;
        // A failed measurement returns before anything is announced; the local path gets no
        // overwrite question.
        if (const int code = TFFC_GetRemoteFileSizeEx(inst, cncName, &size); code != 0)
            return code;
        svc.query(TFFC_MSG_STATE, TFFC_STATE_TOTAL, size);
        TffcFileEntry entry;
        // Names too long for an entry give TFFC_E_LOCAL_OPEN after TOTAL was already announced.
        if (!fillEntry(entry, cncName, localPath, size, 0))
            return TFFC_E_LOCAL_OPEN;
        std::uint32_t total = 0;
        return receiveOne(svc, entry, total);
    });
}

int TFFC_ReceiveFile(const char* cncName, const char* localPath)
{
    return TFFC_ReceiveFileEx(CommSock_GetDefaultInstance(), cncName, localPath);
}

int TFFC_ReceiveFilesEx(CommSockInstance* inst, TffcFileEntry* entries, int count, int measure)
{
    return withService(inst, [&](Service& svc) -> int {
        return transferList(svc, nullptr, Direction::Receive, entries, count, measure);
    });
}

int TFFC_ReceiveFiles(TffcFileEntry* entries, int count, int measure)
{
    return TFFC_ReceiveFilesEx(CommSock_GetDefaultInstance(), entries, count, measure);
}

int TFFC_CncTransmitFileEx(CommSockInstance* source, const char* sourceName,
                           CommSockInstance* destination, const char* destinationName)
{
    Service* a = Service::of(source);
    Service* b = Service::of(destination);
    // Without a service on either instance, nothing is measured, asked or sent.
    if (!a || !b)
        return TFFC_E_NO_SERVICE;
    return guardedTransfer([&]() -> int {
        std::uint32_t size = 0;
        if (const int code = TFFC_GetRemoteFileSizeEx(source, sourceName, &size); code != 0)
            return code;
        // Both owners hear the total when they differ, only b is asked about overwriting, and
        // names too long give TFFC_E_PATH only after both.
        Audience(*a, b).query(TFFC_MSG_STATE, TFFC_STATE_TOTAL, size);
        if (const int answer = askOverwrite(*b, destinationName); answer != 0)
            return answer;
        TffcFileEntry entry;
        if (!fillEntry(entry, sourceName, destinationName, size, 1))
            return TFFC_E_PATH;
        std::uint32_t total = 0;
        return transmitOne(*a, *b, entry, total);
    });
}

int TFFC_CncTransmitFilesEx(CommSockInstance* source, CommSockInstance* destination,
                            TffcFileEntry* entries, int count, int measure)
{
    Service* a = Service::of(source);
    Service* b = Service::of(destination);
    if (!a || !b)
        return TFFC_E_NO_SERVICE;
    return guardedTransfer(
        [&]() -> int { return transferList(*a, b, Direction::Transmit, entries, count, measure); });
}

} // extern "C"
