/*
 * Decides where a received file is written, so that a CNC name cannot place the file outside the
 * target folder. safeFileName keeps only the text after the last separator and rejects empty
 * names, dot names and control bytes. receiveTarget accepts the caller's path only when its parent
 * is exactly the folder after lexical normalisation. Otherwise it joins the folder with the CNC
 * name's safe component.
 */
#include "local_target.h"

#include "platform/utf8_path.h"

#include <filesystem>

namespace halvern {

std::optional<std::string> safeFileName(const std::string& cncName)
{
    const std::size_t cut = cncName.find_last_of("/\\");
    // For example, "..\\sub/O1234" gives "O1234", while "dir/" leaves an empty name and gives
    // nothing.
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
    const fs::path dir = platform::pathFromUtf8(folder).lexically_normal();
    if (!localPath.empty()) {
        const fs::path candidate = platform::pathFromUtf8(localPath).lexically_normal();
        const std::string file = platform::utf8Of(candidate.filename());
        const auto name = safeFileName(file);
        // Adding a trailing separator to both sides makes "a/b" and "a/b/" compare equal. The file
        // name must also pass safeFileName unchanged.
        if (name && *name == file && (candidate.parent_path() / "") == (dir / "").lexically_normal())
            return platform::genericUtf8Of(candidate);
    }
    const auto name = safeFileName(cncName);
    if (!name)
        return std::nullopt;
    return platform::genericUtf8Of(dir / platform::pathFromUtf8(*name));
}

} // namespace halvern
