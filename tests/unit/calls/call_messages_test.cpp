// The main window's messages: each reaches its handler, and every payload is
// freed exactly once, also when it is dropped on the way.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/calls/CallMessages.h"

namespace {

// A main window queue that the test runs by hand.
std::deque<std::function<void()>> queue;
// Set to false to play a queue that refuses a post.
bool acceptPosts = true;

// Its result decides what PostMainWindowMessage returns. The closure has to be copyable, so copies
// must share one payload instead of each freeing it.
bool QueuePost(std::function<void()> closure)
{
    if (!acceptPosts)
        return false;
    queue.push_back(closure);  // a copy, as a real queue may make
    return true;
}

void RunQueue()
{
    while (!queue.empty()) {
        // Taken off the queue before it runs, so a handler could post more without disturbing the
        // loop. The closure dies at the end of each pass, and its hold on the payload with it.
        std::function<void()> next = std::move(queue.front());
        queue.pop_front();
        next();
    }
}

// Turns each handler call into a short name, with a mode, status or kind added where that matters.
// It keeps just the id and copies of the texts, since the call info itself is freed once the
// handler returns.
class RecordingSink : public CallEventSink {
public:
    std::vector<std::string> calls;
    std::u16string lastText;
    // Starts at -2 because -1 is what handlers without a call record. The caret, registration code
    // and player id land here too.
    int lastCallId = -2;

    void HandleIncomingCallPopup(const pjsua_call_info &info, const std::u16string &via) override
    {
        Record("incoming", info.id, via);
    }
    void HandleAnswerRequest(int callId, int mode) override { Record("answer" + std::to_string(mode), callId); }
    void HandleHangupRequest(int callId) override { Record("hangup", callId); }
    void HandleTabRefresh(int callId) override { Record("refresh", callId); }
    void HandleAccountPrompt(int caret) override { Record("prompt", caret); }
    void HandleRegistrationChange(int code) override { Record("registration", code); }
    void HandleCallStateChange(const pjsua_call_info &info, const std::u16string &text) override
    {
        Record("state", info.id, text);
    }
    void HandleTransferStatus(const pjsua_call_info &info, const std::u16string &text) override
    {
        Record("transfer" + std::to_string(info.last_status), info.id, text);
    }
    void HandleMediaStateChange(const pjsua_call_info &info) override { Record("media", info.id); }
    void HandlePlaySound(int kind, const std::u16string &file) override
    {
        Record("sound" + std::to_string(kind), -1, file);
    }
    void HandleStopSound(int playerId) override { Record("stop", playerId); }
    void HandleRunCommand(const std::u16string &command, const std::u16string &argument) override
    {
        Record("command", -1, command + u"|" + argument);
    }
    void HandleStatusText(const std::u16string &text) override { Record("status", -1, text); }
    void HandleTrayBalloon(const std::u16string &title, const std::u16string &text, BalloonIcon icon) override
    {
        Record(icon == BalloonIcon::Warning ? "balloon-warning" : "balloon-info", -1, title + u"|" + text);
    }

private:
    void Record(const std::string &what, int callId, const std::u16string &text = u"")
    {
        calls.push_back(what);
        lastCallId = callId;
        lastText = text;
    }
};

// The copy returned is counted by LiveCallInfoCopies until its last owner goes, so the tests move
// it into a message and then watch the count.
CallInfoCopy Info(int callId)
{
    CallInfoCopy info = NewCallInfoCopy();
    info->id = callId;
    return info;
}

// The queue and its switch are globals that outlive a test, so both are reset before each one. The
// count is checked at both ends, so a leaked payload fails the test that leaked it.
class CallMessagesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        queue.clear();
        acceptPosts = true;
        SetMainWindowPoster(&QueuePost);
        SetCallEventSink(&sink_);
        ASSERT_EQ(LiveCallInfoCopies(), 0);
    }
    void TearDown() override
    {
        // Closures left in the queue still own payloads, so they must go before the count is
        // checked.
        queue.clear();
        // The sink is a member of the fixture, so its registration must not outlive the test.
        SetCallEventSink(nullptr);
        SetMainWindowPoster(nullptr);
        EXPECT_EQ(LiveCallInfoCopies(), 0);
    }
    RecordingSink sink_;
};

} // namespace

// Posts one message of each kind and runs the queue once, so both the handler chosen and the order
// show in the list of names.
TEST_F(CallMessagesTest, EveryMessageReachesItsHandler)
{
    EXPECT_TRUE(PostMainWindowMessage(IncomingCallMessage{Info(1), u"1000"}));
    EXPECT_TRUE(PostMainWindowMessage(AnswerCallMessage{2, -486}));
    EXPECT_TRUE(PostMainWindowMessage(HangupCallMessage{3}));
    EXPECT_TRUE(PostMainWindowMessage(RefreshCallTabMessage{4}));
    EXPECT_TRUE(PostMainWindowMessage(AccountPromptMessage{1}));
    EXPECT_TRUE(PostMainWindowMessage(RegistrationStateMessage{403}));
    EXPECT_TRUE(PostMainWindowMessage(CallStateMessage{Info(5), u"Calling..."}));
    CallInfoCopy transfer = Info(6);
    // Set before the move, as the info belongs to the message afterwards; the sink puts this
    // status into the name "transfer200".
    transfer->last_status = PJSIP_SC_OK;
    EXPECT_TRUE(PostMainWindowMessage(TransferStatusMessage{std::move(transfer), u"Call Transfer: OK"}));
    EXPECT_TRUE(PostMainWindowMessage(MediaStateMessage{Info(7)}));
    EXPECT_TRUE(PostMainWindowMessage(PlaySoundMessage{0, u"ring.wav"}));
    EXPECT_TRUE(PostMainWindowMessage(StopSoundMessage{8}));
    EXPECT_TRUE(PostMainWindowMessage(RunCommandMessage{u"/bin/true", u"bob"}));
    EXPECT_TRUE(PostMainWindowMessage(StatusTextMessage{u"Online"}));
    EXPECT_TRUE(PostMainWindowMessage(TrayBalloonMessage{u"T", u"x", BalloonIcon::Warning}));
    // Four of the messages carry a call info: incoming, state, transfer and media. The others hold
    // plain values and do not count.
    EXPECT_EQ(LiveCallInfoCopies(), 4);  // queued, not yet handled

    RunQueue();
    const std::vector<std::string> expected = {
        "incoming", "answer-486", "hangup", "refresh", "prompt", "registration", "state",
        "transfer200", "media", "sound0", "stop", "command", "status", "balloon-warning"};
    EXPECT_EQ(sink_.calls, expected);  // in the order they were posted
    EXPECT_EQ(sink_.lastText, u"T|x");
}

TEST_F(CallMessagesTest, PayloadIsWhatTheHandlerSeesAndGoesAfterIt)
{
    PostMainWindowMessage(CallStateMessage{Info(9), u"Connected"});
    EXPECT_EQ(LiveCallInfoCopies(), 1);
    RunQueue();
    EXPECT_EQ(sink_.lastCallId, 9);
    EXPECT_EQ(sink_.lastText, u"Connected");
    EXPECT_EQ(LiveCallInfoCopies(), 0);
}

// A payload can be lost at three points: the queue refuses it, the window goes before it is
// handled, or there is no window to post to. In each case the count must return to 0 without a
// handler being called.
TEST_F(CallMessagesTest, DroppedMessagesFreeTheirPayloads)
{
    // The queue refuses the post.
    acceptPosts = false;
    EXPECT_FALSE(PostMainWindowMessage(CallStateMessage{Info(1), u"x"}));
    EXPECT_FALSE(PostMainWindowMessage(MediaStateMessage{Info(2)}));
    EXPECT_EQ(LiveCallInfoCopies(), 0);
    acceptPosts = true;

    // Queued, but the window went before the queue ran.
    PostMainWindowMessage(TransferStatusMessage{Info(3), u"y"});
    PostMainWindowMessage(IncomingCallMessage{Info(4), u""});
    // The sink is looked up when the closure runs, not when it is posted, so these two messages
    // find none and are dropped.
    SetCallEventSink(nullptr);
    RunQueue();
    EXPECT_TRUE(sink_.calls.empty());
    EXPECT_EQ(LiveCallInfoCopies(), 0);

    // No window at all: nothing is queued.
    EXPECT_FALSE(MainWindowPresent());
    // The queue would accept this post, so its staying empty shows that the missing sink is
    // noticed before the poster is called.
    EXPECT_FALSE(PostMainWindowMessage(MediaStateMessage{Info(5)}));
    EXPECT_TRUE(queue.empty());
    EXPECT_EQ(LiveCallInfoCopies(), 0);
}

TEST_F(CallMessagesTest, AQueueDiscardedAtExitFreesWhatItHeld)
{
    PostMainWindowMessage(CallStateMessage{Info(1), u"a"});
    PostMainWindowMessage(MediaStateMessage{Info(2)});
    // The count stays at 2 because the copied closure shares the payload of the first message.
    std::function<void()> extraCopy = queue.front();  // a closure copied once more
    EXPECT_EQ(LiveCallInfoCopies(), 2);
    // The second message had no other holder, so its payload goes at once; the first is kept by
    // extraCopy.
    queue.clear();                 // never run
    EXPECT_EQ(LiveCallInfoCopies(), 1);  // the copy still owns it
    extraCopy = nullptr;
    EXPECT_EQ(LiveCallInfoCopies(), 0);
    EXPECT_TRUE(sink_.calls.empty());
}

TEST_F(CallMessagesTest, MessagesOfAStoppedStackAreDropped)
{
    PostMainWindowMessage(CallStateMessage{Info(0), u"Connected"});
    PostMainWindowMessage(HangupCallMessage{0});
    // The poster offers no way to take closures back out, so the two old ones still run below and
    // must do nothing. The message posted after this call has to get through, although it has the
    // same call id.
    DropQueuedStackMessages();  // the stack stopped; the next one reuses call id 0
    PostMainWindowMessage(CallStateMessage{Info(0), u"Calling..."});
    RunQueue();
    EXPECT_EQ(sink_.calls, (std::vector<std::string> {"state"}));
    EXPECT_EQ(sink_.lastText, u"Calling...");
    EXPECT_EQ(LiveCallInfoCopies(), 0);
}

// An end that is lost would leave its call open for the window, so a stop returns the ends still
// waiting. They come back in the order they were posted, and they own their call infos.
TEST_F(CallMessagesTest, AStopHandsBackTheEndsOfCallsItHasNotHandled)
{
    // Builds a state message for a given call; the info is moved in, so the message is its owner.
    auto state = [](int callId, pjsip_inv_state s, const char16_t *text) {
        CallInfoCopy info = Info(callId);
        info->state = s;
        return CallStateMessage{std::move(info), text};
    };
    // An end handled before the stop is not handed back.
    PostMainWindowMessage(state(2, PJSIP_INV_STATE_DISCONNECTED, u"Call Ended"));
    RunQueue();
    ASSERT_EQ(sink_.calls, (std::vector<std::string> {"state"}));
    // One end queued before the stop, one whose queue copy went, one the
    // queue refused, one posted while the stack stops; a state that is no end.
    PostMainWindowMessage(state(0, PJSIP_INV_STATE_DISCONNECTED, u"Declined"));
    PostMainWindowMessage(state(1, PJSIP_INV_STATE_CONFIRMED, u"Connected"));
    PostMainWindowMessage(state(3, PJSIP_INV_STATE_DISCONNECTED, u"lost"));
    queue.pop_back();  // discarded, never run
    acceptPosts = false;
    EXPECT_FALSE(PostMainWindowMessage(state(4, PJSIP_INV_STATE_DISCONNECTED, u"refused")));
    acceptPosts = true;
    PostMainWindowMessage(state(1, PJSIP_INV_STATE_DISCONNECTED, u"Call Ended"));

    // Of the six messages, calls 0 and 1 remain. Call 2 was handled already, the CONFIRMED state
    // of call 1 is no end, and the infos of calls 3 and 4 went with their closures, so tracking a
    // message does not keep it alive.
    std::vector<CallStateMessage> ends = DropQueuedStackMessages();
    ASSERT_EQ(ends.size(), 2u);
    EXPECT_EQ(ends[0].info->id, 0);
    EXPECT_EQ(ends[0].text, u"Declined");
    EXPECT_EQ(ends[1].info->id, 1);
    EXPECT_EQ(ends[1].text, u"Call Ended");
    // The queue delivers none of them again, nor anything else of that stack.
    RunQueue();
    // The one entry is the end of call 2 from before the stop; the closures of calls 0 and 1 ran
    // without reaching the sink.
    EXPECT_EQ(sink_.calls.size(), 1u);
    // Handed back once only.
    EXPECT_TRUE(DropQueuedStackMessages().empty());
    // The returned messages own the last two infos, so they must go before the count can be 0.
    ends.clear();
    EXPECT_EQ(LiveCallInfoCopies(), 0);
}
