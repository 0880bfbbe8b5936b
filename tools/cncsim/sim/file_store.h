#pragma once

// The simulated CNC's file store: a directory on disk with one volume that
// can be unmounted, open file and directory handles, and names that can
// never leave the root.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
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

class FileStore {
public:
    static constexpr int kMaxHandles = 8;

    FileStore(std::filesystem::path root, bool mounted);

    bool mounted() const { return m_mounted; }
    void setMounted(bool on) { m_mounted = on; }
    // Removes everything in the store.
    bool format();

    // The path inside the root for a CNC name ("O1234", "/prog/O1", "prog\\O1"),
    // or nothing when the name is empty or would leave the root.
    std::optional<std::filesystem::path> resolve(const std::string& cncName) const;

    // Result codes of the protocol (0 on success).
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
    // Entries from the directory's listing that fit `wanted` bytes.
    int readDir(std::uint16_t handle, std::uint16_t wanted, std::vector<std::uint8_t>& out,
                std::uint16_t& count);
    int makeDir(const std::string& name);
    int removeDir(const std::string& name);
    std::uint32_t sizeOf(const std::string& name) const;

private:
    struct OpenFile {
        std::fstream stream;
        bool forWriting = false;
    };
    struct OpenDir {
        std::vector<DirEntry> entries;
        std::size_t next = 0;
    };
    int freeHandle() const;
    // The path of a name on the mounted volume: 0, or the code that refuses it.
    int locate(const std::string& name, std::filesystem::path& path) const;

    std::filesystem::path m_root;
    bool m_mounted;
    std::map<std::uint16_t, std::unique_ptr<OpenFile>> m_files;
    std::map<std::uint16_t, OpenDir> m_dirs;
    std::uint16_t m_nextDir = 1;
};

// Serialises a directory entry as the protocol lays it out.
std::vector<std::uint8_t> encodeDirEntry(const DirEntry& e);

} // namespace cncsim
