#pragma once

// The parts of C stdio streams on files where the systems differ: creating
// a file only when there is none, offsets past 2 GB, and a stream on a file
// that someone else opened.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace platform {

// A new file at `path`, open for binary writing: created by this call or
// not at all, so that it is never a file that was there (nor, for a link
// there, the file it points to). Nothing, with the system's error number in
// `error` (EEXIST when something has the name), when it cannot be.
std::FILE* createFileExclusive(const std::string& path, int& error);

// A stream on the file at `path` (UTF-8) with the C library's `mode`
// ("rb", "a+b", ...); on Windows opened by its UTF-16 name, so that a name
// outside the system's code page opens too, and for reading ("rb", "r") so
// that others may still replace or remove it, as on POSIX. Nothing, with
// errno set, when it cannot be opened.
std::FILE* openFile(const std::string& path, const char* mode);
// Moves the stream to `offset` bytes from the start, with 64-bit offsets
// on every system; false when it cannot.
bool seekFile(std::FILE* file, std::int64_t offset);
// Moves the stream to the end.
bool seekFileEnd(std::FILE* file);
// The stream's offset from the start; nothing when the system cannot tell.
std::optional<std::int64_t> filePosition(std::FILE* file);

// Gives the file at `from` the name `to`, replacing a file that has it, in
// one step (a plain rename here; on Windows the C library's rename refuses
// a name that is taken). False, with the system's error number in `error`,
// when it cannot.
bool replaceFile(const std::string& from, const std::string& to, int& error);
// Removes the file at `path`; false when it cannot.
bool removeFile(const std::string& path);

// A second stream for binary reading on the file that `file` is open on,
// with an offset of its own: the same file even after another has taken its
// name (a save or a receive writes beside, then renames). Nothing, with
// errno set, when the system cannot give one.
std::FILE* reopenForReading(std::FILE* file);
// What tells one file, and one state of it, from another: which file it is
// on which volume, its size and its last-write time.
struct FileStamp {
    std::uint64_t volume = 0;
    std::uint64_t node = 0;
    std::uint64_t size = 0;
    std::int64_t lastWriteNs = 0;
    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};
// Of the file a stream is open on, and of the file at `path` (another file
// renamed to that name has another stamp); nothing when it cannot be told.
std::optional<FileStamp> stampOf(std::FILE* file);
std::optional<FileStamp> stampOf(const std::string& path);

// A stream for binary writing to the open file `descriptor` (as a file
// object of a GUI library gives it), through a copy of the descriptor:
// closing the stream leaves the original open. Nothing, with the system's
// error number in `error`, when it cannot be made.
std::FILE* writeStreamOn(int descriptor, int& error);

} // namespace platform
