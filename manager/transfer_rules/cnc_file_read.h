#pragma once

// A CNC file read whole over an open TFFC link, block by block, into
// memory: the CNC's copy for a comparison, or to keep as a version before a
// send overwrites it. Nothing is journalled: no file of the user's changes.

#include "brevix/comm_sock.h"

#include <cstdint>
#include <string>

namespace lanvoy {

// Reads the CNC file `source` (a path on the CNC) through `instance`;
// false when it cannot be opened, read to its end, or grows past `largest`
// bytes. `bytes` holds what was read.
bool readCncFile(CommSockInstance* instance, const std::string& source, std::uint64_t largest,
                 std::string& bytes);

} // namespace lanvoy
