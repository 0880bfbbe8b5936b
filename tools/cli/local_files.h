#pragma once

// The local side of the commands: whether a file can be read or a folder
// written, and if not, why, in the words of the system where it has them.

#include "transfer_items.h"

#include <optional>
#include <string>
#include <vector>

namespace cli {

// The system's words for an error number ("Permission denied").
std::string systemReason(int error);

// Why the local file at `path` cannot be read whole: "no such file", "no
// such folder DIR", "a folder, not a file", "not a regular file", or
// "cannot be read: <the system's reason>". Nothing when it can.
std::optional<std::string> unreadableFile(const std::string& path);

// The bytes of the local file; nothing, and why in `why` (as
// unreadableFile says it), when it cannot be read.
std::optional<std::string> readWholeFile(const std::string& path, std::string& why);

// Makes the folder and the folders on the way to it when they are missing.
// Nothing when the folder is there or made, else why not.
std::optional<std::string> makeFolder(const std::string& dir);

// Why files cannot be created in the existing folder `dir` ("cannot
// create files in DIR: <the system's reason>"), found by creating one and
// removing it again; nothing when they can.
std::optional<std::string> unwritableFolder(const std::string& dir);

// Why a received file cannot take the place of what `path` names now
// ("PATH is a folder"); nothing when the path is free or a file.
std::optional<std::string> unreplaceable(const std::string& path);

// The local side of a transfer's items that are not decided yet, before
// anything moves: a file to send must be readable; a file to receive needs
// its folder (made when missing) to take new files, and no folder in its
// place. An item that fails fails with the reason and `code`.
void checkLocalSides(std::vector<TransferItem>& items, bool sending, int code);

} // namespace cli
