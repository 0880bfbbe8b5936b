/*
 * Serves CNC file and directory requests from a folder on disk, answering each with a CNC result
 * code: 0 for success, or one of the 0x80xx errors below. Every named request except openDir goes
 * through place, which checks the mount flag, splits the CNC name and opens the parent folder
 * beneath the root. Symbolic links are refused rather than followed. Open files and directory
 * listings live in two handle tables keyed by 16-bit handles, and the clock's current time is
 * passed along on each add and use. An open that finds a table full may take over a handle left
 * unused longer than handleIdle.
 */
#include "file_store.h"

#include "comm/core/byte_order.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace fs = std::filesystem;
using brevix::putU32;
using platform::NodeInfo;
using platform::RootedDir;

namespace cncsim {
namespace {

constexpr int kOk = 0;
constexpr int kWrongMode = 0x8003;
constexpr int kWrongPath = 0x8004;
constexpr int kCannotOpen = 0x8005;
constexpr int kNoHandle = 0x8006;
constexpr int kBadHandle = 0x8007;
constexpr int kReadWriteError = 0x8008;
constexpr int kDeleteFailed = 0x800B;
constexpr int kNotADirectory = 0x800C;
constexpr int kIsADirectory = 0x800D;
constexpr int kWriteOnly = 0x800E;
constexpr int kReadOnly = 0x800F;
constexpr int kMkDirFailed = 0x8010;
constexpr int kEndOfFile = 0x8011;
constexpr int kNotMounted = 0x8012;
// Attribute words written into status records and directory entries.
constexpr int kFileAttr = 0x100000;
constexpr int kDirAttr = 0x110000;
// The only open modes accepted; any other value gets kWrongMode.
constexpr int kModeRead = 17;
constexpr int kModeWrite = 26;

} // namespace

FileStore::FileStore(fs::path root, bool mounted, std::chrono::milliseconds handleIdle,
                     Clock clock)
    : m_root(std::move(root)), m_mounted(mounted), m_handleIdle(handleIdle),
      m_clock(std::move(clock))
{
}

// Handles and directory listings are dropped before the root is emptied, so none outlives the
// files it refers to. Each removal reuses ec, so the result reflects whatever the last call left
// in it.
bool FileStore::format()
{
    closeAll();
    m_dirs.clear();
    std::error_code ec;
    // remove_all takes a link away, never what it points to.
    for (const auto& entry : fs::directory_iterator(m_root.path(), ec))
        fs::remove_all(entry.path(), ec);
    m_mounted = true;
    return !ec;
}

// The folder is opened through every part but the last, and the last part is returned as the leaf:
// parts PROG and A.NC give folder PROG and leaf A.NC.
int FileStore::place(const std::string& name, RootedDir& folder, std::string& leaf) const
{
    if (!m_mounted)
        return kNotMounted;
    const auto parts = splitCncName(name);
    if (!parts || parts->empty())
        return kWrongPath;
    bool throughLink = false;
    folder = m_root.openFolder(*parts, parts->size() - 1, throughLink);
    if (!folder)
        return kWrongPath;
    leaf = parts->back();
    return kOk;
}

int FileStore::open(const std::string& name, int mode, std::uint16_t& handle)
{
    RootedDir folder;
    std::string leaf;
    if (const int code = place(name, folder, leaf); code != kOk)
        return code;
    // The mode is checked after the path, so a bad path is reported before a bad mode.
    if (mode != kModeRead && mode != kModeWrite)
        return kWrongMode;
    const SteadyTime now = m_clock();
    // Room is checked before the leaf is inspected, so a full table answers kNoHandle even for a
    // name that would fail later.
    if (!m_files.hasRoom(now, m_handleIdle))
        return kNoHandle;
    const NodeInfo node = folder.info(leaf);
    if (node.kind == NodeInfo::Kind::Link)
        return kWrongPath;
    if (node.kind == NodeInfo::Kind::Directory)
        return kIsADirectory;
    if (node.kind == NodeInfo::Kind::Other)
        return kCannotOpen;
    OpenFile file;
    file.forWriting = mode == kModeWrite;
    int error = 0;
    // A link is refused (ELOOP) and never followed, nor is a dangling one
    // followed to create its target.
    file.onDisk = folder.openFile(
        leaf, file.forWriting ? RootedDir::Access::Replace : RootedDir::Access::Read, error);
    if (!file.onDisk)
        return error == ELOOP ? kWrongPath : kCannotOpen;
    // A handle is taken only once the file is open, so a failed open uses no slot.
    handle = m_files.add(std::move(file), now);
    return kOk;
}

int FileStore::read(std::uint16_t handle, std::uint32_t offset, std::uint16_t wanted,
                    std::vector<std::uint8_t>& out)
{
    OpenFile* f = m_files.use(handle, m_clock());
    if (!f)
        return kBadHandle;
    if (f->forWriting)
        return kWriteOnly;
    // A read that comes back short has met the end of the file: no size is
    // asked for first, which would cost a system call per block. Only a
    // read of nothing needs the size to tell the end from the middle.
    if (wanted == 0) {
        const auto size = f->onDisk.size();
        if (!size)
            return kReadWriteError;
        out.clear();
        // For a 100-byte file, a zero-length read at offset 100 gives kEndOfFile, and one at
        // offset 50 gives kOk.
        return offset >= *size ? kEndOfFile : kOk;
    }
    out.resize(wanted);
    const std::int64_t got = f->onDisk.readAt(offset, out.data(), wanted);
    if (got < 0) {
        out.clear();
        return kReadWriteError;
    }
    out.resize(static_cast<std::size_t>(got));
    // Reading 64 bytes at offset 64 of a 100-byte file returns 36 bytes and kOk. The next read, at
    // offset 100, returns no bytes and kEndOfFile.
    return got == 0 ? kEndOfFile : kOk;
}

int FileStore::write(std::uint16_t handle, std::uint32_t offset, const std::uint8_t* data,
                     std::uint16_t n)
{
    OpenFile* f = m_files.use(handle, m_clock());
    if (!f)
        return kBadHandle;
    if (!f->forWriting)
        return kReadOnly;
    return f->onDisk.writeAt(offset, data, n) ? kOk : kReadWriteError;
}

int FileStore::close(std::uint16_t handle)
{
    // The handle is released whether or not the close succeeds.
    auto file = m_files.take(handle);
    if (!file)
        return kBadHandle;
    return file->onDisk.close() ? kOk : kReadWriteError;
}

void FileStore::closeAll()
{
    m_files.clear();
}

int FileStore::remove(const std::string& name)
{
    RootedDir folder;
    std::string leaf;
    if (const int code = place(name, folder, leaf); code != kOk)
        return code;
    const NodeInfo node = folder.info(leaf);
    if (node.kind == NodeInfo::Kind::Link)
        return kWrongPath;
    int error = 0;
    // Only regular files are removed here. Directories, missing names and other kinds all give
    // kDeleteFailed.
    if (node.kind != NodeInfo::Kind::File || !folder.removeFile(leaf, error))
        return kDeleteFailed;
    return kOk;
}

int FileStore::status(const std::string& name, std::uint8_t* record)
{
    RootedDir folder;
    std::string leaf;
    if (const int code = place(name, folder, leaf); code != kOk)
        return code;
    const NodeInfo node = folder.info(leaf);
    const bool dir = node.kind == NodeInfo::Kind::Directory;
    if (!dir && node.kind != NodeInfo::Kind::File)
        return kWrongPath; // missing, a link, or nothing the CNC keeps
    // The record is 52 bytes: the attribute at 0, the time at 4 and the size at 28, with every
    // other byte zero. The size is cut to 32 bits.
    std::memset(record, 0, 52);
    putU32(record + 0, dir ? kDirAttr : kFileAttr);
    putU32(record + 4, cncTime(node));
    putU32(record + 28, static_cast<std::uint32_t>(node.size));
    return kOk;
}

int FileStore::openDir(const std::string& name, std::uint16_t& handle)
{
    if (!m_mounted)
        return kNotMounted;
    std::vector<std::string> parts;
    // An empty name, or a lone slash or backslash, means the root, which is opened with no parts.
    if (!name.empty() && name != "/" && name != "\\") {
        auto split = splitCncName(name);
        if (!split || split->empty())
            return kWrongPath;
        parts = std::move(*split);
    }
    bool throughLink = false;
    // Unlike place, this opens every part as a folder, the last one included.
    RootedDir folder = m_root.openFolder(parts, parts.size(), throughLink);
    if (!folder)
        return throughLink ? kWrongPath : kNotADirectory;
    const SteadyTime now = m_clock();
    if (!m_dirs.hasRoom(now, m_handleIdle))
        return kNoHandle;

    OpenDir dir;
    int error = 0;
    // The listing is read once, when the directory is opened, and sorted by name. Entries added or
    // removed later are not seen through this handle.
    const std::vector<std::string> names = folder.names(error);
    if (error != 0)
        return kNotADirectory;
    for (const std::string& entryName : names) {
        const NodeInfo node = folder.info(entryName);
        if (node.kind != NodeInfo::Kind::File && node.kind != NodeInfo::Kind::Directory)
            continue;
        DirEntry e;
        e.name = entryName;
        e.isDirectory = node.kind == NodeInfo::Kind::Directory;
        e.size = static_cast<std::uint32_t>(node.size);
        e.mtime = cncTime(node);
        dir.entries.push_back(std::move(e));
    }
    std::sort(dir.entries.begin(), dir.entries.end(),
              [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
    handle = m_dirs.add(std::move(dir), now);
    return kOk;
}

int FileStore::closeDir(std::uint16_t handle)
{
    return m_dirs.take(handle) ? kOk : kBadHandle;
}

int FileStore::readDir(std::uint16_t handle, std::uint16_t wanted, std::vector<std::uint8_t>& out,
                       std::uint16_t& count)
{
    OpenDir* dir = m_dirs.use(handle, m_clock());
    if (!dir)
        return kBadHandle;
    out.clear();
    count = 0;
    // Packs whole entries until the next one would go past `wanted` bytes. dir->next carries the
    // position over to the following call. Once every entry has been sent, calls return kOk with
    // count 0. An entry larger than `wanted` stops the listing at that point.
    while (dir->next < dir->entries.size()) {
        const auto bytes = encodeDirEntry(dir->entries[dir->next]);
        if (out.size() + bytes.size() > wanted)
            break;
        out.insert(out.end(), bytes.begin(), bytes.end());
        ++count;
        ++dir->next;
    }
    return kOk;
}

int FileStore::makeDir(const std::string& name)
{
    RootedDir folder;
    std::string leaf;
    if (const int code = place(name, folder, leaf); code != kOk)
        return code;
    if (folder.info(leaf).kind == NodeInfo::Kind::Link)
        return kWrongPath;
    int error = 0;
    return folder.makeFolder(leaf, error) ? kOk : kMkDirFailed;
}

int FileStore::removeDir(const std::string& name)
{
    RootedDir folder;
    std::string leaf;
    // Every path error except an unmounted store is reported as kNotADirectory here.
    if (const int code = place(name, folder, leaf); code != kOk)
        return code == kNotMounted ? code : kNotADirectory;
    const NodeInfo node = folder.info(leaf);
    if (node.kind == NodeInfo::Kind::Link)
        return kWrongPath;
    if (node.kind != NodeInfo::Kind::Directory)
        return kNotADirectory;
    int error = 0;
    return folder.removeFolder(leaf, error) ? kOk : kDeleteFailed;
}

std::uint32_t FileStore::sizeOf(const std::string& name) const
{
    RootedDir folder;
    std::string leaf;
    if (place(name, folder, leaf) != kOk)
        return 0;
    const NodeInfo node = folder.info(leaf);
    // Returns 0 for any failure, for an empty file and for anything that is not a file.
    return node.kind == NodeInfo::Kind::File ? static_cast<std::uint32_t>(node.size) : 0;
}

std::vector<std::uint8_t> encodeDirEntry(const DirEntry& e)
{
    const std::string name = e.name.substr(0, 259);
    // 24 header bytes, plus the name and a terminating zero, rounded up to a multiple of 4: the
    // name A.NC gives 24 + 4 + 1 = 29, which rounds up to 32.
    const std::size_t len = (24 + name.size() + 1 + 3) & ~std::size_t{3};
    std::vector<std::uint8_t> out(len, 0);
    // The layout is the record length at 0, the attribute at 4, the size at 8 and the time at 12,
    // with bytes 16 to 23 zero and the name at 24.
    putU32(out.data(), static_cast<std::uint32_t>(len));
    putU32(out.data() + 4, e.isDirectory ? kDirAttr : kFileAttr);
    putU32(out.data() + 8, e.size);
    putU32(out.data() + 12, e.mtime);
    std::memcpy(out.data() + 24, name.data(), name.size());
    return out;
}

} // namespace cncsim
