// Feeds arbitrary line bytes, in arbitrary read sizes, through the receive
// ring and the envelope cutter, into an output buffer of arbitrary size.
// The sanitizers catch any access outside the ring or the buffer; the checks
// below catch a cutter that lies about what it wrote or that differs from a
// plain byte-by-byte model of the cutting rules.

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

// The cutting rules one byte at a time, as plainly as they can be written.
CutResult modelCut(ReceiveRing& ring, std::uint8_t* out, std::size_t outSize)
{
    constexpr std::size_t N = ReceiveRing::kRingSize;
    auto at = [&](std::size_t k) { return ring.data[(ring.oldest + k) % N]; };
    auto drop = [&](std::size_t k) {
        ring.oldest = (ring.oldest + k) % N;
        ring.count -= k;
    };
    if (ring.count < 2)
        return {CutStatus::Incomplete, 0};
    while (at(0) != kDle || at(1) != kStx) {
        drop(1);
        if (ring.count <= 1)
            return {CutStatus::Incomplete, 0};
    }
    const std::size_t cap = std::min(outSize, kMaxEnvelopeBody);
    std::size_t read = 2;
    std::size_t written = 0;
    for (;;) {
        if (read >= ring.count)
            return {CutStatus::Incomplete, 0};
        const std::uint8_t b = at(read);
        std::size_t step = 1;
        if (b == kDle) {
            if (read + 1 >= ring.count)
                return {CutStatus::Incomplete, 0};
            const std::uint8_t next = at(read + 1);
            if (next == kEtx) {
                drop(read + 2);
                return {CutStatus::Complete, written};
            }
            if (next == kStx) {
                drop(read);
                read = 2;
                written = 0;
                continue;
            }
            if (next != kDle) {
                drop(read + 1);
                return {CutStatus::Abandoned, 0};
            }
            step = 2;
        }
        if (written >= cap) {
            drop(read + step);
            return {CutStatus::Abandoned, 0};
        }
        out[written++] = b;
        read += step;
    }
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
    auto model = std::make_unique<ReceiveRing>();
    auto out = std::make_unique<std::uint8_t[]>(outSize); // exact size: overruns are caught
    auto modelOut = std::make_unique<std::uint8_t[]>(outSize);
    std::size_t pos = 0;
    while (pos < size) {
        const std::size_t n = std::min(readSize, size - pos);
        ringAppend(*ring, data + pos, n);
        ringAppend(*model, data + pos, n);
        pos += n;
        check(ring->count <= ReceiveRing::kRingSize && ring->oldest < ReceiveRing::kRingSize);
        for (;;) {
            const std::size_t before = ring->count;
            const CutResult cut = ringCutEnvelope(*ring, out.get(), outSize);
            const CutResult expected = modelCut(*model, modelOut.get(), outSize);
            check(cut.status == expected.status && cut.length == expected.length);
            check(ring->count == model->count && ring->oldest == model->oldest);
            check(cut.length == 0 || std::memcmp(out.get(), modelOut.get(), cut.length) == 0);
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
