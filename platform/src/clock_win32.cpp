#include "platform/clock.h"

#include "win32_support.h"

namespace platform {

std::uint64_t monotonicMs()
{
    // The performance counter: the tick count moves in steps of 10 to 16 ms,
    // too coarse for the gaps of a serial line.
    static const std::uint64_t frequency = [] {
        LARGE_INTEGER f{};
        ::QueryPerformanceFrequency(&f);
        return static_cast<std::uint64_t>(f.QuadPart);
    }();
    LARGE_INTEGER now{};
    ::QueryPerformanceCounter(&now);
    const auto ticks = static_cast<std::uint64_t>(now.QuadPart);
    return ticks / frequency * 1000u + ticks % frequency * 1000u / frequency;
}

void sleepMs(unsigned ms)
{
    ::Sleep(ms);
}

} // namespace platform
