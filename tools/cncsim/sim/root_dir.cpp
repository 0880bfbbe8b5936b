/*
 * Splits a CNC name into parts that stay under the root, turns a last-write time into whole
 * seconds, and opens folders under the root. The constructor makes and opens the root once.
 * openFolder then starts from a fresh handle on that open root and walks the parts one folder call
 * at a time. Each step is taken from the folder opened just before it, not from a joined path
 * string.
 */
#include "root_dir.h"

#include "platform/utf8_path.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace fs = std::filesystem;

namespace cncsim {

std::optional<std::vector<std::string>> splitCncName(const std::string& cncName)
{
    std::string name = cncName;
    std::replace(name.begin(), name.end(), '\\', '/');
    std::vector<std::string> parts;
    std::size_t pos = 0;
    // The loop also runs when pos equals the size, so the part after the last slash is taken.
    // Example: "a//b/" yields "a", "", "b" and "", and only "a" and "b" are kept.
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

std::uint32_t cncTime(const platform::NodeInfo& node)
{
    constexpr std::int64_t kNsPerSecond = 1000000000;
    std::int64_t seconds = node.lastWriteNs / kNsPerSecond;
    // Division rounds toward zero, so a negative remainder means the time lies before a whole
    // second. Example: -1500000000 ns gives -1 with remainder -500000000, which is stepped down to
    // -2, the floor.
    if (node.lastWriteNs % kNsPerSecond < 0)
        --seconds; // whole seconds before the time, as the system counts them
    return static_cast<std::uint32_t>(seconds);
}

RootDir::RootDir(fs::path path) : m_path(std::move(path))
{
    std::error_code ec;
    fs::create_directories(m_path, ec);
    if (ec)
        throw fs::filesystem_error("cannot make the file store", m_path, ec);
    // The root itself may be reached through links: the user chose it.
    int error = 0;
    m_dir = platform::RootedDir::open(platform::utf8Of(m_path), error);
    if (!m_dir)
        throw fs::filesystem_error("cannot use the file store", m_path,
                                   std::error_code(error, std::system_category()));
    // Made absolute only after the folder was opened; if that fails, the path stays as given.
    if (fs::path absolute = fs::absolute(m_path, ec); !ec)
        m_path = std::move(absolute);
}

platform::RootedDir RootDir::openFolder(const std::vector<std::string>& parts, std::size_t count,
                                        bool& throughLink, bool make) const
{
    throughLink = false;
    int error = 0;
    platform::RootedDir folder = m_dir.again(error);
    // A count larger than parts.size() just stops at the last part; an invalid folder at any step
    // ends the walk.
    for (std::size_t i = 0; folder && i < count && i < parts.size(); ++i) {
        const std::string& part = parts[i];
        platform::RootedDir next = folder.folder(part, error);
        if (!next && error == ENOENT && make && folder.makeFolder(part, error))
            next = folder.folder(part, error);
        if (!next) {
            // Only the part that could not be opened is checked, so throughLink tells whether that
            // one part is a link.
            throughLink = folder.info(part).kind == platform::NodeInfo::Kind::Link;
            return {};
        }
        folder = std::move(next);
    }
    return folder;
}

} // namespace cncsim
