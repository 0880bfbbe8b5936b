/*
 * Turns a machine's link settings and a stored job request into the argument list for the
 * command-line tool, and builds the shorter argument list for a link probe. addLink always writes
 * the link options first. cliArguments then adds the run options and ends with the subcommand word
 * and its operands. probeArguments reuses addLink and returns an empty list when there is no
 * identity question to ask, and callers read that as "no probe".
 */
#include "worker/cli_command.h"

#include "cnc_sys_config.h"

namespace service {
namespace {

// A "udp" or "tcp" link becomes a host:port pair, e.g. host "cnc1", port 5000 gives "--tcp
// cnc1:5000". Every other kind is taken as serial. Modem and plain serial links return early, so
// they never get --node; all other links end with it.
void addLink(std::vector<std::string>& a, const Machine& m, int protocol)
{
    const Link& l = m.link;
    if (l.kind == "udp" || l.kind == "tcp") {
        a.push_back("--" + l.kind);
        a.push_back(l.host + ":" + std::to_string(l.port));
    } else {
        a.insert(a.end(), {"--serial", l.serial, "--baud", std::to_string(l.baud)});
        if (l.modem) {
            // The serial-modem protocol has file areas, no node addresses.
            a.insert(a.end(), {"--modem", "--area", std::to_string(l.area)});
            return;
        }
        // The plain check sits only in the serial branch, so a udp or tcp link still gets --node
        // whatever the protocol.
        if (protocol == cncsys::kProtocolPlain) {
            a.push_back("--plain"); // text on the line, no node addresses
            return;
        }
    }
    a.insert(a.end(), {"--node", std::to_string(l.node)});
}

// The name must be a JSON string, or get throws; it is joined with a single "/", with no check for
// a slash already there.
std::string inFolder(const Machine& m, const nlohmann::json& name)
{
    return m.folder + "/" + name.get<std::string>();
}

} // namespace

std::vector<std::string> cliArguments(const Machine& machine, const nlohmann::json& request,
                                      const RunPlaces& places, int protocol)
{
    std::vector<std::string> a;
    addLink(a, machine, protocol);
    // at throws when "kind" is missing, so the request must carry it.
    const std::string kind = request.at("kind").get<std::string>();
    // A DNC run takes the time-out as its acknowledgement's too: only a
    // time-out set for the machine goes there.
    if (kind != "dnc" || machine.link.timeoutMs != Link{}.timeoutMs)
        a.insert(a.end(), {"--timeout", std::to_string(machine.link.timeoutMs)});
    // The journal is passed for every kind, so every run leaves its record beside the others.
    a.insert(a.end(), {"--json", "--journal", places.journal});
    if (kind == "put" || kind == "get" || kind == "dnc")
        a.insert(a.end(), {"--cnc-model", machine.model});
    // Progress output is asked for on put, get, verify, dnc and any unknown kind.
    if (kind != "list" && kind != "delete")
        a.push_back("--progress-json");
    if (!places.definitions.empty())
        a.insert(a.end(), {"--definitions", places.definitions});

    if (kind == "put" || kind == "get") {
        // A request without "overwrite" overwrites.
        a.push_back(request.value("overwrite", true) ? "--overwrite" : "--skip");
        // For put, "--to" is optional. A get always writes into the machine's folder.
        if (kind == "put" && request.contains("to"))
            a.insert(a.end(), {"--to", request["to"].get<std::string>()});
        if (kind == "get")
            a.insert(a.end(), {"--to", machine.folder});
        a.push_back(kind);
        // Put names are local files resolved in the machine's folder; get names are passed as
        // given.
        for (const auto& f : request.at("files"))
            a.push_back(kind == "put" ? inFolder(machine, f) : f.get<std::string>());
    } else if (kind == "list") {
        a.push_back("ls");
        if (request.contains("dir"))
            a.push_back(request["dir"].get<std::string>());
    } else if (kind == "delete") {
        a.push_back("rm");
        for (const auto& f : request.at("files"))
            a.push_back(f.get<std::string>());
    } else if (kind == "verify") {
        // Compares the local file with the CNC program named by the optional "cncName".
        a.insert(a.end(), {"diff", inFolder(machine, request.at("file"))});
        if (request.contains("cncName"))
            a.push_back(request["cncName"].get<std::string>());
    } else if (kind == "dnc") {
        if (!machine.link.modem) // a serial-modem CNC has one DNC line, no channels
            a.insert(a.end(), {"--channel", std::to_string(request.value("channel", 1))});
        // "resume" replaces the start-line options, so "fromLine" and "restore" are ignored when
        // it is present.
        if (request.contains("resume")) {
            a.insert(a.end(), {"--resume", request["resume"].get<std::string>()});
        } else {
            a.insert(a.end(), {"--from-line", std::to_string(request.value("fromLine", 1))});
            if (request.value("restore", false))
                a.push_back("--restore");
        }
        if (request.value("despiteWarnings", false))
            a.push_back("--despite-warnings");
        a.insert(a.end(), {"dnc", inFolder(machine, request.at("file"))});
    }
    return a;
}

// Only the plain protocol is refused; 0 (not known) counts as answering.
bool answersQuestions(int protocol)
{
    return protocol != cncsys::kProtocolPlain;
}

std::vector<std::string> probeArguments(const Machine& machine, int protocol)
{
    // An empty result means no probe runs for this machine.
    if (machine.link.modem || !answersQuestions(protocol))
        return {};
    std::vector<std::string> a;
    addLink(a, machine, protocol);
    a.insert(a.end(), {"--timeout", std::to_string(machine.link.timeoutMs), "--retries", "1",
                       "--json", "info"});
    return a;
}

} // namespace service
