#pragma once

// Loading a whole part program into a LineTable, by the rules of loading
// (those of FileLineReader, see file_lines.h). The file is read in chunks
// into one block of text, and each line is cut out where it lies: its dropped
// bytes are squeezed out in place, and the line points at its bytes. Lines of
// fewer than 254 bytes before their line break are found with memchr; longer
// ones go byte by byte through the rules. Each line keeps how it ended.
//
// Past largeFileLines lines the program is a large file: the text read so
// far is given up but for the first windowLines lines, and the rest of the
// file streams through a buffer of one chunk, keeping each line's offset.

#include "line_table.h"
#include "large_buffer.h"

#include <cstdint>
#include <cstdio>
#include <utility>
#include <string>

namespace editbuf {

class LineLoader {
public:
    LineLoader(bool doubleByte, int largeFileLines, int windowLines,
               std::size_t chunkSize = std::size_t(1) << 20);
    ~LineLoader();
    LineLoader(const LineLoader&) = delete;
    LineLoader& operator=(const LineLoader&) = delete;

    // false when path is not a regular file, does not open or cannot be read;
    // lines is then unusable.
    bool load(const std::string& path, LineTable& lines);
    // The file the lines were read from, still open, for the caller to own:
    // the lines' offsets hold in it, whatever later takes its name.
    std::FILE* takeFile() { return std::exchange(m_file, nullptr); }
    // After a load: the file's line break, and the end its lines usually have
    // (that of its first line that has one; "\r\n" when none has).
    LineBreak lineBreak() const { return m_break; }
    LineEnd usualEnd() const { return m_usualEnd == LineEnd::None ? LineEnd::CrLf : m_usualEnd; }

private:
    // Where file position pos is in m_data.
    std::size_t indexOf(std::int64_t pos) const { return static_cast<std::size_t>(pos - m_base); }
    std::int64_t endOfData() const { return m_base + static_cast<std::int64_t>(m_filled); }

    // The line that begins at pos; pos moves to the next line. false when no
    // line follows.
    bool readLine(std::int64_t& pos);
    bool readLongLine(std::int64_t& pos);
    void addLine(std::size_t index, std::size_t rawLength, std::int64_t offset, LineEnd end);
    void addFinishedLine(std::size_t index, std::size_t length, std::int64_t offset, LineEnd end);
    // The end of a line that met its line break, after a "\r" or not.
    LineEnd endAtBreak(bool afterCr) const
    {
        return m_break == LineBreak::Cr ? LineEnd::Cr : afterCr ? LineEnd::CrLf : LineEnd::Lf;
    }
    // The next chunk of the file after the bytes held.
    void readMore();
    // Streaming: the bytes before pos are not needed any more.
    void dropBefore(std::int64_t pos);
    void becomeLargeFile(std::int64_t pos);

    const bool m_doubleByte;
    const int m_largeFileLines;
    const int m_windowLines;
    const std::size_t m_chunkSize;

    std::FILE* m_file = nullptr;
    LineTable* m_lines = nullptr;
    LargeBuffer m_block;    // the text, while the program is not a large file
    LargeBuffer m_stream;   // the chunk buffer of a large file
    char* m_data = nullptr; // the bytes held: the block's or the stream's
    std::size_t m_capacity = 0;
    std::size_t m_filled = 0;
    std::int64_t m_base = 0; // the file position of m_data[0], less the bytes squeezed out
    bool m_eof = false;
    bool m_failed = false;
    bool m_largeFile = false;
    int m_count = 0;
    LineBreak m_break = LineBreak::Lf;
    char m_lineBreak = '\n'; // the byte that ends a line
    char m_dropped = '\r';   // the byte left out of lines
    LineEnd m_usualEnd = LineEnd::None;
};

} // namespace editbuf
