#pragma once

// Shared by the text buffer's tests: a scratch folder, files written into it,
// and a document's lines as strings.

#include "edit_state.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace bufferfixture {

using Lines = std::vector<std::string>;

class ScratchDir {
public:
    ScratchDir()
        : m_path(std::filesystem::temp_directory_path()
                 / ("edit_buffer_" + std::to_string(getpid()) + "_" + std::to_string(next()++)))
    {
        std::filesystem::create_directories(m_path);
    }
    ~ScratchDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    std::string write(const std::string& name, const std::string& bytes) const
    {
        const auto file = m_path / name;
        std::ofstream(file, std::ios::binary) << bytes;
        return file.string();
    }
    std::string path(const std::string& name) const { return (m_path / name).string(); }

private:
    static int& next()
    {
        static int n = 0;
        return n;
    }
    std::filesystem::path m_path;
};

inline std::string readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline Lines linesOf(const editbuf::EditState& state)
{
    Lines lines;
    for (int i = 0; i < state.GetLineCount(); ++i)
        lines.push_back(state.LineString(i));
    return lines;
}

// Bytes that meet every loading rule: lines near the 254-byte limit, runs of
// "\r" long and short, "\r\n" and lone "\n", and runs of high bytes that make
// pairs in double-byte mode.
inline std::string randomProgramBytes(std::mt19937& rng, int pieces)
{
    static const char* const kShort[] = {"G1", " X", "7", "\r", "\n", "\r\n", "\xB0\xA1", "\xFF"};
    std::string bytes;
    for (int i = 0; i < pieces; ++i) {
        switch (rng() % 6) {
        case 0:
            bytes.append(240 + rng() % 30, 'x');
            break;
        case 1:
            bytes.append(rng() % 2 ? 1 + rng() % 4 : 200 + rng() % 400, '\r');
            break;
        case 2:
            for (auto n = rng() % 260; n > 0; --n)
                bytes += static_cast<char>(0xA0 + rng() % 96);
            break;
        default:
            bytes += kShort[rng() % 8];
        }
    }
    return bytes;
}

inline std::string saveToString(editbuf::EditState& state, const ScratchDir& dir)
{
    const std::string path = dir.path("saved.nc");
    std::FILE* out = std::fopen(path.c_str(), "wb");
    const bool ok = state.SaveFile(out);
    std::fclose(out);
    return ok ? readBytes(path) : std::string("<save failed>");
}

} // namespace bufferfixture
