#pragma once

// Where each line of a large file begins: 8 bytes a line, in blocks of 2 MB
// (256K offsets), so that millions of lines are appended without ever being
// copied to a larger array.

#include "large_buffer.h"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace editbuf {

class FileOffsets {
public:
    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    std::int64_t operator[](std::size_t i) const { return block(i >> kShift)[i & kMask]; }

    void push_back(std::int64_t offset)
    {
        if ((m_size >> kShift) == m_blocks.size()) {
            m_blocks.emplace_back();
            m_blocks.back().resize(kBlockSize * sizeof(std::int64_t));
        }
        block(m_size >> kShift)[m_size & kMask] = offset;
        ++m_size;
    }
    void clear()
    {
        m_blocks.clear();
        m_size = 0;
    }
    void swap(FileOffsets& other) noexcept
    {
        m_blocks.swap(other.m_blocks);
        std::swap(m_size, other.m_size);
    }

private:
    static constexpr unsigned kShift = 18;
    static constexpr std::size_t kBlockSize = std::size_t(1) << kShift;
    static constexpr std::size_t kMask = kBlockSize - 1;

    std::int64_t* block(std::size_t n) { return reinterpret_cast<std::int64_t*>(m_blocks[n].data()); }
    const std::int64_t* block(std::size_t n) const
    {
        return reinterpret_cast<const std::int64_t*>(m_blocks[n].data());
    }

    std::vector<LargeBuffer> m_blocks;
    std::size_t m_size = 0;
};

} // namespace editbuf
