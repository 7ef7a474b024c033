// Call contexts: one per call, shared, freed when the last holder goes.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app/calls/CallContexts.h"

// The context has two holders after the detach, made and detached, so the live count stays 1 until
// both are reset.
TEST(CallContexts, AttachedOnDemandAndFreedAfterTheLastHolder)
{
    // The contexts outlive a single test, so any left over from an earlier one would upset the
    // counts checked here.
    DetachAllCallContexts();
    ASSERT_EQ(LiveCallContexts(), 0);
    EXPECT_EQ(FindCallContext(3), nullptr);
    CallContextRef made = EnsureCallContext(3);
    EXPECT_EQ(made->callId, 3);
    EXPECT_EQ(EnsureCallContext(3), made);  // the same one again
    EXPECT_EQ(made->hangupTimer.id, -1);

    SetConferenceMember(3, true);
    SetSecureMedia(3, 1);
    SetDivertedVia(3, u"1000");
    EXPECT_TRUE(IsConferenceMember(3));
    EXPECT_EQ(SecureMediaOf(3), 1);
    EXPECT_EQ(DivertedViaOf(3), u"1000");
    EXPECT_FALSE(IsConferenceMember(4));  // a call without one reads defaults
    SetConferenceMember(4, true);         // and ignores writes
    EXPECT_EQ(FindCallContext(4), nullptr);

    // The disconnection detaches it while the GUI thread still holds it.
    CallContextRef detached = DetachCallContext(3);
    EXPECT_EQ(detached, made);
    EXPECT_EQ(FindCallContext(3), nullptr);
    EXPECT_EQ(made->divertedVia, u"1000");  // still whole for its holder
    EXPECT_EQ(LiveCallContexts(), 1);
    made.reset();
    detached.reset();
    EXPECT_EQ(LiveCallContexts(), 0);
}

TEST(CallContexts, PreparedContextTakesTheCallIdItIsAttachedTo)
{
    // Built before its call exists, hence id -1; attaching writes the real id into it.
    CallContextRef prepared = NewCallContext(-1);
    prepared->conferenceMember = true;
    AttachCallContext(2, prepared);
    EXPECT_EQ(prepared->callId, 2);
    EXPECT_TRUE(IsConferenceMember(2));
    // Attaching null empties the slot, but prepared still holds the context, so the count reaches
    // 0 only after the reset below.
    AttachCallContext(2, nullptr);
    EXPECT_EQ(FindCallContext(2), nullptr);
    prepared.reset();
    EXPECT_EQ(LiveCallContexts(), 0);
}

TEST(CallContexts, ReadersNeverSeeAFreedContextWhileCallsComeAndGo)
{
    std::atomic<bool> stop{false};
    // Attaches, writes and detaches over and over, so the context often goes between the reader's
    // lookup and its next read.
    std::thread stack([&] {
        for (int i = 0; i < 20000; ++i) {
            CallContextRef c = EnsureCallContext(1);
            SetDivertedVia(1, i % 2 ? u"a rather long diversion text" : u"b");
            DetachCallContext(1);
        }
        stop = true;
    });
    long seen = 0;
    while (!stop.load()) {
        if (CallContextRef c = FindCallContext(1)) {
            // This looks the call up afresh, so an empty text is valid: the context may be gone or
            // new. A mix of the two texts would be a torn read.
            const std::u16string via = DivertedViaOf(1);
            EXPECT_TRUE(via.empty() || via == u"b" || via == u"a rather long diversion text");
            // The field is read directly, so under the lock; c keeps the context alive even if it
            // was detached meanwhile.
            auto lock = LockCallData();
            EXPECT_EQ(c->callId, 1);
            ++seen;
        }
    }
    // Joined first, so that no context can be attached after the cleanup.
    stack.join();
    DetachAllCallContexts();
    EXPECT_EQ(LiveCallContexts(), 0);
    (void)seen;
}
