#pragma once

namespace platform {

// True when standard output (1), error (2) or input (0) is a terminal.
bool isTerminal(int stream);

// Columns of the terminal on standard error, or 80 when unknown.
int terminalColumns();

} // namespace platform
