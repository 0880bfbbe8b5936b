/*
 * Checks Event as a manual-reset flag, and waitAny as a wait over several events that gives the
 * index of a set one, or -1 on timeout.
 */
#include "platform/event.h"

#include <gtest/gtest.h>

#include <thread>

using platform::Event;

TEST(Event, ManualResetStaysSignalledUntilReset)
{
    Event e;
    ASSERT_TRUE(e.valid());
    EXPECT_FALSE(e.isSet());
    EXPECT_FALSE(e.wait(5));
    // A second set on a set event changes nothing.
    e.set();
    e.set();
    EXPECT_TRUE(e.wait(0));
    EXPECT_TRUE(e.wait(-1)); // waiting does not consume it
    e.reset();
    EXPECT_FALSE(e.isSet());
    EXPECT_TRUE(Event(true).isSet());
}

TEST(Event, WaitAnyGivesTheSignalledIndexOrTimesOut)
{
    Event a;
    Event b;
    const Event* both[] = {&a, &b};
    EXPECT_EQ(platform::waitAny(both, 5), -1);
    std::thread setter([&] { b.set(); });
    EXPECT_EQ(platform::waitAny(both, -1), 1);
    setter.join();
    a.set();
    EXPECT_EQ(platform::waitAny(both, 0), 0);
}
