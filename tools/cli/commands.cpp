/*
 * Runs lanvoy-cli's commands. run routes the options to the service, to local commands, or to the
 * FTP, project, modem or plain-command runners, and it resolves a host name before any link is
 * opened. Anything left goes through runConnected, which opens a connection and passes it to
 * runCommand, and runCommand picks the TFFC command by name. Each command prints text, or one JSON
 * value when o.json is set, reports its failures on stderr and returns an ExitStatus. The stop
 * event cancels: commands that work through several names check it between them and still report
 * what they did.
 */
#include "commands.h"

#include "cnc_reasons.h"
#include "dnc_command.h"
#include "compare_commands.h"
#include "dnc_plan.h"
#include "ftp_commands.h"
#include "inspect_command.h"
#include "journal.h"
#include "json.h"
#include "listing.h"
#include "local_files.h"
#include "modem_commands.h"
#include "plain_commands.h"
#include "paths.h"
#include "project_commands.h"
#include "result_text.h"
#if defined(LANVOY_CLI_SERVICE)
#include "service_commands.h"
#endif
#include "shown_text.h"
#include "tffc_transfer.h"
#include "transfer_items.h"

#include "platform/host.h"
#include "platform/utf8_path.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace cli {
namespace {

// One JSON value per line on stdout.
void printJson(const std::string& json)
{
    std::fputs(json.c_str(), stdout);
    std::fputc('\n', stdout);
}

void reportFailure(const std::string& what, int code)
{
    // Only the code's low 16 bits are shown in hex: 0x00018104 prints as (0x8104).
    std::fprintf(stderr, "lanvoy-cli: %s: %s (0x%04X)\n", what.c_str(), resultText(code).c_str(),
                 code & 0xFFFF);
}

// ---- put and get ------------------------------------------------------------

int transfer(const Options& o, Connection& c, const platform::Event& stop, bool sending)
{
    // For put, each argument is a local file, and its file name goes to the CNC under o.to when
    // one is given: "parts/a.nc" with to "O" becomes "O/a.nc". For get, the local name comes from
    // localNameFor, placed in o.to or the current folder.
    std::vector<TransferItem> items;
    for (const std::string& arg : o.args) {
        TransferItem it;
        if (sending) {
            it.local = arg;
            const std::string base = platform::utf8Of(platform::pathFromUtf8(arg).filename());
            it.cnc = o.to.empty() ? base : o.to + "/" + base;
            refuseUnfetchableName(it);
        } else {
            it.cnc = arg;
            const auto name = cncsys::localNameFor(arg);
            if (name)
                it.local = platform::utf8Of(platform::pathFromUtf8(o.to.empty() ? "." : o.to) /
                                            platform::pathFromUtf8(*name));
            else
                it.fail("no usable local name", 0x8104);
        }
        items.push_back(std::move(it));
    }
    Journal journal(o, o.cncModel);
    // Called before the send, so the CNC's current copy of each file can be kept before it is
    // overwritten.
    if (sending)
        keepCncCopies(o, c, stop, items, o.cncModel);
    const TransferTotals totals = tffcTransfer(o, c, stop, sending, items, journal);
    printTransfer(o, items, sending, totals);
    // transferStatus is told about the cancel as well.
    if (stop.isSet())
        std::fprintf(stderr, "lanvoy-cli: cancelled\n");
    return transferStatus(items, stop.isSet());
}

// ---- the other commands ------------------------------------------------------

void printJsonFailure(JsonObject fields, const std::string& what, int code)
{
    // The message reads "what: text", for example "version: " followed by the code's text.
    printJson(jsonFailure(std::move(fields), code, what + ": " + resultText(code)));
}

int info(const Options& o, Connection& c)
{
    std::uint8_t sys[TFFC_MAX_REPLY_DATA] = {};
    std::uint8_t version[TFFC_MAX_REPLY_DATA] = {};
    int code = TFFC_GetCncSysInfoEx(c.instance(), sys);
    // In JSON mode a failure goes both to stdout as JSON and to stderr as a line.
    if (code != 0) {
        if (o.json)
            printJsonFailure(JsonObject(), "system information", code);
        reportFailure("system information", code);
        return kExitFailed;
    }
    // A failed version is not fatal here: type and name are still shown, but the exit status is
    // kExitFailed.
    code = TFFC_GetVersionEx(c.instance(), version);
    std::uint32_t type;
    // memcpy reads the 4 bytes without assuming the buffer is aligned for a uint32_t.
    std::memcpy(&type, sys, 4); // little-endian on the wire and here
    // The name follows the type; strnlen stops it at the buffer's end even when the CNC sent no
    // NUL.
    const std::string name(reinterpret_cast<const char*>(sys + 4),
                           strnlen(reinterpret_cast<const char*>(sys + 4), sizeof sys - 5));
    const std::string ver =
        code == 0 ? std::string(reinterpret_cast<const char*>(version),
                                strnlen(reinterpret_cast<const char*>(version), sizeof version - 1))
                  : "";
    if (o.json) {
        JsonObject j;
        j.number("type", type).text("name", name);
        if (code == 0)
            printJson(j.text("version", ver).str());
        else
            printJsonFailure(j, "version", code);
    } else {
        std::printf("type     %u\nname     %s\nversion  %s\n", type, shownText(name).c_str(),
                    shownText(ver).c_str());
    }
    if (code != 0)
        reportFailure("version", code);
    return code == 0 ? kExitOk : kExitFailed;
}

enum class NameWork { DeleteFile, MakeFolder, RemoveFolder };

int perName(const Options& o, Connection& c, const platform::Event& stop, NameWork work)
{
    // Indexed by NameWork, so this array must stay in the enum's order.
    static const char* const kDone[] = {"deleted", "made folder", "removed folder"};
    std::string json = "[";
    bool failed = false;
    for (std::size_t i = 0; i < o.args.size(); ++i) {
        const std::string& name = o.args[i];
        // Names reached after the stop is set are not sent, but they still appear in the JSON as
        // "not tried" with code 0.
        const char* result = "not tried";
        int code = 0;
        std::string why = resultText(code);
        if (!stop.isSet()) {
            code = work == NameWork::DeleteFile ? TFFC_DeleteFileEx(c.instance(), name.c_str())
                 : work == NameWork::MakeFolder ? TFFC_MkDirEx(c.instance(), name.c_str(), 0)
                                                : TFFC_RmDirEx(c.instance(), name.c_str(), 0);
            result = code == 0 ? "done" : "failed";
            // Only rm asks whyNotDeleted, which may query the CNC again to say whether the name is
            // missing or is a folder.
            why = code != 0 && work == NameWork::DeleteFile
                      ? whyNotDeleted(c.instance(), name, code)
                      : resultText(code);
            if (code != 0)
                std::fprintf(stderr, "lanvoy-cli: %s: %s (0x%04X)\n", shownText(name).c_str(),
                             why.c_str(), static_cast<unsigned>(code) & 0xFFFFu);
            else if (!o.json)
                std::printf("%s %s\n", kDone[static_cast<int>(work)], shownText(name).c_str());
        }
        failed = failed || code != 0;
        // The list is built by hand, with a comma before each item after the first.
        json += (i ? "," : "") + JsonObject()
                                     .text("cnc", name)
                                     .text("result", result)
                                     .number("code", code)
                                     .text("message", why)
                                     .str();
    }
    if (o.json)
        printJson(json + "]");
    // A cancel wins over a failure in the exit status.
    if (stop.isSet())
        return kExitCancelled;
    return failed ? kExitFailed : kExitOk;
}

int discover(const Options& o, Connection& c)
{
    // At most 32 CNCs are reported. An empty filter is passed as null rather than as "".
    TffcDeviceInfo found[32];
    const int n = TFFC_GetDeviceSysInfoEx(c.instance(), found, 32,
                                          o.filter.empty() ? nullptr : o.filter.c_str());
    printDevices(o, found, n);
    // kExitFailed when no CNC answered or the call returned a negative count.
    return n > 0 ? kExitOk : kExitFailed;
}

} // namespace

void printDevices(const Options& o, const TffcDeviceInfo* found, int n)
{
    std::string json = "[";
    for (int i = 0; i < n; ++i) {
        // The address's bytes are printed in memory order, so the first byte stored is the first
        // number of the dotted form.
        const auto* ip = reinterpret_cast<const std::uint8_t*>(&found[i].ip);
        char addr[16];
        std::snprintf(addr, sizeof addr, "%u.%u.%u.%u", ip[0], ip[1], ip[2], ip[3]);
        // The name is cut at the field's size in case it has no NUL.
        const std::string name(found[i].name, strnlen(found[i].name, sizeof found[i].name));
        if (o.json)
            json += (i ? "," : "") + JsonObject()
                                         .text("address", addr)
                                         .number("type", found[i].type)
                                         .text("name", name)
                                         .str();
        else
            std::printf("%-15s  %10u  %s\n", addr, found[i].type, shownText(name).c_str());
    }
    if (o.json)
        printJson(json + "]");
    else if (n == 0)
        std::fprintf(stderr, "lanvoy-cli: no CNC answered\n");
}

int run(const Options& given, const platform::Event& stop)
{
#if defined(LANVOY_CLI_SERVICE)
    // When a service is named, everything, including host names, is left to the service's
    // computer.
    if (!given.service.empty())
        return runServiceCommand(given, stop); // the service's computer holds the links
#endif
    if (given.command == "inspect")
        return runInspect(given, stop); // a local file: no link
    // These commands need no link and no host, so they return before any name is resolved.
    if ((given.command == "diff" && given.localDiff) || given.command == "versions")
        return runLocalCompare(given, stop);
    Options o = given;
    // new-project is left out, so it runs even when the host does not resolve.
    if (!o.host.empty() && o.command != "new-project") {
        std::string why;
        const auto address = platform::resolveIpv4(o.host, why);
        if (!address) {
            std::fprintf(stderr, "lanvoy-cli: the host name %s does not resolve: %s\n",
                         shownText(o.host).c_str(), why.c_str());
            return kExitFailed;
        }
        o.address = *address;
    }
    // FTP and project commands get the resolved address but open their own links.
    if (o.link == LinkKind::Ftp)
        return runFtpCommand(o, stop);
    if (o.command == "send-project" || o.command == "receive" || o.command == "new-project")
        return runProjectCommand(o, stop);
    if (o.command == "dnc" && o.dryRun) {
        int status = kExitFailed;
        const auto plan = planDnc(o, stop, status);
        // A dry run returns either the printed plan or the status planDnc set.
        return plan ? printDncPlan(o, *plan) : status;
    }
    if (o.command == "dnc") {
        // The program is looked at before the link opens.
        if (const auto why = unreadableFile(o.args[0])) {
            reportDncRefusal(o, shownPath(o.args[0]) + ": " + *why);
            return kExitFailed;
        }
    }
    if (o.modem)
        return runModemCommand(o, stop);
    if (plainChosen(o))
        return runPlainCommand(o, stop);
    // A get with no names is refused with the usage status before any connection is opened.
    if (o.command == "get" && o.args.empty()) {
        std::fprintf(stderr, "lanvoy-cli: get needs at least one name\n");
        return kExitUsage;
    }
    // runConnected opens the link and runs runCommand with it; the lambda's result is the exit
    // status.
    return runConnected(o, stop, [&](Connection& c) { return runCommand(o, c, stop); });
}

int runCommand(const Options& o, Connection& c, const platform::Event& stop)
{
    if (o.command == "put")
        return transfer(o, c, stop, true);
    if (o.command == "get")
        return transfer(o, c, stop, false);
    if (o.command == "info")
        return info(o, c);
    if (o.command == "ls")
        return listFolder(o, c, stop);
    if (o.command == "rm")
        return perName(o, c, stop, NameWork::DeleteFile);
    if (o.command == "mkdir")
        return perName(o, c, stop, NameWork::MakeFolder);
    if (o.command == "rmdir")
        return perName(o, c, stop, NameWork::RemoveFolder);
    if (o.command == "dnc")
        return runDnc(o, c, stop);
    if (o.command == "diff")
        return runCncDiff(o, &c, stop);
    // Any command not matched above runs discover.
    return discover(o, c);
}

} // namespace cli
