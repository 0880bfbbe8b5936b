#include "dnc_command.h"

#include "commands.h"
#include "json.h"
#include "session.h"

#include "platform/terminal.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace cli {
namespace {

const char* endingName(dncfeed::Ending e)
{
    switch (e) {
    case dncfeed::Ending::Completed: return "completed";
    case dncfeed::Ending::CncCancelled: return "cancelled by the CNC";
    case dncfeed::Ending::TooManyErrors: return "too many errors";
    case dncfeed::Ending::UnknownData: return "unknown data";
    case dncfeed::Ending::CommError: return "communication error";
    case dncfeed::Ending::StoppedByUser: return "stopped";
    }
    return "";
}

// Records the channel's device as the connection opened it, so that the
// start keeps that device instead of opening another.
void recordDevice(const Options& o, CommSockInstance* inst)
{
    CommDev* dev = CommSock_GetDeviceEx(inst);
    const int id = CommDev_GetID(dev);
    switch (o.link) {
    case LinkKind::Serial: DNC_SelectComPortEx(inst, o.channel, id, o.baud); break;
    case LinkKind::Udp: DNC_SelectNetEx(inst, o.channel, o.address.data(), id, o.port); break;
    case LinkKind::Tcp: DNC_SelectTcpNetEx(inst, o.channel, o.address.data(), id, o.port); break;
    case LinkKind::None: break;
    }
}

} // namespace

int runDnc(const Options& o, Connection& c, const platform::Event& stop)
{
    std::ifstream in(o.args[0], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "lanvoy-cli: cannot read %s\n", o.args[0].c_str());
        return kExitFailed;
    }
    dncfeed::TextLines lines(std::string(std::istreambuf_iterator<char>(in), {}));
    const std::size_t blockSize = dncfeed::blockSizeFor(o.link != LinkKind::Serial, o.baud);
    std::unique_ptr<dncfeed::Feeder> feeder;
    try {
        feeder = std::make_unique<dncfeed::Feeder>(lines, static_cast<std::size_t>(o.fromLine - 1),
                                                   blockSize);
    } catch (const std::invalid_argument& e) {
        std::fprintf(stderr, "lanvoy-cli: %s: %s\n", o.args[0].c_str(), e.what());
        return kExitFailed;
    }

    CommSockInstance* inst = c.instance();
    dncfeed::OwnerQueue queue;
    if (!DNC_RegisterEx(inst, queue.window(), o.channel)) {
        std::fprintf(stderr, "lanvoy-cli: cannot register DNC channel %d\n", o.channel);
        return kExitFailed;
    }
    recordDevice(o, inst);
    if (!DNC_StartEx(inst, o.channel)) {
        DNC_CloseEx(inst, o.channel);
        std::fprintf(stderr, "lanvoy-cli: 启动DNC失败,请检查硬件连接和通信设置! "
                             "(the DNC start failed: check the link and its settings)\n");
        return kExitFailed;
    }

    const bool terminal = platform::isTerminal(2);
    const auto start = std::chrono::steady_clock::now();
    auto elapsed = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    const std::size_t first = static_cast<std::size_t>(o.fromLine - 1);
    double lastShown = -1;
    dncfeed::RunOptions options;
    options.stop = &stop;
    options.progress = [&](const dncfeed::Feeder& f) {
        const double t = elapsed();
        if (t - lastShown < (terminal ? 0.1 : 2.0))
            return;
        lastShown = t;
        const std::size_t sent = f.nextLine() - first;
        std::fprintf(stderr, "%s%zu of %zu lines, %zu blocks, %.1f s, %.0f lines/s%s",
                     terminal ? "\r" : "", sent, lines.lineCount() - first, f.blocksSent(), t,
                     t > 0 ? static_cast<double>(sent) / t : 0.0, terminal ? "\033[K" : "\n");
        std::fflush(stderr);
    };
    const dncfeed::RunResult r = dncfeed::runTransfer(inst, o.channel, *feeder, queue, options);
    if (terminal && lastShown >= 0)
        std::fputc('\n', stderr);

    const double seconds = elapsed();
    const std::size_t sent = r.nextLine - first;
    const dncfeed::Message m = dncfeed::messageFor(r.ending);
    if (o.json) {
        JsonObject j;
        j.text("result", endingName(r.ending)).number("message", m.id).text("text", m.text);
        j.number("lines", static_cast<std::int64_t>(sent)).number("blocks", static_cast<std::int64_t>(r.blocks));
        j.raw("seconds", std::to_string(seconds));
        std::printf("%s\n", j.str().c_str());
    } else {
        if (r.showMessage && m.id != 0)
            std::printf("%s (%s)\n", m.text, m.gloss);
        std::printf("%zu lines in %zu blocks on channel %d, %.1f s (%.0f lines/s)\n", sent,
                    r.blocks, o.channel, seconds, seconds > 0 ? static_cast<double>(sent) / seconds : 0.0);
    }
    if (r.ending == dncfeed::Ending::StoppedByUser)
        return kExitCancelled;
    return r.ending == dncfeed::Ending::Completed ? kExitOk : kExitFailed;
}

} // namespace cli
