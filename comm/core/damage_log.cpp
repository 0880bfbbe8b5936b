#include "comm/core/damage_log.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace brevix {
namespace {

// Several serial devices may log at once; entries must not interleave.
std::mutex g_lock;
std::string g_directory;

} // namespace

void setDamageLogDirectory(const char* dir)
{
    std::lock_guard guard(g_lock);
    g_directory = dir ? dir : "";
    if (!g_directory.empty() && g_directory.back() != '/')
        g_directory += '/';
}

void logDamagedEnvelope(const std::uint8_t* body, std::size_t len)
{
    std::lock_guard guard(g_lock);
    const std::string path = g_directory + "COMM_TEST.txt";
    std::FILE* f = std::fopen(path.c_str(), "a+");
    if (!f)
        return;
    std::fprintf(f, "通讯扔掉长度为 %u 字节的数据:\r\n", static_cast<unsigned>(len));
    for (std::size_t i = 0; i < len; ++i) {
        std::fprintf(f, "%02X ", body[i]);
        if ((i + 1) % 16 == 0)
            std::fputs("\r\n", f);
    }
    std::fputs("\r\n---------------------------------------------------\r\n\r\n", f);
    std::fclose(f);
}

} // namespace brevix
