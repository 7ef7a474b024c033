// A REGISTER that the stack cannot send at all: the account is tied to the
// UDP transport while its server is an IPv6 address, and the stack runs UDP
// over IPv4 only. The transport layer refuses the request once the address is
// resolved, inside the transaction's first send on the calling thread. That
// ends the transaction there and leaves its destruction to a timer of the
// stack's worker thread, while the sender still ends it once more afterwards.
// The registration must fail at once and cleanly every time. A touch of the
// transaction after the worker freed it shows in every build: the stack logs
// "Assert failed" when it finds the freed transaction's lock without a
// reference (and a sanitizer run stops at the touch itself).
#include <gtest/gtest.h>

#include <pjsua-lib/pjsua.h>

#include <sched.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "app/calls/StackCallbacks.h"
#include "app/settings/AppSettings.h"
#include "app/stack/AccountGlobals.h"
#include "app/stack/SipStack.h"
#include "tests/stack/stack_fixture.h"

namespace {

constexpr int kAttempts = 100;

// The stack's log lines go on to where they went before; those that report
// a failed check of the stack are counted, and the first one is kept.
pj_log_func *passOn = nullptr;
std::atomic<int> failedChecks {0};
char firstFailedCheck[256];

void CountFailedChecks(int level, const char *data, int length)
{
    std::string line(data, static_cast<std::size_t>(length));
    if (line.find("Assert failed") != std::string::npos && failedChecks.fetch_add(1) == 0) {
        while (!line.empty() && line.back() == '\n')
            line.pop_back();
        std::snprintf(firstFailedCheck, sizeof firstFailedCheck, "%s", line.c_str());
    }
    if (passOn != nullptr)
        passOn(level, data, length);
}

// The sender and the worker (started later, so it inherits this) share one
// processor: the worker, woken by the timer and by the release of the
// transaction's lock, then runs before the sender goes on, as it does now
// and then on a loaded machine.
class RegisterSendFailureTest : public StackFixture {
protected:
    void SetUp() override
    {
        StackFixture::SetUp();
        ASSERT_EQ(sched_getaffinity(0, sizeof allowed_, &allowed_), 0);
        int cpu = 0;
        while (!CPU_ISSET(cpu, &allowed_))
            ++cpu;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    }
    void TearDown() override
    {
        StackFixture::TearDown();
        if (passOn != nullptr)
            pj_log_set_log_func(passOn);
        passOn = nullptr;
        sched_setaffinity(0, sizeof allowed_, &allowed_);
    }

    cpu_set_t allowed_;
};

} // namespace

TEST_F(RegisterSendFailureTest, RegisterThatCannotBeSentFailsAtOnceEveryTime)
{
    appSettings->currentAccount.transport = u"udp";
    appSettings->currentAccount.server = u"[::1]";
    ASSERT_TRUE(Start());
    failedChecks = 0;
    passOn = pj_log_get_log_func();
    pj_log_set_log_func(&CountFailedChecks);
    for (int i = 0; i < kAttempts; ++i) {
        SCOPED_TRACE(i);
        const int before = LastRegistrationOutcome().responses;
        const RegisterResult result = RegisterAccount(state_, *settings_);
        ASSERT_EQ(result.outcome, RegisterResult::Outcome::Added);
        // The failure came back before the account was added: nothing went
        // out, and the registration stands refused. (The stack's own retry,
        // due at a random time from 0 s on, may have failed once more.)
        const RegistrationOutcome outcome = LastRegistrationOutcome();
        EXPECT_GT(outcome.responses, before);
        EXPECT_EQ(outcome.code, PJSIP_SC_SERVICE_UNAVAILABLE);
        pjsua_acc_info info;
        ASSERT_EQ(pjsua_acc_get_info(registeredAccountId, &info), PJ_SUCCESS);
        EXPECT_EQ(info.status, PJSIP_SC_SERVICE_UNAVAILABLE);
        UnregisterAccount();
    }
    EXPECT_EQ(pjsua_acc_get_count(), 0u);
    EXPECT_EQ(failedChecks.load(), 0) << "the stack reported failed checks, the first: " << firstFailedCheck;
}
