// Serial envelope throughput: building an envelope for a largest frame,
// appending it to a receive ring and cutting it out again, beside a plain
// copy of the same bytes.

#include "comm/core/envelope.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

using namespace brevix;

namespace {

// Fills a frame of kMaxFrame bytes with the pattern i * 7 + 3, cut to 8 bits, so that i = 1 gives
// 10 and i = 37 gives 262 - 256 = 6. Without DLE, any byte that comes out equal to kDle is
// replaced by 0x11, so that no data byte equals kDle. With DLE, positions 0, 8, 16 and so on are
// overwritten with kDle after the pattern is laid down.
std::vector<std::uint8_t> largestFrame(bool withDle)
{
    std::vector<std::uint8_t> frame(kMaxFrame);
    for (std::size_t i = 0; i < frame.size(); ++i) {
        const auto b = static_cast<std::uint8_t>(i * 7 + 3);
        frame[i] = (!withDle && b == kDle) ? std::uint8_t{0x11} : b;
    }
    if (withDle) {
        for (std::size_t i = 0; i < frame.size(); i += 8)
            frame[i] = kDle; // one byte in eight is stuffed
    }
    return frame;
}

void envelopeRoundTrip(benchmark::State& state, bool withDle)
{
    // The frame and the buffers are built once, outside the timed loop, so only building,
    // appending and cutting are measured.
    const auto frame = largestFrame(withDle);
    std::vector<std::uint8_t> envelope(kMaxEnvelope);
    std::vector<std::uint8_t> body(kMaxEnvelopeBody);
    ReceiveRing ring;
    for (auto _ : state) {
        const std::size_t n = buildEnvelope(frame.data(), frame.size(), envelope.data());
        ringAppend(ring, envelope.data(), n);
        // The body buffer passes its full kMaxEnvelopeBody size as the limit for the cut.
        const CutResult cut = ringCutEnvelope(ring, body.data(), body.size());
        // A cut that is not Complete, or whose body fails the check, marks the run as failed
        // rather than reporting a speed for broken data.
        if (cut.status != CutStatus::Complete || !envelopeBodyIntact(body.data(), cut.length))
            state.SkipWithError("envelope did not come back");
        benchmark::DoNotOptimize(body.data());
    }
    // Throughput is counted in frame bytes, not envelope bytes, so the figure compares directly
    // with BM_Memcpy's copy of the same frame.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frame.size()));
}

void BM_EnvelopeBuildAndCut_NoDle(benchmark::State& state)
{
    envelopeRoundTrip(state, false);
}

void BM_EnvelopeBuildAndCut_OneDleInEight(benchmark::State& state)
{
    envelopeRoundTrip(state, true);
}

// The baseline uses the frame with no DLE bytes. ClobberMemory makes each copy count as written,
// so the loop cannot be folded into a single copy.
void BM_Memcpy(benchmark::State& state)
{
    const auto frame = largestFrame(false);
    std::vector<std::uint8_t> copy(frame.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), frame.data(), frame.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frame.size()));
}

BENCHMARK(BM_EnvelopeBuildAndCut_NoDle);
BENCHMARK(BM_EnvelopeBuildAndCut_OneDleInEight);
BENCHMARK(BM_Memcpy);

} // namespace

BENCHMARK_MAIN();
