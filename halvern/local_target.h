#pragma once

// Where a file received from the CNC is written. The CNC's names are names,
// not paths: whatever a name holds, the file lands directly in the target
// folder.

#include <optional>
#include <string>

namespace halvern {

// The last component of a CNC name ("/" and "\" both separate), or nothing
// when it is empty, "." or "..", or holds a control byte.
std::optional<std::string> safeFileName(const std::string& cncName);

// The local path for a received file: the caller's path when it lies
// directly in the target folder (or no folder is given), else the folder
// joined with the CNC name's safe last component. Nothing when no safe name
// exists.
std::optional<std::string> receiveTarget(const std::string& cncName, const std::string& localPath,
                                         const std::string& folder);

} // namespace halvern
