// cncsim: a simulated CNC controller for tests and demonstrations.

#include "sim/cnc.h"
#include "sim/plain_control.h"

#include "common/args.h"
#include "platform/error_text.h"
#include "platform/signals.h"
#include "platform/utf8_path.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace {

// Printed unchanged on standard output for --help and -h. The parser in main does not read it, so
// an option added there has to be described here as well.
const char* const kUsage = R"(usage: cncsim --root DIR (--udp PORT | --tcp PORT | --serial [--modem | --plain])
              [options]

A simulated CNC controller. It answers file transfer requests (TFFC) from
its file store, a directory on disk, takes part programs by DNC on two
channels and records remote keys, until it gets SIGINT or SIGTERM.

Transport (one of):
  --udp PORT          answer UDP datagrams on PORT (0: any free port)
  --tcp PORT          accept TCP connections on PORT (0: any free port)
  --serial            create a pseudo-terminal and answer on it
  --bind ADDR         IPv4 address to listen on (default 127.0.0.1)
  --baud N            serial: pace the line to N baud (10 bits a byte)

The machine:
  --root DIR          the file store (created when missing); symbolic links
                      in it are never followed
  --node N            node address (default 100)
  --type N            CNC system type (default 1001)
  --name TEXT         CNC system name (default CNCSIM)
  --unmounted         the volume starts unmounted (mount "" mounts it)
  --handle-idle-ms N  a full table of open files (8) or directories (8) frees
                      the handle unused longest once unused for N ms; until
                      then a new open is refused with 0x8006 (default 30000)

Faults:
  --drop-requests PCT ignore PCT percent of requests
  --drop-replies PCT  lose PCT percent of the replies to block reads and
                      writes (the requests the computer repeats)
  --delay-ms N        answer every request N ms late
  --answer-twice      send every reply twice
  --damage PCT        serial: damage PCT percent of the envelopes sent
  --error CMD=CODE    answer command CMD with result CODE (0x801C: disk
                      full); extended commands are 6300 + sub-code
  --seed N            seed of the fault draws (default 1)

DNC (channels 1 and 2) and keys:
  --dnc-out DIR       where each channel writes the lines it receives,
                      dnc-channel-1.txt and dnc-channel-2.txt (default: root);
                      key and panel packets go to keys.log there
  --pace N            machine N lines a second (default: as fast as they come)
  --dnc-drop PCT      ignore PCT percent of DNC packets
  --dnc-resend PCT    ask for PCT percent of the blocks again
  --dnc-cancel-after N    cancel the transfer at block N
  --dnc-stop-after N      stop for too many errors at block N
  --dnc-unknown-after N   answer block N with a reply the computer does not know
  --dnc-silent-after N    stop answering at block N (the CNC hangs)
  --dnc-ack-twice     acknowledge every block twice
  --dnc-repeat-after MS   ...the second time MS ms after the first, taking
                      nothing meanwhile
  --dnc-start-ack-copies  answer a block that came again with the start
                      acknowledgement
  --dnc-ignore-starts N   ignore the first N start packets
  --dnc-start-acks N  send N (1..1000) stray acknowledgements after answering the start
  --dnc-notices       send a notice before every acknowledgement
  --dnc-announce      ask for the first block with the announcing request

Serial-modem CNC (protocol 2000, with --serial):
  --modem             speak the serial-modem protocol on the pty; file area N
                      is the folder areaN in the root, DNC lines go to
                      dnc-modem.txt in the --dnc-out folder; --damage and
                      --drop-replies apply to its answers
  --modem-busy N      answer every Nth data block "busy" twice first
  --modem-forbid CODE refuse writing and deleting with CODE (20 or 22)
  --modem-silent-after N     answer nothing after N requests (a dead line)
  --modem-no-disconnect-ack  leave the disconnect unanswered
  --modem-dnc-hold N         hold after every Nth DNC line (two polls)
  --modem-dnc-cancel-after N the operator cancels at DNC line N
  --modem-dnc-errors-after N too many errors at DNC line N

Plain-text control (RS-232 tape, with --serial):
  --plain             read programs sent as ISO or EIA tapes into a read
                      buffer, with XON/XOFF or RTS/CTS, and store each in the
                      root under its O-number (O1234.CNC; PROGRAM.CNC
                      without one); punch files of the root
  --plain-code iso|eia         the tape code (default iso)
  --plain-parity n|e|o         (default e)
  --plain-data-bits 7|8        (default 7; eia takes 8)
  --plain-stop-bits 1|2        (default 2)
  --plain-flow xon|rts|none    XON/XOFF, RTS/CTS or none (default xon); over a
                      pty "rts" stops taking bytes while the buffer is full
  --plain-line-end lf|crlf|cr  line end of a punch (default crlf)
  --plain-leader N    NULs before and after a punch (default 20)
  --plain-buffer N    the read buffer's bytes (default 256)
  --plain-xoff-room N XOFF when N bytes of room are left (default 64)
  --plain-xon-below N XON once the buffer holds N bytes or fewer (default 64)
  --plain-drain N     the machine uses N characters a second (default: at once)
  --plain-late-xoff N fault: XOFF N bytes later than the room says
  --plain-hold-after N  fault: stop the line after N bytes and never again XON
  --plain-punch NAME  punch NAME when the computer sends XON (ready)
  --plain-control PORT  a control socket on 127.0.0.1:PORT (0: any free
                      port), one command a connection: "punch NAME" (the
                      operator's punch), "reset" (ends an alarm or a held
                      line) or "status"; printed after the READY
                      line as CONTROL tcp PORT
  A buffer that overflows is the control's alarm: it stops the line for good.

Other:
  -h, --help          this text
  --version           the program's name and version

On start it prints one line and flushes it, for scripts to wait on:
  READY udp PORT | READY tcp PORT | READY serial PATH

Exit status: 0 when stopped by a signal, 1 when it could not start or
serve (the port, the pseudo-terminal or the root could not be used; the
reason is printed), 2 for a wrong command line.
)";

// Exit statuses: 1 when the simulator cannot start or serve, 2 for a bad command line. main
// returns 0 only after serving ends.
constexpr int kRunFailure = 1;
constexpr int kUsageFailure = 2;

// A wrong command line.
int fail(const std::string& message)
{
    // Prints the message and a pointer to --help on standard error and returns 2; callers return
    // this straight from main.
    std::cerr << "cncsim: " << message << "\n" << "Try 'cncsim --help'.\n";
    return kUsageFailure;
}

// A right command line that cannot be carried out here and now.
int failToRun(const std::string& message)
{
    // Prints only the message, without the --help hint, and returns 1.
    std::cerr << "cncsim: " << message << "\n";
    return kRunFailure;
}

// The system's reason for an error number taken just after the failure.
std::string reason(int error)
{
    // An errno of 0 means the call failed without setting it. main zeroes errno before each call
    // so that a stale value is never reported.
    return error != 0 ? platform::errorText(error) : "the system gave no reason";
}

std::string describe(const platform::Ipv4Endpoint& at)
{
    std::string text;
    for (const std::uint8_t octet : at.address)
        text += (text.empty() ? "" : ".") + std::to_string(octet);
    return at.port != 0 ? text + ":" + std::to_string(at.port) : text + " (any free port)";
}

} // namespace

int main(int argc, char** argv)
{
    cncsim::CncConfig config;
    // Stays None until --udp, --tcp or --serial is given; a later transport option replaces an
    // earlier one.
    enum class Kind { None, Udp, Tcp, Serial } kind = Kind::None;
    bool modem = false;
    bool plain = false;
    cncsim::PlainControlConfig plainConfig;
    // Empty means no control socket; a value of 0 is a real choice and asks for any free port.
    std::optional<std::int64_t> controlPort;
    std::int64_t port = 0;
    // Stays 0 when --baud is absent and is passed on as 0 to the serial serve functions and the
    // plain settings.
    std::int64_t baud = 0;
    // Listens on the loopback address unless --bind gives another; the port is filled in after
    // parsing.
    platform::Ipv4Endpoint bind{{127, 0, 0, 1}, 0};

    // Numeric options go through this reader built with Numbers::DecimalOrHex. Each range check
    // below returns an empty value on a missing or out-of-range argument, and that ends in a usage
    // failure.
    tools::ArgReader args(argc, argv, tools::Numbers::DecimalOrHex);
    // Options are read in order and each takes its value at once. A repeated option overrides the
    // earlier one, for example "--udp 1 --tcp 2" serves TCP on port 2.
    while (args.more()) {
        const std::string arg = args.next();
        // --help and --version return before the checks after the loop, so they work without
        // --root or a transport.
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return 0;
        } else if (arg == "--version") {
            std::cout << "cncsim " SUITE_VERSION "\n";
            return 0;
        } else if (arg == "--udp" || arg == "--tcp") {
            const auto p = args.number(0, 65535);
            if (!p)
                return fail(arg + " needs a port number");
            kind = arg == "--udp" ? Kind::Udp : Kind::Tcp;
            port = *p;
        } else if (arg == "--serial") {
            kind = Kind::Serial;
        } else if (arg == "--modem") {
            modem = true;
        } else if (arg == "--plain") {
            plain = true;
        } else if (arg == "--plain-code" || arg == "--plain-parity" || arg == "--plain-flow" ||
                   arg == "--plain-line-end") {
            // A missing value becomes "", which matches no choice and is reported as not taking
            // "".
            const std::string v = args.value().value_or("");
            plain::Settings& l = plainConfig.line;
            // The option and its value are checked together, so a value that is valid for a
            // different option, such as --plain-flow iso, is refused.
            if (arg == "--plain-code" && (v == "iso" || v == "eia"))
                l.code = v == "iso" ? plain::Code::Iso : plain::Code::Eia;
            else if (arg == "--plain-parity" && (v == "n" || v == "e" || v == "o"))
                l.parity = v[0];
            else if (arg == "--plain-flow" && (v == "xon" || v == "rts" || v == "none"))
                l.flow = v == "xon" ? plain::Flow::XonXoff
                         : v == "rts" ? plain::Flow::RtsCts : plain::Flow::None;
            else if (arg == "--plain-line-end" && (v == "lf" || v == "crlf" || v == "cr"))
                l.lineEnd = v == "lf" ? plain::LineEnd::Lf
                            : v == "cr" ? plain::LineEnd::Cr : plain::LineEnd::CrLf;
            else
                return fail(arg + " does not take \"" + v + "\"");
        } else if (arg == "--plain-data-bits" || arg == "--plain-stop-bits") {
            // The range depends on the option: 7..8 data bits or 1..2 stop bits. The result is
            // written through a conditional that picks the field.
            const auto n = args.number(arg == "--plain-data-bits" ? 7 : 1,
                                       arg == "--plain-data-bits" ? 8 : 2);
            if (!n)
                return fail(arg + (arg == "--plain-data-bits" ? " needs 7 or 8" : " needs 1 or 2"));
            (arg == "--plain-data-bits" ? plainConfig.line.dataBits : plainConfig.line.stopBits) =
                static_cast<int>(*n);
        } else if (arg == "--plain-leader" || arg == "--plain-buffer" ||
                   arg == "--plain-xoff-room" || arg == "--plain-xon-below" || arg == "--plain-late-xoff" ||
                   arg == "--plain-hold-after" || arg == "--plain-drain") {
            // --plain-buffer, --plain-hold-after and --plain-drain need at least 1; the other
            // counts accept 0. All are capped at 100000000.
            const auto n = args.number(arg == "--plain-buffer" || arg == "--plain-hold-after" ||
                                               arg == "--plain-drain" ? 1 : 0,
                                       100000000);
            if (!n)
                return fail(arg + " needs a count");
            const auto count = static_cast<std::size_t>(*n);
            if (arg == "--plain-leader")
                plainConfig.line.leaderCount = count;
            else if (arg == "--plain-buffer")
                plainConfig.bufferBytes = count;
            else if (arg == "--plain-xoff-room")
                plainConfig.xoffRoom = count;
            else if (arg == "--plain-xon-below")
                plainConfig.xonBelow = count;
            else if (arg == "--plain-late-xoff")
                plainConfig.lateXoff = count;
            else if (arg == "--plain-hold-after")
                plainConfig.holdAfter = count;
            else
                plainConfig.drainPerSecond = static_cast<double>(count);
        } else if (arg == "--plain-punch") {
            const auto v = args.value();
            // An empty name is refused just like a missing one.
            if (!v || v->empty())
                return fail("--plain-punch needs a file of the root");
            plainConfig.armedPunch = *v;
        } else if (arg == "--plain-control") {
            // The parse result is stored directly, so a failed parse leaves controlPort empty and
            // is caught on the next line.
            controlPort = args.number(0, 65535);
            if (!controlPort)
                return fail("--plain-control needs a port number");
        } else if (arg == "--modem-forbid") {
            // Any code 1..65535 is accepted, not only the values the usage text lists.
            const auto n = args.number(1, 65535);
            if (!n)
                return fail("--modem-forbid needs a code, e.g. 20");
            config.modem.forbidCode = static_cast<int>(*n);
        } else if (arg == "--modem-no-disconnect-ack") {
            config.modem.noDisconnectAck = true;
        } else if (arg == "--modem-busy" || arg == "--modem-silent-after" || arg == "--modem-dnc-hold"
                   || arg == "--modem-dnc-cancel-after" || arg == "--modem-dnc-errors-after") {
            // All five modem counts start at 1; 0 is refused.
            const auto n = args.number(1, 100000000);
            if (!n)
                return fail(arg + " needs a count");
            (arg == "--modem-busy"             ? config.modem.busyEvery
             : arg == "--modem-silent-after"   ? config.modem.silentAfter
             : arg == "--modem-dnc-hold"       ? config.modem.dncHoldEvery
             : arg == "--modem-dnc-cancel-after" ? config.modem.dncCancelAfter
                                               : config.modem.dncErrorsAfter) = static_cast<int>(*n);
        } else if (arg == "--bind") {
            const auto v = args.value();
            // The address is parsed only when a value follows; no value and a bad address both
            // fail alike.
            const auto address = v ? tools::parseIpv4(*v) : std::nullopt;
            if (!address)
                return fail("--bind needs an IPv4 address");
            bind.address = *address;
        } else if (arg == "--baud") {
            // An explicit rate must lie in 50..4000000.
            const auto b = args.number(50, 4000000);
            if (!b)
                return fail("--baud needs a rate");
            baud = *b;
        } else if (arg == "--root") {
            const auto v = args.value();
            if (!v)
                return fail("--root needs a directory");
            // The path is converted from UTF-8 for the platform; the directory is only used when
            // the machine is built below.
            config.root = platform::pathFromUtf8(*v);
        } else if (arg == "--node") {
            // Only 0..254 fit the node address field.
            const auto n = args.number(0, 254);
            if (!n)
                return fail("--node needs a node address 0..254");
            config.node = static_cast<std::uint8_t>(*n);
        } else if (arg == "--type") {
            // Any value that fits 32 bits is accepted for the system type.
            const auto n = args.number(0, std::int64_t{UINT32_MAX});
            if (!n)
                return fail("--type needs a number");
            config.identity.systemType = static_cast<std::uint32_t>(*n);
        } else if (arg == "--name") {
            const auto v = args.value();
            if (!v)
                return fail("--name needs a text");
            config.identity.systemName = *v;
        } else if (arg == "--unmounted") {
            config.mounted = false;
        } else if (arg == "--handle-idle-ms") {
            // Up to one day in milliseconds; 0 is accepted.
            const auto n = args.number(0, 86400000);
            if (!n)
                return fail("--handle-idle-ms needs milliseconds");
            config.handleIdle = std::chrono::milliseconds(*n);
        } else if (arg == "--drop-requests" || arg == "--drop-replies" || arg == "--damage") {
            // The three fault percentages share one range and are written through a conditional
            // that picks the field.
            const auto n = args.number(0, 100);
            if (!n)
                return fail(arg + " needs a percentage 0..100");
            (arg == "--drop-requests" ? config.faults.dropRequestPercent
             : arg == "--drop-replies" ? config.faults.dropReplyPercent
                                       : config.faults.damagePercent) = static_cast<int>(*n);
        } else if (arg == "--delay-ms") {
            const auto n = args.number(0, 600000);
            if (!n)
                return fail("--delay-ms needs milliseconds");
            config.faults.delayMs = static_cast<int>(*n);
        } else if (arg == "--answer-twice") {
            config.faults.answerTwice = true;
        } else if (arg == "--error") {
            const auto v = args.value();
            // addError both checks and stores; a false return means the text is not a valid
            // command and code pair.
            if (!v || !config.faults.addError(*v))
                return fail("--error needs CMD=CODE, e.g. 3=0x801C");
        } else if (arg == "--dnc-out") {
            const auto v = args.value();
            if (!v)
                return fail("--dnc-out needs a directory");
            config.dncOutput = platform::pathFromUtf8(*v);
        } else if (arg == "--pace") {
            const auto n = args.number(1, 1000000);
            if (!n)
                return fail("--pace needs lines per second");
            config.dnc.linesPerSecond = static_cast<double>(*n);
        } else if (arg == "--dnc-drop" || arg == "--dnc-resend") {
            const auto n = args.number(0, 100);
            if (!n)
                return fail(arg + " needs a percentage 0..100");
            (arg == "--dnc-drop" ? config.dnc.dropPercent : config.dnc.resendPercent) =
                static_cast<int>(*n);
        } else if (arg == "--dnc-ack-twice") {
            config.dnc.ackTwice = true;
        } else if (arg == "--dnc-repeat-after" || arg == "--dnc-ignore-starts") {
            // --dnc-repeat-after and --dnc-ignore-starts share the range 1..10000.
            const auto n = args.number(1, 10000);
            if (!n)
                return fail(arg + " needs a number 1..10000");
            (arg == "--dnc-repeat-after" ? config.dnc.repeatAfterMs : config.dnc.ignoreStarts) =
                static_cast<int>(*n);
        } else if (arg == "--dnc-start-ack-copies") {
            config.dnc.startAckEachCopy = true;
        } else if (arg == "--dnc-start-acks") {
            const auto n = args.number(1, 1000);
            if (!n)
                return fail(arg + " needs a count 1..1000");
            config.dnc.startAcks = static_cast<int>(*n);
        } else if (arg == "--dnc-cancel-after" || arg == "--dnc-stop-after" ||
                   arg == "--dnc-unknown-after" || arg == "--dnc-silent-after") {
            // Block numbers start at 1 and share one range across the four DNC stop options.
            const auto n = args.number(1, 100000000);
            if (!n)
                return fail(arg + " needs a block number");
            (arg == "--dnc-cancel-after"   ? config.dnc.cancelAfter
             : arg == "--dnc-stop-after"   ? config.dnc.stopAfter
             : arg == "--dnc-silent-after" ? config.dnc.silentAfter
                                           : config.dnc.unknownAfter) = static_cast<int>(*n);
        } else if (arg == "--dnc-notices") {
            config.dnc.notices = true;
        } else if (arg == "--dnc-announce") {
            config.dnc.announce = true;
        } else if (arg == "--seed") {
            // The seed fits 32 bits, and the same seed repeats the same fault draws.
            const auto n = args.number(0, std::int64_t{UINT32_MAX});
            if (!n)
                return fail("--seed needs a number");
            config.faults.seed = static_cast<std::uint32_t>(*n);
        } else {
            // Anything else, including a bare argument that is not an option, ends parsing with a
            // usage failure.
            return fail("unknown option " + arg);
        }
    }
    // These checks join several options, so they run after parsing and the options' order on the
    // command line does not matter.
    if (config.root.empty())
        return fail("--root is required");
    if (kind == Kind::None)
        return fail("choose a transport: --udp PORT, --tcp PORT or --serial");
    if (modem && kind != Kind::Serial)
        return fail("--modem needs --serial");
    // --modem and --plain exclude each other, and both need --serial.
    if (plain && (kind != Kind::Serial || modem))
        return fail("--plain needs --serial (and no --modem)");
    // Copied whether or not --plain is set; a value of 0 from a missing --baud is passed on
    // unchanged.
    plainConfig.line.baud = static_cast<unsigned>(baud);
    // The default of 7 data bits makes "--plain-code eia" alone a usage failure.
    if (plain && plainConfig.line.code == plain::Code::Eia && plainConfig.line.dataBits != 8)
        return fail("--plain-code eia needs --plain-data-bits 8");

    // Static storage lets the event outlive main's locals and the serving threads that test it.
    static platform::Event stop;
    // Zeroed so that a watch that fails without setting errno reports "the system gave no reason".
    errno = 0;
    if (!platform::watchStopSignals(stop))
        return failToRun("cannot watch for SIGINT and SIGTERM: " + reason(errno));

    // The machine is built inside try, so a file store error, such as a root that cannot be
    // created, becomes exit 1 with the path.
    std::optional<cncsim::SimulatedCnc> machine;
    try {
        machine.emplace(config);
    } catch (const std::filesystem::filesystem_error& e) {
        return failToRun("cannot use the file store " + platform::utf8Of(e.path1()) + ": " +
                         e.code().message());
    }
    cncsim::SimulatedCnc& cnc = *machine;

    // Each failure below is named with errno as the failing call left it:
    // the platform only closes the descriptor after it, which keeps errno.
    try {
        // Narrowing is within range because --udp and --tcp accept only 0..65535.
        bind.port = static_cast<std::uint16_t>(port);
        switch (kind) {
        case Kind::Udp: {
            errno = 0;
            // errno was zeroed just above, so a failed open reports only its own error.
            auto socket = platform::UdpSocket::open(bind, true);
            if (!socket)
                return failToRun("cannot answer on UDP " + describe(bind) + ": " + reason(errno));
            // READY carries the port actually bound, which matters for port 0. The flush makes the
            // line visible to a script reading a pipe before serving blocks.
            std::printf("READY udp %u\n", socket->localPort());
            std::fflush(stdout);
            // Serves until the stop event is set by SIGINT or SIGTERM, then falls through to exit
            // 0.
            cncsim::serveUdp(cnc, *socket, stop);
            break;
        }
        case Kind::Tcp: {
            errno = 0;
            auto listener = platform::TcpListener::listen(bind);
            if (!listener)
                return failToRun("cannot listen on TCP " + describe(bind) + ": " + reason(errno));
            std::printf("READY tcp %u\n", listener->localPort());
            std::fflush(stdout);
            cncsim::serveTcp(cnc, *listener, stop);
            break;
        }
        case Kind::Serial: {
            errno = 0;
            auto line = platform::PtyMaster::open();
            if (!line)
                return failToRun("cannot create a pseudo-terminal: " + reason(errno));
            // The slave path is the end that the other program opens as its serial line.
            std::printf("READY serial %s\n", line->slavePath().c_str());
            std::fflush(stdout);
            if (plain) {
                // The plain-text path serves the pty through PlainControl with the root and
                // plainConfig; the SimulatedCnc built above is not used on it.
                cncsim::PlainControl control(config.root, plainConfig);
                std::unique_ptr<platform::TcpListener> listener;
                // Started only with --plain-control; without it, joinable() below is false and no
                // join happens.
                std::thread operatorDesk;
                if (controlPort) {
                    errno = 0;
                    // The control socket always listens on loopback, whatever --bind says.
                    listener = platform::TcpListener::listen(
                        {{127, 0, 0, 1}, static_cast<std::uint16_t>(*controlPort)});
                    if (!listener)
                        return failToRun("cannot listen for the control socket: " +
                                         reason(errno));
                    // CONTROL is printed after READY and flushed the same way, so a script can
                    // read both lines in order.
                    std::printf("CONTROL tcp %u\n", listener->localPort());
                    std::fflush(stdout);
                    // The thread takes control, listener and stop by reference. They stay alive
                    // because the join below runs before they leave scope.
                    operatorDesk = std::thread(
                        [&] { cncsim::serveControlSocket(control, *listener, stop); });
                }
                // Blocks until stop is set; the control thread watches the same event, so the join
                // then waits only for it to finish.
                control.serve(*line, stop);
                if (operatorDesk.joinable())
                    operatorDesk.join();
            } else if (modem)
                cncsim::serveModem(cnc, *line, stop, static_cast<unsigned>(baud));
            else
                cncsim::serveSerial(cnc, *line, stop, static_cast<unsigned>(baud));
            break;
        }
        // Unreachable, since the check after parsing refuses a missing transport.
        case Kind::None: break;
        }
    } catch (const std::exception& e) {
        // Any standard exception from opening or serving becomes exit 1 with its message.
        return failToRun(e.what());
    }
    // Reached when serving returns after the stop event is set.
    return 0;
}
