#pragma once

// The lines of a part program. Every line is a 16-byte record: where its
// text is, its length, how it ended in the loaded file and where it began
// there (see line_ends.h). A loaded program, like a text given to SetText,
// stays in one block that the lines point into; a line gets a 255-byte
// buffer of its own (from a LineBufferPool) only when its text is changed,
// copy on write, so that a load costs one block and one array, and typing
// into a line never reallocates. The records sit in a gap array: lines are found by number, and
// inserting or removing lines next to the previous change moves no other
// records.
//
// In large-file mode the records are only the window's lines, each with a
// buffer of its own, and every line's file offset is kept in FileOffsets;
// the lines outside the window are file-backed.

#include "file_offsets.h"
#include "gap_array.h"
#include "large_buffer.h"
#include "line_buffer_pool.h"
#include "line_ends.h"
#include "line_limits.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace editbuf {

class LineTable {
public:
    // One empty line.
    LineTable();
    LineTable(const LineTable&) = delete;
    LineTable& operator=(const LineTable&) = delete;

    int count() const
    {
        return static_cast<int>(largeFile() ? m_fileOffsets.size() : m_records.size());
    }
    // Line n's text (0 <= n < count()); empty while the line is file-backed.
    std::string_view text(int n) const;
    int length(int n) const { return static_cast<int>(text(n).size()); }
    bool fileBacked(int n) const { return held(n) == nullptr; }
    // Where line n began in the loaded file; 0 for a line that did not come
    // from it.
    std::int64_t fileOffset(int n) const;
    // How line n ended in the file; None for a line that has no end of its
    // own, and while the line is file-backed.
    LineEnd lineEnd(int n) const;

    // Back to one empty line held in memory.
    void reset();
    void swap(LineTable& other) noexcept;
    // Every line replaced by lines, pieces of text (cut to a line's length),
    // that have no ends of their own.
    void assign(std::string_view text, const std::vector<std::string_view>& lines);

    // --- Editing a document held wholly in memory -------------------------
    // Text longer than a line is cut; the line keeps its end.
    void setText(int n, std::string_view text);
    void setLineEnd(int n, LineEnd end) { record(n).setEnd(end); }
    // A new line after line n; its file offset is 0.
    void insertAfter(int n, std::string_view text, LineEnd end = LineEnd::None);
    // The only line is never removed.
    void removeAt(int n);
    // Lines first .. first + n - 1 (first >= 1).
    void removeRange(int first, int n);

    // --- Loading: LineLoader ------------------------------------------------
    // No lines, and room for as many as expected.
    void startLoad(std::size_t expectedLines);
    // A line whose text lies in the block that finishLoad hands over.
    void appendLoaded(std::size_t blockPosition, std::size_t length, std::int64_t fileOffset,
                      LineEnd end)
    {
        m_records.push_back(Record::inBlock(blockPosition, length, fileOffset, end));
    }
    void finishLoad(LargeBuffer block, std::size_t used);
    // Large-file mode from here on: the lines keep only their file offsets,
    // and the first windowLines their text, copied from block.
    void keepWindowOnly(const char* block, int windowLines);
    void appendFileBacked(std::int64_t fileOffset) { m_fileOffsets.push_back(fileOffset); }

    // --- Large-file mode ----------------------------------------------------
    bool largeFile() const { return !m_fileOffsets.empty(); }
    // The lines held in memory: 0 and 0 outside large-file mode.
    int windowFirst() const { return m_windowFirst; }
    int windowLast() const
    {
        return largeFile() ? m_windowFirst + static_cast<int>(m_records.size()) - 1 : 0;
    }
    // Puts the text of the line that begins at offset into buffer (255
    // bytes), and how it ends into end; its length.
    using ReadLine = std::function<std::size_t(std::int64_t offset, char* buffer, LineEnd& end)>;
    // The window, as many lines as before, from line first on: lines that
    // stay keep their text, the others are read.
    void moveWindow(int first, const ReadLine& read);

private:
    class Record {
    public:
        static Record inBlock(std::size_t position, std::size_t length, std::int64_t fileOffset,
                              LineEnd end = LineEnd::None)
        {
            return Record(position, length, fileOffset, end, false);
        }
        static Record owning(char* buffer, std::size_t length, std::int64_t fileOffset,
                             LineEnd end = LineEnd::None)
        {
            return Record(reinterpret_cast<std::uintptr_t>(buffer), length, fileOffset, end, true);
        }
        bool ownsBuffer() const { return (m_bits & kOwnsBuffer) != 0; }
        char* buffer() const { return reinterpret_cast<char*>(static_cast<std::uintptr_t>(m_where)); }
        std::size_t blockPosition() const { return static_cast<std::size_t>(m_where); }
        std::size_t length() const { return static_cast<std::size_t>(m_bits & kLengthMask); }
        std::int64_t fileOffset() const { return static_cast<std::int64_t>(m_bits >> kOffsetShift); }
        LineEnd end() const { return static_cast<LineEnd>((m_bits & kEndMask) >> kEndShift); }
        void setLength(std::size_t length) { m_bits = (m_bits & ~kLengthMask) | length; }
        void setEnd(LineEnd end)
        {
            m_bits = (m_bits & ~kEndMask) | static_cast<std::uint64_t>(end) << kEndShift;
        }

    private:
        static constexpr std::uint64_t kLengthMask = 0x1fff;
        static constexpr unsigned kEndShift = 13;
        static constexpr std::uint64_t kEndMask = std::uint64_t(3) << kEndShift;
        static constexpr std::uint64_t kOwnsBuffer = 0x8000;
        static constexpr unsigned kOffsetShift = 16;

        Record(std::uint64_t where, std::size_t length, std::int64_t fileOffset, LineEnd end,
               bool owns)
            : m_where(where),
              m_bits(static_cast<std::uint64_t>(fileOffset) << kOffsetShift
                     | (owns ? kOwnsBuffer : 0) | static_cast<std::uint64_t>(end) << kEndShift
                     | length)
        {
        }
        std::uint64_t m_where; // the own buffer's address, or the text's position in the block
        // file offset << 16 | owns-buffer bit << 15 | line end << 13 | length
        std::uint64_t m_bits;
    };

    // The record of line n; null while the line is file-backed.
    const Record* held(int n) const;
    Record& record(int n) { return m_records[static_cast<std::size_t>(n - m_windowFirst)]; }
    // A record for text: into the block when the text lies there already,
    // else with a buffer of its own.
    Record makeRecord(std::string_view text, std::int64_t fileOffset, LineEnd end);
    bool liesInBlock(std::string_view text) const;
    void giveBuffersBack(std::size_t first, std::size_t n);
    void clear();

    GapArray<Record> m_records;
    LineBufferPool m_buffers;
    LargeBuffer m_block;
    std::size_t m_blockUsed = 0;
    FileOffsets m_fileOffsets;
    int m_windowFirst = 0;
};

} // namespace editbuf
