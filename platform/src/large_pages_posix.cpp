#include "platform/large_pages.h"

#include <sys/mman.h>

#include <cstdint>

namespace platform {

char* mapLargePages(std::size_t size)
{
    // One page more than asked for, so that an aligned range lies inside:
    // the kernel backs only whole, aligned 2 MB ranges with huge pages.
    void* raw = ::mmap(nullptr, size + kLargePageBytes, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        return nullptr;
    const auto begin = reinterpret_cast<std::uintptr_t>(raw);
    const auto aligned = (begin + kLargePageBytes - 1) & ~(kLargePageBytes - 1);
    const auto end = begin + size + kLargePageBytes;
    if (aligned > begin)
        ::munmap(raw, aligned - begin);
    if (end > aligned + size)
        ::munmap(reinterpret_cast<void*>(aligned + size), end - (aligned + size));
#if defined(MADV_HUGEPAGE)
    // Without huge pages (a kernel that has them off) the memory still works.
    (void)::madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
#endif
    return reinterpret_cast<char*>(aligned);
}

void unmapLargePages(char* data, std::size_t size)
{
    if (data)
        ::munmap(data, size);
}

void shrinkLargePages(char* data, std::size_t size, std::size_t newSize)
{
    if (newSize < size)
        ::munmap(data + newSize, size - newSize);
}

bool growLargePagesInPlace(char* data, std::size_t size, std::size_t newSize)
{
#if defined(__linux__)
    // Without MREMAP_MAYMOVE the range stays where it is or nothing happens.
    return ::mremap(data, size, newSize, 0) != MAP_FAILED;
#else
    (void)data;
    (void)size;
    (void)newSize;
    return false;
#endif
}

} // namespace platform
