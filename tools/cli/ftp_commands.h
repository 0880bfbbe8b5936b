#pragma once

// ls, put, get and rm with a control that has an FTP server (--ftp), and
// ftp-login, which keeps its password with the settings.

#include "options.h"

#include "platform/event.h"

namespace cli {

// The exit status.
int runFtpCommand(const Options& options, const platform::Event& stop);

} // namespace cli
