#include "platform/terminal.h"

#include "win32_support.h"

namespace platform {
namespace {

HANDLE standardHandle(int stream)
{
    switch (stream) {
    case 0: return ::GetStdHandle(STD_INPUT_HANDLE);
    case 1: return ::GetStdHandle(STD_OUTPUT_HANDLE);
    case 2: return ::GetStdHandle(STD_ERROR_HANDLE);
    default: return nullptr;
    }
}

} // namespace

bool isTerminal(int stream)
{
    // A console has a mode; a file, a pipe or the NUL device has none.
    DWORD mode = 0;
    HANDLE h = standardHandle(stream);
    return h && h != INVALID_HANDLE_VALUE && ::GetConsoleMode(h, &mode);
}

int terminalColumns()
{
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (::GetConsoleScreenBufferInfo(::GetStdHandle(STD_ERROR_HANDLE), &info)) {
        const int columns = info.srWindow.Right - info.srWindow.Left + 1;
        if (columns > 0)
            return columns;
    }
    return 80;
}

} // namespace platform
