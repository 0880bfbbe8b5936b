#pragma once

// What a name on the CNC is, asked after a command on it failed, so that
// the message can say more than the CNC's code: that nothing has the name,
// or that it names a folder where a file was meant, or the other way round.

#include "brevix/tffc.h"

#include <string>

namespace cli {

// Why `name` was not deleted (rm) with the CNC's result `code`.
std::string whyNotDeleted(CommSockInstance* instance, const std::string& name, int code);

// Why the folder `dir` did not open for listing (ls) with the CNC's result
// `code`.
std::string whyNotListed(CommSockInstance* instance, const std::string& dir, int code);

} // namespace cli
