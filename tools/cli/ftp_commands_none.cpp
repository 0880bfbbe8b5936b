// A build without libcurl has no FTP controls.

#include "commands.h"
#include "ftp_commands.h"

#include <cstdio>

namespace cli {

int runFtpCommand(const Options&, const platform::Event&)
{
    std::fprintf(stderr, "lanvoy-cli: this build has no FTP controls (it was built without "
                         "libcurl)\n");
    return kExitUsage; // as for any option this build does not know
}

} // namespace cli
