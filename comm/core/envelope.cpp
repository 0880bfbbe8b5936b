#include "comm/core/envelope.h"

#include "comm/core/crc.h"

#include <algorithm>
#include <cstring>

namespace brevix {

namespace {

// Copies bytes to out, doubling every 0x10; returns the bytes written.
std::size_t putStuffed(const std::uint8_t* p, std::size_t len, std::uint8_t* out)
{
    std::size_t n = 0;
    while (len > 0) {
        const auto* dle = static_cast<const std::uint8_t*>(std::memchr(p, kDle, len));
        const std::size_t run = dle ? static_cast<std::size_t>(dle - p) + 1 : len;
        std::memcpy(out + n, p, run);
        n += run;
        if (dle)
            out[n++] = kDle;
        p += run;
        len -= run;
    }
    return n;
}

} // namespace

std::size_t buildEnvelope(const std::uint8_t* frame, std::size_t len, std::uint8_t* out)
{
    std::size_t n = 0;
    out[n++] = kDle;
    out[n++] = kStx;
    n += putStuffed(frame, len, out + n);
    const std::uint16_t crc = crc16(frame, len);
    const std::uint8_t crcBytes[2] = {static_cast<std::uint8_t>(crc >> 8),
                                      static_cast<std::uint8_t>(crc & 0xFFu)};
    n += putStuffed(crcBytes, 2, out + n);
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

// The held bytes of a ring as offsets from the oldest one. They lie in at
// most two stretches of the array, so runs are searched and copied whole.
class RingView {
public:
    explicit RingView(ReceiveRing& ring) : m_ring(ring) {}
    std::size_t held() const { return m_ring.count; }
    std::uint8_t at(std::size_t k) const { return m_ring.data[index(k)]; }
    void drop(std::size_t k)
    {
        m_ring.oldest = index(k);
        m_ring.count -= k;
    }

    // Offset of the first 0x10 at or after `from`, or held() when none.
    std::size_t findDle(std::size_t from) const
    {
        const std::size_t start = index(from);
        const std::size_t len = held() - from;
        const std::size_t first = std::min(len, ReceiveRing::kRingSize - start);
        const std::uint8_t* base = m_ring.data.data();
        if (const void* p = std::memchr(base + start, kDle, first))
            return from + static_cast<std::size_t>(static_cast<const std::uint8_t*>(p) -
                                                   (base + start));
        if (const void* p = std::memchr(base, kDle, len - first))
            return from + first + static_cast<std::size_t>(static_cast<const std::uint8_t*>(p) - base);
        return held();
    }

    // Copies the held bytes [from, from + len) to out.
    void copyOut(std::size_t from, std::size_t len, std::uint8_t* out) const
    {
        const std::size_t start = index(from);
        const std::size_t first = std::min(len, ReceiveRing::kRingSize - start);
        std::memcpy(out, m_ring.data.data() + start, first);
        std::memcpy(out + first, m_ring.data.data(), len - first);
    }

private:
    std::size_t index(std::size_t k) const
    {
        const std::size_t i = m_ring.oldest + k; // both below the ring size
        return i >= ReceiveRing::kRingSize ? i - ReceiveRing::kRingSize : i;
    }

    ReceiveRing& m_ring;
};

} // namespace

CutResult ringCutEnvelope(ReceiveRing& ring, std::uint8_t* out, std::size_t outSize)
{
    RingView r(ring);
    if (r.held() < 2)
        return {CutStatus::Incomplete, 0};

    // Hunt for a start marker, dropping what comes before it.
    for (;;) {
        const std::size_t dle = r.findDle(0);
        if (dle > 0)
            r.drop(std::min(dle, r.held() - 1)); // keep one byte: it may start a marker
        if (r.held() <= 1)
            return {CutStatus::Incomplete, 0};
        if (r.at(0) == kDle && r.at(1) == kStx)
            break;
        if (dle == 0)
            r.drop(1);
    }

    const std::size_t cap = std::min(outSize, kMaxEnvelopeBody);
    std::size_t read = 2; // offset of the next unread byte
    std::size_t written = 0;
    for (;;) {
        // The bytes up to the next 0x10 are copied as they are.
        const std::size_t dle = r.findDle(read);
        const std::size_t run = dle - read;
        if (written + run > cap) {
            // The byte that would not fit ends the envelope.
            r.drop(read + (cap - written) + 1);
            return {CutStatus::Abandoned, 0};
        }
        r.copyOut(read, run, out + written);
        written += run;
        read = dle;
        if (read + 1 >= r.held())
            return {CutStatus::Incomplete, 0}; // scanned again when more bytes come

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
        if (written >= cap) { // a doubled 0x10 stands for one byte
            r.drop(read + 2);
            return {CutStatus::Abandoned, 0};
        }
        out[written++] = kDle;
        read += 2;
    }
}

bool envelopeBodyIntact(const std::uint8_t* body, std::size_t len)
{
    return len >= 2 && crc16(body, len) == 0;
}

} // namespace brevix
