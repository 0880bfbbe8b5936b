#pragma once

// The folder that holds a simulated CNC's files, and names inside it reached
// part by part without ever following a symbolic link: a link in the root,
// whether its target exists or not, inside or outside, is never a way through
// nor a file of the CNC. A real CNC's file system has no links, and nothing a
// computer asks for may read or write outside the root.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace cncsim {

// An open file descriptor, closed with its owner.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(Descriptor&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }
    // Closes it: false when the close reported an error (a delayed write error).
    bool close();

private:
    void reset();
    int m_fd = -1;
};

// The parts of a CNC name ("O1234", "/prog/O1", "prog\\O1"; empty parts and
// "." dropped), or nothing when a part would leave the root ("..") or name a
// drive (holds ':'). No parts: the root itself.
std::optional<std::vector<std::string>> splitCncName(const std::string& name);

// What lstat says of a name in a folder, the link itself for a link.
struct NodeInfo {
    enum class Kind { Missing, File, Directory, Link, Other } kind = Kind::Missing;
    std::uint64_t size = 0;
    std::uint32_t mtime = 0; // seconds since 1970
};
NodeInfo nodeInfo(const Descriptor& folder, const std::string& name);

class RootDir {
public:
    // Makes the folder when missing and opens it; throws
    // std::filesystem::filesystem_error naming the path and the reason when
    // it cannot be used.
    explicit RootDir(std::filesystem::path path);

    const std::filesystem::path& path() const { return m_path; }

    // The folder reached through the first `count` of `parts` (none: the
    // root), each a real folder; with `make`, missing ones are made. An
    // invalid descriptor when one is missing, not a folder, or a link (then
    // `throughLink` is set).
    Descriptor openFolder(const std::vector<std::string>& parts, std::size_t count,
                          bool& throughLink, bool make = false) const;

private:
    std::filesystem::path m_path;
    Descriptor m_fd;
};

} // namespace cncsim
