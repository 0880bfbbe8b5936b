#include "platform/large_pages.h"

#include "win32_support.h"

#include <cstdint>

namespace platform {

// A range is one reservation of addresses, committed at its start as far as
// the range reaches: shrinking decommits the end, growing commits it again.
// A reservation is only ever given back whole, so a range never grows past
// the one it started with.

char* mapLargePages(std::size_t size)
{
    // An aligned address: reserve one page more than asked for, give it
    // back and take the aligned part at once. Another thread may take the
    // addresses in between; then once more.
    for (int attempt = 0; attempt < 16; ++attempt) {
        void* raw = ::VirtualAlloc(nullptr, size + kLargePageBytes, MEM_RESERVE, PAGE_NOACCESS);
        if (!raw)
            return nullptr;
        const auto begin = reinterpret_cast<std::uintptr_t>(raw);
        const auto aligned = (begin + kLargePageBytes - 1) & ~(kLargePageBytes - 1);
        ::VirtualFree(raw, 0, MEM_RELEASE);
        if (void* data = ::VirtualAlloc(reinterpret_cast<void*>(aligned), size,
                                        MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE))
            return static_cast<char*>(data);
    }
    return nullptr;
}

void unmapLargePages(char* data, std::size_t /*size*/)
{
    if (data)
        ::VirtualFree(data, 0, MEM_RELEASE);
}

void shrinkLargePages(char* data, std::size_t size, std::size_t newSize)
{
    if (newSize < size)
        ::VirtualFree(data + newSize, size - newSize, MEM_DECOMMIT);
}

bool growLargePagesInPlace(char* data, std::size_t size, std::size_t newSize)
{
    if (newSize <= size)
        return true;
    // Only the decommitted end of the range's own reservation can take it.
    MEMORY_BASIC_INFORMATION region{};
    if (::VirtualQuery(data + size, &region, sizeof region) == 0 ||
        region.State != MEM_RESERVE || region.AllocationBase != data ||
        region.RegionSize < newSize - size)
        return false;
    // Decommitted pages read as zeros when committed again.
    return ::VirtualAlloc(data + size, newSize - size, MEM_COMMIT, PAGE_READWRITE) != nullptr;
}

} // namespace platform
