/*
 * Converts path text between the Windows and local forms, resolves path texts from definition
 * files against a base folder, and cuts a name sent by a CNC down to one local file name.
 * CombinePath passes both of its inputs through withSlashes first, so "\" and "/" act alike.
 * ProgramDirectory takes its folder from the running executable's path.
 */
#include "paths.h"

#include "platform/host.h"

#include <algorithm>

namespace cncsys {

std::string withSlashes(std::string_view path)
{
    std::string out(path);
    for (char& c : out) {
        if (c == '\\')
            c = '/';
    }
    return out;
}

std::string_view baseName(std::string_view path)
{
    const auto cut = path.find_last_of("/\\");
    return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

std::string ProgramDirectory()
{
    const std::string exe = platform::executablePath();
    const auto cut = exe.find_last_of('/');
    return cut == std::string::npos ? std::string() : exe.substr(0, cut + 1);
}

std::string CombinePath(std::string_view base, std::string_view text)
{
    const std::string t = withSlashes(text);
    // A leading "\" written on Windows means "behind the base", not the root.
    if ((!text.empty() && text[0] == '/') || (t.size() > 3 && t[1] == ':'))
        return t;
    std::string work = withSlashes(base);
    while (!work.empty() && work.back() == '/')
        work.pop_back();
    std::size_t rest = 0;
    // Each "../" found after the previous one removes one component from the base. For base
    // "/a/b/" and "..\..\c", work starts as "/a/b", becomes "/a" and then "", and rest ends at 6,
    // which gives "" + "/" + "c" = "/c".
    for (std::size_t up = t.find("../"); up != std::string::npos; up = t.find("../", rest)) {
        const auto cut = work.find_last_of('/');
        // A base with no "/" left, such as "bin", cannot go up, so the converted text comes back
        // whole, for example "../../x".
        if (cut == std::string::npos)
            return t;
        work.erase(cut);
        rest = up + 3;
    }
    const std::string tail = t.substr(rest);
    // A text such as "\tpl\a" keeps its leading "/" after conversion, so no second separator is
    // added.
    if (!tail.empty() && tail[0] == '/')
        return work + tail;
    return work + "/" + tail;
}

std::optional<std::string> localNameFor(const std::string& cncName)
{
    const auto cut = cncName.find_last_of("/\\:");
    const std::string name = cut == std::string::npos ? cncName : cncName.substr(cut + 1);
    if (name.empty() || name == "." || name == "..")
        return std::nullopt;
    if (std::any_of(name.begin(), name.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }))
        return std::nullopt;
    return name;
}

} // namespace cncsys
