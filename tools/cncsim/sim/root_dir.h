#pragma once

// The folder that holds a simulated CNC's files, and names inside it reached
// part by part without ever following a symbolic link (see
// platform/rooted_dir.h): a link in the root, whether its target exists or
// not, inside or outside, is never a way through nor a file of the CNC. A
// real CNC's file system has no links, and nothing a computer asks for may
// read or write outside the root.

#include "platform/rooted_dir.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace cncsim {

// The parts of a CNC name ("O1234", "/prog/O1", "prog\\O1"; empty parts and
// "." dropped), or nothing when a part would leave the root ("..") or name a
// drive (holds ':'). No parts: the root itself.
std::optional<std::vector<std::string>> splitCncName(const std::string& name);

// A last-write time as the CNC tells it: whole seconds since 1970.
std::uint32_t cncTime(const platform::NodeInfo& node);

class RootDir {
public:
    // Makes the folder when missing and opens it; throws
    // std::filesystem::filesystem_error naming the path and the reason when
    // it cannot be used.
    explicit RootDir(std::filesystem::path path);

    const std::filesystem::path& path() const { return m_path; }

    // The folder reached through the first `count` of `parts` (none: the
    // root), each a real folder; with `make`, missing ones are made. An
    // invalid folder when one is missing, not a folder, or a link (then
    // `throughLink` is set).
    platform::RootedDir openFolder(const std::vector<std::string>& parts, std::size_t count,
                                   bool& throughLink, bool make = false) const;

private:
    std::filesystem::path m_path;
    platform::RootedDir m_dir;
};

} // namespace cncsim
