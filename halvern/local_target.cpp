#include "local_target.h"

#include <filesystem>

namespace halvern {

std::optional<std::string> safeFileName(const std::string& cncName)
{
    const std::size_t cut = cncName.find_last_of("/\\");
    std::string name = cut == std::string::npos ? cncName : cncName.substr(cut + 1);
    if (name.empty() || name == "." || name == "..")
        return std::nullopt;
    for (char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F)
            return std::nullopt;
    }
    return name;
}

std::optional<std::string> receiveTarget(const std::string& cncName, const std::string& localPath,
                                         const std::string& folder)
{
    namespace fs = std::filesystem;
    if (folder.empty())
        return localPath.empty() ? std::nullopt : std::optional<std::string>(localPath);
    const fs::path dir = fs::path(folder).lexically_normal();
    if (!localPath.empty()) {
        const fs::path candidate = fs::path(localPath).lexically_normal();
        const std::string file = candidate.filename().string();
        const auto name = safeFileName(file);
        if (name && *name == file && (candidate.parent_path() / "") == (dir / "").lexically_normal())
            return candidate.generic_string();
    }
    const auto name = safeFileName(cncName);
    if (!name)
        return std::nullopt;
    return (dir / *name).generic_string();
}

} // namespace halvern
