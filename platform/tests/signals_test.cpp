#include "platform/signals.h"

#include <gtest/gtest.h>

#include <csignal>

// Each case runs in a process of its own: the signals stay caught after it.
TEST(StopSignals, MarkTheDescriptorInsteadOfEndingTheProcess)
{
    const int descriptor = platform::stopSignalDescriptor();
    ASSERT_GE(descriptor, 0);
    EXPECT_EQ(platform::stopSignalDescriptor(), descriptor);
    EXPECT_FALSE(platform::takeStopSignal());
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        ASSERT_EQ(std::raise(signal), 0);
        EXPECT_TRUE(platform::takeStopSignal()) << signal;
        EXPECT_FALSE(platform::takeStopSignal()) << signal;
    }
}
