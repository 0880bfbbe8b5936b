#pragma once

// Reading a part program's lines from its file one after another, by the
// rules of loading: the file's line break ends a line ("\n", or "\r" in a
// file without any "\n": see line_ends.h), the other of the two bytes is
// dropped, a line ends after 254 stored bytes (the next byte, dropped ones
// skipped, begins the next line unless it is the line break), and in
// double-byte mode a first byte that would be stored as the 254th is carried
// to the next line. Each line comes with the offset where reading it again
// begins, and with how it ended. Large-file mode and DNC sending read lines
// back with it; LineLoader (line_loader.h) loads whole files by the same rules.

#include "line_ends.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

namespace editbuf {

class FileLineReader {
public:
    FileLineReader(bool doubleByte, std::size_t bufferSize);
    ~FileLineReader();
    FileLineReader(const FileLineReader&) = delete;
    FileLineReader& operator=(const FileLineReader&) = delete;

    // Opens a regular file (not a folder or a device). Its lines end at the
    // break that findLineBreak finds in it, or at lineBreak when it is known.
    bool open(const std::string& path);
    bool open(const std::string& path, LineBreak lineBreak);
    // Reads the open stream `file`, which it owns from now on (null: fails).
    bool open(std::FILE* file, LineBreak lineBreak);
    // True once reading failed for another reason than the end of the file.
    bool failed() const { return m_failed; }

    // Positions the next line at offset; the following next() reads the line
    // that begins there.
    void seek(std::int64_t offset);

    // The next line into out (at least 255 bytes, zero-terminated): false
    // when the file holds no further line. A file ending with "\n" ends with
    // an empty line, and an empty file is one empty line.
    bool next(char* out, int& length, std::int64_t& offset);
    // How the line that next() read last ended.
    LineEnd lastEnd() const { return m_lastEnd; }

    // Up to max raw bytes of the file from offset from to offset to.
    std::string readRaw(std::int64_t from, std::int64_t to, std::size_t max);
    std::int64_t size();

private:
    int get();
    void unget() { --m_index; }
    std::int64_t position() const { return m_bufferStart + static_cast<std::int64_t>(m_index); }
    bool refill(std::int64_t from);
    bool openFile(const std::string& path);
    bool startOn(std::FILE* file, std::optional<std::int64_t> size);
    // The end of a line that met its line break, after a "\r" or not.
    LineEnd endAtBreak(bool afterCr) const
    {
        return m_break == LineBreak::Cr ? LineEnd::Cr : afterCr ? LineEnd::CrLf : LineEnd::Lf;
    }

    std::FILE* m_file = nullptr;
    bool m_doubleByte;
    LineBreak m_break = LineBreak::Lf;
    LineEnd m_lastEnd = LineEnd::None;
    std::size_t m_largestBuffer;      // the buffer a long file gets
    std::unique_ptr<char[]> m_buffer; // not zeroed: only what fread fills is read
    std::size_t m_capacity = 0;
    std::int64_t m_bufferStart = 0;
    std::size_t m_length = 0;
    std::size_t m_index = 0;
    bool m_done = false;
    bool m_failed = false;
};

} // namespace editbuf
