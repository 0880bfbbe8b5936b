// Feeds arbitrary line bytes, in arbitrary read sizes, through the receive
// ring and the envelope cutter, into an output buffer of arbitrary size.
// The sanitizers catch any access outside the ring or the buffer; the checks
// below catch a cutter that lies about what it wrote.

#include "comm/core/crc.h"
#include "comm/core/envelope.h"

#include <cstdlib>
#include <cstring>
#include <memory>

using namespace brevix;

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

// An intact envelope built from the input must come back as the same frame.
void roundTrip(const std::uint8_t* data, std::size_t size)
{
    const std::size_t len = std::min(size, kMaxFrame);
    std::uint8_t envelope[kMaxEnvelope];
    const std::size_t envLen = buildEnvelope(data, len, envelope);
    check(envLen <= kMaxEnvelope);
    ReceiveRing ring;
    ringAppend(ring, envelope, envLen);
    std::uint8_t body[kMaxEnvelopeBody];
    const CutResult cut = ringCutEnvelope(ring, body, sizeof body);
    check(cut.status == CutStatus::Complete && cut.length == len + 2);
    check(envelopeBodyIntact(body, cut.length));
    check(len == 0 || std::memcmp(body, data, len) == 0);
    check(ring.count == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    // First two bytes: the output buffer size (1..4400) and the read size.
    const std::size_t outSize = 1 + ((std::size_t{data[0]} << 5) | (data[1] & 0x1Fu)) % 4400;
    const std::size_t readSize = 1 + (data[1] >> 5) * 300u;
    data += 2;
    size -= 2;

    auto ring = std::make_unique<ReceiveRing>();
    auto out = std::make_unique<std::uint8_t[]>(outSize); // exact size: overruns are caught
    std::size_t pos = 0;
    while (pos < size) {
        const std::size_t n = std::min(readSize, size - pos);
        ringAppend(*ring, data + pos, n);
        pos += n;
        check(ring->count <= ReceiveRing::kRingSize && ring->oldest < ReceiveRing::kRingSize);
        for (;;) {
            const std::size_t before = ring->count;
            const CutResult cut = ringCutEnvelope(*ring, out.get(), outSize);
            check(ring->count <= before && ring->oldest < ReceiveRing::kRingSize);
            if (cut.status == CutStatus::Incomplete)
                break;
            check(ring->count < before); // every cut consumes something
            if (cut.status == CutStatus::Complete)
                check(cut.length <= outSize && cut.length <= kMaxEnvelopeBody);
        }
    }
    roundTrip(data, size);
    return 0;
}
