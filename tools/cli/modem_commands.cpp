#include "modem_commands.h"

#include "commands.h"
#include "json.h"
#include "local_name.h"
#include "reporter.h"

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

struct Message {
    unsigned id;
    std::uintptr_t w;
    std::intptr_t l;
};

const char* errorText(int code)
{
    switch (code) {
    case HALVERN_ERR_CHECKSUM: return "damaged frame";
    case HALVERN_ERR_LOCAL_READ: return "the local file cannot be read";
    case HALVERN_ERR_LOCAL_WRITE: return "the local file cannot be written";
    case HALVERN_ERR_LOCAL_NAME: return "no usable local name";
    case HALVERN_ERR_CNC_FILE: return "the CNC has no such file or cannot store it";
    case HALVERN_ERR_TOO_MANY: return "too many errors, link given up";
    case HALVERN_ERR_TIMEOUT: return "no answer in time";
    case HALVERN_ERR_CNC_CANCELLED: return "cancelled by the CNC";
    case HALVERN_ERR_UNKNOWN_REPLY: return "unknown answer";
    case HALVERN_ERR_READ_ONLY: return "the CNC forbids changing file data";
    case HALVERN_ERR_BAD_FORMAT: return "unknown file data format";
    case HALVERN_ERR_NOT_PERMITTED: return "the CNC's access level forbids this file";
    }
    return "communication error";
}

// The owner window: messages from the library's worker queue up here for
// the main thread; questions are answered on the worker thread.
class ModemOwner {
public:
    ModemOwner(const Options& options, const platform::Event& stop)
        : m_reporter(options, stop, "")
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
    case 0: return 0;
    case 1: std::fprintf(stderr, "lanvoy-cli: the serial port %s does not open\n", o.serial.c_str()); break;
    default: std::fprintf(stderr, "lanvoy-cli: no answer from the CNC on %s\n", o.serial.c_str()); break;
    }
    return kExitFailed;
}

void closeLink()
{
    if (Halvern_DisConnectAndClose() != 0)
        std::fprintf(stderr, "lanvoy-cli: the CNC did not acknowledge the disconnect\n");
}

bool isFatal(const Message& m) { return m.id == HALVERN_MSG_ERROR && m.l >= 1 && m.l <= 3; }

// Waits for event `kind`; false after a fatal error or the stop.
bool waitForEvent(ModemOwner& owner, const platform::Event& stop, int kind, int* repeats = nullptr,
                  std::vector<int>* starts = nullptr, std::uint64_t* bytes = nullptr)
{
    while (auto m = owner.next(stop)) {
        if (m->id == HALVERN_MSG_EVENT && m->w == static_cast<std::uintptr_t>(kind))
            return true;
        if (isFatal(*m)) {
            std::fprintf(stderr, "lanvoy-cli: %s (%d)\n", errorText(static_cast<int>(m->w)),
                         static_cast<int>(m->w));
            return false;
        }
        if (m->id == HALVERN_MSG_ERROR && m->l == 0 && repeats)
            ++*repeats;
        if (m->id == HALVERN_MSG_FILE_START && starts)
            starts->push_back(static_cast<int>(m->w));
        if (m->id == HALVERN_MSG_BYTES && bytes)
            *bytes += m->w;
    }
    return false;
}


int list(const Options& o)
{
    const auto given = o.args.empty() ? std::optional<long>(o.area) : tools::parseNumber(o.args[0], 0, 255);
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
            json += (i ? "," : "") + JsonObject().text("name", name.data()).number("size", d.size).str();
        else
            std::printf("%10u  %s\n", d.size, name.data());
    }
    Halvern_FreeFileList(files);
    if (o.json)
        std::printf("%s]\n", json.c_str());
    return kExitOk;
}

int transfer(const Options& o, ModemOwner& owner, const platform::Event& stop, bool sending)
{
    halvern::ModemFileList files;
    std::vector<std::string> names;
    std::vector<std::string> locals; // get: where each file goes
    const std::string folder = o.to.empty() ? "." : o.to;
    for (const std::string& arg : o.args) {
        if (sending) {
            std::error_code ec;
            const auto size = fs::file_size(arg, ec);
            if (ec) {
                std::fprintf(stderr, "lanvoy-cli: cannot read %s\n", arg.c_str());
                return kExitFailed;
            }
            files.add(arg, fs::path(arg).filename().string(), "", static_cast<std::uint8_t>(o.area), static_cast<std::uint32_t>(size));
        } else {
            const auto local = localNameFor(arg);
            if (!local) {
                std::fprintf(stderr, "lanvoy-cli: %s has no usable local name\n", arg.c_str());
                return kExitFailed;
            }
            locals.push_back((fs::path(folder) / *local).string());
            files.add(arg, locals.back(), folder, static_cast<std::uint8_t>(o.area), 0);
        }
        names.push_back(arg);
    }

    if (!sending) {
        std::error_code ec;
        fs::create_directories(folder, ec);
    }
    const auto start = std::chrono::steady_clock::now();
    Halvern_IamMaster();
    if (!waitForEvent(owner, stop, HALVERN_EVENT_READY))
        return stop.isSet() ? kExitCancelled : kExitFailed;
    if ((sending ? Halvern_SendFiles(files.data(), files.count())
                 : Halvern_ReceiveFiles(files.data(), files.count())) != 0) {
        std::fprintf(stderr, "lanvoy-cli: the transfer did not start\n");
        return kExitFailed;
    }
    int repeats = 0;
    std::vector<int> starts;
    std::uint64_t bytes = 0;
    const bool done = waitForEvent(owner, stop, sending ? HALVERN_EVENT_SEND_DONE : HALVERN_EVENT_RECEIVE_DONE,
                                   &repeats, &starts, &bytes);
    if (!done && stop.isSet())
        Halvern_CancelFileTrans();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    // Every file before the one running at the end arrived whole.
    const std::size_t finished = done ? names.size() : (starts.empty() ? 0 : starts.size() - 1);
    const auto wasSkipped = [&](std::size_t i) {
        const std::string& asked = sending ? names[i] : locals[i];
        return std::find(owner.skipped().begin(), owner.skipped().end(), asked) != owner.skipped().end();
    };
    int moved = 0;
    for (std::size_t i = 0; i < finished; ++i) {
        if (wasSkipped(i))
            continue;
        ++moved;
        if (!o.json)
            std::printf("%s %s\n", sending ? "sent" : "received", names[i].c_str());
    }
    if (o.json) {
        std::string json = "[";
        for (std::size_t i = 0; i < names.size(); ++i) {
            const char* result = i < finished ? (wasSkipped(i) ? "skipped" : "done") : "failed";
            json += (i ? "," : "") + JsonObject().text("name", names[i]).text("result", result).str();
        }
        std::printf("%s]\n", json.c_str());
    } else {
        std::printf("%d of %zu files %s, %s in %.1f s (%s/s)%s\n", moved, names.size(),
                    sending ? "sent" : "received", humanBytes(static_cast<double>(bytes)).c_str(), seconds,
                    humanBytes(seconds > 0 ? static_cast<double>(bytes) / seconds : 0).c_str(),
                    repeats ? (", " + std::to_string(repeats) + " requests repeated").c_str() : "");
    }
    if (stop.isSet()) {
        std::fprintf(stderr, "lanvoy-cli: cancelled\n");
        return kExitCancelled;
    }
    return done ? kExitOk : kExitFailed;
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
        if (m->w == 2) { ending = "cancelled by the CNC"; break; }
        if (m->w == 4) { ending = "too many errors"; break; }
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
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (stop.isSet()) {
        std::fprintf(stderr, "lanvoy-cli: stopped\n");
        return kExitCancelled;
    }
    if (o.json)
        std::printf("%s\n", JsonObject().text("result", ending).number("lines", static_cast<std::uint32_t>(sent)).str().c_str());
    else
        std::printf("DNC %s: %zu lines in %.1f s\n", ending, sent, seconds);
    return status;
}

} // namespace

int runModemCommand(const Options& o, const platform::Event& stop)
{
    ModemOwner owner(o, stop);
    if (o.command == "dnc") {
        return selectPort(o) ? dnc(o, owner, stop) : kExitUsage;
    }
    if (const int failed = openLink(o))
        return failed;
    int status = kExitFailed;
    if (o.command == "ls")
        status = list(o);
    else if (o.command == "put" || o.command == "get")
        status = transfer(o, owner, stop, o.command == "put");
    else if (o.command == "rm")
        status = remove(o, stop);
    closeLink();
    return status;
}

} // namespace cli
