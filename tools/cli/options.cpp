#include "options.h"

#include "common/args.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <optional>
#include <string_view>

namespace cli {

const char* const kUsage = R"(usage: lanvoy-cli LINK [options] COMMAND [ARGS...]

Sends, receives, lists and deletes the files of a CNC controller, and
sends and receives the files of a Lanvoy project.

LINK (one of):
  --udp ADDR:PORT       the CNC's IPv4 address and UDP port
  --tcp ADDR:PORT       the CNC's IPv4 address and TCP port
  --serial PORT|PATH    serial port number (1 is the first) or device path
  --serial ... --modem  the CNC speaks the serial-modem protocol (protocol
                        2000 models): ls, put, get, rm and dnc work by file
                        area (--area N)

COMMAND:
  info                  the CNC's system type, name and version
  ls [DIR]              list a folder of the CNC (default: its top)
  put FILE...           send local files (CNC name: the file's name)
  get NAME...           receive CNC files into the current folder
  rm NAME...            delete CNC files
  mkdir NAME...         make folders on the CNC
  discover              find CNCs answering on a broadcast address
                        (--udp 192.168.1.255:PORT)
  dnc FILE              stream a part program to the running machine
  send-project FILE.ncp send the files of a Lanvoy project (see Projects)
  receive --project FILE.ncp NAME...
                        receive CNC files and add them to the project
  new-project FILE.ncp --cnc-model NAME [FILE...]
                        make a Lanvoy project for a CNC model, with local
                        files in the folders of their kind (no link needed)

Options:
  --to DIR              put: CNC folder; get: local folder
  --project FILE.ncp    receive: the project the files join
  --into DIR            receive: the local folder for the files (default:
                        the project's folder)
  --definitions PATH    the CNC definitions of the projects (default:
                        ../Config/RUZEZ_<n>.cfg from the program's folder,
                        n from [Language] Lang of its RUZEZ.ini, else 0)
  --overwrite           replace existing files without asking
  --skip                keep existing files without asking
  --json                results as JSON on standard output
  --filter TEXT         discover: only CNCs whose name holds TEXT
  --area N              modem: the CNC's file area (default 1); ls takes
                        the area as its argument too
  --channel 1|2         dnc: the machining channel (default 1)
  --from-line N         dnc: start at line N of the program (default 1)
  --baud N              serial baud rate (default 115200)
  --node N              the CNC's node address (default 100)
  --local-node N        this computer's node address (default 254)
  --local-port N        local UDP port (default: any free port)
  --timeout MS          wait for each answer (default 3000)
  --block N             transfer block size, 64..1024 (default 1024)
  --retries N           repeats of a failed block (default 3)
  --journal PATH        append the transfer journal to PATH (default:
                        $XDG_DATA_HOME/lanvoy/transfers.tsv, else
                        ~/.local/share/lanvoy/transfers.tsv)
  --no-journal          write no transfer journal
  --cnc-model TEXT      put, get: the CNC model the journal names;
                        new-project: the model (a Name of the definitions)
  --label TEXT          new-project: the project's label (default: the
                        file's name without .ncp; at most 15 bytes)
  -h, --help            this text
  --version             the program's name and version

Projects: the project's CNC model (from the definitions) decides the
protocol, the CNC names and the places. TFFC models take --udp, --tcp or
--serial; serial-modem models take --serial (--modem is implied).
send-project sends every file of the project that may go to a CNC, named
as Lanvoy names it, into the folder or file area its model gives it; a file
with no place on the CNC is refused. receive --project takes the CNC files
from their folders or areas (a NAME holding "/" is the file's path on a
TFFC CNC), stores each under the last part of its name, adds it to the
project's folder of its kind (else to the project itself; files already in
it stay as they are) and writes the project file.

Transfer journal: every file that put, get, send-project and receive move,
skip or fail on adds one tab-separated line to the journal: the time, the
program, the CNC model (the project's, or --cnc-model), the link, the
direction, the local path, the name on the CNC, the bytes, the CRC-32 of a
file that arrived or went whole, and the result ("ok", "skipped",
"cancelled" or "failed: ..."). A journal that cannot be written is reported
once and the transfer goes on.

Without --overwrite or --skip an existing file is asked about on a terminal
and kept otherwise. Ctrl+C cancels; a file being received is never left
half-written under its name. Exit status: 0 all done, 1 something failed,
2 wrong usage, 130 cancelled.
)";

const char* const kVersionLine = "lanvoy-cli " SUITE_VERSION;

namespace {

bool parseEndpoint(const std::string& text, Options& o)
{
    const auto colon = text.rfind(':');
    if (colon == std::string::npos)
        return false;
    const auto port = tools::parseNumber(std::string_view(text).substr(colon + 1), 1, 65535);
    const auto address = tools::parseIpv4(std::string_view(text).substr(0, colon));
    if (!port || !address)
        return false;
    o.address = *address;
    o.port = static_cast<std::uint16_t>(*port);
    return true;
}

} // namespace

std::variant<Options, UsageError, HelpWanted, VersionWanted> parseOptions(int argc, char** argv)
{
    Options o;
    tools::ArgReader args(argc, argv);
    while (args.more()) {
        const std::string arg = args.next();
        if (arg == "-h" || arg == "--help")
            return HelpWanted{};
        if (arg == "--version")
            return VersionWanted{};
        if (arg == "--udp" || arg == "--tcp") {
            const auto v = args.value();
            if (!v || !parseEndpoint(*v, o))
                return UsageError{arg + " needs ADDR:PORT, e.g. 192.168.1.10:9000"};
            o.link = arg == "--udp" ? LinkKind::Udp : LinkKind::Tcp;
        } else if (arg == "--serial") {
            const auto v = args.value();
            if (!v || v->empty())
                return UsageError{"--serial needs a port number or a device path"};
            o.serial = *v;
            o.link = LinkKind::Serial;
        } else if (arg == "--baud") {
            const auto n = args.number(50, 4000000);
            if (!n)
                return UsageError{"--baud needs a rate"};
            o.baud = static_cast<int>(*n);
        } else if (arg == "--node" || arg == "--local-node") {
            const auto n = args.number(0, 254);
            if (!n)
                return UsageError{arg + " needs a node address 0..254"};
            (arg == "--node" ? o.node : o.localNode) = static_cast<std::uint8_t>(*n);
        } else if (arg == "--local-port") {
            const auto n = args.number(1, 65535);
            if (!n)
                return UsageError{"--local-port needs a port number"};
            o.localPort = static_cast<std::uint16_t>(*n);
        } else if (arg == "--timeout") {
            const auto n = args.number(1, 600000);
            if (!n)
                return UsageError{"--timeout needs milliseconds"};
            o.timeoutMs = static_cast<int>(*n);
        } else if (arg == "--block") {
            const auto n = args.number(64, 1024);
            if (!n)
                return UsageError{"--block needs a size from 64 to 1024"};
            o.blockSize = static_cast<int>(*n);
        } else if (arg == "--retries") {
            const auto n = args.number(0, 100);
            if (!n)
                return UsageError{"--retries needs a count"};
            o.retries = static_cast<int>(*n);
        } else if (arg == "--to") {
            const auto v = args.value();
            if (!v)
                return UsageError{"--to needs a folder"};
            o.to = *v;
        } else if (arg == "--filter") {
            const auto v = args.value();
            if (!v)
                return UsageError{"--filter needs a text"};
            o.filter = *v;
        } else if (arg == "--channel") {
            const auto n = args.number(1, 2);
            if (!n)
                return UsageError{"--channel needs 1 or 2"};
            o.channel = static_cast<int>(*n);
        } else if (arg == "--from-line") {
            const auto n = args.number(1, 1000000000);
            if (!n)
                return UsageError{"--from-line needs a line number from 1"};
            o.fromLine = *n;
        } else if (arg == "--modem") {
            o.modem = true;
        } else if (arg == "--area") {
            const auto n = args.number(0, 255);
            if (!n)
                return UsageError{"--area needs a file-area number 0..255"};
            o.area = static_cast<int>(*n);
        } else if (arg == "--project" || arg == "--into" || arg == "--definitions" ||
                   arg == "--journal" || arg == "--cnc-model" || arg == "--label") {
            const auto v = args.value();
            if (!v || v->empty())
                return UsageError{arg + (arg == "--cnc-model" || arg == "--label" ? " needs a text"
                                         : arg == "--into"    ? " needs a folder"
                                                              : " needs a file")};
            (arg == "--project"       ? o.project
             : arg == "--into"        ? o.into
             : arg == "--definitions" ? o.definitions
             : arg == "--journal"     ? o.journal
             : arg == "--label"       ? o.label
                                      : o.cncModel) = *v;
        } else if (arg == "--no-journal") {
            o.noJournal = true;
        } else if (arg == "--overwrite") {
            o.overwrite = Overwrite::Always;
        } else if (arg == "--skip") {
            o.overwrite = Overwrite::Never;
        } else if (arg == "--json") {
            o.json = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            return UsageError{"unknown option " + arg};
        } else if (o.command.empty()) {
            o.command = arg;
        } else {
            o.args.push_back(arg);
        }
    }
    static const char* const kCommands[] = {"info",     "ls",  "put",          "get",
                                            "rm",       "mkdir", "discover",   "dnc",
                                            "send-project", "receive", "new-project"};
    if (o.command.empty())
        return UsageError{"no command given"};
    if (std::find(std::begin(kCommands), std::end(kCommands), o.command) == std::end(kCommands))
        return UsageError{"unknown command " + o.command};
    if (o.command == "new-project") {
        if (o.args.empty())
            return UsageError{"new-project needs the project file (.ncp) to make"};
        if (o.cncModel.empty())
            return UsageError{"new-project needs --cnc-model NAME"};
        return o;
    }
    if (!o.label.empty())
        return UsageError{"--label goes with new-project"};
    if (o.link == LinkKind::None)
        return UsageError{"choose a link: --udp ADDR:PORT, --tcp ADDR:PORT or --serial PORT"};
    const bool needsNames = o.command == "put" || o.command == "get" || o.command == "rm" ||
                            o.command == "mkdir" || o.command == "receive";
    if (needsNames && o.args.empty())
        return UsageError{o.command + " needs at least one name"};
    if (o.command == "dnc" && o.args.size() != 1)
        return UsageError{"dnc needs one program file"};
    if (o.command == "send-project" && o.args.size() != 1)
        return UsageError{"send-project needs one project file (.ncp)"};
    if (o.command == "receive" && o.project.empty())
        return UsageError{"receive needs --project FILE.ncp (get receives without a project)"};
    if (!o.to.empty() && (o.command == "send-project" || o.command == "receive"))
        return UsageError{"--to goes with put and get (receive takes --into DIR)"};
    if (!o.into.empty() && o.command != "receive")
        return UsageError{"--into goes with receive --project"};
    if (!o.project.empty() && o.command != "receive")
        return UsageError{"--project goes with receive"};
    if (o.noJournal && !o.journal.empty())
        return UsageError{"--journal and --no-journal exclude each other"};
    if (o.modem && o.link != LinkKind::Serial)
        return UsageError{"--modem works over a serial line (--serial PORT)"};
    if (o.modem && (o.command == "info" || o.command == "mkdir" || o.command == "discover"))
        return UsageError{o.command + " is not available over the serial-modem protocol"};
    if (o.command == "discover" && o.link != LinkKind::Udp)
        return UsageError{"discover works over UDP (--udp BROADCAST-ADDR:PORT)"};
    return o;
}

} // namespace cli
