// lanvoy-cli: the transfer jobs of Lanvoy from a shell.

#include "commands.h"
#include "connection.h"
#include "modem_commands.h"
#include "options.h"

#include "platform/signals.h"

#include <cstdio>
#include <thread>

int main(int argc, char** argv)
{
    const auto parsed = cli::parseOptions(argc, argv);
    if (std::holds_alternative<cli::HelpWanted>(parsed)) {
        std::fputs(cli::kUsage, stdout);
        return cli::kExitOk;
    }
    if (const auto* bad = std::get_if<cli::UsageError>(&parsed)) {
        std::fprintf(stderr, "lanvoy-cli: %s\nTry 'lanvoy-cli --help'.\n", bad->message.c_str());
        return cli::kExitUsage;
    }
    const cli::Options& options = std::get<cli::Options>(parsed);

    // Ctrl+C cancels the running transfer through the library; the threads
    // started below leave the signal to the watcher.
    static platform::Event stop;
    platform::watchStopSignals(stop);

    if (options.modem)
        return cli::runModemCommand(options, stop);

    std::string error;
    const auto connection = cli::Connection::open(options, error);
    if (!connection) {
        std::fprintf(stderr, "lanvoy-cli: %s\n", error.c_str());
        return cli::kExitFailed;
    }
    platform::Event finished;
    std::thread canceller([&] {
        const platform::Event* events[] = {&stop, &finished};
        // A DNC run watches the stop itself: it sends the cancel packet.
        if (platform::waitAny(events, -1) == 0)
            TFFC_CancelTranEx(connection->instance());
    });
    const int status = cli::runCommand(options, *connection, stop);
    finished.set();
    canceller.join();
    return stop.isSet() ? cli::kExitCancelled : status;
}
