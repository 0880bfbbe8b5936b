#pragma once

// Folders and files reached one name at a time from an open folder, never
// through a link: a symbolic link (on Windows also a junction or any other
// reparse point) is neither a way into a folder nor a file to open or
// create, whether its target exists or not, inside or outside; removing or
// renaming over a link's name takes the link itself, never its target. So
// nothing reached from a RootedDir lies outside the folder it was opened at.
// A name here is one part: no separators, never "." or "..".
//
// Failures give the system's error number in `error`; a link met where a
// folder or a file was to be opened gives ELOOP.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// What a name in a folder is, the link itself for a link.
struct NodeInfo {
    enum class Kind { Missing, File, Directory, Link, Other } kind = Kind::Missing;
    std::uint64_t size = 0;       // of a file; 0 for anything else
    std::int64_t lastWriteNs = 0; // nanoseconds since 1970 (UTC)
};

// An open file, closed with its owner. Reads and writes name their offset,
// so that one file serves requests in any order.
class RootedFile {
public:
    RootedFile() = default;
    ~RootedFile();
    RootedFile(RootedFile&& other) noexcept;
    RootedFile& operator=(RootedFile&& other) noexcept;
    RootedFile(const RootedFile&) = delete;
    RootedFile& operator=(const RootedFile&) = delete;

    explicit operator bool() const { return m_handle != -1; }

    // Up to `size` bytes from `offset`, fewer only at the end of the file:
    // the count read, or -1 when reading failed before any byte came.
    std::int64_t readAt(std::uint64_t offset, void* data, std::size_t size);
    // All `size` bytes at `offset`; false when the file took fewer.
    bool writeAt(std::uint64_t offset, const void* data, std::size_t size);
    // The file's size now; nothing when the system cannot tell.
    std::optional<std::uint64_t> size() const;
    // Closes it: false when the close reported an error (a write that
    // failed late). Closing a closed file succeeds.
    bool close();

private:
    friend class RootedDir;
    explicit RootedFile(std::intptr_t handle) : m_handle(handle) {}
    std::intptr_t m_handle = -1;
};

// An open folder.
class RootedDir {
public:
    RootedDir() = default;
    ~RootedDir();
    RootedDir(RootedDir&& other) noexcept;
    RootedDir& operator=(RootedDir&& other) noexcept;
    RootedDir(const RootedDir&) = delete;
    RootedDir& operator=(const RootedDir&) = delete;

    // The folder at `path`, which must exist and be one this user may list,
    // enter and write into. Links on the way to it are followed: whoever
    // gives the path chose it.
    static RootedDir open(const std::string& path, int& error);

    explicit operator bool() const { return m_handle != -1; }

    // The same folder once more, open on its own.
    RootedDir again(int& error) const;
    // The folder `name` in this one; invalid when it is missing, not a
    // folder or a link.
    RootedDir folder(const std::string& name, int& error) const;
    // Makes the folder `name`; false when anything of that name is there.
    bool makeFolder(const std::string& name, int& error) const;

    NodeInfo info(const std::string& name) const;
    // The names in the folder, "." and ".." left out, in the system's order.
    std::vector<std::string> names(int& error) const;

    enum class Access {
        Read,   // an existing file
        Replace // created when missing, emptied when there
    };
    // The file `name`. Never waits for a writer or a reader at the other end
    // of a pipe put there.
    RootedFile openFile(const std::string& name, Access access, int& error) const;

    bool removeFile(const std::string& name, int& error) const;
    // An empty folder.
    bool removeFolder(const std::string& name, int& error) const;
    // Renames `from` to `to` in this folder, replacing a file or a link
    // named `to` (the link itself, never what it points to).
    bool rename(const std::string& from, const std::string& to, int& error) const;

private:
    explicit RootedDir(std::intptr_t handle) : m_handle(handle) {}
    std::intptr_t m_handle = -1;
};

} // namespace platform
