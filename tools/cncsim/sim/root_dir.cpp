#include "root_dir.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace cncsim {
namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

} // namespace

bool Descriptor::close()
{
    if (m_fd < 0)
        return true;
    const int rc = ::close(std::exchange(m_fd, -1));
    return rc == 0 || errno == EINTR;
}

void Descriptor::reset()
{
    if (m_fd >= 0)
        ::close(std::exchange(m_fd, -1));
}

std::optional<std::vector<std::string>> splitCncName(const std::string& cncName)
{
    std::string name = cncName;
    std::replace(name.begin(), name.end(), '\\', '/');
    std::vector<std::string> parts;
    std::size_t pos = 0;
    while (pos <= name.size()) {
        const std::size_t slash = std::min(name.find('/', pos), name.size());
        std::string part = name.substr(pos, slash - pos);
        pos = slash + 1;
        if (part.empty() || part == ".")
            continue;
        if (part == ".." || part.find(':') != std::string::npos)
            return std::nullopt; // never above the root, never a drive
        parts.push_back(std::move(part));
    }
    return parts;
}

NodeInfo nodeInfo(const Descriptor& folder, const std::string& name)
{
    NodeInfo info;
    struct stat st{};
    if (::fstatat(folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return info;
    info.kind = S_ISREG(st.st_mode)   ? NodeInfo::Kind::File
              : S_ISDIR(st.st_mode) ? NodeInfo::Kind::Directory
              : S_ISLNK(st.st_mode) ? NodeInfo::Kind::Link
                                    : NodeInfo::Kind::Other;
    info.size = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
    info.mtime = static_cast<std::uint32_t>(st.st_mtim.tv_sec);
    return info;
}

RootDir::RootDir(fs::path path) : m_path(std::move(path))
{
    std::error_code ec;
    fs::create_directories(m_path, ec);
    if (ec)
        throw fs::filesystem_error("cannot make the file store", m_path, ec);
    // The root itself may be reached through links: the user chose it.
    m_fd = Descriptor(::open(m_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!m_fd)
        throw fs::filesystem_error("cannot open the file store", m_path,
                                   std::error_code(errno, std::system_category()));
    if (::access(m_path.c_str(), R_OK | W_OK | X_OK) != 0)
        throw fs::filesystem_error("cannot use the file store", m_path,
                                   std::error_code(errno, std::system_category()));
    if (fs::path absolute = fs::absolute(m_path, ec); !ec)
        m_path = std::move(absolute);
}

Descriptor RootDir::openFolder(const std::vector<std::string>& parts, std::size_t count,
                               bool& throughLink, bool make) const
{
    throughLink = false;
    Descriptor folder(::openat(m_fd.get(), ".", kFolderFlags));
    for (std::size_t i = 0; folder && i < count && i < parts.size(); ++i) {
        const char* part = parts[i].c_str();
        Descriptor next(::openat(folder.get(), part, kFolderFlags));
        // mkdirat never follows a link in its last part.
        if (!next && errno == ENOENT && make && ::mkdirat(folder.get(), part, 0777) == 0)
            next = Descriptor(::openat(folder.get(), part, kFolderFlags));
        if (!next) {
            throughLink = nodeInfo(folder, parts[i]).kind == NodeInfo::Kind::Link;
            return {};
        }
        folder = std::move(next);
    }
    return folder;
}

} // namespace cncsim
