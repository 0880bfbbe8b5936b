#include "large_buffer.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace editbuf {

namespace {

#if defined(__linux__)
constexpr std::size_t kHugePage = std::size_t(2) << 20;

std::size_t roundUp(std::size_t n) { return (n + kHugePage - 1) & ~(kHugePage - 1); }

// size bytes (a multiple of kHugePage) at an address aligned to kHugePage:
// the kernel backs only whole, aligned 2 MB ranges with huge pages.
char* mapAligned(std::size_t size)
{
    void* raw = mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                     -1, 0);
    if (raw == MAP_FAILED)
        throw std::bad_alloc();
    const auto begin = reinterpret_cast<std::uintptr_t>(raw);
    const auto aligned = (begin + kHugePage - 1) & ~(kHugePage - 1);
    const auto end = begin + size + kHugePage;
    if (aligned > begin)
        munmap(raw, aligned - begin);
    if (end > aligned + size)
        munmap(reinterpret_cast<void*>(aligned + size), end - (aligned + size));
    // Without huge pages (a kernel that has them off) the memory still works.
    (void)madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
    return reinterpret_cast<char*>(aligned);
}
#endif

} // namespace

void LargeBuffer::release()
{
#if defined(__linux__)
    if (m_mapped)
        munmap(m_data, m_capacity);
    else
        std::free(m_data);
#else
    std::free(m_data);
#endif
    m_data = nullptr;
    m_capacity = 0;
    m_mapped = false;
}

void LargeBuffer::swap(LargeBuffer& other) noexcept
{
    std::swap(m_data, other.m_data);
    std::swap(m_capacity, other.m_capacity);
    std::swap(m_mapped, other.m_mapped);
}

void LargeBuffer::resize(std::size_t capacity)
{
    if (capacity == 0) {
        release();
        return;
    }
#if defined(__linux__)
    if (capacity >= kHugePage) {
        const std::size_t size = roundUp(capacity);
        if (m_mapped) {
            if (size <= m_capacity) {
                if (size < m_capacity)
                    munmap(m_data + size, m_capacity - size);
                m_capacity = size;
                return;
            }
            // Grown in place when the addresses after it are free.
            if (mremap(m_data, m_capacity, size, 0) != MAP_FAILED) {
                m_capacity = size;
                return;
            }
        }
        char* data = mapAligned(size);
        if (m_data)
            std::memcpy(data, m_data, std::min(m_capacity, size));
        release();
        m_data = data;
        m_capacity = size;
        m_mapped = true;
        return;
    }
    if (m_mapped) {
        auto* data = static_cast<char*>(std::malloc(capacity));
        if (!data)
            throw std::bad_alloc();
        std::memcpy(data, m_data, capacity);
        release();
        m_data = data;
        m_capacity = capacity;
        return;
    }
#endif
    auto* data = static_cast<char*>(std::realloc(m_data, capacity));
    if (!data)
        throw std::bad_alloc();
    m_data = data;
    m_capacity = capacity;
}

} // namespace editbuf
