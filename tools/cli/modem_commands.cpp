#include "modem_commands.h"

#include "commands.h"
#include "json.h"
#include "paths.h"
#include "reporter.h"
#include "transfer_rules.h"

#include "common/args.h"

#include "feeder.h"
#include "halvern/halvern.h"
#include "halvern/modem_file_list.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace cli {
namespace {

// The port number Halvern is given when the options name a device path.
constexpr int kPathPort = 1024;

struct Message
{
    unsigned id;
    std::uintptr_t w;
    std::intptr_t l;
};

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
    ~ModemOwner() { Halvern_Init(nullptr); }

    // The next message, or nothing when the stop came first.
    std::optional<Message> next(const platform::Event& stop)
    {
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
            if (platform::waitAny(events, -1) == 0)
                return std::nullopt;
        }
    }

    const std::vector<std::string>& skipped() const { return m_skipped; }

private:
    void push(Message m)
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(m);
        m_arrived.set();
    }

    std::intptr_t answer(unsigned id, std::uintptr_t w, std::intptr_t l)
    {
        if (id == HALVERN_MSG_CNC_FILE_EXISTS) {
            const char* name = reinterpret_cast<const char*>(l);
            if (m_reporter.confirmOverwrite(name))
                return 7;
            m_skipped.push_back(name);
            return 6;
        }
        if (id == HALVERN_MSG_EVENT && w == HALVERN_EVENT_LOCAL_FILE_EXISTS) {
            char* path = reinterpret_cast<char*>(l);
            if (!m_reporter.confirmOverwrite(path)) {
                m_skipped.push_back(path);
                path[0] = '\0';
            }
        }
        return 0;
    }

    CommOwnerWindow m_window{};
    Reporter m_reporter;
    std::mutex m_mutex;
    std::deque<Message> m_queue;
    platform::Event m_arrived;
    std::vector<std::string> m_skipped;
};

// Points Halvern at the port, mode and waits of the options; false after
// telling why not.
bool selectPort(const Options& o)
{
    int port = kPathPort;
    if (o.serial.find_first_not_of("0123456789") == std::string::npos)
        port = std::stoi(o.serial);
    else
        Halvern_SetPortPath(kPathPort, o.serial.c_str());
    const std::string mode = std::to_string(o.baud) + ",n,8,1";
    if (!Halvern_SetPort(port, mode.c_str())) {
        std::fprintf(stderr, "lanvoy-cli: the serial mode %s is not valid\n", mode.c_str());
        return false;
    }
    Halvern_SetTiming(o.timeoutMs, o.retries, 0);
    return true;
}

// Opens the link: 0, or the exit status after telling why not.
int openLink(const Options& o)
{
    if (!selectPort(o))
        return kExitUsage;
    switch (Halvern_Connect()) {
    case 0:
        return 0;
    case 1:
        std::fprintf(stderr, "lanvoy-cli: the serial port %s does not open\n", o.serial.c_str());
        break;
    default:
        std::fprintf(stderr, "lanvoy-cli: no answer from the CNC on %s\n", o.serial.c_str());
        break;
    }
    return kExitFailed;
}

void closeLink()
{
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
    Waited w;
    while (auto m = owner.next(stop)) {
        if (m->id == HALVERN_MSG_EVENT && m->w == static_cast<std::uintptr_t>(kind)) {
            w.arrived = true;
            break;
        }
        if (m->id == HALVERN_MSG_ERROR) {
            const int code = static_cast<int>(m->w);
            const int severity = static_cast<int>(m->l);
            if (lanvoy::ModemErrorIsFatal(code, severity)) {
                w.error = code;
                w.severity = severity;
                break;
            }
            if (severity == 0)
                ++w.repeats;
            else if (severity == 4)
                w.notice = code;
        }
        if (m->id == HALVERN_MSG_BYTES)
            w.bytes += m->w;
    }
    return w;
}

std::string errorWords(int code)
{
    return std::string(errorText(code)) + " (" + std::to_string(code) + ")";
}

// Moves one file, each in a transfer of its own so that its end is its
// own. False when the link is of no further use (cancelled, dead, or the
// CNC forbids the whole kind of work).
bool moveOne(const Options& o, ModemOwner& owner, const platform::Event& stop, bool sending,
             TransferItem& it, int& repeats)
{
    halvern::ModemFileList one;
    const auto area = static_cast<std::uint8_t>(it.area);
    if (sending) {
        one.add(it.local, it.cnc, "", area, static_cast<std::uint32_t>(it.bytes),
                o.overwrite == Overwrite::Always);
    } else {
        std::string folder = fs::path(it.local).parent_path().string();
        one.add(it.cnc, it.local, folder.empty() ? "." : folder, area, 0);
    }
    ModemFileDesc* desc = one.data();
    const int fileClass = lanvoy::ModemFileClass(sending ? it.local : it.cnc);
    desc->fileClass = static_cast<std::uint8_t>(fileClass);
    const std::size_t skippedBefore = owner.skipped().size();

    Halvern_IamMaster();
    Waited w = waitForEvent(owner, stop, HALVERN_EVENT_READY);
    if (w.arrived) {
        if ((sending ? Halvern_SendFiles(desc, 1) : Halvern_ReceiveFiles(desc, 1)) != 0) {
            it.fail("the transfer did not start");
            return false;
        }
        const int repeatsBefore = w.repeats;
        const int end = sending ? HALVERN_EVENT_SEND_DONE : HALVERN_EVENT_RECEIVE_DONE;
        w = waitForEvent(owner, stop, end);
        w.repeats += repeatsBefore;
    }
    repeats += w.repeats;
    it.bytes = w.bytes;
    if (!w.arrived && w.error == 0) {
        Halvern_CancelFileTrans(); // the stop: a file half received is removed
        it.outcome = Outcome::Cancelled;
        return false;
    }
    if (w.error != 0) {
        it.fail(errorWords(w.error));
        return w.severity == 1 && w.error != HALVERN_ERR_READ_ONLY &&
               w.error != HALVERN_ERR_NOT_PERMITTED;
    }
    if (owner.skipped().size() > skippedBefore)
        it.skip(sending ? "the CNC has this file" : "the local file exists");
    else if (!sending && w.notice == HALVERN_ERR_LOCAL_NAME)
        it.fail(errorWords(w.notice));
    else
        it.outcome = Outcome::Done;
    return true;
}

// The files over the open link, one after the other.
TransferTotals moveAll(const Options& o, ModemOwner& owner, const platform::Event& stop,
                       bool sending, std::vector<TransferItem>& items, Journal& journal)
{
    const auto start = std::chrono::steady_clock::now();
    TransferTotals totals;
    bool usable = true;
    for (TransferItem& it : items) {
        if (!it.decided() && stop.isSet())
            it.outcome = Outcome::Cancelled;
        if (!it.decided() && sending) {
            std::error_code ec;
            const auto size = fs::file_size(it.local, ec);
            if (ec || size > 0xFFFFFFFFu)
                it.fail("the local file cannot be read");
            else
                it.bytes = size;
        }
        if (!it.decided() && usable)
            usable = moveOne(o, owner, stop, sending, it, totals.repeats);
        if (it.decided())
            journal.record(sending, it);
    }
    for (TransferItem& it : items) {
        if (!it.decided() && stop.isSet())
            it.outcome = Outcome::Cancelled;
        journal.record(sending, it);
    }
    totals.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return totals;
}

int list(const Options& o)
{
    const auto given =
        o.args.empty() ? std::optional<long>(o.area) : tools::parseNumber(o.args[0], 0, 255);
    if (!given) {
        std::fprintf(stderr, "lanvoy-cli: ls takes a file-area number 0..255\n");
        return kExitUsage;
    }
    const int area = static_cast<int>(*given);
    HalvernFileList* files = Halvern_GetPartFileList(static_cast<std::uint8_t>(area));
    if (!files) {
        std::fprintf(stderr, "lanvoy-cli: listing area %d failed\n", area);
        return kExitFailed;
    }
    std::string json = "[";
    std::array<char, HALVERN_PATH_BUFFER> name{};
    for (int i = 0; i < Halvern_GetFileListSize(files); ++i) {
        ModemFileDesc d{};
        d.first = name.data();
        Halvern_GetFileInfoAt(files, i, &d);
        if (o.json)
            json += (i ? "," : "") +
                    JsonObject().text("name", name.data()).number("size", d.size).str();
        else
            std::printf("%10u  %s\n", d.size, name.data());
    }
    Halvern_FreeFileList(files);
    if (o.json)
        std::printf("%s]\n", json.c_str());
    return kExitOk;
}

int remove(const Options& o, const platform::Event& stop)
{
    int status = kExitOk;
    for (const std::string& name : o.args) {
        if (stop.isSet())
            return kExitCancelled;
        halvern::ModemFileList one;
        one.add(name, "", "", static_cast<std::uint8_t>(o.area), 0);
        ModemFileDesc* d = one.data();
        d->second = d->third = nullptr;
        if (Halvern_DelCncFiles(d, 1) != 0) {
            std::fprintf(stderr, "lanvoy-cli: %s: not deleted\n", name.c_str());
            status = kExitFailed;
        } else if (!o.json) {
            std::printf("deleted %s\n", name.c_str());
        }
    }
    return status;
}

bool isFatal(const Message& m)
{
    return m.id == HALVERN_MSG_ERROR && m.l >= 1 && m.l <= 3;
}

// DNC by lines: each request of the CNC gets the next line.
int dnc(const Options& o, ModemOwner& owner, const platform::Event& stop)
{
    std::ifstream in(o.args[0], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "lanvoy-cli: cannot read %s\n", o.args[0].c_str());
        return kExitFailed;
    }
    dncfeed::TextLines lines(std::string(std::istreambuf_iterator<char>(in), {}));
    const std::size_t count = lines.lineCount();
    std::size_t next = static_cast<std::size_t>(o.fromLine - 1);
    if (next >= count) {
        std::fprintf(stderr, "lanvoy-cli: the program has %zu lines\n", count);
        return kExitUsage;
    }
    if (!Halvern_NdncStart()) {
        std::fprintf(stderr, "lanvoy-cli: DNC did not start\n");
        return kExitFailed;
    }
    const auto start = std::chrono::steady_clock::now();
    std::size_t sent = 0;
    int status = kExitFailed;
    const char* ending = "";
    while (auto m = owner.next(stop)) {
        if (isFatal(*m) || (m->id == HALVERN_MSG_ERROR && m->l == 2)) {
            std::fprintf(stderr, "lanvoy-cli: %s (%d)\n", errorText(static_cast<int>(m->w)),
                         static_cast<int>(m->w));
            ending = "communication error";
            break;
        }
        if (m->id != HALVERN_MSG_DNC_STATUS)
            continue;
        if (m->w == 2) {
            ending = "cancelled by the CNC";
            break;
        }
        if (m->w == 4) {
            ending = "too many errors";
            break;
        }
        if (m->w != 1)
            continue;
        if (next == count) {
            ending = "completed";
            status = kExitOk;
            break;
        }
        const dncfeed::ModemLine line = dncfeed::modemLineAt(lines, next);
        Halvern_NdncSendData(line.text.c_str(), static_cast<int>(line.text.size()), line.position);
        next = line.next;
        ++sent;
    }
    Halvern_NdncClose();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (stop.isSet()) {
        std::fprintf(stderr, "lanvoy-cli: stopped\n");
        return kExitCancelled;
    }
    if (o.json)
        std::printf("%s\n", JsonObject()
                                .text("result", ending)
                                .number("lines", static_cast<std::uint32_t>(sent))
                                .str()
                                .c_str());
    else
        std::printf("DNC %s: %zu lines in %.1f s\n", ending, sent, seconds);
    return status;
}

// put and get: the CNC names are the files' names, in the area of the
// options.
int putOrGet(const Options& o, const platform::Event& stop, bool sending)
{
    std::vector<TransferItem> items;
    const std::string folder = o.to.empty() ? "." : o.to;
    for (const std::string& arg : o.args) {
        TransferItem it;
        it.area = o.area;
        if (sending) {
            it.local = arg;
            it.cnc = fs::path(arg).filename().string();
        } else {
            it.cnc = arg;
            if (const auto name = cncsys::localNameFor(arg))
                it.local = (fs::path(folder) / *name).string();
            else
                it.fail("no usable local name");
        }
        items.push_back(std::move(it));
    }
    if (!sending) {
        std::error_code ec;
        fs::create_directories(folder, ec);
    }
    Journal journal(o, o.cncModel);
    TransferTotals totals;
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
    ModemOwner owner(o, stop);
    if (const int failed = openLink(o))
        return failed;
    totals = moveAll(o, owner, stop, sending, items, journal);
    closeLink();
    return 0;
}

int runModemCommand(const Options& o, const platform::Event& stop)
{
    if (o.command == "put" || o.command == "get")
        return putOrGet(o, stop, o.command == "put");
    ModemOwner owner(o, stop);
    if (o.command == "dnc") {
        return selectPort(o) ? dnc(o, owner, stop) : kExitUsage;
    }
    if (const int failed = openLink(o))
        return failed;
    int status = kExitFailed;
    if (o.command == "ls")
        status = list(o);
    else if (o.command == "rm")
        status = remove(o, stop);
    closeLink();
    return status;
}

} // namespace cli
