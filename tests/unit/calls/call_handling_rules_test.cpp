// The GUI thread's decisions on call events.
#include <gtest/gtest.h>

#include <cstring>

#include "app/calls/CallHandlingRules.h"

// The result -1 means nothing is recorded for that state. An incoming call gets 2 while it rings
// and 1 once confirmed, so one that is never answered keeps the 2, which is a missed call.
TEST(CallHistory, TypeRecordedPerRoleAndState)
{
    struct Case {
        pjsip_role_e role;
        pjsip_inv_state state;
        int type;
    } cases[] = {
        {PJSIP_ROLE_UAC, PJSIP_INV_STATE_CALLING, 0},
        {PJSIP_ROLE_UAC, PJSIP_INV_STATE_EARLY, -1},
        {PJSIP_ROLE_UAC, PJSIP_INV_STATE_CONFIRMED, -1},
        {PJSIP_ROLE_UAS, PJSIP_INV_STATE_INCOMING, 2},
        {PJSIP_ROLE_UAS, PJSIP_INV_STATE_EARLY, 2},
        {PJSIP_ROLE_UAS, PJSIP_INV_STATE_CONNECTING, -1},
        {PJSIP_ROLE_UAS, PJSIP_INV_STATE_CONFIRMED, 1},
        {PJSIP_ROLE_UAS, PJSIP_INV_STATE_DISCONNECTED, -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(HistoryTypeFor(c.role, c.state), c.type) << c.role << " " << c.state;
}

// EARLY is the state that tells the roles apart: an outgoing call already has its tab in front,
// while an incoming one is still ringing and must not take the place of the tab in use.
TEST(CallTabs, OutgoingTabsComeForwardUntilTheEndIncomingOnceAnswered)
{
    EXPECT_TRUE(ActivatesTab(PJSIP_ROLE_UAC, PJSIP_INV_STATE_CALLING));
    EXPECT_TRUE(ActivatesTab(PJSIP_ROLE_UAC, PJSIP_INV_STATE_EARLY));
    EXPECT_FALSE(ActivatesTab(PJSIP_ROLE_UAC, PJSIP_INV_STATE_DISCONNECTED));
    EXPECT_FALSE(ActivatesTab(PJSIP_ROLE_UAS, PJSIP_INV_STATE_INCOMING));
    EXPECT_FALSE(ActivatesTab(PJSIP_ROLE_UAS, PJSIP_INV_STATE_EARLY));
    EXPECT_TRUE(ActivatesTab(PJSIP_ROLE_UAS, PJSIP_INV_STATE_CONNECTING));
    EXPECT_TRUE(ActivatesTab(PJSIP_ROLE_UAS, PJSIP_INV_STATE_CONFIRMED));
}

// The balloon depends on role and status, the end command on the status alone. So 603 runs the
// command in both roles but shows a balloon just for the caller, and 486 is the one status here
// that skips the command.
TEST(CallEnd, BalloonAndEndCommandByFinalStatus)
{
    struct Case {
        pjsip_role_e role;
        int status;
        bool balloon;
        bool endCommand;
    } cases[] = {
        {PJSIP_ROLE_UAC, 200, false, true},
        {PJSIP_ROLE_UAC, 486, true, false},  // busy: balloon, no end command
        {PJSIP_ROLE_UAC, 487, false, true},  // cancelled
        {PJSIP_ROLE_UAC, 603, true, true},   // the callee declined
        {PJSIP_ROLE_UAS, 603, false, true},  // we declined
        {PJSIP_ROLE_UAS, 408, true, true},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(WantsDisconnectBalloon(c.role, c.status), c.balloon) << c.status;
        EXPECT_EQ(RunsEndCommand(c.status), c.endCommand) << c.status;
    }
}

TEST(Ringback, OnlyFor180WithoutEarlyMedia)
{
    pjsua_call_info info;
    // Zeroing also sets media_cnt to 0, so the first check is a 180 without media.
    std::memset(&info, 0, sizeof info);
    info.last_status = PJSIP_SC_RINGING;
    EXPECT_TRUE(HearsRingback(info));
    info.media_cnt = 1;
    EXPECT_FALSE(HearsRingback(info));  // 180 with SDP: the peer's own tone
    info.media_cnt = 0;
    // A 183 gives no ringback even with no media, so the status must be exactly 180.
    info.last_status = PJSIP_SC_PROGRESS;
    EXPECT_FALSE(HearsRingback(info));
}

// The name falls back from display name to user to host. The detail is the user, or the host when
// there is no user, and is enabled only while it differs from the name.
TEST(IncomingCallWindow, CallerNameDetailAndDiversion)
{
    AddressParts caller;
    caller.displayName = u"Bob Smith";
    caller.user = u"1002";
    caller.host = u"pbx.example.org";
    IncomingCallCaption caption = CaptionForIncomingCall(caller, u"");
    EXPECT_EQ(caption.name, u"Bob Smith");
    EXPECT_EQ(caption.detail, u"1002");
    EXPECT_TRUE(caption.detailEnabled);

    // The diverting number goes in front of the name, joined by an arrow.
    caption = CaptionForIncomingCall(caller, u"1000");
    EXPECT_EQ(caption.name, u"1000 -> Bob Smith");

    caller.displayName.clear();
    caption = CaptionForIncomingCall(caller, u"");
    EXPECT_EQ(caption.name, u"1002");
    EXPECT_FALSE(caption.detailEnabled);  // the detail repeats the name

    // Without a user, name and detail are both the host, so the detail stays disabled.
    caller.user.clear();
    caption = CaptionForIncomingCall(caller, u"");
    EXPECT_EQ(caption.name, u"pbx.example.org");
    EXPECT_EQ(caption.detail, u"pbx.example.org");
    EXPECT_FALSE(caption.detailEnabled);
}

// The slider counts downwards, with 0 at its loudest end. Each step below 100 adds 0.03 to the
// level: 50 gives 1 + 50 * 0.03 = 2.5 and 0 gives 4. From 100 up the level stays at 1.
TEST(SpeakerLevel, UpperHalfOfTheSliderAmplifiesTheCall)
{
    EXPECT_FLOAT_EQ(ReceiveLevelForSlider(200), 1.0f);
    EXPECT_FLOAT_EQ(ReceiveLevelForSlider(100), 1.0f);
    EXPECT_FLOAT_EQ(ReceiveLevelForSlider(99), 1.03f);
    EXPECT_FLOAT_EQ(ReceiveLevelForSlider(50), 2.5f);
    EXPECT_FLOAT_EQ(ReceiveLevelForSlider(0), 4.0f);
}

// The first argument is the new state and the second the previous one, so swapping the same two
// states gives a different text. An empty text means there is nothing to log.
TEST(MediaLog, HoldsAreLoggedAndOnlyAResumeOfActive)
{
    EXPECT_EQ(MediaStateLogText(PJSUA_CALL_MEDIA_ACTIVE, 4), u"");  // first activation
    EXPECT_EQ(MediaStateLogText(PJSUA_CALL_MEDIA_ACTIVE, PJSUA_CALL_MEDIA_ACTIVE), u"");
    EXPECT_EQ(MediaStateLogText(PJSUA_CALL_MEDIA_REMOTE_HOLD, PJSUA_CALL_MEDIA_ACTIVE), u"Call on Remote Hold");
    EXPECT_EQ(MediaStateLogText(PJSUA_CALL_MEDIA_ACTIVE, PJSUA_CALL_MEDIA_REMOTE_HOLD), u"Call is Active");
    EXPECT_EQ(MediaStateLogText(PJSUA_CALL_MEDIA_LOCAL_HOLD, PJSUA_CALL_MEDIA_ACTIVE), u"Call on Local Hold");
    EXPECT_EQ(MediaStateLogText(PJSUA_CALL_MEDIA_NONE, PJSUA_CALL_MEDIA_ACTIVE), u"Call on Hold");
    EXPECT_EQ(MediaStateLogText(PJSUA_CALL_MEDIA_ERROR, PJSUA_CALL_MEDIA_ACTIVE), u"");
}

// 3725 seconds are 1 hour, 2 minutes and 5 seconds; the minutes get a leading zero only when hours
// come before them. The command argument loses its double quotes, while spaces and ";" stay.
TEST(CallClockAndCommands, TextsAndTheCommandArgument)
{
    EXPECT_EQ(CallClockText(5), u"Connected 0:05");
    EXPECT_EQ(CallClockText(3725), u"Connected 1:02:05");
    EXPECT_EQ(CommandArgument(u"\"-x\" ;rm\"\""), u"-x ;rm");
    EXPECT_EQ(CommandArgument(u"bob smith"), u"bob smith");
}
