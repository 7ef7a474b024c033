// The SRTP library is started by the program with the first account that
// uses SRTP, not with the stack: a stack with an account without SRTP has
// none started (its start is costly), and one with SRTP has it started.
// Whether it runs is asked of the library itself: a session can be made only
// once it has started.
#include <gtest/gtest.h>

#include <srtp2/srtp.h>

#include "app/stack/SipStack.h"
#include "tests/stack/stack_fixture.h"

namespace {

bool SrtpLibraryRuns()
{
    srtp_policy_t policy {};
    srtp_crypto_policy_set_rtp_default(&policy.rtp);
    srtp_crypto_policy_set_rtcp_default(&policy.rtcp);
    policy.ssrc.type = ssrc_any_outbound;
    unsigned char key[30] = {};
    policy.key = key;
    srtp_t session = nullptr;
    if (srtp_create(&session, &policy) != srtp_err_status_ok)
        return false;
    srtp_dealloc(session);
    return true;
}

class SrtpStartTest : public StackFixture {};

} // namespace

TEST_F(SrtpStartTest, StartsWithTheFirstAccountThatUsesSrtp)
{
    ASSERT_TRUE(Start());
    ASSERT_EQ(RegisterAccount(state_, *settings_).outcome, RegisterResult::Outcome::Added);
    EXPECT_FALSE(SrtpLibraryRuns());
    UnregisterAccount();
    appSettings->currentAccount.SRTP = u"optional";
    ASSERT_EQ(RegisterAccount(state_, *settings_).outcome, RegisterResult::Outcome::Added);
    EXPECT_TRUE(SrtpLibraryRuns());
    // It stays started when the stack starts again.
    StopSipStack(state_);
    ASSERT_TRUE(Start());
    EXPECT_TRUE(SrtpLibraryRuns());
}
