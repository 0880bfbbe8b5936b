#pragma once

// The 255-byte buffers of the lines that were changed: slots in blocks that
// double in size up to 2 MB, reused through a free list. Typing, pasting and
// undoing lines then take no memory from the system once the blocks are
// there, and a page is faulted in once, not again after every undo. The
// blocks go back all at once, when the pool is cleared.

#include "large_buffer.h"

#include <cstddef>
#include <vector>

namespace editbuf {

class LineBufferPool {
public:
    LineBufferPool() = default;
    ~LineBufferPool() { clear(); }
    LineBufferPool(const LineBufferPool&) = delete;
    LineBufferPool& operator=(const LineBufferPool&) = delete;

    // A buffer of kLineBufferSize bytes, contents undefined.
    char* take();
    void give(char* buffer);
    // Every buffer taken becomes invalid.
    void clear();
    void swap(LineBufferPool& other) noexcept;

private:
    std::vector<LargeBuffer> m_blocks;
    std::size_t m_lastBlockSlots = 0;
    std::size_t m_usedInLastBlock = 0;
    char* m_free = nullptr; // each free slot begins with the address of the next
};

} // namespace editbuf
