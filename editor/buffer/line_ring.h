#pragma once

// The lines of a part program as a ring of records, each with its own
// fixed 255-byte buffer so that edits never reallocate. Lines are reached by
// number, walking from the nearest known record: the head, the last line or
// the record found last.

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace editbuf {

constexpr int kLineBufferSize = 255;
constexpr int kMaxLineLength = kLineBufferSize - 1;

struct Line {
    Line* prev = nullptr;
    Line* next = nullptr;
    char* text = nullptr;        // kLineBufferSize bytes, zero-terminated; null while file-backed
    std::int64_t fileOffset = 0; // where the line starts in the loaded file
    std::uint16_t length = 0;

    bool fileBacked() const { return text == nullptr; }
    std::string_view view() const { return text ? std::string_view(text, length) : std::string_view(); }
};

class LineRing {
public:
    LineRing();
    ~LineRing();
    LineRing(const LineRing&) = delete;
    LineRing& operator=(const LineRing&) = delete;

    int count() const { return m_count; }
    Line* head() const { return m_head; }
    Line* last() const { return m_head->prev; }

    // The record of line n (0 <= n < count()).
    Line* at(int n) const;

    // Back to one empty line held in memory.
    void reset();
    void swap(LineRing& other) noexcept;

    // A new line after line n holding text (cut to a line's length). The
    // new record.
    Line* insertAfter(int n, std::string_view text);
    // Appends a record at the end without looking lines up: for loading.
    Line* append(bool withBuffer);
    void removeAt(int n);
    // Removes lines first .. first + n - 1 (first >= 1).
    void removeRange(int first, int n);

    static void setText(Line& line, std::string_view text);
    static void giveBuffer(Line& line);
    static void dropBuffer(Line& line);

private:
    Line* newRecord(bool withBuffer);
    void freeAll();
    void freeRecord(Line* line);
    void remember(int n, Line* line) const
    {
        m_cacheIndex = n;
        m_cacheLine = line;
    }

    // Records come from blocks of kBlockRecords, reused through a free list:
    // a program of millions of lines costs a few hundred allocations, not
    // millions. Blocks go back only when the whole ring is reset.
    static constexpr std::size_t kFirstBlockRecords = 16;
    static constexpr std::size_t kBlockRecords = 4096;
    std::vector<std::unique_ptr<Line[]>> m_blocks;
    std::size_t m_lastBlockSize = 0;
    std::size_t m_usedInLastBlock = 0;
    Line* m_freeRecords = nullptr;

    Line* m_head = nullptr;
    int m_count = 0;
    mutable int m_cacheIndex = 0;
    mutable Line* m_cacheLine = nullptr;
};

} // namespace editbuf
