// The record array under the lines: inserts and erases anywhere, against a
// std::vector, past the size from which its memory is mapped in 2 MB pieces.

#include "gap_array.h"
#include "large_buffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

using namespace editbuf;

namespace {

// A fixed seed makes any mismatch replay the same way. The std::vector gets the same operations
// and is the reference.
TEST(GapArray, MatchesAVectorThroughInsertsAndErasesAnywhere)
{
    std::mt19937 rng(3);
    GapArray<std::int64_t> gaps;
    std::vector<std::int64_t> plain;
    // 2.4 MB of records: past the 2 MB from which memory is mapped.
    for (std::int64_t i = 0; i < 300000; ++i) {
        gaps.push_back(i);
        plain.push_back(i);
    }
    // Inserted values count down from -1, so they never equal any of the original 0..299999
    // records, and an insert in the wrong place shows up.
    std::int64_t next = -1;
    std::size_t at = plain.size() / 2;
    for (int op = 0; op < 6000; ++op) {
        // Mostly next to the previous change, sometimes anywhere.
        if (rng() % 40 == 0)
            at = rng() % (plain.size() + 1);
        // Erases shrink the array, so the remembered position may now lie past the end.
        at = std::min(at, plain.size());
        if (rng() % 3 == 0 && at < plain.size()) {
            // Erases 1 to 8 records, cut short at the end of the array.
            const std::size_t n = std::min<std::size_t>(1 + rng() % 8, plain.size() - at);
            gaps.erase(at, n);
            plain.erase(plain.begin() + static_cast<long>(at), plain.begin() + static_cast<long>(at + n));
        } else {
            gaps.insert(at, next);
            plain.insert(plain.begin() + static_cast<long>(at), next);
            --next;
            // Moving past the new record makes the next insert land after it, as typing does.
            ++at;
        }
        // The full comparison runs six times, after ops 999, 1999 and so on, since checking
        // 300,000 records on every op would be slow.
        if (op % 1000 == 999) {
            for (std::size_t i = 0; i < plain.size(); ++i)
                ASSERT_EQ(gaps[i], plain[i]) << "record " << i << " after " << op;
        }
    }
    ASSERT_EQ(gaps.size(), plain.size());
}

// Every byte gets a pattern from its index, so any byte lost or shifted when the buffer grows or
// shrinks fails holds.
TEST(LargeBuffer, KeepsItsBytesWhenItGrowsAndShrinks)
{
    LargeBuffer buffer;
    std::size_t filled = 0;
    const auto fill = [&](std::size_t to) {
        for (; filled < to; ++filled)
            buffer.data()[filled] = static_cast<char>(filled * 7 % 251);
    };
    const auto holds = [&](std::size_t n) {
        for (std::size_t i = 0; i < n; ++i)
            if (buffer.data()[i] != static_cast<char>(i * 7 % 251))
                return false;
        return true;
    };
    // Grows from 1000 bytes to 3 MB to 9 MB; each step must keep every byte written before it.
    for (std::size_t size : {std::size_t(1000), std::size_t(3) << 20, std::size_t(9) << 20}) {
        buffer.resize(size);
        ASSERT_GE(buffer.capacity(), size);
        EXPECT_TRUE(holds(filled));
        fill(size);
    }
    buffer.resize(std::size_t(5) << 20);
    EXPECT_TRUE(holds(std::size_t(5) << 20));
    buffer.resize(4000);
    EXPECT_TRUE(holds(4000));
    buffer.resize(0);
    // Resizing to zero leaves no memory behind: data() becomes null.
    EXPECT_EQ(buffer.data(), nullptr);
}

} // namespace
