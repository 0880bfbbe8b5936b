/*
 * Reports whether a descriptor is a terminal and how wide standard error's terminal is, 80 when
 * unknown.
 */
#include "platform/terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace platform {

bool isTerminal(int stream)
{
    return ::isatty(stream) == 1;
}

int terminalColumns()
{
    winsize ws{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0)
        return ws.ws_col;
    return 80;
}

} // namespace platform
