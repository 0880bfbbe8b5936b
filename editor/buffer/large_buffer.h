#pragma once

// Memory for the large arrays of a loaded program: its text, its line
// records, its file offsets. From 2 MB up a buffer is mapped from the system,
// aligned to 2 MB, and the kernel is asked to back it with huge pages; smaller
// buffers come from malloc. A first write to a 4 KB page costs a page fault,
// and on a virtual machine each of those costs microseconds: with 4 KB pages
// the memory for a 17 MB program costs more than reading the program. Memory
// is never cleared: pages cost nothing until they are written.

#include <cstddef>

namespace editbuf {

class LargeBuffer {
public:
    LargeBuffer() = default;
    ~LargeBuffer() { release(); }
    LargeBuffer(LargeBuffer&& other) noexcept { swap(other); }
    LargeBuffer& operator=(LargeBuffer&& other) noexcept
    {
        LargeBuffer(static_cast<LargeBuffer&&>(other)).swap(*this);
        return *this;
    }
    LargeBuffer(const LargeBuffer&) = delete;
    LargeBuffer& operator=(const LargeBuffer&) = delete;

    char* data() { return m_data; }
    const char* data() const { return m_data; }
    // At least what was asked for.
    std::size_t capacity() const { return m_capacity; }

    // Keeps the bytes that still fit; the buffer may move. 0 releases it.
    void resize(std::size_t capacity);
    void release();
    void swap(LargeBuffer& other) noexcept;

private:
    char* m_data = nullptr;
    std::size_t m_capacity = 0;
    bool m_mapped = false;
};

} // namespace editbuf
