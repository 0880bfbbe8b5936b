/*
 * Hands out fixed 256-byte slots for line buffers from blocks that double from 16 slots up to 2 MB
 * (8192 slots). Slots that are given back go on a free list threaded through their own first
 * bytes. take() pops the free list before carving a new slot, give() pushes onto it, and clear()
 * drops every block at once, so no slot taken before clear() may be used after it. Under the
 * address sanitizer a slot stays poisoned while it is free.
 */
#include "line_buffer_pool.h"

#include "line_limits.h"

#include <algorithm>
#include <cstring>
#include <utility>

#if defined(__SANITIZE_ADDRESS__)
#define EDITBUF_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define EDITBUF_ASAN 1
#endif
#endif

#ifdef EDITBUF_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace editbuf {

namespace {

constexpr std::size_t kSlotSize = 256;
constexpr std::size_t kFirstBlockSlots = 16;
// 8192 slots of 256 bytes make 2 MB.
constexpr std::size_t kLargestBlockSlots = (std::size_t(2) << 20) / kSlotSize;
static_assert(kSlotSize >= static_cast<std::size_t>(kLineBufferSize));

// The address sanitizer sees a free slot, and the byte past a buffer, as
// memory nobody may touch, as it would with buffers from malloc.
void markFree([[maybe_unused]] char* slot, [[maybe_unused]] std::size_t size)
{
#ifdef EDITBUF_ASAN
    ASAN_POISON_MEMORY_REGION(slot, size);
#endif
}

void markTaken([[maybe_unused]] char* slot, [[maybe_unused]] std::size_t size)
{
#ifdef EDITBUF_ASAN
    ASAN_UNPOISON_MEMORY_REGION(slot, size);
#endif
}

} // namespace

char* LineBufferPool::take()
{
    char* slot = m_free;
    if (slot) {
        // The free slot's first pointer-sized bytes hold the next free slot, so they are
        // unpoisoned before being read.
        markTaken(slot, sizeof(char*));
        std::memcpy(&m_free, slot, sizeof(char*));
    } else {
        if (m_usedInLastBlock == m_lastBlockSlots) {
            m_lastBlockSlots = m_blocks.empty() ? kFirstBlockSlots
                                                : std::min(2 * m_lastBlockSlots, kLargestBlockSlots);
            m_blocks.emplace_back();
            m_blocks.back().resize(m_lastBlockSlots * kSlotSize);
            // A new block starts poisoned, and each slot is unpoisoned only as it is taken.
            markFree(m_blocks.back().data(), m_lastBlockSlots * kSlotSize);
            m_usedInLastBlock = 0;
        }
        slot = m_blocks.back().data() + m_usedInLastBlock++ * kSlotSize;
    }
    // Only kLineBufferSize bytes are unpoisoned, so any touch of the rest of the slot is reported.
    markTaken(slot, kLineBufferSize);
    return slot;
}

void LineBufferPool::give(char* buffer)
{
    // The link is written into the slot's head, and then the whole slot is poisoned, so any use
    // after give() is reported.
    markTaken(buffer, sizeof(char*));
    std::memcpy(buffer, &m_free, sizeof(char*));
    m_free = buffer;
    markFree(buffer, kSlotSize);
}

void LineBufferPool::clear()
{
    for (LargeBuffer& block : m_blocks)
        markTaken(block.data(), block.capacity());
    m_blocks.clear();
    m_lastBlockSlots = 0;
    m_usedInLastBlock = 0;
    m_free = nullptr;
}

void LineBufferPool::swap(LineBufferPool& other) noexcept
{
    m_blocks.swap(other.m_blocks);
    std::swap(m_lastBlockSlots, other.m_lastBlockSlots);
    std::swap(m_usedInLastBlock, other.m_usedInLastBlock);
    std::swap(m_free, other.m_free);
}

} // namespace editbuf
