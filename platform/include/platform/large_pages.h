#pragma once

// Memory taken from the system in ranges of whole large pages, for the big
// arrays of a loaded program: each range is aligned to kLargePageBytes, and
// the system is asked to back it with large pages (huge pages here) where it
// has them, so that writing the memory the first time costs one fault per
// 2 MB instead of one per 4 KB. A range reads as zeros until written.

#include <cstddef>

namespace platform {

constexpr std::size_t kLargePageBytes = std::size_t(2) << 20;

// `size` bytes (a multiple of kLargePageBytes); nullptr when the system has
// no memory to give.
char* mapLargePages(std::size_t size);
// Gives back a whole range of `size` bytes that mapLargePages made (or that
// the calls below left at that size).
void unmapLargePages(char* data, std::size_t size);
// Gives back the end of a range, so that it holds `newSize` bytes (a
// multiple of kLargePageBytes, at least one page); the rest stays in place.
void shrinkLargePages(char* data, std::size_t size, std::size_t newSize);
// Lets the range grow to `newSize` bytes where it lies; false, with the range
// unchanged, when the addresses after it are taken or the system cannot.
bool growLargePagesInPlace(char* data, std::size_t size, std::size_t newSize);

} // namespace platform
