// File transfers, deleting and listing, run on the worker thread.

#include "local_target.h"
#include "session.h"

#include "platform/file_info.h"
#include "platform/file_stream.h"
#include "platform/partial_file.h"

#include <algorithm>
#include <cstdio>
#include <memory>

namespace halvern {
namespace {

// Upper bound on the total a CNC may announce for a listing, so a bad answer cannot make `found`
// grow without limit.
constexpr std::size_t kMaxListEntries = 100000;

// Payload naming a file on the CNC: the area byte, then the name as Writer::name encodes it. Used
// both to open a file for reading and to delete it.
std::vector<std::uint8_t> fileRequest(std::uint8_t area, const std::string& name)
{
    std::vector<std::uint8_t> payload;
    Writer(payload).u8(area).name(name);
    return payload;
}

// Deleter for unique_ptr, so the FILE is closed on every early return.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

} // namespace

// The owner receives a raw pointer to the record, so each record is heap-allocated, kept in
// m_fileStarts under m_mutex, and its localPath points into its own FileStart's string. Growing
// the vector moves only the unique_ptrs, so pointers already posted stay valid.
const HalvernFileStart* Session::recordFileStart(std::uint32_t size, std::uint32_t area,
                                                 const std::string& localPath)
{
    auto start = std::make_unique<FileStart>();
    start->path = localPath;
    start->record.size = size;
    start->record.area = area;
    start->record.localPath = start->path.c_str();
    std::lock_guard lock(m_mutex);
    m_fileStarts.push_back(std::move(start));
    return &m_fileStarts.back()->record;
}

// Tells the CNC to drop the unfinished file; the answer is not checked.
void Session::abortFile()
{
    Packet answer;
    quietExchange(kAbort, {}, answer, 1);
}

// --- Sending ---------------------------------------------------------------------------

int Session::startTransfer(std::vector<FileJob> files, bool sending)
{
    // Returns 1 without queueing when there is no worker, a transfer or DNC run is already active,
    // or the list is empty; otherwise returns 0 at once while the work runs on the worker.
    if (!m_worker.joinable() || m_transferRunning || m_dncRunning || files.empty())
        return 1;
    // Clears any earlier cancel so that it does not stop this transfer.
    m_cancel.reset();
    m_transferRunning = true;
    queue([this, sending, files = std::move(files)] {
        const bool done = sending ? runSend(files) : runReceive(files);
        m_transferRunning = false; // before the owner hears of the end
        // A failed or cancelled run sends no done event; the failure was reported where it
        // happened.
        if (done)
            event(sending ? HALVERN_EVENT_SEND_DONE : HALVERN_EVENT_RECEIVE_DONE, 0);
    });
    return 0;
}

bool Session::runSend(const std::vector<FileJob>& files)
{
    // Uses the file's current size, falling back to the job's size when the file cannot be
    // examined (sendOne then fails on that file anyway).
    std::uint64_t total = 0;
    for (const FileJob& f : files) {
        const auto info = platform::fileInfo(f.first);
        total += info ? info->size : f.size;
    }
    event(HALVERN_EVENT_TOTAL_BYTES, static_cast<std::intptr_t>(total));
    // Files are numbered from 1 in FILE_START, and the first failure stops the rest.
    for (std::size_t i = 0; i < files.size(); ++i)
        if (!sendOne(files[i], static_cast<int>(i) + 1))
            return false; // failed or cancelled: reported already
    return true;
}

bool Session::sendOne(const FileJob& file, int number)
{
    // Paths are UTF-8: the platform opens them by their UTF-16 names on
    // Windows, whatever the code page of the program that loaded us.
    std::unique_ptr<std::FILE, FileCloser> in(platform::openFile(file.first, "rb"));
    const auto info = platform::fileInfo(file.first);
    const std::uint64_t size = info ? info->size : 0;
    // The protocol carries sizes as u32, so a file over 0xFFFFFFFF bytes is refused before
    // anything is sent.
    if (!in || !info || size > 0xFFFFFFFFu) {
        onLinkError(HALVERN_ERR_LOCAL_READ, 1);
        return false;
    }
    post(HALVERN_MSG_FILE_START, static_cast<std::uintptr_t>(number),
         reinterpret_cast<std::intptr_t>(
             recordFileStart(static_cast<std::uint32_t>(size), file.area, file.first)));
    // Phases used here: 1 open, 2 write data, 3 close; receiving uses 4 for reading data.
    event(HALVERN_EVENT_PHASE, 1);

    bool overwrite = file.overwrite;
    Packet answer;
    // First try uses the job's overwrite flag. If the CNC answers kExists, the owner is asked, and
    // an answer of 7 repeats the open with overwrite set, which then always leaves the loop. Any
    // other answer skips the file and returns true unless a cancel is set, so the next file still
    // goes.
    for (;;) {
        std::vector<std::uint8_t> open;
        Writer(open).u8(file.area).u8(file.fileClass).u8(overwrite ? 1 : 0)
            .u32(static_cast<std::uint32_t>(size)).name(file.second);
        if (exchange(kOpenWrite, open, answer) != Link::Result::Answer)
            return false;
        if (answer.type != kExists || overwrite)
            break;
        // The CNC has the file: the owner decides.
        if (ask(HALVERN_MSG_CNC_FILE_EXISTS, 0, reinterpret_cast<std::intptr_t>(file.second.c_str())) != 7)
            return !m_cancel.isSet(); // skipped
        overwrite = true;
    }
    // Any answer other than an accepted open, including kExists, is reported as a refusal.
    if (!answerIs(answer, kOpenWrite)) {
        refused(answer);
        return false;
    }

    event(HALVERN_EVENT_PHASE, 2);
    std::vector<std::uint8_t> block(kBlockBytes);
    std::uint32_t offset = 0;
    while (offset < size) {
        // Each block is the smaller of kBlockBytes and what remains: a 2500-byte file with
        // 1024-byte blocks goes as 1024, 1024 and 452.
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kBlockBytes, size - offset));
        // A short read (for example, the file shrank since it was measured) is a local read error,
        // and the CNC is told to drop the partial file.
        if (std::fread(block.data(), 1, n, in.get()) != n) {
            onLinkError(HALVERN_ERR_LOCAL_READ, 1);
            abortFile();
            return false;
        }
        std::vector<std::uint8_t> data;
        Writer(data).u32(offset).bytes(block.data(), n);
        const auto result = exchange(kWriteData, data, answer);
        // Only a cancel sends an abort here; any other result that is not an answer returns
        // without one.
        if (result == Link::Result::Cancelled)
            abortFile();
        if (result != Link::Result::Answer)
            return false;
        Reader taken(answer.payload);
        const std::uint32_t next = taken.u32();
        // The CNC answers with the offset it expects next, which must equal offset + n exactly, so
        // a lost or repeated block is caught.
        if (!answerIs(answer, kWriteData) || !taken.ok() || next != offset + n) {
            refused(answer);
            abortFile();
            return false;
        }
        offset = next;
        // wParam carries the byte count of this block, for progress.
        post(HALVERN_MSG_BYTES, n, 0);
    }

    event(HALVERN_EVENT_PHASE, 3);
    std::vector<std::uint8_t> close;
    // The close carries the final length, so the CNC can compare it with what it got.
    Writer(close).u32(offset);
    const auto result = exchange(kCloseWrite, close, answer);
    if (result == Link::Result::Cancelled)
        abortFile();
    if (result != Link::Result::Answer)
        return false;
    if (!answerIs(answer, kCloseWrite)) {
        refused(answer);
        return false;
    }
    return true;
}

// --- Receiving -------------------------------------------------------------------------

bool Session::runReceive(const std::vector<FileJob>& files)
{
    // Receiving sums the sizes given in the jobs, since the files are not local yet.
    std::uint64_t total = 0;
    for (const FileJob& f : files)
        total += f.size;
    event(HALVERN_EVENT_TOTAL_BYTES, static_cast<std::intptr_t>(total));
    for (std::size_t i = 0; i < files.size(); ++i)
        if (!receiveOne(files[i], static_cast<int>(i) + 1))
            return false;
    return true;
}

bool Session::receiveOne(const FileJob& file, int number)
{
    // first is the CNC name, second the local path asked for, third the receive folder, as the
    // receiveTarget test rows use them.
    const auto target = receiveTarget(file.first, file.second, file.third);
    if (!target) {
        onLinkError(HALVERN_ERR_LOCAL_NAME, 4); // no safe name: the file is left out
        // Returning true lets the remaining files go on.
        return true;
    }
    // When the target already exists, the owner gets the path in a writable, zero-filled buffer
    // truncated to HALVERN_PATH_BUFFER - 1 characters. Emptying it skips the file, and any other
    // change is not read back.
    if (platform::fileInfo(*target)) {
        char path[HALVERN_PATH_BUFFER] = {};
        target->copy(path, HALVERN_PATH_BUFFER - 1);
        ask(HALVERN_MSG_EVENT, HALVERN_EVENT_LOCAL_FILE_EXISTS, reinterpret_cast<std::intptr_t>(path));
        if (path[0] == '\0')
            return !m_cancel.isSet(); // skipped
    }

    event(HALVERN_EVENT_PHASE, 1);
    Packet answer;
    if (exchange(kOpenRead, fileRequest(file.area, file.first), answer) != Link::Result::Answer)
        return false;
    // The payload is parsed only when the answer is of the right type.
    const auto opened = answerIs(answer, kOpenRead) ? parseOpenedForReading(answer.payload) : std::nullopt;
    if (!opened) {
        refused(answer);
        return false;
    }
    // Posted after the CNC has opened the file, so the size is the CNC's own rather than the
    // job's.
    post(HALVERN_MSG_FILE_START, static_cast<std::uintptr_t>(number),
         reinterpret_cast<std::intptr_t>(recordFileStart(opened->size, file.area, *target)));

    // The bytes collect in a partial file of a new, unique name beside the
    // target, so that only a whole file ever carries the final name and no
    // file of the user's is touched on the way.
    int error = 0;
    auto created = platform::createPartialFile(*target, error);
    if (!created) {
        onLinkError(HALVERN_ERR_LOCAL_WRITE, 1);
        abortFile();
        return false;
    }
    const std::string partial = created->path;
    std::unique_ptr<std::FILE, FileCloser> out(created->file);
    // Closes the file before removing it, optionally aborts on the CNC, and always returns false
    // so that callers can write return giveUp(...).
    auto giveUp = [&](bool abort) {
        out.reset();
        platform::removeFile(partial);
        if (abort)
            abortFile();
        return false;
    };

    event(HALVERN_EVENT_PHASE, 4);
    std::uint32_t offset = 0;
    while (offset < opened->size) {
        std::vector<std::uint8_t> read;
        // Asks for up to kBlockBytes starting at offset.
        Writer(read).u32(offset).u16(static_cast<std::uint16_t>(kBlockBytes));
        const auto result = exchange(kReadData, read, answer);
        if (result != Link::Result::Answer)
            return giveUp(result == Link::Result::Cancelled);
        const auto block = answerIs(answer, kReadData) ? parseDataBlock(answer.payload) : std::nullopt;
        // A block must start at the expected offset, must not be empty (otherwise the loop would
        // never end), and must not run past the announced size. Together these keep offset from
        // ever exceeding opened->size.
        if (!block || block->offset != offset || block->bytes.empty()
            || block->bytes.size() > opened->size - offset) {
            refused(answer);
            return giveUp(true);
        }
        if (std::fwrite(block->bytes.data(), 1, block->bytes.size(), out.get()) !=
            block->bytes.size()) {
            onLinkError(HALVERN_ERR_LOCAL_WRITE, 1);
            return giveUp(true);
        }
        offset += static_cast<std::uint32_t>(block->bytes.size());
        post(HALVERN_MSG_BYTES, block->bytes.size(), 0);
    }
    // release() before fclose, so an error while flushing is caught; out is then empty, and
    // giveUp's reset does nothing.
    if (std::fclose(out.release()) != 0) {
        onLinkError(HALVERN_ERR_LOCAL_WRITE, 1);
        return giveUp(true);
    }

    // The CNC must confirm the close before the partial file replaces the target; otherwise the
    // received bytes are discarded.
    const auto result = exchange(kCloseRead, {}, answer);
    if (result != Link::Result::Answer)
        return giveUp(result == Link::Result::Cancelled);
    if (!platform::replaceFile(partial, *target, error)) {
        onLinkError(HALVERN_ERR_LOCAL_WRITE, 1);
        // No abort here: the CNC side is already closed.
        return giveUp(false);
    }
    return true;
}

// --- Deleting and listing --------------------------------------------------------------

int Session::deleteFiles(std::vector<FileJob> files)
{
    // Runs synchronously on the worker. A link failure stops at that file, while a refused delete
    // marks the result failed and goes on with the next file. Returns 1 if any delete failed, and
    // 0 for an empty list.
    if (!m_worker.joinable() || m_transferRunning || m_dncRunning)
        return 1;
    m_cancel.reset();
    int failed = 0;
    runAndWait([&] {
        for (const FileJob& f : files) {
            Packet answer;
            const auto result = exchange(kDelete, fileRequest(f.area, f.first), answer);
            if (result != Link::Result::Answer) {
                failed = 1;
                return;
            }
            if (!answerIs(answer, kDelete))
                failed = 1;
        }
    });
    return failed;
}

// Fetches the listing in parts, each request giving the area and how many entries are already held
// as the starting index. Returns nullopt on a link failure, a refusal or a bad part.
std::optional<std::vector<ListEntry>> Session::list(std::uint8_t area)
{
    if (!m_worker.joinable() || m_transferRunning || m_dncRunning)
        return std::nullopt;
    m_cancel.reset();
    std::optional<std::vector<ListEntry>> entries;
    runAndWait([&] {
        std::vector<ListEntry> found;
        for (;;) {
            std::vector<std::uint8_t> request;
            Writer(request).u8(area).u32(static_cast<std::uint32_t>(found.size()));
            Packet answer;
            if (exchange(kList, request, answer) != Link::Result::Answer)
                return;
            const auto part = answerIs(answer, kList) ? parseListPart(answer.payload) : std::nullopt;
            // Refuses a total above the limit, a part that would overshoot the total, and an empty
            // part while entries are still missing, which would otherwise loop forever. With a
            // total of 250, parts of 100, 100 and 50 end the loop.
            if (!part || part->total > kMaxListEntries
                || found.size() + part->entries.size() > part->total
                || (part->entries.empty() && found.size() < part->total)) {
                refused(answer);
                return;
            }
            found.insert(found.end(), part->entries.begin(), part->entries.end());
            if (found.size() == part->total)
                break;
        }
        entries = std::move(found);
    });
    return entries;
}

} // namespace halvern
