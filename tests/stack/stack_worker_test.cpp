// The stack's one worker runs what other threads hand it without waiting for
// the end of its longest sleep (10 s), also after wake-ups piled up while it
// was busy: a timer scheduled from this thread then still fires at once.
#include <gtest/gtest.h>

#include <pjsua-lib/pjsua.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "tests/stack/stack_fixture.h"

namespace {

using namespace std::chrono_literals;

std::atomic<bool> workerHeld{false};
std::atomic<bool> releaseWorker{false};
std::atomic<int> fired{0};

// Keeps the worker in this timer until the test lets it go.
void HoldWorker(pj_timer_heap_t *, pj_timer_entry *)
{
    workerHeld = true;
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (!releaseWorker && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(1ms);
}

void CountFired(pj_timer_heap_t *, pj_timer_entry *)
{
    ++fired;
}

template <typename Condition>
bool WaitFor(Condition condition, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

class StackWorkerTest : public StackFixture {
protected:
    void TearDown() override
    {
        // Nothing of this test may stay scheduled once the test is over.
        releaseWorker = true;
        if (pjsip_endpoint *endpoint = pjsua_get_pjsip_endpt()) {
            pjsip_endpt_cancel_timer(endpoint, &hold_);
            pjsip_endpt_cancel_timer(endpoint, &last_);
            for (pj_timer_entry &entry : burst_)
                pjsip_endpt_cancel_timer(endpoint, &entry);
        }
        StackFixture::TearDown();
    }

    pj_timer_entry hold_ {};
    pj_timer_entry last_ {};
    std::vector<pj_timer_entry> burst_ = std::vector<pj_timer_entry>(200);
};

} // namespace

TEST_F(StackWorkerTest, TimerFromAnotherThreadFiresAtOnceAfterAPileOfWakeUps)
{
    workerHeld = false;
    releaseWorker = false;
    fired = 0;
    ASSERT_TRUE(Start());
    pjsip_endpoint *endpoint = pjsua_get_pjsip_endpt();
    const pj_time_val now = {0, 0};
    pj_timer_entry_init(&hold_, 0, nullptr, &HoldWorker);
    ASSERT_EQ(pjsip_endpt_schedule_timer(endpoint, &hold_, &now), PJ_SUCCESS);
    ASSERT_TRUE(WaitFor([] { return workerHeld.load(); }, 30s));

    // Each timer scheduled here wakes the worker once: while it is held, the
    // wake-ups pile up far beyond what it reads in one go.
    for (pj_timer_entry &entry : burst_) {
        pj_timer_entry_init(&entry, 0, nullptr, &CountFired);
        ASSERT_EQ(pjsip_endpt_schedule_timer(endpoint, &entry, &now), PJ_SUCCESS);
    }
    releaseWorker = true;
    ASSERT_TRUE(WaitFor([this] { return fired == static_cast<int>(burst_.size()); }, 30s));

    // The worker sleeps again; the next timer from here must wake it, long
    // before its sleep would end by itself.
    pj_timer_entry_init(&last_, 0, nullptr, &CountFired);
    ASSERT_EQ(pjsip_endpt_schedule_timer(endpoint, &last_, &now), PJ_SUCCESS);
    EXPECT_TRUE(WaitFor([this] { return fired == static_cast<int>(burst_.size()) + 1; }, 5s));
}
