#include "platform/large_pages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

using platform::kLargePageBytes;

namespace {

bool allZero(const char* p, std::size_t n)
{
    return std::all_of(p, p + n, [](char c) { return c == 0; });
}

} // namespace

TEST(LargePages, AlignedZeroedAndKeptWhileTheRangeChanges)
{
    constexpr std::size_t kSize = 3 * kLargePageBytes;
    char* data = platform::mapLargePages(kSize);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(data) % kLargePageBytes, 0u);
    EXPECT_TRUE(allZero(data, kSize));
    std::fill(data, data + kSize, 'a');
    data[kLargePageBytes - 1] = 'z';

    platform::shrinkLargePages(data, kSize, kLargePageBytes);
    EXPECT_EQ(data[kLargePageBytes - 1], 'z');
    std::size_t size = kLargePageBytes;
    // Growing in place may be refused when other memory lies behind; when
    // it is done, the first page is kept and the new ones read as zeros.
    if (platform::growLargePagesInPlace(data, size, 2 * kLargePageBytes)) {
        size = 2 * kLargePageBytes;
        EXPECT_EQ(data[0], 'a');
        EXPECT_EQ(data[kLargePageBytes - 1], 'z');
        EXPECT_TRUE(allZero(data + kLargePageBytes, kLargePageBytes));
        data[size - 1] = 'e';
    }
    platform::unmapLargePages(data, size);
}
