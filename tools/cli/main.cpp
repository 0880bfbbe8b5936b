// lanvoy-cli: the transfer jobs of Lanvoy from a shell.

#include "commands.h"
#include "file_warnings.h"
#include "options.h"

#include "platform/signals.h"

#include <cstdio>
#include <exception>

int main(int argc, char** argv)
{
    const auto parsed = cli::parseOptions(argc, argv);
    if (std::holds_alternative<cli::HelpWanted>(parsed)) {
        std::fputs(cli::kUsage, stdout);
        return cli::kExitOk;
    }
    if (std::holds_alternative<cli::VersionWanted>(parsed)) {
        std::printf("%s\n", cli::kVersionLine);
        return cli::kExitOk;
    }
    if (const auto* bad = std::get_if<cli::UsageError>(&parsed)) {
        std::fprintf(stderr, "lanvoy-cli: %s\nTry 'lanvoy-cli --help'.\n", bad->message.c_str());
        return cli::kExitUsage;
    }
    const cli::Options& options = std::get<cli::Options>(parsed);
    // Damaged numbers in the settings and definitions are said once, here.
    cncsys::setFileWarningHandler(cncsys::stderrFileWarnings("lanvoy-cli"));

    // Ctrl+C cancels the running transfer through the library; the threads
    // the commands start leave the signal to the watcher.
    static platform::Event stop;
    platform::watchStopSignals(stop);

    // Every input the commands know of is checked and answered in words;
    // anything else still ends as a failure that says what happened.
    try {
        return cli::run(options, stop);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "lanvoy-cli: unexpected failure: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "lanvoy-cli: unexpected failure\n");
    }
    return cli::kExitFailed;
}
