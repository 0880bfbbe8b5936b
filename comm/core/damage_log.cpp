#include "comm/core/damage_log.h"

#include <cstdio>
#include <mutex>

namespace brevix {

void logDamagedEnvelope(const std::uint8_t* body, std::size_t len)
{
    // Several serial devices may log at once; entries must not interleave.
    static std::mutex lock;
    std::lock_guard guard(lock);

    std::FILE* f = std::fopen("COMM_TEST.txt", "a+");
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
