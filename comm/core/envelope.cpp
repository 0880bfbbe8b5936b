#include "comm/core/envelope.h"

#include "comm/core/crc.h"

#include <algorithm>
#include <cstring>

namespace brevix {

std::size_t buildEnvelope(const std::uint8_t* frame, std::size_t len, std::uint8_t* out)
{
    std::size_t n = 0;
    auto put = [&](std::uint8_t b) {
        out[n++] = b;
        if (b == kDle)
            out[n++] = kDle;
    };
    out[n++] = kDle;
    out[n++] = kStx;
    for (std::size_t i = 0; i < len; ++i)
        put(frame[i]);
    const std::uint16_t crc = crc16(frame, len);
    put(static_cast<std::uint8_t>(crc >> 8));
    put(static_cast<std::uint8_t>(crc & 0xFFu));
    out[n++] = kDle;
    out[n++] = kEtx;
    return n;
}

void ringAppend(ReceiveRing& ring, const std::uint8_t* bytes, std::size_t len)
{
    constexpr std::size_t N = ReceiveRing::kRingSize;
    if (len >= N) {
        // Only the newest N bytes can be held: they fill the ring exactly.
        const std::size_t start = (ring.oldest + ring.count + len - N) % N;
        const std::uint8_t* src = bytes + (len - N);
        const std::size_t first = N - start;
        std::memcpy(ring.data.data() + start, src, first);
        std::memcpy(ring.data.data(), src + first, N - first);
        ring.oldest = start;
        ring.count = N;
        return;
    }
    std::size_t pos = (ring.oldest + ring.count) % N;
    const std::size_t first = std::min(len, N - pos);
    std::memcpy(ring.data.data() + pos, bytes, first);
    std::memcpy(ring.data.data(), bytes + first, len - first);
    const std::size_t total = ring.count + len;
    if (total > N) {
        ring.oldest = (total + ring.oldest - N) % N;
        ring.count = N;
    } else {
        ring.count = total;
    }
}

namespace {

class RingView {
public:
    explicit RingView(ReceiveRing& ring) : m_ring(ring) {}
    std::size_t held() const { return m_ring.count; }
    std::uint8_t at(std::size_t k) const
    {
        return m_ring.data[(m_ring.oldest + k) % ReceiveRing::kRingSize];
    }
    void drop(std::size_t k)
    {
        m_ring.oldest = (m_ring.oldest + k) % ReceiveRing::kRingSize;
        m_ring.count -= k;
    }

private:
    ReceiveRing& m_ring;
};

} // namespace

CutResult ringCutEnvelope(ReceiveRing& ring, std::uint8_t* out, std::size_t outSize)
{
    RingView r(ring);
    if (r.held() < 2)
        return {CutStatus::Incomplete, 0};

    // Hunt for a start marker, dropping what comes before it.
    while (r.at(0) != kDle || r.at(1) != kStx) {
        r.drop(1);
        if (r.held() <= 1)
            return {CutStatus::Incomplete, 0};
    }

    const std::size_t cap = std::min(outSize, kMaxEnvelopeBody);
    std::size_t read = 2; // ring offset of the next unread byte
    std::size_t written = 0;
    for (;;) {
        if (read >= r.held())
            return {CutStatus::Incomplete, 0}; // scanned again when more bytes come
        std::uint8_t b = r.at(read);
        std::size_t step = 1;
        if (b == kDle) {
            if (read + 1 >= r.held())
                return {CutStatus::Incomplete, 0};
            const std::uint8_t next = r.at(read + 1);
            if (next == kEtx) {
                r.drop(read + 2);
                return {CutStatus::Complete, written};
            }
            if (next == kStx) {
                // A new start marker: what was collected is lost.
                r.drop(read);
                read = 2;
                written = 0;
                continue;
            }
            if (next != kDle) {
                r.drop(read + 1);
                return {CutStatus::Abandoned, 0};
            }
            step = 2; // a doubled 0x10 stands for one
        }
        if (written >= cap) {
            r.drop(read + step);
            return {CutStatus::Abandoned, 0};
        }
        out[written++] = b;
        read += step;
    }
}

bool envelopeBodyIntact(const std::uint8_t* body, std::size_t len)
{
    return len >= 2 && crc16(body, len) == 0;
}

} // namespace brevix
