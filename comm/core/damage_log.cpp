#include "comm/core/damage_log.h"

#include "platform/file_stream.h"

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

namespace {

// The log, opened for appending under g_lock; null when it cannot be.
std::FILE* openLog()
{
    const std::string path = g_directory + "COMM_TEST.txt";
    // The lines end in CR LF as written, on Windows too.
    return platform::openFile(path, "a+b");
}

void dump(std::FILE* f, const std::uint8_t* body, std::size_t len)
{
    for (std::size_t i = 0; i < len; ++i) {
        std::fprintf(f, "%02X ", body[i]);
        if ((i + 1) % 16 == 0)
            std::fputs("\r\n", f);
    }
    std::fputs("\r\n---------------------------------------------------\r\n\r\n", f);
}

} // namespace

void logDamagedEnvelope(const std::uint8_t* body, std::size_t len)
{
    std::lock_guard guard(g_lock);
    std::FILE* f = openLog();
    if (!f)
        return;
    std::fprintf(f, "通讯扔掉长度为 %u 字节的数据:\r\n", static_cast<unsigned>(len));
    dump(f, body, len);
    std::fclose(f);
}

void logIgnoredPacket(std::uint8_t service, const std::uint8_t* payload, std::size_t len)
{
    std::lock_guard guard(g_lock);
    std::FILE* f = openLog();
    if (!f)
        return;
    std::fprintf(f, "DNC服务 %u 忽略了长度为 %u 字节的应答(没有等待确认的数据块):\r\n",
                 static_cast<unsigned>(service), static_cast<unsigned>(len));
    dump(f, payload, len);
    std::fclose(f);
}

void logIgnoredTotal(std::uint8_t service, unsigned count)
{
    std::lock_guard guard(g_lock);
    std::FILE* f = openLog();
    if (!f)
        return;
    std::fprintf(f, "DNC服务 %u 本次传送共忽略了 %u 个应答。\r\n"
                    "---------------------------------------------------\r\n\r\n",
                 static_cast<unsigned>(service), count);
    std::fclose(f);
}

} // namespace brevix
