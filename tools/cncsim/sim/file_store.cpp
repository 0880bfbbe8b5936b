#include "file_store.h"

#include "comm/core/byte_order.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace fs = std::filesystem;
using brevix::putU32;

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
constexpr int kFileAttr = 0x100000;
constexpr int kDirAttr = 0x110000;
constexpr int kModeRead = 17;
constexpr int kModeWrite = 26;

std::uint32_t mtimeOf(const fs::path& p)
{
    std::error_code ec;
    const auto t = fs::last_write_time(p, ec);
    if (ec)
        return 0;
    const auto sys = std::chrono::file_clock::to_sys(t);
    return static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::seconds>(sys.time_since_epoch()).count());
}

} // namespace

FileStore::FileStore(fs::path root, bool mounted) : m_root(std::move(root)), m_mounted(mounted)
{
    fs::create_directories(m_root);
    m_root = fs::canonical(m_root);
}

bool FileStore::format()
{
    closeAll();
    m_dirs.clear();
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(m_root, ec))
        fs::remove_all(entry.path(), ec);
    m_mounted = true;
    return !ec;
}

std::optional<fs::path> FileStore::resolve(const std::string& cncName) const
{
    std::string name = cncName;
    std::replace(name.begin(), name.end(), '\\', '/');
    fs::path rel;
    std::size_t pos = 0;
    while (pos <= name.size()) {
        const std::size_t slash = std::min(name.find('/', pos), name.size());
        const std::string part = name.substr(pos, slash - pos);
        pos = slash + 1;
        if (part.empty() || part == ".")
            continue;
        if (part == ".." || part.find(':') != std::string::npos)
            return std::nullopt; // never above the root, never a drive
        rel /= part;
    }
    if (rel.empty())
        return std::nullopt;
    fs::path full = m_root / rel;
    // A link inside the store must not lead out of it either.
    std::error_code ec;
    const fs::path real = fs::weakly_canonical(full, ec);
    if (ec)
        return std::nullopt;
    const auto [rootEnd, unused] = std::mismatch(m_root.begin(), m_root.end(), real.begin(), real.end());
    if (rootEnd != m_root.end())
        return std::nullopt;
    return full;
}

int FileStore::locate(const std::string& name, fs::path& path) const
{
    if (!m_mounted)
        return kNotMounted;
    const auto resolved = resolve(name);
    if (!resolved)
        return kWrongPath;
    path = *resolved;
    return kOk;
}

int FileStore::freeHandle() const
{
    for (int h = 1; h <= kMaxHandles; ++h) {
        if (!m_files.count(static_cast<std::uint16_t>(h)))
            return h;
    }
    return 0;
}

int FileStore::open(const std::string& name, int mode, std::uint16_t& handle)
{
    fs::path path;
    if (const int code = locate(name, path); code != kOk)
        return code;
    if (mode != kModeRead && mode != kModeWrite)
        return kWrongMode;
    const int h = freeHandle();
    if (h == 0)
        return kNoHandle;
    std::error_code ec;
    if (fs::is_directory(path, ec))
        return kIsADirectory;
    auto file = std::make_unique<OpenFile>();
    file->forWriting = mode == kModeWrite;
    if (file->forWriting) {
        if (!fs::is_directory(path.parent_path(), ec))
            return kWrongPath;
        file->stream.open(path, std::ios::binary | std::ios::in | std::ios::out | std::ios::trunc);
    } else {
        file->stream.open(path, std::ios::binary | std::ios::in);
    }
    if (!file->stream.is_open())
        return kCannotOpen;
    handle = static_cast<std::uint16_t>(h);
    m_files[handle] = std::move(file);
    return kOk;
}

int FileStore::read(std::uint16_t handle, std::uint32_t offset, std::uint16_t wanted,
                    std::vector<std::uint8_t>& out)
{
    const auto it = m_files.find(handle);
    if (it == m_files.end())
        return kBadHandle;
    OpenFile& f = *it->second;
    if (f.forWriting)
        return kWriteOnly;
    f.stream.clear();
    f.stream.seekg(0, std::ios::end);
    const auto size = static_cast<std::uint64_t>(f.stream.tellg());
    if (offset >= size) {
        out.clear();
        return kEndOfFile;
    }
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(wanted, size - offset));
    out.resize(n);
    f.stream.seekg(offset);
    f.stream.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(n));
    return f.stream ? kOk : kReadWriteError;
}

int FileStore::write(std::uint16_t handle, std::uint32_t offset, const std::uint8_t* data,
                     std::uint16_t n)
{
    const auto it = m_files.find(handle);
    if (it == m_files.end())
        return kBadHandle;
    OpenFile& f = *it->second;
    if (!f.forWriting)
        return kReadOnly;
    f.stream.clear();
    f.stream.seekp(offset);
    f.stream.write(reinterpret_cast<const char*>(data), n);
    return f.stream ? kOk : kReadWriteError;
}

int FileStore::close(std::uint16_t handle)
{
    const auto it = m_files.find(handle);
    if (it == m_files.end())
        return kBadHandle;
    it->second->stream.close();
    const bool ok = !it->second->stream.fail();
    m_files.erase(it);
    return ok ? kOk : kReadWriteError;
}

void FileStore::closeAll()
{
    m_files.clear();
}

int FileStore::remove(const std::string& name)
{
    fs::path path;
    if (const int code = locate(name, path); code != kOk)
        return code;
    std::error_code ec;
    if (!fs::is_regular_file(path, ec) || !fs::remove(path, ec))
        return kDeleteFailed;
    return kOk;
}

int FileStore::status(const std::string& name, std::uint8_t* record)
{
    fs::path path;
    if (const int code = locate(name, path); code != kOk)
        return code;
    std::error_code ec;
    if (!fs::exists(path, ec))
        return kWrongPath;
    std::memset(record, 0, 52);
    const bool dir = fs::is_directory(path, ec);
    putU32(record + 0, dir ? kDirAttr : kFileAttr);
    putU32(record + 4, mtimeOf(path));
    putU32(record + 28, dir ? 0 : static_cast<std::uint32_t>(fs::file_size(path, ec)));
    return kOk;
}

int FileStore::openDir(const std::string& name, std::uint16_t& handle)
{
    if (!m_mounted)
        return kNotMounted;
    fs::path path = m_root;
    if (!name.empty() && name != "/" && name != "\\") {
        const auto resolved = resolve(name);
        if (!resolved)
            return kWrongPath;
        path = *resolved;
    }
    std::error_code ec;
    if (!fs::is_directory(path, ec))
        return kNotADirectory;
    OpenDir dir;
    for (const auto& entry : fs::directory_iterator(path, ec)) {
        DirEntry e;
        e.name = entry.path().filename().string();
        e.isDirectory = entry.is_directory(ec);
        e.size = e.isDirectory ? 0 : static_cast<std::uint32_t>(entry.file_size(ec));
        e.mtime = mtimeOf(entry.path());
        dir.entries.push_back(std::move(e));
    }
    std::sort(dir.entries.begin(), dir.entries.end(),
              [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
    handle = m_nextDir++;
    if (m_nextDir == 0)
        m_nextDir = 1;
    m_dirs[handle] = std::move(dir);
    return kOk;
}

int FileStore::closeDir(std::uint16_t handle)
{
    return m_dirs.erase(handle) ? kOk : kBadHandle;
}

int FileStore::readDir(std::uint16_t handle, std::uint16_t wanted, std::vector<std::uint8_t>& out,
                       std::uint16_t& count)
{
    const auto it = m_dirs.find(handle);
    if (it == m_dirs.end())
        return kBadHandle;
    OpenDir& dir = it->second;
    out.clear();
    count = 0;
    while (dir.next < dir.entries.size()) {
        const auto bytes = encodeDirEntry(dir.entries[dir.next]);
        if (out.size() + bytes.size() > wanted)
            break;
        out.insert(out.end(), bytes.begin(), bytes.end());
        ++count;
        ++dir.next;
    }
    return kOk;
}

int FileStore::makeDir(const std::string& name)
{
    fs::path path;
    if (const int code = locate(name, path); code != kOk)
        return code;
    std::error_code ec;
    return fs::create_directory(path, ec) ? kOk : kMkDirFailed;
}

int FileStore::removeDir(const std::string& name)
{
    if (!m_mounted)
        return kNotMounted;
    const auto path = resolve(name);
    std::error_code ec;
    if (!path || !fs::is_directory(*path, ec))
        return kNotADirectory;
    return fs::remove(*path, ec) ? kOk : kDeleteFailed;
}

std::uint32_t FileStore::sizeOf(const std::string& name) const
{
    const auto path = resolve(name);
    std::error_code ec;
    if (!path || !fs::is_regular_file(*path, ec))
        return 0;
    return static_cast<std::uint32_t>(fs::file_size(*path, ec));
}

std::vector<std::uint8_t> encodeDirEntry(const DirEntry& e)
{
    const std::string name = e.name.substr(0, 259);
    const std::size_t len = (24 + name.size() + 1 + 3) & ~std::size_t{3};
    std::vector<std::uint8_t> out(len, 0);
    putU32(out.data(), static_cast<std::uint32_t>(len));
    putU32(out.data() + 4, e.isDirectory ? kDirAttr : kFileAttr);
    putU32(out.data() + 8, e.size);
    putU32(out.data() + 12, e.mtime);
    std::memcpy(out.data() + 24, name.data(), name.size());
    return out;
}

} // namespace cncsim
