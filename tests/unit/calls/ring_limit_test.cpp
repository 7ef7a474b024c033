// The limit on a ringing call: which calls have rung out, and when, by a
// clock the test moves.
#include <gtest/gtest.h>

#include "app/calls/RingLimit.h"

namespace {

using Clock = RingDeadlines::Clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

const Clock::time_point t0 = Clock::now();

std::vector<std::string> Ids(const std::vector<RingDeadlines::Call> &calls)
{
    std::vector<std::string> ids;
    for (const RingDeadlines::Call &call : calls)
        ids.push_back(std::to_string(call.callId) + "=" + call.sipCallId);
    return ids;
}

} // namespace

TEST(RingDeadlines, EachCallRingsOutThreeMinutesAfterItsInviteInTurn)
{
    RingDeadlines ringing;
    EXPECT_FALSE(ringing.NextDue());
    ringing.Start(0, "a", t0);
    ringing.Start(1, "b", t0 + seconds(10));
    ringing.Start(2, "c", t0 + seconds(10));
    ringing.Start(3, "d", t0 + seconds(30));

    struct Step {
        Clock::duration now;
        std::vector<std::string> due;
        std::optional<Clock::duration> next;  // afterwards
    } steps[] = {
        {seconds(0), {}, seconds(180)},
        {seconds(180) - milliseconds(1), {}, seconds(180)},
        {seconds(180), {"0=a"}, seconds(190)},
        // A late look takes every call that has rung out, oldest first.
        {seconds(200), {"1=b", "2=c"}, seconds(210)},
        {seconds(200), {}, seconds(210)},
        {seconds(900), {"3=d"}, std::nullopt},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(std::chrono::duration_cast<milliseconds>(step.now).count());
        EXPECT_EQ(Ids(ringing.TakeDue(t0 + step.now)), step.due);
        if (step.next)
            EXPECT_EQ(ringing.NextDue(), t0 + *step.next);
        else
            EXPECT_FALSE(ringing.NextDue());
    }
}

TEST(RingDeadlines, ACallThatStopsRingingNeverRingsOutAndAReusedIdCountsAgain)
{
    RingDeadlines ringing;
    ringing.Start(0, "answered", t0);
    ringing.Start(1, "gone", t0);
    ringing.Start(2, "rings", t0 + seconds(5));
    ringing.Stop(0);  // answered
    ringing.Stop(7);  // no such call
    // The stack gave the id of an ended call to a new one.
    ringing.Stop(1);
    ringing.Start(1, "new", t0 + seconds(60));
    ringing.Start(2, "again", t0 + seconds(90));  // the same id without its end seen

    EXPECT_EQ(ringing.NextDue(), t0 + seconds(240));
    EXPECT_TRUE(ringing.TakeDue(t0 + seconds(239)).empty());
    EXPECT_EQ(Ids(ringing.TakeDue(t0 + seconds(240))), std::vector<std::string>{"1=new"});
    EXPECT_EQ(Ids(ringing.TakeDue(t0 + seconds(270))), std::vector<std::string>{"2=again"});
    EXPECT_FALSE(ringing.NextDue());
}
