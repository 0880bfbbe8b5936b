/*
 * Manages one growable byte buffer that is either mapped large pages or malloc memory; m_mapped
 * tells release() which of the two to give back. resize() picks the kind by the requested size,
 * keeps the old bytes that still fit, and switches kinds when a size crosses kHugePage.
 */
#include "large_buffer.h"

#include "platform/large_pages.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace editbuf {

namespace {

constexpr std::size_t kHugePage = platform::kLargePageBytes;

// The mask requires kHugePage to be a power of two. For example, with 2 MB pages a 3 MB request
// rounds up to 4 MB.
std::size_t roundUp(std::size_t n) { return (n + kHugePage - 1) & ~(kHugePage - 1); }

} // namespace

void LargeBuffer::release()
{
    if (m_mapped)
        platform::unmapLargePages(m_data, m_capacity);
    else
        std::free(m_data);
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
    if (capacity >= kHugePage) {
        const std::size_t size = roundUp(capacity);
        if (m_mapped) {
            // A mapped buffer that only shrinks, or that still fits, keeps its address.
            if (size <= m_capacity) {
                platform::shrinkLargePages(m_data, m_capacity, size);
                m_capacity = size;
                return;
            }
            // Grown in place when the addresses after it are free.
            if (platform::growLargePagesInPlace(m_data, m_capacity, size)) {
                m_capacity = size;
                return;
            }
        }
        // The new mapping is made before the old buffer is released, so a failed mapping throws
        // with the old bytes intact.
        char* data = platform::mapLargePages(size);
        if (!data)
            throw std::bad_alloc();
        if (m_data)
            std::memcpy(data, m_data, std::min(m_capacity, size));
        release();
        m_data = data;
        m_capacity = size;
        m_mapped = true;
        return;
    }
    if (m_mapped) {
        // A mapped buffer always holds at least kHugePage bytes, which is more than capacity, so
        // copying capacity bytes stays inside it.
        auto* data = static_cast<char*>(std::malloc(capacity));
        if (!data)
            throw std::bad_alloc();
        std::memcpy(data, m_data, capacity);
        release();
        m_data = data;
        m_capacity = capacity;
        return;
    }
    // On failure realloc leaves m_data untouched, so the throw leaves the buffer as it was.
    auto* data = static_cast<char*>(std::realloc(m_data, capacity));
    if (!data)
        throw std::bad_alloc();
    m_data = data;
    m_capacity = capacity;
}

} // namespace editbuf
