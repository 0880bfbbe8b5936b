#pragma once

// A sequence of plain records with a gap where it last changed: a record is
// found by its index, and inserting or erasing next to the previous change
// moves only the gap, not the records behind it. Records move with memmove,
// so they must be trivially copyable. The memory is a LargeBuffer: reserved
// room costs nothing until records fill it.

#include "large_buffer.h"

#include <cstddef>
#include <cstring>
#include <type_traits>

namespace editbuf {

template <typename T>
class GapArray {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    std::size_t size() const { return m_capacity - gapSize(); }
    bool empty() const { return size() == 0; }

    T& operator[](std::size_t i) { return items()[i < m_gapStart ? i : i + gapSize()]; }
    const T& operator[](std::size_t i) const { return items()[i < m_gapStart ? i : i + gapSize()]; }

    void reserve(std::size_t capacity)
    {
        if (capacity > m_capacity)
            grow(capacity);
    }
    void insert(std::size_t at, const T& item)
    {
        moveGapTo(at);
        if (m_gapStart == m_gapEnd)
            grow(m_capacity + m_capacity / 2 + 16);
        items()[m_gapStart++] = item;
    }
    void push_back(const T& item) { insert(size(), item); }
    void erase(std::size_t at, std::size_t count)
    {
        moveGapTo(at);
        m_gapEnd += count;
    }
    // Empty, and the memory given back.
    void release()
    {
        m_buffer.release();
        m_capacity = m_gapStart = m_gapEnd = 0;
    }
    void swap(GapArray& other) noexcept
    {
        m_buffer.swap(other.m_buffer);
        std::swap(m_capacity, other.m_capacity);
        std::swap(m_gapStart, other.m_gapStart);
        std::swap(m_gapEnd, other.m_gapEnd);
    }

private:
    T* items() { return reinterpret_cast<T*>(m_buffer.data()); }
    const T* items() const { return reinterpret_cast<const T*>(m_buffer.data()); }
    std::size_t gapSize() const { return m_gapEnd - m_gapStart; }

    void move(std::size_t to, std::size_t from, std::size_t count)
    {
        if (count > 0)
            std::memmove(static_cast<void*>(items() + to), static_cast<const void*>(items() + from),
                         count * sizeof(T));
    }

    void moveGapTo(std::size_t at)
    {
        if (at < m_gapStart) {
            const std::size_t n = m_gapStart - at;
            move(m_gapEnd - n, at, n);
            m_gapStart = at;
            m_gapEnd -= n;
        } else if (at > m_gapStart) {
            const std::size_t n = at - m_gapStart;
            move(m_gapStart, m_gapEnd, n);
            m_gapStart = at;
            m_gapEnd += n;
        }
    }

    // The records behind the gap move to the end of the larger buffer.
    void grow(std::size_t capacity)
    {
        const std::size_t tail = m_capacity - m_gapEnd;
        m_buffer.resize(capacity * sizeof(T));
        const std::size_t grown = m_buffer.capacity() / sizeof(T);
        move(grown - tail, m_gapEnd, tail);
        m_gapEnd = grown - tail;
        m_capacity = grown;
    }

    LargeBuffer m_buffer;
    std::size_t m_capacity = 0;
    std::size_t m_gapStart = 0;
    std::size_t m_gapEnd = 0;
};

} // namespace editbuf
