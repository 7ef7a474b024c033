#include "app/calls/IdleCheck.h"

#include <gtest/gtest.h>

namespace {

TEST(IdleCheck, AwayAtTheHundredTwentiethStillTickAndBackOnMovement)
{
    IdleCheckState s;
    EXPECT_EQ(IdleCheckTick(s, 10, 10, false), IdleChange::None);  // first position
    for (int tick = 1; tick < kIdleTicksUntilAway; ++tick)
        ASSERT_EQ(IdleCheckTick(s, 10, 10, false), IdleChange::None) << tick;
    EXPECT_EQ(IdleCheckTick(s, 10, 10, false), IdleChange::BecomeAway);
    EXPECT_EQ(IdleCheckTick(s, 10, 10, true), IdleChange::None);   // nothing more while still
    EXPECT_EQ(IdleCheckTick(s, 11, 10, true), IdleChange::BecomeOnline);
    EXPECT_EQ(s.idleTicks, 0);
    EXPECT_EQ(IdleCheckTick(s, 12, 10, false), IdleChange::None);  // moving while online
}

} // namespace
