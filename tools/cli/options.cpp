/*
 * Turns the command line into one of four results: Options to run, a request for help, a request
 * for the version, or a usage error with its words. main prints or runs according to which it
 * gets. parseOptions reads the arguments in one pass, storing values and noting each --option and
 * each link option given. It then checks the combination: a known command, one link, the --service
 * path through checkServiceOptions, options given with the wrong command, argument counts, and
 * what each link kind and protocol allows. Each check returns at once, so their order decides
 * which problem is reported.
 */
#include "options.h"

#include "common/args.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <optional>
#include <set>
#include <string_view>

namespace cli {

// main prints this text to stdout for -h or --help. The ranges it states match the limits passed
// to args.number below (--block 64..1024, --area 0..255, --timeout up to 600000 ms), so a range
// changed in one place must be changed in the other.
const char* const kUsage = R"(usage: lanvoy-cli LINK [options] COMMAND [ARGS...]
       lanvoy-cli [--json] [--cnc-model NAME] [--rapid-rate MM_PER_MIN] inspect FILE
       lanvoy-cli [--json] diff --local A B
       lanvoy-cli [--json] [--journal PATH] versions FILE [--show N]
       lanvoy-cli --service URL [--token-file FILE] --machine NAME COMMAND ARGS...
       lanvoy-cli --service URL [--token-file FILE] service status|machine ...

Sends, receives, lists and deletes the files of a CNC controller, and
sends and receives the files of a Lanvoy project. inspect reads a part
program on this computer.

LINK (one of):
  --udp HOST:PORT       the CNC's IPv4 address (or host name) and UDP port
  --tcp HOST:PORT       the CNC's IPv4 address (or host name) and TCP port
  --serial PORT|PATH    serial port number (1 is the first) or device path,
                        or a device server: tcp://HOST:PORT (raw) or
                        rfc2217://HOST:PORT (the port set from here)
  --serial ... --modem  the CNC speaks the serial-modem protocol (protocol
                        2000 models): ls, put, get, rm and dnc work by file
                        area (--area N)
  --serial ... --plain  the CNC reads and punches plain text (protocol 2002
                        models, also chosen by --cnc-model): put sends each
                        file as a tape to the control in "read"; get [NAME]
                        waits for the control's punch (up to --timeout when
                        given) and stores it under NAME or its O-number
                        (O1234.CNC) in --to's folder; dnc drip-feeds it. The
                        code, framing, flow control and waits are the
                        model's Plain* keys (defaults without --cnc-model);
                        ls and rm cannot ask such a control
  --ftp HOST[:PORT] --user USER [--ftp-folder DIR]
                        a control with an FTP server (port 21 unless
                        given): ls, put, get and rm; the password is the
                        one kept with the settings (ftp-login keeps it),
                        or LANVOY_FTP_PASSWORD

COMMAND:
  info                  the CNC's system type, name and version
  ls [DIR]              list a folder of the CNC (default: its top)
  put FILE...           send local files (CNC name: the file's name)
  get NAME...           receive CNC files into the current folder
  rm NAME...            delete CNC files
  ftp-login             keep the password read from standard input for
                        --ftp HOST --user USER (for this user alone)
  mkdir NAME...         make folders on the CNC
  rmdir NAME...         remove empty folders from the CNC
  discover              find CNCs answering on a broadcast address
                        (--udp 192.168.1.255:PORT)
  dnc FILE              stream a part program to the running machine
  send-project FILE.ncp send the files of a Lanvoy project (see Projects)
  receive --project FILE.ncp NAME...
                        receive CNC files and add them to the project
  new-project FILE.ncp --cnc-model NAME [FILE...]
                        make a Lanvoy project for a CNC model, with local
                        files in the folders of their kind (no link needed)
  inspect FILE          a part program's figures (moves, extents, path
                        lengths, estimated time, tool changes) and warnings
                        (no link needed); subprogram calls nest at most 8
                        deep (a call past that, or of a program already
                        being called, is a warning on its line), and calls,
                        repeats (M98 L, cycles' K/L) and pecks expand into at
                        most 5000000 moves: past that the read stops with a
                        warning naming the line, exit status 1
  diff LOCAL [CNC_NAME] the CNC's copy (default: the local file's name)
                        against the local file, as a unified difference;
                        with --local, two local files (no link needed).
                        Files over 64 MB are compared by their bytes only,
                        and a file holding a NUL byte is binary: for
                        either diff says only whether they differ; control
                        characters of the lines are shown escaped
  versions FILE         the versions kept of a local file before a receive
                        or a save replaced it; --show N prints version N
                        (escaped when standard output is a terminal)

Options:
  --to DIR              put: CNC folder; get: local folder
  --project FILE.ncp    receive: the project the files join
  --into DIR            receive: the local folder for the files (default:
                        the project's folder)
  --definitions PATH    the CNC definitions of the projects and models (default:
                        ../Config/RUZEZ_<n>.cfg from the program's folder,
                        n from [Language] Lang of its RUZEZ.ini, else 0)
  --overwrite           replace existing files without asking
  --skip                keep existing files without asking
  --verify              put: read each file sent back from the CNC and
                        compare it with the local file; get: compare the
                        size the CNC states with the bytes that arrived.
                        A difference fails the file
  --json                results as JSON on standard output
  --progress-json       put, get, diff, dnc, send-project, receive: progress
                        on standard error as one JSON object a line, for a
                        program that reads it, instead of the progress line:
                        at most one every 250 ms, and one as each file ends
                        (transfers) or the run ends (dnc). Transfers:
                        {"progress":{"file":NAME,"fileBytes":N,"bytes":N,
                        "total":N}} (NAME the CNC name, a JSON string, with
                        "fileHex" beside it when not UTF-8; fileBytes of the
                        file, bytes and total of all the files, total 0 when
                        not known); dnc: {"progress":{"line":N,"lines":M,
                        "blocks":B,"linesPerSecond":X}} (N program lines the
                        CNC acknowledged of the M to send; blocks 0 over the
                        serial-modem protocol). Other lines of standard
                        error are words, as without it
  --filter TEXT         discover: only CNCs whose name holds TEXT
  --max-entries N       ls: the most entries a listing may have (default
                        100000); a longer one is cut there and reported
  --area N              modem: the CNC's file area (default 1); ls takes
                        the area as its argument too
  --channel 1|2         dnc: the machining channel (default 1)
  --from-line N         dnc: start at line N of the program (default 1); a
                        start the program's state makes unsafe is refused
  --restore             dnc: first send a restart preamble that restores the
                        modal state the program has at the start line
  --resume RUN          dnc: start after the last line the CNC acknowledged in
                        a run of the DNC run log on this CNC ("last": the
                        program's last run on this CNC model and link), with
                        a restart preamble
  --dry-run             dnc: print the start line, the preamble and its
                        warnings; send nothing (no link needed but with
                        --resume, whose link names the CNC)
  --despite-warnings    dnc: send a start the program's state makes unsafe
  --baud N              serial baud rate (default 115200)
  --node N              the CNC's node address (default 100)
  --local-node N        this computer's node address (default 254)
  --local-port N        local UDP port (default: any free port)
  --timeout MS          wait for each answer (default 3000; for a DNC block's
                        acknowledgement 1500, before it is resent)
  --block N             transfer block size, 64..1024 (default 1024)
  --retries N           repeats of a failed block (default 3)
  --journal PATH        append the transfer journal to PATH (default:
                        $XDG_DATA_HOME/lanvoy/transfers.tsv, else
                        ~/.local/share/lanvoy/transfers.tsv)
  --no-journal          write no transfer journal
  --cnc-model TEXT      put, get: the CNC model the journal names;
                        new-project: the model (a Name of the definitions);
                        inspect: the model whose dialect reads the program
                        (default: a mill's, rapids at 10000 mm/min)
  --rapid-rate MM_PER_MIN
                        inspect: the rapid rate for the estimated time
                        (default: the model's)
  --label TEXT          new-project: the project's label (default: the
                        file's name without .ncp; at most 15 bytes)
  -h, --help            this text
  --version             the program's name and version

The service (lanvoyd; the Linux build), --service URL (http://HOST[:PORT],
lanvoyd's default http://127.0.0.1:8470): the command becomes a job in the
queue of the machine --machine NAME; lanvoy-cli follows it with the
progress line (--progress-json as above), then prints what the job
answered (with --json its result) and exits with its exit status
(cancelled 130; interrupted by the service's stop 1). Ctrl+C asks the
service to cancel the job and waits for its end.
  put FILE... [--to DIR] names of files in the machine's folder on the
                        service's computer (not files here)
  get NAME...           CNC files into the machine's folder there
  ls [DIR]              list a folder of the CNC
  rm NAME...            delete CNC files
  diff FILE [CNC_NAME]  the CNC's copy against FILE of the machine's folder
  dnc FILE [--from-line N] [--restore] [--despite-warnings] [--resume RUN]
                        FILE of the machine's folder; --channel as above
  service status        every machine (model, link, running job, jobs
                        queued) and its queue
  service machine list
  service machine add|change NAME --cnc-model MODEL
          (--udp HOST:PORT | --tcp HOST:PORT | --serial PORT [--baud N]
          [--modem --area N]) --folder DIR [--node N] [--timeout MS]
                        a machine and its link (change replaces all its
                        settings); DIR a folder on the service's computer
  service machine remove NAME
                        its queued and running jobs are cancelled
--overwrite (the default) or --skip decide for existing files.
The token (sent as a bearer token, never shown): --token-file FILE, else
the environment variable LANVOYD_TOKEN, else $XDG_CONFIG_HOME/lanvoy/token
or ~/.config/lanvoy/token; lanvoyd --add-token ROLE makes one (viewer:
status and lists of machines; operator: jobs; admin: machines).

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
half-written under its name.

Results go to standard output; progress, questions and errors to standard
error. Names and texts from the CNC are shown with control characters and
bytes that are not UTF-8 escaped (\n, \x1b, \u{202e}, a backslash as \\);
--json gives them exactly, and a text that is not valid UTF-8 has its bytes
in hex beside it ("nameHex"). Exit status: 0 all done, 1 something failed
(also a listing cut short; for inspect: the program has warnings; for
diff: the files differ), 2 wrong usage (for inspect also a program or CNC
model that cannot be read; for diff and versions any error), 130
cancelled.
)";

// SUITE_VERSION must expand to a string literal, because it is joined to the prefix at compile
// time.
const char* const kVersionLine = "lanvoy-cli " SUITE_VERSION;

namespace {

// A host name as the resolver takes it: letters, digits, '-', '_' and
// dots, with a letter somewhere (all digits and dots is an IPv4 address).
bool isHostName(std::string_view text)
{
    // 253 characters is the limit for a written DNS name; an empty text is not a name.
    if (text.empty() || text.size() > 253)
        return false;
    bool letter = false;
    for (const char c : text) {
        const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        letter = letter || alpha || c == '-' || c == '_';
        if (!alpha && !(c >= '0' && c <= '9') && c != '-' && c != '_' && c != '.')
            return false;
    }
    return letter;
}

// HOST:PORT, HOST an IPv4 address or a host name (resolved when the link
// opens).
bool parseEndpoint(const std::string& text, Options& o)
{
    // The last colon splits host from port: cnc7:9000 gives host cnc7 and port 9000. An IPv6
    // address in brackets leaves a host that neither parser accepts.
    const auto colon = text.rfind(':');
    if (colon == std::string::npos)
        return false;
    const auto port = tools::parseNumber(std::string_view(text).substr(colon + 1), 1, 65535);
    const std::string_view host = std::string_view(text).substr(0, colon);
    const auto address = tools::parseIpv4(host);
    if (!port || (!address && !isHostName(host)))
        return false;
    // An IPv4 address fills address and clears host; a name goes into host and is resolved when
    // the link opens.
    o.address = address.value_or(std::array<std::uint8_t, 4>{});
    o.host = address ? std::string() : std::string(host);
    o.port = static_cast<std::uint16_t>(*port);
    return true;
}

bool oneOf(const std::string& command, const std::vector<const char*>& commands)
{
    // An exact, case-sensitive match against a short list of names.
    return std::any_of(commands.begin(), commands.end(),
                       [&](const char* c) { return command == c; });
}

#if defined(LANVOY_CLI_SERVICE)
// A name the service takes for a machine: 1 to 64 letters, digits, '-',
// '_' and '.'.
bool isMachineName(std::string_view name)
{
    // "." and ".." are refused although their characters are allowed; a name has 64 bytes at most.
    if (name.empty() || name.size() > 64 || name == "." || name == "..")
        return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '_' || c == '.';
    });
}

// http://HOST[:PORT][/PATH] (or https://)
bool isServiceUrl(std::string_view url)
{
    const std::size_t schemeEnd = url.find("://");
    if (schemeEnd == std::string_view::npos ||
        (url.substr(0, schemeEnd) != "http" && url.substr(0, schemeEnd) != "https"))
        return false;
    const std::string_view rest = url.substr(schemeEnd + 3);
    const std::string_view hostPort = rest.substr(0, rest.find('/'));
    const auto colon = hostPort.rfind(':');
    const std::string_view host = hostPort.substr(0, colon);
    if (host.empty() || !std::all_of(host.begin(), host.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                   c == '-' || c == '_' || c == '.';
        }))
        return false;
    return colon == std::string_view::npos ||
           tools::parseNumber(hostPort.substr(colon + 1), 1, 65535).has_value();
}
#endif

// The checks of a command for the service (--service): its machine, its
// arguments, and no option that only a link of this computer would use.
std::variant<Options, UsageError, HelpWanted, VersionWanted>
checkServiceOptions(Options o, const std::set<std::string>& given,
                    const std::vector<std::string>& links)
{
#if !defined(LANVOY_CLI_SERVICE)
    (void)o;
    (void)given;
    (void)links;
    // A build without LANVOY_CLI_SERVICE refuses --service whatever else is given.
    return UsageError{"this build of lanvoy-cli has no service client: --service is not "
                      "available (it is built where lanvoyd is, on Linux)"};
#else
    // The URL is checked first, so a bad URL is reported before any problem with the command.
    if (!isServiceUrl(o.service))
        return UsageError{"--service needs the service's URL, http://HOST[:PORT] (or https://), "
                          "e.g. http://127.0.0.1:8470"};
    // The options each command takes besides --service, --token-file and --json.
    std::vector<const char*> takes;
    // machine add and machine change are the only service commands that take link and model
    // options; they get their own takes list below.
    const bool machineCommand = o.command == "service" && o.args.size() >= 2 &&
                                o.args[0] == "machine" &&
                                (o.args[1] == "add" || o.args[1] == "change");
    if (o.command == "service") {
        // Argument counts: service status takes nothing after it, and machine list nothing after
        // list. add, change and remove take exactly one name, which must pass isMachineName.
        // o.args[1] is read only after the size checks.
        if (o.args.empty() || (o.args[0] != "status" && o.args[0] != "machine"))
            return UsageError{"service takes status or machine list|add|change|remove"};
        if (o.args[0] == "status" && o.args.size() != 1)
            return UsageError{"service status takes no names"};
        if (o.args[0] == "machine") {
            const std::string what = o.args.size() > 1 ? o.args[1] : "";
            if (what != "list" && what != "add" && what != "change" && what != "remove")
                return UsageError{"service machine takes list, add, change or remove"};
            if (what == "list" && o.args.size() != 2)
                return UsageError{"service machine list takes no names"};
            if (what != "list" && o.args.size() != 3)
                return UsageError{"service machine " + what + " needs one machine's name"};
            if (what != "list" && !isMachineName(o.args[2]))
                return UsageError{"a machine's name holds 1 to 64 letters, digits, '-', '_' "
                                  "and '.'"};
        }
        if (machineCommand) {
            // The machine's link and model are settings the service keeps, so these link options
            // are allowed here and refused for jobs.
            takes = {"--cnc-model", "--udp", "--tcp", "--serial", "--baud", "--modem", "--area",
                     "--folder", "--node", "--timeout"};
            // The model, then the folder, then the link: the first one missing is the one
            // reported.
            if (o.cncModel.empty())
                return UsageError{"service machine " + o.args[1] + " needs --cnc-model MODEL"};
            if (o.folder.empty())
                return UsageError{"service machine " + o.args[1] +
                                  " needs --folder DIR, a folder on the service's computer"};
            if (o.link == LinkKind::None)
                return UsageError{"service machine " + o.args[1] +
                                  " needs a link: --udp HOST:PORT, --tcp HOST:PORT or "
                                  "--serial PORT"};
            // The same pairings as for a local link: --baud and --modem need --serial, --area
            // needs --modem, and --node is refused with --modem.
            if ((given.count("--baud") || o.modem) && o.link != LinkKind::Serial)
                return UsageError{std::string(given.count("--baud") ? "--baud" : "--modem") +
                                  " goes with --serial"};
            if (given.count("--area") && !o.modem)
                return UsageError{"--area goes with --modem"};
            if (given.count("--node") && o.modem)
                return UsageError{"--node does not apply to the serial-modem protocol (--modem)"};
        }
        // A service subcommand names its machine as an argument, so --machine is refused with it.
        if (!o.machine.empty())
            return UsageError{"--machine goes with the commands of one machine (put, get, ls, "
                              "rm, diff, dnc); service " + o.args[0] + " takes the name after it"};
    } else {
        // A job is one of put, get, ls, rm, diff and dnc, for the machine named by a valid
        // --machine.
        if (!oneOf(o.command, {"put", "get", "ls", "rm", "diff", "dnc"}))
            return UsageError{o.command + " is not a job of the service: it takes put, get, ls, "
                              "rm, diff and dnc (and service status|machine)"};
        if (o.machine.empty())
            return UsageError{"--service needs --machine NAME: the machine the job is for"};
        if (!isMachineName(o.machine))
            return UsageError{"--machine needs a machine's name: 1 to 64 letters, digits, "
                              "'-', '_' and '.'"};
        // Argument counts for each job: put, get and rm need at least one name, ls takes at most
        // one folder, diff takes one or two, and dnc exactly one.
        if (oneOf(o.command, {"put", "get", "rm"}) && o.args.empty())
            return UsageError{o.command + " needs at least one name"};
        if (o.command == "ls" && o.args.size() > 1)
            return UsageError{"ls takes at most one folder"};
        if (o.command == "diff" && (o.args.empty() || o.args.size() > 2))
            return UsageError{"diff needs the file and, if it differs, the CNC name"};
        if (o.command == "dnc" && o.args.size() != 1)
            return UsageError{"dnc needs one program file"};
        // The extra options each job takes. ls and rm take none beyond the ones always allowed, so
        // takes stays empty for them.
        if (o.command == "put")
            takes = {"--to", "--overwrite", "--skip", "--progress-json"};
        else if (o.command == "get")
            takes = {"--overwrite", "--skip", "--progress-json"};
        else if (o.command == "diff")
            takes = {"--progress-json"};
        else if (o.command == "dnc")
            takes = {"--from-line", "--restore", "--despite-warnings", "--resume", "--channel",
                     "--progress-json"};
        // The pair is refused for any job, although only dnc takes either option.
        if (given.count("--resume") && given.count("--from-line"))
            return UsageError{"--resume and --from-line exclude each other: a resumed run "
                              "starts where the CNC stopped acknowledging"};
        // Refused here with its own message, ahead of the loop below, which would refuse it only
        // in general words.
        if (o.command == "get" && given.count("--to"))
            return UsageError{"get with --service receives into the machine's folder on the "
                              "service's computer: --to goes with put"};
    }
    (void)links; // more than one is refused before
    // Every option given must be --service, --token-file, --json, --machine or one in takes. given
    // is a sorted set, so the alphabetically first offender is named, with the full command:
    // --verify with put gives "--verify does not go with --service put".
    for (const std::string& option : given) {
        if (option == "--service" || option == "--token-file" || option == "--json" ||
            option == "--machine" || oneOf(option, takes))
            continue;
        const std::string command =
            o.command == "service" ? "service " + o.args[0] +
                                         (o.args.size() > 1 ? " " + o.args[1] : std::string())
                                   : o.command;
        return UsageError{option + " does not go with --service " + command +
                          ": the service's computer holds the links, the journal and the "
                          "files"};
    }
    // Once every check holds, the options are returned as they were parsed.
    return o;
#endif
}

} // namespace

// One pass over the arguments, then checks in a fixed order; each check returns at once, so only
// the first problem is reported.
std::variant<Options, UsageError, HelpWanted, VersionWanted> parseOptions(int argc, char** argv)
{
    Options o;
    tools::ArgReader args(argc, argv);
    // The options given, for the checks of one against another.
    std::vector<std::string> links;
    // given is a sorted set, so a repeated option counts once in it. links is a vector and keeps
    // repeats, so that the same link given twice can be named.
    std::set<std::string> given;
    while (args.more()) {
        const std::string arg = args.next();
        // Help and version return as soon as they are met: --help --bogus prints the help, while
        // --bogus --help stops at --bogus.
        if (arg == "-h" || arg == "--help")
            return HelpWanted{};
        if (arg == "--version")
            return VersionWanted{};
        // Only double-dash words are recorded. -h has already returned above, and a lone "-" falls
        // through to the positional words.
        if (arg.size() > 2 && arg[0] == '-' && arg[1] == '-')
            given.insert(arg);
        if (arg == "--udp" || arg == "--tcp" || arg == "--serial" || arg == "--ftp")
            links.push_back(arg);
        if (arg == "--udp" || arg == "--tcp") {
            // An empty or unparsable value is reported as needing HOST:PORT. A later link option
            // would overwrite the link kind, but more than one link is refused after the loop.
            const auto v = args.value();
            if (!v || !parseEndpoint(*v, o))
                return UsageError{arg + " needs HOST:PORT, e.g. 192.168.1.10:9000 or cnc7:9000"};
            o.link = arg == "--udp" ? LinkKind::Udp : LinkKind::Tcp;
        } else if (arg == "--ftp") {
            auto v = args.value();
            if (v && v->find(':') == std::string::npos)
                *v += ":21";
            if (!v || !parseEndpoint(*v, o))
                return UsageError{"--ftp needs HOST or HOST:PORT, e.g. 10.0.0.60 or mill-3:2121"};
            o.link = LinkKind::Ftp;
        } else if (arg == "--user" || arg == "--ftp-folder") {
            const auto v = args.value();
            // --user must not be empty; --ftp-folder may be given as an empty text.
            if (!v || (arg == "--user" && v->empty()))
                return UsageError{arg + " needs a value"};
            (arg == "--user" ? o.ftpUser : o.ftpFolder) = *v;
        } else if (arg == "--serial") {
            const auto v = args.value();
            if (!v || v->empty())
                return UsageError{"--serial needs a port number or a device path"};
            o.serial = *v;
            o.link = LinkKind::Serial;
        } else if (arg == "--baud") {
            // Each numeric option is checked against its range here: --baud 50..4000000, node
            // addresses 0..254, --timeout 1..600000 ms. A value that is missing, not a number or
            // outside the range is a usage error.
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
            // Records that --timeout was given at all, apart from its value.
            o.timeoutGiven = true;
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
        } else if (arg == "--max-entries") {
            // At least 1: a limit of 0 is refused.
            const auto n = args.number(1, 100000000);
            if (!n)
                return UsageError{"--max-entries needs a count from 1"};
            o.maxEntries = static_cast<std::size_t>(*n);
        } else if (arg == "--channel") {
            const auto n = args.number(1, 2);
            if (!n)
                return UsageError{"--channel needs 1 or 2"};
            o.channel = static_cast<int>(*n);
        } else if (arg == "--from-line") {
            // Lines count from 1, the first line of the program.
            const auto n = args.number(1, 1000000000);
            if (!n)
                return UsageError{"--from-line needs a line number from 1"};
            o.fromLine = static_cast<long>(*n);
        } else if (arg == "--modem") {
            // --modem and --plain are only flags here; what link each needs is checked after the
            // loop.
            o.modem = true;
        } else if (arg == "--plain") {
            o.plain = true;
        } else if (arg == "--area") {
            const auto n = args.number(0, 255);
            if (!n)
                return UsageError{"--area needs a file-area number 0..255"};
            o.area = static_cast<int>(*n);
        } else if (arg == "--service" || arg == "--token-file" || arg == "--machine" ||
                   arg == "--folder") {
            // These four need non-empty values, and the message says what each one takes.
            const auto v = args.value();
            if (!v || v->empty())
                return UsageError{arg + (arg == "--service"    ? " needs the service's URL, e.g. "
                                                                 "http://127.0.0.1:8470"
                                         : arg == "--machine"  ? " needs a machine's name"
                                         : arg == "--folder"   ? " needs a folder"
                                                               : " needs a file")};
            (arg == "--service"      ? o.service
             : arg == "--token-file" ? o.tokenFile
             : arg == "--machine"    ? o.machine
                                     : o.folder) = *v;
        } else if (arg == "--project" || arg == "--into" || arg == "--definitions" ||
                   arg == "--journal" || arg == "--cnc-model" || arg == "--label") {
            // The values of these six must not be empty either; the message says whether a text, a
            // folder or a file is needed.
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
        } else if (arg == "--rapid-rate") {
            const auto n = args.number(1, 10000000);
            if (!n)
                return UsageError{"--rapid-rate needs millimetres a minute from 1"};
            o.rapidRateMmPerMin = static_cast<long>(*n);
        } else if (arg == "--no-journal") {
            o.noJournal = true;
        } else if (arg == "--overwrite") {
            // --overwrite and --skip both set o.overwrite, so the later one would win; giving both
            // is refused after the loop.
            o.overwrite = Overwrite::Always;
        } else if (arg == "--skip") {
            o.overwrite = Overwrite::Never;
        } else if (arg == "--verify") {
            o.verify = true;
        } else if (arg == "--local") {
            o.localDiff = true;
        } else if (arg == "--show") {
            const auto n = args.number(1, 1000000);
            if (!n)
                return UsageError{"--show needs a version number from 1"};
            o.showVersion = static_cast<int>(*n);
        } else if (arg == "--restore") {
            o.restore = true;
        } else if (arg == "--dry-run") {
            o.dryRun = true;
        } else if (arg == "--despite-warnings") {
            o.despiteWarnings = true;
        } else if (arg == "--resume") {
            const auto v = args.value();
            if (!v || v->empty())
                return UsageError{"--resume needs a run of the DNC run log, or last"};
            o.resume = *v;
        } else if (arg == "--json") {
            o.json = true;
        } else if (arg == "--progress-json") {
            o.progressJson = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            return UsageError{"unknown option " + arg};
        } else if (o.command.empty()) {
            o.command = arg;
        } else {
            o.args.push_back(arg);
        }
    }
    // Every command known to the program; which of them a given link allows is checked further
    // down.
    static const char* const kCommands[] = {"info",         "ls",      "put",        "get",
                                            "rm",           "mkdir",   "rmdir",      "discover",
                                            "dnc",          "send-project", "receive",
                                            "new-project",  "inspect", "diff", "versions",
                                            "service",      "ftp-login"};
    if (o.command.empty())
        return UsageError{"no command given"};
    if (std::find(std::begin(kCommands), std::end(kCommands), o.command) == std::end(kCommands))
        return UsageError{"unknown command " + o.command};
    // links holds the link options in the order given, and the message names the first two. --udp
    // given twice gives "--udp is given twice"; --udp followed by --serial says the two exclude
    // each other.
    if (links.size() > 1)
        return UsageError{links[0] == links[1] ? links[0] + " is given twice: choose one link"
                                               : links[0] + " and " + links[1] +
                                                     " exclude each other: choose one link"};
    if (given.count("--overwrite") && given.count("--skip"))
        return UsageError{"--overwrite and --skip exclude each other"};
    // With --service, none of the later checks in this function run: checkServiceOptions makes its
    // own.
    if (!o.service.empty())
        return checkServiceOptions(std::move(o), given, links);
    // These options have a meaning only for the service client.
    for (const char* serviceOnly : {"--token-file", "--machine", "--folder"}) {
        if (given.count(serviceOnly))
            return UsageError{std::string(serviceOnly) + " goes with --service URL"};
    }
    if (o.command == "service")
        return UsageError{"service needs --service URL, the address of lanvoyd"};
    // Options that belong to other commands would be silently left unused.
    struct Belongs {
        const char* option;
        std::vector<const char*> commands;
        const char* text;
    };
    // Each entry refuses its option with any command it does not list: --verify with ls gives
    // "--verify goes with put and get". The entries are checked in order, so the first that
    // matches gives the message.
    const Belongs belongs[] = {
        {"--to", {"put", "get"}, "--to goes with put and get (receive takes --into DIR)"},
        {"--filter", {"discover"}, "--filter goes with discover"},
        {"--channel", {"dnc"}, "--channel goes with dnc"},
        {"--from-line", {"dnc"}, "--from-line goes with dnc"},
        {"--restore", {"dnc"}, "--restore goes with dnc"},
        {"--local", {"diff"}, "--local goes with diff"},
        {"--show", {"versions"}, "--show goes with versions"},
        {"--resume", {"dnc"}, "--resume goes with dnc"},
        {"--dry-run", {"dnc"}, "--dry-run goes with dnc"},
        {"--despite-warnings", {"dnc"}, "--despite-warnings goes with dnc"},
        {"--max-entries", {"ls"}, "--max-entries goes with ls"},
        {"--verify", {"put", "get"}, "--verify goes with put and get"},
        {"--cnc-model", {"put", "get", "new-project", "inspect", "dnc"},
         "--cnc-model goes with put, get, new-project, inspect and dnc (a project names its "
         "own model)"},
        {"--rapid-rate", {"inspect"}, "--rapid-rate goes with inspect"},
        {"--progress-json", {"put", "get", "diff", "dnc", "send-project", "receive"},
         "--progress-json goes with put, get, diff, dnc, send-project and receive"},
    };
    for (const Belongs& b : belongs) {
        if (given.count(b.option) && !oneOf(o.command, b.commands))
            return UsageError{b.text};
    }
    // new-project needs no link and returns before the link checks. It is also the only command
    // that passes the --label check below.
    if (o.command == "new-project") {
        if (o.args.empty())
            return UsageError{"new-project needs the project file (.ncp) to make"};
        if (o.cncModel.empty())
            return UsageError{"new-project needs --cnc-model NAME"};
        return o;
    }
    // inspect takes only the four options it uses. given is sorted, so the option reported is the
    // alphabetically first one that is refused.
    if (o.command == "inspect") {
        if (o.args.size() != 1)
            return UsageError{"inspect needs one program file"};
        // It reads a local file: a link or a transfer's option would be left unused.
        for (const std::string& option : given) {
            if (option != "--json" && option != "--cnc-model" && option != "--definitions" &&
                option != "--rapid-rate")
                return UsageError{option + " does not go with inspect: it reads a local file "
                                           "and opens no link"};
        }
        return o;
    }
    if (!o.label.empty())
        return UsageError{"--label goes with new-project"};
    // --from-line and --resume both choose where a dnc run starts, so only one may be given.
    if (given.count("--resume") && given.count("--from-line"))
        return UsageError{"--resume and --from-line exclude each other: a resumed run starts "
                          "where the CNC stopped acknowledging"};
    // diff --local and versions read only local files: their argument counts are exact, a link is
    // refused, and they return before a link is required.
    if ((o.command == "diff" && o.localDiff) || o.command == "versions") {
        const std::size_t wanted = o.command == "diff" ? 2 : 1;
        if (o.args.size() != wanted)
            return UsageError{o.command == "diff" ? "diff --local needs two files"
                                                  : "versions needs one file"};
        if (o.link != LinkKind::None)
            return UsageError{o.command + (o.command == "diff" ? " --local" : "") +
                              " reads local files: leave out the link"};
        return o;
    }
    if (o.command == "diff" && (o.args.empty() || o.args.size() > 2))
        return UsageError{"diff needs the local file and, if it differs, the CNC name"};
    // A dry run prints the plan and needs no link, except with --resume, because the run is looked
    // up for the CNC that the link names.
    if (o.command == "dnc" && o.dryRun) {
        if (o.args.size() != 1)
            return UsageError{"dnc needs one program file"};
        // A run belongs to its machine, which the link names.
        if (!o.resume.empty() && o.link == LinkKind::None)
            return UsageError{"--resume takes a run of this CNC: choose its link (--udp, --tcp "
                              "or --serial) with --dry-run too"};
        return o; // the plan is printed: no link opens
    }
    // From here on every command opens a link.
    if (o.link == LinkKind::None)
        return UsageError{"choose a link: --udp HOST:PORT, --tcp HOST:PORT or --serial PORT"};
    // --ftp and --user must both be given or both left out: --ftp without --user is refused, and
    // so is --user with --udp.
    if ((o.link == LinkKind::Ftp) != (given.count("--user") > 0))
        return UsageError{"--ftp and --user go together"};
    if (given.count("--ftp-folder") && o.link != LinkKind::Ftp)
        return UsageError{"--ftp-folder goes with --ftp"};
    // An FTP control takes only ls, put, get, rm and ftp-login.
    if (o.link == LinkKind::Ftp && !oneOf(o.command, {"ls", "put", "get", "rm", "ftp-login"}))
        return UsageError{o.command + " is not available with an FTP control: it takes ls, put, "
                          "get, rm and ftp-login"};
    if (o.command == "ftp-login" && o.link != LinkKind::Ftp)
        return UsageError{"ftp-login goes with --ftp HOST --user USER"};
    // A plain-text control punches what its operator chooses: get needs no
    // name (a model given may be one; run() checks it).
    const bool needsNames =
        oneOf(o.command, {"put", "get", "rm", "mkdir", "rmdir", "receive"}) &&
        !(o.command == "get" && (o.plain || (!o.cncModel.empty() && o.link == LinkKind::Serial)));
    if (needsNames && o.args.empty())
        return UsageError{o.command + " needs at least one name"};
    if (o.command == "dnc" && o.args.size() != 1)
        return UsageError{"dnc needs one program file"};
    if (o.command == "send-project" && o.args.size() != 1)
        return UsageError{"send-project needs one project file (.ncp)"};
    if (o.command == "receive" && o.project.empty())
        return UsageError{"receive needs --project FILE.ncp (get receives without a project)"};
    if (!o.into.empty() && o.command != "receive")
        return UsageError{"--into goes with receive --project"};
    if (!o.project.empty() && o.command != "receive")
        return UsageError{"--project goes with receive"};
    // --journal names the file to write to, which contradicts --no-journal.
    if (o.noJournal && !o.journal.empty())
        return UsageError{"--journal and --no-journal exclude each other"};
    if (o.modem && o.link != LinkKind::Serial)
        return UsageError{"--modem works over a serial line (--serial PORT)"};
    // --plain needs a serial link and is refused together with --modem.
    if (o.plain && (o.link != LinkKind::Serial || o.modem))
        return UsageError{"--plain works over a serial line (--serial PORT), without --modem"};
    if (o.plain && oneOf(o.command, {"info", "mkdir", "rmdir", "discover", "diff", "send-project",
                                     "receive"}))
        return UsageError{o.command + " is not available for a plain-text control (--plain): "
                                      "put, get and dnc are"};
    // A plain-text get receives one punched program, so at most one name is taken for it.
    if (o.plain && o.command == "get" && o.args.size() > 1)
        return UsageError{"get --plain takes at most one name: the control punches one program"};
    if (o.modem && oneOf(o.command, {"info", "mkdir", "rmdir", "discover"}))
        return UsageError{o.command + " is not available over the serial-modem protocol"};
    // Only a serial link has a baud rate, and only a UDP link a local port.
    if (given.count("--baud") && o.link != LinkKind::Serial)
        return UsageError{"--baud goes with --serial: a network link has no baud rate"};
    if (given.count("--local-port") && o.link != LinkKind::Udp)
        return UsageError{"--local-port goes with --udp"};
    // --area has a meaning only for the file areas of the serial-modem protocol.
    if (given.count("--area") && !o.modem)
        return UsageError{"--area goes with --modem: TFFC CNCs have folders, not file areas"};
    // With --modem, the node addresses, the block size and the channel are refused.
    for (const char* tffcOnly : {"--node", "--local-node", "--block", "--channel"}) {
        if (o.modem && given.count(tffcOnly))
            return UsageError{std::string(tffcOnly) +
                              " does not apply to the serial-modem protocol (--modem)"};
    }
    // discover sends to a broadcast address, so it needs --udp.
    if (o.command == "discover" && o.link != LinkKind::Udp)
        return UsageError{"discover works over UDP (--udp BROADCAST-ADDR:PORT)"};
    // Every check has passed. Options that were not given keep their values as Options sets them.
    return o;
}

} // namespace cli
