#pragma once

// A fresh folder for one test, removed with everything in it afterwards.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

namespace platform::testing {

class TempFolder {
public:
    TempFolder()
        : m_path(std::filesystem::temp_directory_path() /
                 ("platform-test-" + std::to_string(std::random_device{}())))
    {
        std::filesystem::create_directories(m_path);
    }
    ~TempFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::string file(const std::string& name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

inline void writeText(const std::filesystem::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string readText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A symbolic link at `link` to `target`; false, with the reason in `why`,
// where the system makes none for a test (Windows without the privilege,
// the C++ library of mingw-w64, Wine).
inline bool makeLink(const std::filesystem::path& target, const std::filesystem::path& link,
                     std::string& why)
{
    std::error_code ec;
    std::filesystem::create_symlink(target, link, ec);
    if (ec)
        why = "no symbolic link can be made here (" + ec.message() + "): links are not tested";
    return !ec;
}

} // namespace platform::testing
