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

namespace {

// The session's idle time in place of the cursor: each row is one answer of
// the session (its idle time and the time since its last answer) and what
// the tick makes of it, in order, on one state.
TEST(IdleCheck, SessionIdleTimeFollowsTheTickRule)
{
    constexpr std::uint64_t tick = kIdleTickMs;
    constexpr std::uint64_t away = kIdleTicksUntilAway * tick;
    struct Row {
        std::uint64_t idleMs, sinceMs;
        bool away;
        IdleChange expected;
        const char *what;
    };
    const Row rows[] = {
        {0, tick, false, IdleChange::None, "activity while online"},
        {away - tick, tick, false, IdleChange::None, "119 ticks without activity"},
        {away, tick, false, IdleChange::BecomeAway, "the 120th"},
        {away + tick, tick, false, IdleChange::None, "once, also where the away state did not take"},
        {away + tick, tick, true, IdleChange::None, "nothing more while idle"},
        {away + 2 * tick + 7, tick, true, IdleChange::None, "nor on a tick that came late"},
        {tick - 1, tick, true, IdleChange::BecomeOnline, "a key pressed since the last tick"},
        {tick, tick, false, IdleChange::None, "the tick after it"},
        {away - 2 * tick, tick, false, IdleChange::None, "118 ticks"},
        {away + 3 * tick, 5 * tick, false, IdleChange::BecomeAway, "late ticks pass the 120th"},
        {3 * tick, 4 * tick, true, IdleChange::BecomeOnline, "activity within a long gap"},
    };
    IdleCheckState s;
    for (const Row &row : rows)
        EXPECT_EQ(SessionIdleTick(s, row.idleMs, row.sinceMs, row.away), row.expected) << row.what;

    // A session already idle for half an hour when the program starts.
    IdleCheckState fresh;
    EXPECT_EQ(SessionIdleTick(fresh, 360 * tick, tick, false), IdleChange::BecomeAway);
}

} // namespace
