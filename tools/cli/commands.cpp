#include "commands.h"

#include "dnc_command.h"

#include "json.h"
#include "local_name.h"
#include "reporter.h"
#include "result_text.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace cli {
namespace {

enum class Outcome { NotTried, Done, Skipped, Failed };

const char* outcomeName(Outcome o)
{
    switch (o) {
    case Outcome::Done: return "done";
    case Outcome::Skipped: return "skipped";
    case Outcome::Failed: return "failed";
    case Outcome::NotTried: break;
    }
    return "not tried";
}

struct Item {
    std::string local;
    std::string cnc;
    Outcome outcome = Outcome::NotTried;
    int code = 0;
    std::uint32_t bytes = 0;
};

void printJson(const std::string& json)
{
    std::fputs(json.c_str(), stdout);
    std::fputc('\n', stdout);
}

std::string itemsJson(const std::vector<Item>& items)
{
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Item& it = items[i];
        JsonObject o;
        o.text("local", it.local).text("cnc", it.cnc).text("result", outcomeName(it.outcome));
        o.number("code", it.code).text("message", resultText(it.code)).number("bytes", it.bytes);
        out += (i ? "," : "") + o.str();
    }
    return out + "]";
}

void reportFailure(const std::string& what, int code)
{
    std::fprintf(stderr, "lanvoy-cli: %s: %s (0x%04X)\n", what.c_str(), resultText(code).c_str(),
                 code & 0xFFFF);
}

int statusOf(const std::vector<Item>& items, bool cancelled)
{
    if (cancelled)
        return kExitCancelled;
    for (const Item& it : items) {
        if (it.outcome == Outcome::Failed || it.outcome == Outcome::NotTried)
            return kExitFailed;
    }
    return kExitOk;
}

// ---- put and get ------------------------------------------------------------

int transfer(const Options& o, Connection& c, const platform::Event& stop, bool sending)
{
    std::vector<Item> items;
    for (const std::string& arg : o.args) {
        Item it;
        if (sending) {
            it.local = arg;
            const std::string base = fs::path(arg).filename().string();
            it.cnc = o.to.empty() ? base : o.to + "/" + base;
        } else {
            it.cnc = arg;
            const auto name = localNameFor(arg);
            it.local = name ? (fs::path(o.to.empty() ? "." : o.to) / *name).string() : "";
            if (!name) {
                it.outcome = Outcome::Failed;
                it.code = 0x8104;
            }
        }
        items.push_back(std::move(it));
    }

    Reporter reporter(o, stop, sending ? "sent" : "received");
    reporter.attach(c.instance());

    // What goes into the library's list: readable local files to send, and
    // CNC files whose local copy may be written.
    std::vector<TffcFileEntry> entries;
    for (std::size_t i = 0; i < items.size(); ++i) {
        Item& it = items[i];
        if (it.outcome == Outcome::Failed)
            continue;
        if (sending && !TFFC_GetLocalFileSize(it.local.c_str(), &it.bytes)) {
            it.outcome = Outcome::Failed;
            it.code = 0x8104;
            continue;
        }
        std::error_code ec;
        if (!sending && fs::exists(it.local, ec) && !reporter.confirmOverwrite(it.local)) {
            it.outcome = Outcome::Skipped;
            it.code = 0x8109;
            continue;
        }
        const std::string& src = sending ? it.local : it.cnc;
        const std::string& dst = sending ? it.cnc : it.local;
        if (src.size() >= 256 || dst.size() >= 256) {
            it.outcome = Outcome::Failed;
            it.code = sending ? 0x8104 : 0x8004;
            continue;
        }
        TffcFileEntry e{};
        std::strcpy(e.source, src.c_str());
        std::strcpy(e.destination, dst.c_str());
        e.userValue = static_cast<std::uint32_t>(i);
        e.size = it.bytes; // a local file was measured above; a CNC file the library measures
        entries.push_back(e);
    }

    const auto start = std::chrono::steady_clock::now();
    int code = 0;
    if (!entries.empty()) {
        const int count = static_cast<int>(entries.size());
        code = sending ? TFFC_SendFilesEx(c.instance(), entries.data(), count, 0)
                       : TFFC_ReceiveFilesEx(c.instance(), entries.data(), count, 1);
    }
    reporter.finish();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    // A list call stops at its first failure, whose result it returns; a file
    // it never reported was kept at the question, or not reached.
    for (const TffcFileEntry& e : entries) {
        Item& it = items[e.userValue];
        it.bytes = e.size;
        const auto ended = reporter.ended().find(e.userValue);
        if (ended != reporter.ended().end()) {
            it.outcome = ended->second ? Outcome::Done : Outcome::Failed;
            it.code = ended->second ? 0 : code;
        } else if (code == 0 || reporter.kept().count(e.destination)) {
            it.outcome = Outcome::Skipped;
            it.code = 0x8109;
        }
    }
    // A call that failed before any file began (measuring the sizes) names
    // no file: its result goes to the first one it did not reach.
    if (code != 0 && !entries.empty() && reporter.ended().empty()) {
        for (const TffcFileEntry& e : entries) {
            Item& it = items[e.userValue];
            if (it.outcome == Outcome::NotTried) {
                it.outcome = Outcome::Failed;
                it.code = code;
                break;
            }
        }
    }

    std::uint64_t bytes = 0;
    int done = 0;
    for (const Item& it : items) {
        if (it.outcome == Outcome::Done) {
            bytes += it.bytes;
            ++done;
        } else if (it.outcome == Outcome::Failed && it.code != 0x8107) {
            reportFailure(sending ? it.local : it.cnc, it.code);
        }
    }
    if (o.json) {
        printJson(itemsJson(items));
    } else {
        std::printf("%d of %zu files %s, %s in %.1f s (%s/s)%s\n", done, items.size(),
                    sending ? "sent" : "received", humanBytes(static_cast<double>(bytes)).c_str(),
                    seconds, humanBytes(seconds > 0 ? static_cast<double>(bytes) / seconds : 0).c_str(),
                    reporter.repeats() ? (", " + std::to_string(reporter.repeats()) + " blocks repeated").c_str() : "");
    }
    if (reporter.cancelled() || code == 0x8107) {
        std::fprintf(stderr, "lanvoy-cli: cancelled\n");
        return kExitCancelled;
    }
    return code != 0 ? kExitFailed : statusOf(items, false);
}

// ---- the other commands ------------------------------------------------------

int info(const Options& o, Connection& c)
{
    std::uint8_t sys[TFFC_MAX_REPLY_DATA] = {};
    std::uint8_t version[TFFC_MAX_REPLY_DATA] = {};
    int code = TFFC_GetCncSysInfoEx(c.instance(), sys);
    if (code != 0) {
        reportFailure("system information", code);
        return kExitFailed;
    }
    code = TFFC_GetVersionEx(c.instance(), version);
    std::uint32_t type;
    std::memcpy(&type, sys, 4); // little-endian on the wire and here
    const std::string name(reinterpret_cast<const char*>(sys + 4), strnlen(reinterpret_cast<const char*>(sys + 4), sizeof sys - 5));
    const std::string ver = code == 0 ? std::string(reinterpret_cast<const char*>(version), strnlen(reinterpret_cast<const char*>(version), sizeof version - 1)) : "";
    if (o.json) {
        printJson(JsonObject().number("type", type).text("name", name).text("version", ver).str());
    } else {
        std::printf("type     %u\nname     %s\nversion  %s\n", type, name.c_str(), ver.c_str());
    }
    if (code != 0)
        reportFailure("version", code);
    return code == 0 ? kExitOk : kExitFailed;
}

int list(const Options& o, Connection& c)
{
    const std::string dir = o.args.empty() ? "/" : o.args[0];
    TffcDirData* h = TFFC_OpenDirDataHandleEx(c.instance(), dir.c_str());
    if (!h) {
        unsigned short handle = 0;
        int code = TFFC_OpenDirEx(c.instance(), dir.c_str(), 256, &handle);
        if (code == 0) {
            TFFC_CloseDirEx(c.instance(), handle);
            code = 0x8100;
        }
        reportFailure("listing " + dir, code);
        return kExitFailed;
    }
    std::string json = "[";
    TffcDirEntry e;
    int n = 0;
    while (TFFC_ReadDirDataEx(c.instance(), h, &e)) {
        const bool isFile = (e.attributes & 0x170000u) == 0x100000u;
        if (o.json) {
            json += (n ? "," : "") + JsonObject().text("name", e.name).number("size", e.size)
                                       .boolean("directory", !isFile).str();
        } else {
            std::printf("%10u  %s%s\n", e.size, e.name, isFile ? "" : "/");
        }
        ++n;
    }
    TFFC_CloseDirDataHandleEx(c.instance(), h);
    if (o.json)
        printJson(json + "]");
    return kExitOk;
}

int perName(const Options& o, Connection& c, const platform::Event& stop, bool remove)
{
    std::vector<Item> items;
    for (const std::string& name : o.args) {
        Item it;
        it.cnc = name;
        if (stop.isSet()) {
            items.push_back(it);
            continue;
        }
        it.code = remove ? TFFC_DeleteFileEx(c.instance(), name.c_str())
                         : TFFC_MkDirEx(c.instance(), name.c_str(), 0);
        it.outcome = it.code == 0 ? Outcome::Done : Outcome::Failed;
        if (it.code != 0)
            reportFailure(name, it.code);
        else if (!o.json)
            std::printf("%s %s\n", remove ? "deleted" : "made", name.c_str());
        items.push_back(it);
    }
    if (o.json)
        printJson(itemsJson(items));
    return statusOf(items, stop.isSet());
}

int discover(const Options& o, Connection& c)
{
    TffcDeviceInfo found[32];
    const int n = TFFC_GetDeviceSysInfoEx(c.instance(), found, 32,
                                          o.filter.empty() ? nullptr : o.filter.c_str());
    std::string json = "[";
    for (int i = 0; i < n; ++i) {
        const auto* ip = reinterpret_cast<const std::uint8_t*>(&found[i].ip);
        char addr[16];
        std::snprintf(addr, sizeof addr, "%u.%u.%u.%u", ip[0], ip[1], ip[2], ip[3]);
        const std::string name(found[i].name, strnlen(found[i].name, sizeof found[i].name));
        if (o.json)
            json += (i ? "," : "") + JsonObject().text("address", addr).number("type", found[i].type)
                                         .text("name", name).str();
        else
            std::printf("%-15s  %10u  %s\n", addr, found[i].type, name.c_str());
    }
    if (o.json)
        printJson(json + "]");
    else if (n == 0)
        std::fprintf(stderr, "lanvoy-cli: no CNC answered\n");
    return n > 0 ? kExitOk : kExitFailed;
}

} // namespace

int runCommand(const Options& o, Connection& c, const platform::Event& stop)
{
    if (o.command == "put")
        return transfer(o, c, stop, true);
    if (o.command == "get")
        return transfer(o, c, stop, false);
    if (o.command == "info")
        return info(o, c);
    if (o.command == "ls")
        return list(o, c);
    if (o.command == "rm")
        return perName(o, c, stop, true);
    if (o.command == "mkdir")
        return perName(o, c, stop, false);
    if (o.command == "dnc")
        return runDnc(o, c, stop);
    return discover(o, c);
}

} // namespace cli
