// How often a STUN server that does not answer is asked again: 30 s after it
// was left out, twice as long after each check it leaves unanswered, never
// more than 10 minutes apart (a server back after a long outage is taken back
// within 10 minutes).
#include <gtest/gtest.h>

#include "app/stack/StunWatch.h"

TEST(StunRecheckTest, WaitsDoubleUpToTenMinutes)
{
    constexpr unsigned kSecond = 1000;
    const struct {
        unsigned unansweredChecks;
        unsigned waitMs;
    } cases[] = {
        {0, 30 * kSecond},  {1, 60 * kSecond},  {2, 120 * kSecond}, {3, 240 * kSecond},
        {4, 480 * kSecond}, {5, 600 * kSecond}, {6, 600 * kSecond}, {100000, 600 * kSecond},
    };
    for (const auto &c : cases)
        EXPECT_EQ(StunRecheckWaitMs(c.unansweredChecks), c.waitMs) << c.unansweredChecks << " unanswered";
}
