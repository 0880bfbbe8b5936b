#pragma once

// How many versions are kept, and whether a send first fetches the CNC's
// copy: section [Versions] of RUZEZ.ini, read by Lanvoy, Sorlet and
// lanvoy-cli alike.
//   PerFile=50          versions kept of one file (1 to 10000)
//   TotalMB=512         the store's size in all (1 to 1048576)
//   KeepCncCopy=1       before a send overwrites a CNC file, keep the
//                       CNC's copy as a version (0 or 1)
//   CncCopyLargestKB=1024  only copies up to this size are fetched
//                       (1 to 1048576)

#include "version_store.h"

#include <cstdint>
#include <string>

namespace cncsys {

struct VersionSettings {
    VersionLimits limits;
    bool keepCncCopy = true;
    std::uint64_t cncCopyLargest = 1ull << 20;

    // Absent keys keep the defaults; a value out of its range keeps the
    // default and is reported once with the file and key.
    static VersionSettings read(const std::string& iniPath);
};

} // namespace cncsys
