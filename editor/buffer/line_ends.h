#pragma once

// How the lines of a part program end in its file. A file that holds a "\n"
// anywhere has its lines end at "\n": every "\r" in it is dropped, and a "\r"
// directly before a "\n" belongs to that line end. A file without any "\n"
// has its lines end at each "\r", as old Macintosh programs and some CNCs
// write them. Every loaded line keeps the end it had, so that saving writes
// back the line ends that were not edited.

#include <cstdint>
#include <cstdio>
#include <string_view>

namespace editbuf {

// The byte that ends the lines of a file.
enum class LineBreak : std::uint8_t { Lf, Cr };

// How one line ends.
enum class LineEnd : std::uint8_t {
    // No end of its own: the last line, a line cut at 254 bytes, a line end
    // made by editing. Saving ends it as the document's lines usually end.
    None = 0,
    Lf = 1,
    CrLf = 2,
    Cr = 3,
};

// The bytes of an end; none for LineEnd::None.
std::string_view lineEndBytes(LineEnd end);

// The line break of an open file, read from where the file stands to its
// first "\n" or its end; the file is then put back where it stood. Lf when
// the file cannot be read.
LineBreak findLineBreak(std::FILE* file);

} // namespace editbuf
