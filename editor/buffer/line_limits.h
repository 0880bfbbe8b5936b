#pragma once

// How long a line of a part program can be: 254 bytes, held in a buffer of
// 255 with its terminating zero.

namespace editbuf {

constexpr int kLineBufferSize = 255;
constexpr int kMaxLineLength = kLineBufferSize - 1;

} // namespace editbuf
