#pragma once

// The serial envelope that carries one frame over a serial line:
// 0x10 0x02, the frame, its CRC-16 high byte then low byte, 0x10 0x03, where
// every 0x10 of the frame and of the CRC is sent twice.

#include "comm/core/frame.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace brevix {

constexpr std::uint8_t kDle = 0x10;
constexpr std::uint8_t kStx = 0x02;
constexpr std::uint8_t kEtx = 0x03;

constexpr std::size_t kMaxEnvelope = 2 + 2 * (kMaxFrame + 2) + 2; // 4152
// Bytes an unstuffed envelope body (frame and CRC) may have.
constexpr std::size_t kMaxEnvelopeBody = kMaxEnvelope - 1;        // 4151

// Writes the envelope of a frame of len <= kMaxFrame bytes into out (room for
// kMaxEnvelope bytes) and returns its length.
std::size_t buildEnvelope(const std::uint8_t* frame, std::size_t len, std::uint8_t* out);

// The bytes received from a serial port and not yet cut into envelopes.
// Holds the newest kRingSize bytes; older ones are lost.
struct ReceiveRing {
    static constexpr std::size_t kRingSize = 8304;
    std::array<std::uint8_t, kRingSize> data{};
    std::size_t count = 0;  // bytes held
    std::size_t oldest = 0; // index of the oldest byte held

    void clear() { count = oldest = 0; }
};

void ringAppend(ReceiveRing& ring, const std::uint8_t* bytes, std::size_t len);

enum class CutStatus {
    Incomplete, // no complete envelope held; what may start one is kept
    Abandoned,  // a broken or oversized envelope was dropped; cut again
    Complete,   // an envelope body was written to the output
};

struct CutResult {
    CutStatus status;
    std::size_t length; // body bytes written when Complete (frame + 2 CRC bytes)
};

// Cuts the oldest complete envelope out of the ring, unstuffing its body into
// out (at most outSize bytes, and never more than kMaxEnvelopeBody).
CutResult ringCutEnvelope(ReceiveRing& ring, std::uint8_t* out, std::size_t outSize);

// True when the body (frame followed by its two CRC bytes) is intact.
bool envelopeBodyIntact(const std::uint8_t* body, std::size_t len);

} // namespace brevix
