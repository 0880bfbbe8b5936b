#include "platform/signals.h"

#include <gtest/gtest.h>

#include <csignal>

// Each case runs in a process of its own: the signals stay caught after it.
TEST(StopSignals, MarkTheDescriptorInsteadOfEndingTheProcess)
{
    const auto descriptor = platform::stopSignalDescriptor();
    ASSERT_GE(descriptor, 0);
    EXPECT_EQ(platform::stopSignalDescriptor(), descriptor);
    EXPECT_FALSE(platform::takeStopSignal());
#if defined(SIGHUP)
    const int signals[] = {SIGTERM, SIGINT, SIGHUP};
#else
    const int signals[] = {SIGTERM, SIGINT, SIGBREAK}; // Windows: Ctrl+Break for the hang-up
#endif
    for (int signal : signals) {
        ASSERT_EQ(std::raise(signal), 0);
        EXPECT_TRUE(platform::takeStopSignal()) << signal;
        EXPECT_FALSE(platform::takeStopSignal()) << signal;
    }
}
