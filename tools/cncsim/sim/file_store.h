#pragma once

// The simulated CNC's file store: a directory on disk with one volume that
// can be unmounted, open file and directory handles in fixed tables, and
// names that can never leave the root (see root_dir.h).

#include "root_dir.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace cncsim {

struct DirEntry {
    std::string name;
    bool isDirectory = false;
    std::uint32_t size = 0;
    std::uint32_t mtime = 0;
};

using SteadyTime = std::chrono::steady_clock::time_point;

// Open handles of one kind in a table of fixed size, as a CNC keeps them.
// Numbers run on from open to open (1 to 65535, skipping those in use), so
// that a handle that was freed is not soon given to someone else.
template <class T>
class HandleTable {
public:
    explicit HandleTable(std::size_t capacity) : m_capacity(capacity) {}

    std::size_t size() const { return m_slots.size(); }

    // Whether one more can be opened at `now`: a slot is free, or the least
    // recently used handle has gone unused for `idle` and may be freed.
    bool hasRoom(SteadyTime now, std::chrono::milliseconds idle) const
    {
        if (m_slots.size() < m_capacity)
            return true;
        const auto oldest = leastRecentlyUsed();
        return oldest != m_slots.end() && now - oldest->second.lastUse >= idle;
    }

    // Adds `value` (after hasRoom), freeing the least recently used handle
    // when the table is full; the new handle's number.
    std::uint16_t add(T value, SteadyTime now)
    {
        if (m_slots.size() >= m_capacity)
            m_slots.erase(leastRecentlyUsed());
        while (m_next == 0 || m_slots.count(m_next))
            ++m_next;
        const std::uint16_t handle = m_next++;
        m_slots.emplace(handle, Slot{std::move(value), now});
        return handle;
    }

    // The open handle's value, marked used at `now`; nullptr for an unknown handle.
    T* use(std::uint16_t handle, SteadyTime now)
    {
        const auto it = m_slots.find(handle);
        if (it == m_slots.end())
            return nullptr;
        it->second.lastUse = now;
        return &it->second.value;
    }

    std::optional<T> take(std::uint16_t handle)
    {
        const auto it = m_slots.find(handle);
        if (it == m_slots.end())
            return std::nullopt;
        std::optional<T> value(std::move(it->second.value));
        m_slots.erase(it);
        return value;
    }

    void clear() { m_slots.clear(); }

private:
    struct Slot {
        T value;
        SteadyTime lastUse;
    };
    using Slots = std::map<std::uint16_t, Slot>;

    typename Slots::const_iterator leastRecentlyUsed() const
    {
        auto oldest = m_slots.begin();
        for (auto it = m_slots.begin(); it != m_slots.end(); ++it) {
            if (it->second.lastUse < oldest->second.lastUse)
                oldest = it;
        }
        return oldest;
    }

    std::size_t m_capacity;
    Slots m_slots;
    std::uint16_t m_next = 1;
};

class FileStore {
public:
    // The CNC's tables: this many files and this many directories open at
    // once. When a table is full, an open frees the handle of its kind that
    // has gone unused longest if that was `handleIdle` ago (a client that
    // vanished half-way never closes); otherwise it is refused with "no free
    // file handle" (0x8006).
    static constexpr std::size_t kMaxFiles = 8;
    static constexpr std::size_t kMaxDirs = 8;
    static constexpr std::chrono::milliseconds kHandleIdle{30000};
    using Clock = std::function<SteadyTime()>;

    // Makes the root when missing; throws std::filesystem::filesystem_error
    // naming it and the reason when it cannot be used.
    FileStore(std::filesystem::path root, bool mounted,
              std::chrono::milliseconds handleIdle = kHandleIdle,
              Clock clock = [] { return std::chrono::steady_clock::now(); });

    bool mounted() const { return m_mounted; }
    void setMounted(bool on) { m_mounted = on; }
    // Removes everything in the store.
    bool format();

    // Result codes of the protocol (0 on success). Names are CNC names
    // ("O1234", "/prog/O1", "prog\\O1"); one that would leave the root or
    // passes a symbolic link is a wrong path (0x8004).
    int open(const std::string& name, int mode, std::uint16_t& handle);
    int read(std::uint16_t handle, std::uint32_t offset, std::uint16_t wanted,
             std::vector<std::uint8_t>& out);
    int write(std::uint16_t handle, std::uint32_t offset, const std::uint8_t* data,
              std::uint16_t n);
    int close(std::uint16_t handle);
    void closeAll();
    int remove(const std::string& name);
    int status(const std::string& name, std::uint8_t* record52);
    int openDir(const std::string& name, std::uint16_t& handle);
    int closeDir(std::uint16_t handle);
    // Entries from the directory's listing that fit `wanted` bytes. Only
    // files and folders are listed: links and special files are not the CNC's.
    int readDir(std::uint16_t handle, std::uint16_t wanted, std::vector<std::uint8_t>& out,
                std::uint16_t& count);
    int makeDir(const std::string& name);
    int removeDir(const std::string& name);
    std::uint32_t sizeOf(const std::string& name) const;

    std::size_t openFiles() const { return m_files.size(); }
    std::size_t openDirs() const { return m_dirs.size(); }

private:
    struct OpenFile {
        platform::RootedFile onDisk;
        bool forWriting = false;
    };
    struct OpenDir {
        std::vector<DirEntry> entries;
        std::size_t next = 0;
    };
    // The folder that holds a name's last part, and that part: 0, or the
    // code that refuses the name.
    int place(const std::string& name, platform::RootedDir& folder, std::string& leaf) const;

    RootDir m_root;
    bool m_mounted;
    std::chrono::milliseconds m_handleIdle;
    Clock m_clock;
    HandleTable<OpenFile> m_files{kMaxFiles};
    HandleTable<OpenDir> m_dirs{kMaxDirs};
};

// Serialises a directory entry as the protocol lays it out.
std::vector<std::uint8_t> encodeDirEntry(const DirEntry& e);

} // namespace cncsim
