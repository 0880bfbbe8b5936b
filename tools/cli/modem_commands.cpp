/*
 * Runs ls, put, get, rm and dnc against a CNC of the serial-modem protocol through the Halvern
 * library. ModemOwner gives Halvern_Init two callbacks. Posted messages (errors, events, byte
 * counts, DNC status) are queued for the main thread, which reads them through next() and
 * waitForEvent. Questions about files that already exist are answered at once on the library's
 * worker thread. A transfer goes selectPort, openLink, moveAll (one moveOne per file, with
 * optional read-back or size verification), then closeLink. dnc only selects the port and feeds
 * one line for each request. After construction the reporter is touched only under m_shown,
 * because both threads use it.
 */
#include "modem_commands.h"

#include "commands.h"
#include "dnc_command.h"
#include "compare_commands.h"
#include "dnc_plan.h"
#include "json.h"
#include "link_reasons.h"
#include "local_files.h"
#include "paths.h"
#include "reporter.h"
#include "shown_text.h"
#include "transfer_rules.h"
#include "verify.h"

#include "common/args.h"

#include "feeder.h"
#include "halvern/halvern.h"
#include "halvern/modem_file_list.h"
#include "platform/terminal.h"
#include "platform/utf8_path.h"
#include "transfer_journal.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace cli {
namespace {

// The port number Halvern is given when the options name a device path.
constexpr int kPathPort = 1024;

// One posted callback call, kept as the library gave it: id selects the kind (HALVERN_MSG_*), and
// w and l carry that kind's values. For HALVERN_MSG_ERROR, for example, w is the code and l the
// severity.
struct Message
{
    unsigned id;
    std::uintptr_t w;
    std::intptr_t l;
};

// Turns a Halvern error code into the words used on stderr and in item failures; any code not
// listed falls back to "communication error".
const char* errorText(int code)
{
    switch (code) {
    case HALVERN_ERR_CHECKSUM:
        return "damaged frame";
    case HALVERN_ERR_LOCAL_READ:
        return "the local file cannot be read";
    case HALVERN_ERR_LOCAL_WRITE:
        return "the local file cannot be written";
    case HALVERN_ERR_LOCAL_NAME:
        return "no usable local name";
    case HALVERN_ERR_CNC_FILE:
        return "the CNC has no such file or cannot store it";
    case HALVERN_ERR_TOO_MANY:
        return "too many errors, link given up";
    case HALVERN_ERR_TIMEOUT:
        return "no answer in time";
    case HALVERN_ERR_CNC_CANCELLED:
        return "cancelled by the CNC";
    case HALVERN_ERR_UNKNOWN_REPLY:
        return "unknown answer";
    case HALVERN_ERR_READ_ONLY:
        return "the CNC forbids changing file data";
    case HALVERN_ERR_BAD_FORMAT:
        return "unknown file data format";
    case HALVERN_ERR_NOT_PERMITTED:
        return "the CNC's access level forbids this file";
    }
    return "communication error";
}

// The owner window: messages from the library's worker queue up here for
// the main thread; questions are answered on the worker thread.
class ModemOwner
{
public:
    // Both callbacks reach this object through m_window.context, so the owner must stay at one
    // address for as long as it is registered; Halvern_Init hands the window to the library.
    ModemOwner(const Options& options, const platform::Event& stop) : m_reporter(options, stop)
    {
        m_window.context = this;
        m_window.post = [](void* c, unsigned m, std::uintptr_t w, std::intptr_t l) {
            static_cast<ModemOwner*>(c)->push({m, w, l});
        };
        m_window.send = [](void* c, unsigned m, std::uintptr_t w, std::intptr_t l) {
            return static_cast<ModemOwner*>(c)->answer(m, w, l);
        };
        Halvern_Init(&m_window);
    }
    // Withdraws the window before the queue, the mutexes and the reporter are destroyed, so no
    // callback can reach a dead object through the context pointer.
    ~ModemOwner() { Halvern_Init(nullptr); }

    // The next message, or nothing when the stop came first.
    std::optional<Message> next(const platform::Event& stop)
    {
        // The queue is checked before any wait, so messages posted before the stop are still
        // delivered. m_arrived is cleared only when the queue empties under the lock, and push
        // sets it under the same lock, so a queued message is never left with the event clear.
        for (;;) {
            {
                std::lock_guard lock(m_mutex);
                if (!m_queue.empty()) {
                    const Message m = m_queue.front();
                    m_queue.pop_front();
                    if (m_queue.empty())
                        m_arrived.reset();
                    return m;
                }
            }
            const platform::Event* events[] = {&stop, &m_arrived};
            // A timeout of -1 waits without limit. Index 0 is the stop; any other index means
            // m_arrived fired, and the loop goes back to take the message.
            if (platform::waitAny(events, -1) == 0)
                return std::nullopt;
        }
    }

    // The names refused at an overwrite question, in order. moveOne compares this list's size
    // before and after a file to tell whether that file was skipped.
    const std::vector<std::string>& skipped() const { return m_skipped; }

    // The progress line of a transfer on a terminal, as TFFC transfers show
    // it: the bytes of all the files (0: not known), each file as it
    // begins, the bytes as they move.
    void beginTransfer(std::uint32_t totalBytes)
    {
        std::lock_guard lock(m_shown);
        m_reporter.setTotal(totalBytes);
    }
    void beginFile(const std::string& name)
    {
        std::lock_guard lock(m_shown);
        // Only the per-file count restarts; m_allDone keeps running across files for the
        // whole-transfer figure.
        m_fileDone = 0;
        m_reporter.setCurrent(name);
    }
    void moved(std::uintptr_t bytes)
    {
        std::lock_guard lock(m_shown);
        // While verification reads a file back (countBytes(false)), its bytes are dropped here, so
        // neither count nor the progress line grows.
        if (!m_counting)
            return;
        // Both counts are 32-bit, like the total given to beginTransfer.
        m_fileDone += static_cast<std::uint32_t>(bytes);
        m_allDone += static_cast<std::uint32_t>(bytes);
        m_reporter.progress(m_fileDone, m_allDone);
    }
    void endFile()
    {
        std::lock_guard lock(m_shown);
        m_reporter.endFile();
    }
    // Off while a file sent is read back to verify it: those bytes are no
    // part of the transfer.
    void countBytes(bool on)
    {
        std::lock_guard lock(m_shown);
        m_counting = on;
    }
    void repeated()
    {
        std::lock_guard lock(m_shown);
        // One request that was asked again after a severity-0 error, added to the reporter's
        // repeat count.
        m_reporter.countRepeats(1);
    }
    void endProgress()
    {
        std::lock_guard lock(m_shown);
        m_reporter.finish();
    }

private:
    // Runs on the library's thread through the post callback; setting m_arrived wakes a next()
    // that is waiting.
    void push(Message m)
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(m);
        m_arrived.set();
    }

    // Runs synchronously on the library's worker thread through the send callback, and its return
    // value is the answer the library gets. The main thread may be inside another method at the
    // same moment, hence the lock.
    std::intptr_t answer(unsigned id, std::uintptr_t w, std::intptr_t l)
    {
        // The question and the progress line share the terminal.
        std::lock_guard lock(m_shown);
        // A CNC file of that name exists, and l points to its name. confirmOverwrite decides,
        // asking on a terminal according to the options. A refusal is recorded in m_skipped and
        // answered with a different value from a consent.
        if (id == HALVERN_MSG_CNC_FILE_EXISTS) {
            const char* name = reinterpret_cast<const char*>(l);
            if (m_reporter.confirmOverwrite(name))
                return 7;
            m_skipped.push_back(name);
            return 6;
        }
        // A local file exists for a receive, and l points to a writable path buffer. On refusal
        // the path is emptied in place; that empty path is how the refusal reaches the library,
        // and the return value stays 0.
        if (id == HALVERN_MSG_EVENT && w == HALVERN_EVENT_LOCAL_FILE_EXISTS) {
            char* path = reinterpret_cast<char*>(l);
            if (!m_reporter.confirmOverwrite(path)) {
                m_skipped.push_back(path);
                path[0] = '\0';
            }
        }
        // Any message not handled above is answered with 0.
        return 0;
    }

    CommOwnerWindow m_window{};
    std::mutex m_shown; // the reporter: the progress line and the questions
    Reporter m_reporter;
    // Bytes of the current file, reset by beginFile.
    std::uint32_t m_fileDone = 0;
    // Bytes of all files since this owner was made.
    std::uint32_t m_allDone = 0;
    // Cleared only while a sent file is read back for --verify.
    bool m_counting = true;
    std::mutex m_mutex;
    std::deque<Message> m_queue;
    // Set while m_queue holds messages, and cleared when next() empties it.
    platform::Event m_arrived;
    std::vector<std::string> m_skipped;
};

// Points Halvern at the port, mode and waits of the options; false after
// telling why not.
bool selectPort(const Options& o)
{
    // --serial 3 gives port 3 and registers no path. --serial /dev/ttyUSB0 is not a number, so
    // that path is registered under kPathPort and that port is used. A parsed port of 0 is
    // reported through whySerialFails, and nothing is set.
    int port = kPathPort;
    if (const auto number = serialPortNumber(o.serial)) {
        port = *number;
        if (port == 0) {
            std::fprintf(stderr, "lanvoy-cli: cannot open serial port %s: %s\n",
                         o.serial.c_str(), whySerialFails({}, o.baud).c_str());
            return false;
        }
    } else {
        Halvern_SetPortPath(kPathPort, o.serial.c_str());
    }
    // For example, --baud 115200 gives the mode 115200,n,8,1: no parity, 8 data bits, 1 stop bit.
    const std::string mode = std::to_string(o.baud) + ",n,8,1";
    if (!Halvern_SetPort(port, mode.c_str())) {
        std::fprintf(stderr, "lanvoy-cli: the serial mode %s is not valid\n", mode.c_str());
        return false;
    }
    // Applies the answer wait and the repeat count from the options; the third value is passed as
    // 0.
    Halvern_SetTiming(o.timeoutMs, o.retries, 0);
    return true;
}

// Opens the link: 0, or the exit status after telling why not.
int openLink(const Options& o)
{
    // A port or mode that cannot be set gives the usage status, not the failed-transfer status.
    if (!selectPort(o))
        return kExitUsage;
    std::string why;
    // Halvern_Connect returns 0 when connected and 1 when the port itself did not open; any other
    // result is treated as a CNC that did not answer.
    switch (Halvern_Connect()) {
    case 0:
        return 0;
    case 1: {
        const std::string device = serialDevice(o.serial);
        // The resolved device is added in parentheses only when it differs from what --serial
        // said.
        why = "cannot open serial port " + shownPath(o.serial) +
              (device != o.serial ? " (" + device + ")" : std::string()) + " at " +
              std::to_string(o.baud) + " baud: " + whySerialFails(device, o.baud);
        break;
    }
    default:
        why = "no answer from the CNC on " + shownPath(o.serial);
        break;
    }
    // With --json a failure object also goes to stdout, so a program reading stdout still gets a
    // result; the words go to stderr in both cases.
    if (o.json)
        std::printf("%s\n", jsonFailure(JsonObject(), 0, why).c_str());
    std::fprintf(stderr, "lanvoy-cli: %s\n", why.c_str());
    return kExitFailed;
}

void closeLink()
{
    // A disconnect that is not acknowledged is only reported; the status the caller returns stays
    // as it was.
    if (Halvern_DisConnectAndClose() != 0)
        std::fprintf(stderr, "lanvoy-cli: the CNC did not acknowledge the disconnect\n");
}

// What came while waiting for an event.
struct Waited
{
    bool arrived = false;    // the event came
    int error = 0;           // the fatal error that ended the wait
    int severity = 0;        // ... and its severity
    int notice = 0;          // the last status-only error (severity 4)
    int repeats = 0;         // requests asked again
    std::uint64_t bytes = 0; // file bytes moved
};

// Waits for event `kind`, a fatal error or the stop.
Waited waitForEvent(ModemOwner& owner, const platform::Event& stop, int kind)
{
    // Loops until the wanted event, a fatal error, or next() returning nothing because of the
    // stop. Ending on the stop leaves arrived false and error 0, which moveOne reads as a cancel.
    Waited w;
    while (auto m = owner.next(stop)) {
        if (m->id == HALVERN_MSG_EVENT && m->w == static_cast<std::uintptr_t>(kind)) {
            w.arrived = true;
            break;
        }
        if (m->id == HALVERN_MSG_ERROR) {
            const int code = static_cast<int>(m->w);
            const int severity = static_cast<int>(m->l);
            // ModemErrorIsFatal decides which errors end the wait. Of the rest, severity 0 counts
            // as a repeated request, severity 4 keeps only the latest code as a notice, and other
            // severities are dropped.
            if (lanvoy::ModemErrorIsFatal(code, severity)) {
                w.error = code;
                w.severity = severity;
                break;
            }
            if (severity == 0) {
                ++w.repeats;
                owner.repeated();
            } else if (severity == 4) {
                w.notice = code;
            }
        }
        // Byte messages feed both the Waited total and the progress line.
        if (m->id == HALVERN_MSG_BYTES) {
            w.bytes += m->w;
            owner.moved(m->w);
        }
    }
    return w;
}

std::string errorWords(int code)
{
    // Adds the numeric code, so a code that errorText does not know is still identifiable: an
    // unlisted code shows as "communication error (N)".
    return std::string(errorText(code)) + " (" + std::to_string(code) + ")";
}

// Moves one file, each in a transfer of its own so that its end is its
// own. False when the link is of no further use (cancelled, dead, or the
// CNC forbids the whole kind of work).
bool moveOne(const Options& o, ModemOwner& owner, const platform::Event& stop, bool sending,
             TransferItem& it, int& repeats)
{
    // Builds a one-entry list for each file. Sending passes the local path, the CNC name and the
    // size, with the overwrite flag set only for --overwrite. Receiving passes the local folder:
    // out/O1234.NC gives out, and a bare O1234.NC has an empty parent, so "." is used.
    halvern::ModemFileList one;
    const auto area = static_cast<std::uint8_t>(it.area);
    if (sending) {
        one.add(it.local, it.cnc, "", area, static_cast<std::uint32_t>(it.bytes),
                o.overwrite == Overwrite::Always);
    } else {
        std::string folder = platform::utf8Of(platform::pathFromUtf8(it.local).parent_path());
        one.add(it.cnc, it.local, folder.empty() ? "." : folder, area, 0);
    }
    ModemFileDesc* desc = one.data();
    // The file class comes from the local name when sending and from the CNC name when receiving;
    // it is written into the descriptor after the list is built.
    const int fileClass = lanvoy::ModemFileClass(sending ? it.local : it.cnc);
    desc->fileClass = static_cast<std::uint8_t>(fileClass);
    // Recorded so that a refusal made during this file can be told apart from earlier ones.
    const std::size_t skippedBefore = owner.skipped().size();

    // Each file starts its own master exchange and waits for READY before the transfer call. If
    // READY never comes, no transfer is started, and the stop or error that ended the wait is
    // handled below.
    Halvern_IamMaster();
    Waited w = waitForEvent(owner, stop, HALVERN_EVENT_READY);
    if (w.arrived) {
        if ((sending ? Halvern_SendFiles(desc, 1) : Halvern_ReceiveFiles(desc, 1)) != 0) {
            it.fail("the transfer did not start");
            return false;
        }
        // The second wait replaces w, so the repeats counted while waiting for READY are carried
        // over by hand.
        const int repeatsBefore = w.repeats;
        const int end = sending ? HALVERN_EVENT_SEND_DONE : HALVERN_EVENT_RECEIVE_DONE;
        w = waitForEvent(owner, stop, end);
        w.repeats += repeatsBefore;
    }
    repeats += w.repeats;
    // The bytes actually moved replace the size set before, so a cancelled or failed file reports
    // how far it got.
    it.bytes = w.bytes;
    // No event and no error means the wait ended on the stop.
    if (!w.arrived && w.error == 0) {
        Halvern_CancelFileTrans(); // the stop: a file half received is removed
        it.outcome = Outcome::Cancelled;
        return false;
    }
    // A severity-1 error ends only this file and the link stays usable, except for read-only and
    // not-permitted, which refuse the whole kind of work. Any other severity ends the rest of the
    // run.
    if (w.error != 0) {
        it.fail(errorWords(w.error));
        return w.severity == 1 && w.error != HALVERN_ERR_READ_ONLY &&
               w.error != HALVERN_ERR_NOT_PERMITTED;
    }
    // The end event came. A refused overwrite makes the file a skip. When receiving, a status-only
    // notice of no usable local name fails the file although the event arrived. Otherwise the file
    // is done.
    if (owner.skipped().size() > skippedBefore)
        it.skip(sending ? "the CNC has this file" : "the local file exists");
    else if (!sending && w.notice == HALVERN_ERR_LOCAL_NAME)
        it.fail(errorWords(w.notice));
    else
        it.outcome = Outcome::Done;
    return true;
}

// --verify after a send: the file received back from the CNC into a
// folder of its own and compared with the local file.
std::optional<std::string> verifyModemSent(const Options& o, ModemOwner& owner,
                                           const platform::Event& stop, const TransferItem& sent)
{
    std::error_code ec;
    fs::path folder;
    // Up to 16 tries at a new folder under the temporary directory, named with a random number.
    // create_directory returns false when the name is already taken, so a collision simply draws
    // again.
    for (int attempt = 0; attempt < 16 && folder.empty(); ++attempt) {
        const fs::path candidate =
            fs::temp_directory_path(ec) /
            platform::pathFromUtf8("lanvoy-cli-verify-" + std::to_string(std::random_device()()));
        if (!ec && fs::create_directory(candidate, ec))
            folder = candidate;
    }
    if (folder.empty())
        return "not verified: no folder to read the file back into: " + systemReason(ec.value());
    // The read-back item receives into folder/back under the sent file's CNC name and area,
    // through the same moveOne path. Its return value is not used; back.outcome carries the
    // result.
    TransferItem back;
    back.cnc = sent.cnc;
    back.area = sent.area;
    back.local = platform::utf8Of(folder / "back");
    int repeats = 0;
    moveOne(o, owner, stop, false, back, repeats);
    std::optional<std::string> why;
    std::string unread;
    // There are three kinds of result: the read-back did not finish, one of the two files cannot
    // be read (unread holds the reason), or compareWithLocal's verdict, which is empty when the
    // files match.
    if (back.outcome != Outcome::Done) {
        why = "cannot read " + shownText(sent.cnc) + " back from the CNC: " +
              (back.why.empty() ? outcomeName(back.outcome) : back.why);
    } else if (const auto bytes = readWholeFile(back.local, unread)) {
        if (const auto local = readWholeFile(sent.local, unread))
            why = compareWithLocal(*bytes, *local, sent.cnc);
        else
            why = "not verified: the file " + unread;
    } else {
        why = "not verified: the copy read back " + unread;
    }
    // The folder and the copy are removed whatever the result, and an error while removing them is
    // ignored.
    fs::remove_all(folder, ec);
    return why;
}

// --verify after a receive: the size the CNC's listing of the file area
// states against the bytes that arrived.
std::optional<std::string> verifyModemReceived(const TransferItem& received)
{
    // Asks for the area's listing over the link that is still open, and searches it by exact name;
    // the search stops at the first match.
    HalvernFileList* files = Halvern_GetPartFileList(static_cast<std::uint8_t>(received.area));
    if (!files)
        return "cannot ask the CNC for the size of " + shownText(received.cnc) +
               ": listing area " + std::to_string(received.area) + " failed";
    std::optional<std::uint32_t> stated;
    std::array<char, HALVERN_PATH_BUFFER> name{};
    for (int i = 0; i < Halvern_GetFileListSize(files) && !stated; ++i) {
        ModemFileDesc d{};
        // GetFileInfoAt writes the entry's name into the buffer that d.first points at, and d.size
        // holds the size the CNC states.
        d.first = name.data();
        Halvern_GetFileInfoAt(files, i, &d);
        if (received.cnc == name.data())
            stated = d.size;
    }
    // The list is freed before any of the returns below.
    Halvern_FreeFileList(files);
    if (!stated)
        return "the CNC no longer lists " + shownText(received.cnc) + " in area " +
               std::to_string(received.area);
    std::error_code ec;
    const auto arrived = fs::file_size(platform::pathFromUtf8(received.local), ec);
    if (ec)
        return "not verified: the file cannot be looked at: " + systemReason(ec.value());
    // Equal sizes give no reason, which the caller reads as verified.
    if (arrived == *stated)
        return std::nullopt;
    return "the CNC states " + std::to_string(*stated) + " bytes for " + shownText(received.cnc) +
           ", " + std::to_string(arrived) + " arrived";
}

// The files over the open link, one after the other.
TransferTotals moveAll(const Options& o, ModemOwner& owner, const platform::Event& stop,
                       bool sending, std::vector<TransferItem>& items, Journal& journal)
{
    // The clock starts before the sizing, so totals.seconds covers the whole run, verification
    // included.
    const auto start = std::chrono::steady_clock::now();
    TransferTotals totals;
    // The bytes to send, for the progress line (those to receive are not known).
    std::uint64_t total = 0;
    for (const TransferItem& it : items) {
        std::error_code ec;
        // A file that cannot be sized counts 0 here and fails in the loop below.
        const auto size = sending ? fs::file_size(platform::pathFromUtf8(it.local), ec) : 0;
        total += ec ? 0 : size;
    }
    // A sum past 32 bits is passed as 0, which means unknown; two files of 3 GB each are one
    // example.
    owner.beginTransfer(total <= 0xFFFFFFFFu ? static_cast<std::uint32_t>(total) : 0);
    checkLocalSides(items, sending, 0);
    bool usable = true;
    // Items already decided are not moved again. Once the stop is set, every undecided item is
    // cancelled. Once a moveOne has returned false, the remaining items are left undecided.
    for (TransferItem& it : items) {
        if (!it.decided() && stop.isSet())
            it.outcome = Outcome::Cancelled;
        // Each size is read again just before its send, so the check uses the file as it is now. A
        // file of 4 GB or more is refused, because the descriptor's size has 32 bits.
        if (!it.decided() && sending) {
            std::error_code ec;
            const auto size = fs::file_size(platform::pathFromUtf8(it.local), ec);
            if (ec)
                it.fail(unreadableFile(it.local).value_or("cannot be read: " +
                                                          systemReason(ec.value())));
            else if (size > 0xFFFFFFFFu)
                it.fail("too large: a CNC takes files of less than 4 GB");
            else
                it.bytes = size;
        }
        if (!it.decided() && usable) {
            owner.beginFile(it.cnc);
            // The journal is given each received item before the receive can replace its local
            // file.
            if (!sending)
                journal.keepReplaced(it, stop);
            usable = moveOne(o, owner, stop, sending, it, totals.repeats);
            owner.endFile();
            // Verification runs only for files that are done and only while there is no stop. Byte
            // counting is off, so the read-back does not show as transfer progress.
            if (o.verify && it.outcome == Outcome::Done && !stop.isSet()) {
                owner.countBytes(false);
                const auto why = sending ? verifyModemSent(o, owner, stop, it)
                                         : verifyModemReceived(it);
                owner.countBytes(true);
                // A stop during verification leaves the file done with a note; a reason from the
                // check fails the file.
                if (stop.isSet())
                    it.note = "not verified: cancelled";
                else if (why)
                    it.fail("verification failed: " + *why);
            }
        }
        // Items that reached an outcome are journalled as they end.
        if (it.decided())
            journal.record(sending, it);
    }
    owner.endProgress();
    // Items that never began get 0 bytes and are cancelled if the stop is set. Without a stop,
    // after the link became unusable, they keep their undecided outcome. Every item is passed to
    // the journal here.
    for (TransferItem& it : items) {
        if (!it.decided()) {
            it.bytes = 0; // never begun: nothing of it moved
            if (stop.isSet())
                it.outcome = Outcome::Cancelled;
        }
        journal.record(sending, it);
    }
    totals.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return totals;
}

// A listing that failed or was cut: said on stderr and, with --json, as one
// object with the fields given.
int listingFailed(const Options& o, JsonObject fields, const std::string& why)
{
    // Both a listing that failed and one cut at --max-entries exit with the failed status.
    if (o.json)
        std::printf("%s\n", jsonFailure(std::move(fields), 0, why).c_str());
    std::fprintf(stderr, "lanvoy-cli: %s\n", why.c_str());
    return kExitFailed;
}

int list(const Options& o)
{
    // With no argument the --area option is used; otherwise the argument must be 0..255. ls 7
    // lists area 7, and ls 300 is a usage error.
    const auto given = o.args.empty() ? std::optional<std::int64_t>(o.area)
                                      : tools::parseNumber(o.args[0], 0, 255);
    if (!given) {
        std::fprintf(stderr, "lanvoy-cli: ls takes a file-area number 0..255\n");
        return kExitUsage;
    }
    const int area = static_cast<int>(*given);
    HalvernFileList* files = Halvern_GetPartFileList(static_cast<std::uint8_t>(area));
    if (!files) {
        return listingFailed(o, JsonObject().number("area", area),
                             "listing area " + std::to_string(area) + " failed");
    }
    std::string json;
    std::array<char, HALVERN_PATH_BUFFER> name{};
    const auto count = static_cast<std::size_t>(Halvern_GetFileListSize(files));
    // Only the first --max-entries entries are read. With 150 entries and --max-entries 100, 100
    // are printed, and the run reports a cut listing that carries those 100 as its entries.
    const std::size_t shown = std::min(count, o.maxEntries);
    for (std::size_t i = 0; i < shown; ++i) {
        ModemFileDesc d{};
        // All entries share one name buffer; each name is used before the next entry overwrites
        // it.
        d.first = name.data();
        Halvern_GetFileInfoAt(files, static_cast<int>(i), &d);
        if (o.json)
            json += (i ? "," : "") +
                    JsonObject().text("name", name.data()).number("size", d.size).str();
        else
            std::printf("%10u  %s\n", d.size, shownText(name.data()).c_str());
    }
    Halvern_FreeFileList(files);
    // The JSON array is printed only when the listing is complete; a cut listing puts the entries
    // into the failure object instead.
    if (shown == count) {
        if (o.json)
            std::printf("[%s]\n", json.c_str());
        return kExitOk;
    }
    const std::string why = "the listing of area " + std::to_string(area) + " was cut at " +
                            std::to_string(o.maxEntries) +
                            " entries: the CNC has more (--max-entries sets the limit)";
    return listingFailed(o, JsonObject().number("area", area).raw("entries", "[" + json + "]"),
                         why);
}

int remove(const Options& o, const platform::Event& stop)
{
    // Each name is deleted in its own call, so one failure does not stop the others. After the
    // stop, the names not yet reached are reported as "not tried", and the run exits cancelled
    // even if every earlier delete worked.
    int status = kExitOk;
    std::string json;
    for (const std::string& name : o.args) {
        const char* result = "not tried";
        if (!stop.isSet()) {
            halvern::ModemFileList one;
            one.add(name, "", "", static_cast<std::uint8_t>(o.area), 0);
            ModemFileDesc* d = one.data();
            // Only the CNC name is passed to the delete: the second and third name fields of the
            // entry are set to null.
            d->second = d->third = nullptr;
            const bool deleted = Halvern_DelCncFiles(d, 1) == 0;
            result = deleted ? "done" : "failed";
            if (!deleted) {
                std::fprintf(stderr, "lanvoy-cli: %s: not deleted\n", shownText(name).c_str());
                status = kExitFailed;
            } else if (!o.json) {
                std::printf("deleted %s\n", shownText(name).c_str());
            }
        }
        // One JSON object for each name in argument order, failed and untried names included; the
        // array is printed only with --json.
        json += (json.empty() ? "" : ",") + JsonObject()
                                                .text("cnc", name)
                                                .number("area", o.area)
                                                .text("result", result)
                                                .str();
    }
    if (o.json)
        std::printf("[%s]\n", json.c_str());
    return stop.isSet() ? kExitCancelled : status;
}

bool isFatal(const Message& m)
{
    // Error messages of severity 1 to 3 end a DNC run; the run loop passes over errors of any
    // other severity.
    return m.id == HALVERN_MSG_ERROR && m.l >= 1 && m.l <= 3;
}

// DNC by lines: each request of the CNC gets the next line.
int dnc(const Options& o, ModemOwner& owner, const platform::Event& stop)
{
    // planDncToSend reads the program and the start line, and sets status when it returns nothing.
    // The run starts with Halvern_NdncStart on the port that selectPort chose; Halvern_Connect is
    // not called.
    int status = kExitFailed;
    const auto plan = planDncToSend(o, stop, status);
    if (!plan)
        return status;
    // The preamble's lines go first, then the program's from the start line.
    const dncfeed::PrefixedLines& lines = *plan->lines;
    // count includes the preamble lines. next is an index into the prefixed lines, and it moves by
    // each sent line's own next index.
    const std::size_t count = lines.lineCount();
    std::size_t next = 0;
    const DncStart started = dncStartsNow(o);
    if (!Halvern_NdncStart()) {
        reportDncRefusal(o, "DNC did not start");
        return kExitFailed;
    }
    const auto start = std::chrono::steady_clock::now();
    auto elapsed = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    const std::size_t first = plan->startLine;
    const std::size_t toSend = plan->program->lineCount() - first;
    // Program lines (from the start line) before line index `at`.
    auto programLines = [&](std::size_t at) {
        // Example: three preamble lines and first = 10. at = 5 means indices 3 and 4 were passed,
        // and programLine(4) = 11, so 11 + 1 - 10 = 2 program lines.
        return at <= lines.prefixCount() ? 0 : lines.programLine(at - 1) + 1 - first;
    };
    // The terminal line is drawn only when stderr is a terminal and --progress-json is off.
    // lastShown -1 means nothing has been drawn yet, so no closing newline is owed.
    const bool terminal = !o.progressJson && platform::isTerminal(2);
    double lastShown = -1;
    std::size_t sent = 0;
    std::size_t confirmedNext = next; // the first line the CNC has not confirmed
    dncfeed::Ending ending = dncfeed::Ending::StoppedByUser;
    while (auto m = owner.next(stop)) {
        // A fatal error ends the run as a communication error, after a newline that ends the
        // progress line so the message starts on a line of its own.
        if (isFatal(*m) || (m->id == HALVERN_MSG_ERROR && m->l == 2)) {
            if (terminal && lastShown >= 0)
                std::fputc('\n', stderr);
            lastShown = -1;
            std::fprintf(stderr, "lanvoy-cli: %s (%d)\n", errorText(static_cast<int>(m->w)),
                         static_cast<int>(m->w));
            ending = dncfeed::Ending::CommError;
            break;
        }
        // Any other message, including non-fatal errors and byte counts, is ignored here.
        if (m->id != HALVERN_MSG_DNC_STATUS)
            continue;
        // DNC status 2 and status 4 end the run with the endings set below; any status other than
        // 1 is ignored.
        if (m->w == 2) {
            ending = dncfeed::Ending::CncCancelled;
            break;
        }
        if (m->w == 4) {
            ending = dncfeed::Ending::TooManyErrors;
            break;
        }
        if (m->w != 1)
            continue;
        // Status 1 asks for the next line. A request that comes after the last line was sent means
        // the CNC took everything, for example count 120 with next 120.
        if (next == count) {
            ending = dncfeed::Ending::Completed;
            break;
        }
        // A request for index next confirms every line before it.
        confirmedNext = next;
        const dncfeed::ModemLine line = dncfeed::modemLineAt(lines, next);
        Halvern_NdncSendData(line.text.c_str(), static_cast<int>(line.text.size()), line.position);
        next = line.next;
        ++sent;
        const double t = elapsed();
        // JSON progress goes out at most once per kProgressJsonInterval and counts confirmed
        // program lines; the terminal line is drawn at most every 0.1 s and counts lines sent.
        if (o.progressJson && t - lastShown >= kProgressJsonInterval.count() / 1000.0) {
            lastShown = t;
            writeProgressJson(dncProgressJson(programLines(confirmedNext), toSend, 0, t));
        } else if (terminal && t - lastShown >= 0.1) {
            lastShown = t;
            std::fprintf(stderr, "\r%s\033[K",
                         dncProgressLine(programLines(next), toSend, 0, t,
                                         platform::terminalColumns())
                             .c_str());
            std::fflush(stderr);
        }
    }
    // The DNC run is closed on every ending, the stop included.
    Halvern_NdncClose();
    if (terminal && lastShown >= 0)
        std::fputc('\n', stderr);
    DncEnd end;
    // A stop overrides the ending the loop saw; when next() returns nothing, the loop ends with
    // the initial StoppedByUser.
    end.ending = stop.isSet() ? dncfeed::Ending::StoppedByUser : ending;
    // A line counts once the CNC asked for the one after it; the last line
    // sent before another ending was not confirmed.
    const bool lastConfirmed = ending == dncfeed::Ending::Completed;
    const std::size_t confirmed = lastConfirmed ? count : confirmedNext;
    // When the confirmed index lies within the preamble (at most prefixCount), no program line
    // counts and acknowledgedNext is first. Otherwise it is the program index after the last
    // confirmed line.
    const std::size_t acknowledgedNext =
        confirmed <= lines.prefixCount() ? first : lines.programLine(confirmed - 1) + 1;
    end.lines = acknowledgedNext - first;
    // acknowledgedNext is a 0-based index; adding 1 gives the 1-based line that --from-line takes.
    // 0 marks a completed run with nothing to resume.
    end.resumeLine = lastConfirmed ? 0 : acknowledgedNext + 1;
    end.seconds = elapsed();
    if (o.progressJson)
        writeProgressJson(dncProgressJson(end.lines, toSend, 0, end.seconds));
    logDncRun(o, *plan, end, 0, acknowledgedNext, started);
    return reportDncEnd(o, end);
}

// put and get: the CNC names are the files' names, in the area of the
// options.
int putOrGet(const Options& o, const platform::Event& stop, bool sending)
{
    std::vector<TransferItem> items;
    // --to is the local folder for get, and defaults to the current folder. put names each CNC
    // file after the last part of the local path: put jobs/O1234.NC sends O1234.NC.
    const std::string folder = o.to.empty() ? "." : o.to;
    for (const std::string& arg : o.args) {
        TransferItem it;
        it.area = o.area;
        if (sending) {
            it.local = arg;
            it.cnc = platform::utf8Of(platform::pathFromUtf8(arg).filename());
            refuseUnfetchableName(it);
        } else {
            it.cnc = arg;
            // A CNC name with no local equivalent fails its item here, and that item is never
            // moved.
            if (const auto name = cncsys::localNameFor(arg))
                it.local = platform::utf8Of(platform::pathFromUtf8(folder) /
                                            platform::pathFromUtf8(*name));
            else
                it.fail("no usable local name");
        }
        items.push_back(std::move(it));
    }
    if (!sending) {
        std::error_code ec;
        // The folder is made before the link opens; an error making it is not checked here.
        fs::create_directories(platform::pathFromUtf8(folder), ec);
    }
    Journal journal(o, o.cncModel);
    TransferTotals totals;
    // A link that does not open returns its status, and no results are printed.
    if (const int failed = modemTransfer(o, stop, sending, items, journal, totals))
        return failed;
    printTransfer(o, items, sending, totals);
    if (stop.isSet())
        std::fprintf(stderr, "lanvoy-cli: cancelled\n");
    return transferStatus(items, stop.isSet());
}

} // namespace

int modemTransfer(const Options& o, const platform::Event& stop, bool sending,
                  std::vector<TransferItem>& items, Journal& journal, TransferTotals& totals)
{
    // The owner is registered with Halvern before openLink and stays alive until after closeLink.
    ModemOwner owner(o, stop);
    if (const int failed = openLink(o))
        return failed;
    totals = moveAll(o, owner, stop, sending, items, journal);
    closeLink();
    return 0;
}

int runModemCommand(const Options& o, const platform::Event& stop)
{
    // put, get and diff return before the owner below is made; put and get make their own owner
    // inside modemTransfer.
    if (o.command == "put" || o.command == "get")
        return putOrGet(o, stop, o.command == "put");
    if (o.command == "diff")
        return runCncDiff(o, nullptr, stop);
    ModemOwner owner(o, stop);
    if (o.command == "dnc") {
        // dnc only selects the port; the DNC start opens it, and no closeLink follows.
        return selectPort(o) ? dnc(o, owner, stop) : kExitUsage;
    }
    if (const int failed = openLink(o))
        return failed;
    // A command that neither branch handles keeps the failed status, and the link is still closed.
    int status = kExitFailed;
    if (o.command == "ls")
        status = list(o);
    else if (o.command == "rm")
        status = remove(o, stop);
    closeLink();
    return status;
}

} // namespace cli
