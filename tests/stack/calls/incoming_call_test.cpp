// Incoming calls from sipp callers: ringing after the incoming-call command
// and window, refusal rules, the busy rule, the automatic answer.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "app/calls/CallInfoCopy.h"
#include "app/settings/StackSettings.h"
#include "sipp_peer.h"
#include "stack_harness.h"

namespace {

class IncomingCallTest : public CallStackTest {
protected:
    std::string Target() const { return "127.0.0.1:" + std::to_string(localPort_); }

    // sipp's Call-ID for this test's calls, the same in every run.
    std::vector<std::string> FixedCallId() const
    {
        return {"-cid_str", "parlevox-test-" + std::to_string(getpid()) + "-%u@127.0.0.1"};
    }

    bool WaitForPopup(std::size_t count)
    {
        return PumpUntil([&] { return popups_.opened.size() >= count; }, 5000);
    }
};

std::string ReadWhole(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

TEST_F(IncomingCallTest, RingsAfterItsCommandAndWindowThenDeclinedAndNotAgain)
{
    // The incoming-call command writes the argument it gets.
    const std::string helper = folder_ + "/incoming command.sh";
    const std::string out = folder_ + "/incoming.out";
    std::ofstream(helper) << "#!/bin/sh\nprintf '%s' \"$1\" > '" << out << ".tmp' && mv '" << out
                          << ".tmp' '" << out << "'\n";
    chmod(helper.c_str(), 0700);
    appSettings->cmdIncomingCall = std::u16string(helper.begin(), helper.end());
    PublishStackSettings(StackSettingsFrom(*appSettings));

    SippPeer caller("uac_ring_then_declined.xml",
                    {{"FROM_NAME", ""},
                     {"FROM_USER", "carol"},
                     {"EXTRA_HEADER", "Diversion: <sip:1000@pbx.example.org>;reason=unconditional"}});
    ASSERT_TRUE(caller.Start(Target(), FixedCallId()));
    ASSERT_TRUE(WaitForPopup(1)) << caller.Log();
    const RecordingPopups::Opened &popup = popups_.opened[0];
    EXPECT_EQ(popup.caption.name, u"1000 -> carol");  // who it was diverted from
    EXPECT_EQ(popup.caption.detail, u"carol");
    // The window opened before the call rang, after the command was started.
    EXPECT_EQ(popup.stateWhenOpened, PJSIP_INV_STATE_INCOMING);
    EXPECT_LT(sink_->IndexOf("command"), sink_->IndexOf("incoming"));
    const pjsua_call_id id = popup.callId;
    ASSERT_TRUE(PumpUntil([&] { return Info(id).state == PJSIP_INV_STATE_EARLY; }, 3000));
    EXPECT_TRUE(PumpUntil([&] { return sink_->Saw("sound4"); }, 2000));  // "ringin.wav"

    handler_->DeclineRingingCall(id);
    EXPECT_TRUE(handler_->CloseRingingPopup(id));
    EXPECT_EQ(handler_->RingingPopupCount(), 0u);
    EXPECT_EQ(caller.Wait(10000, &Pump), 0) << caller.Log();
    EXPECT_TRUE(PumpUntil([&] { return ReadWhole(out) == "carol"; }, 5000)) << ReadWhole(out);
    // A missed call in the history, with why it ended.
    ASSERT_TRUE(PumpUntil([&] { return !history_.entries.empty() && history_.entries[0].seconds == 0; }, 3000));
    EXPECT_EQ(history_.entries[0].number, u"carol@127.0.0.1");
    EXPECT_EQ(history_.entries[0].type, 2);
    EXPECT_EQ(history_.entries[0].info, u"Declined");

    // A second copy of the declined call is turned away and never rings.
    SippPeer again("uac_refused.xml", {{"FROM_NAME", ""}, {"FROM_USER", "carol"}, {"STATUS", "487"}});
    ASSERT_TRUE(again.Start(Target(), FixedCallId()));
    EXPECT_EQ(again.Wait(10000, &Pump), 0) << again.Log();
    EXPECT_EQ(popups_.opened.size(), 1u);
}

TEST_F(IncomingCallTest, ASecondCallFromTheSamePeerIsBusy)
{
    SippPeer first("uac_ring_then_declined.xml", {{"FROM_NAME", ""}, {"FROM_USER", "dave"}, {"EXTRA_HEADER", ""}});
    ASSERT_TRUE(first.Start(Target()));
    ASSERT_TRUE(WaitForPopup(1)) << first.Log();

    SippPeer second("uac_refused.xml", {{"FROM_NAME", ""}, {"FROM_USER", "dave"}, {"STATUS", "486"}});
    ASSERT_TRUE(second.Start(Target()));
    EXPECT_EQ(second.Wait(10000, &Pump), 0) << second.Log();
    EXPECT_EQ(popups_.opened.size(), 1u);  // no window for the busy one

    handler_->DeclineRingingCall(popups_.opened[0].callId);
    EXPECT_EQ(first.Wait(10000, &Pump), 0) << first.Log();
    // The ringing call's window closed with its call.
    EXPECT_TRUE(PumpUntil([&] { return popups_.closed.size() == 1; }, 3000));
}

// A caller who gives up while the chosen ringing sound loops: the window
// closes with the call and the sound stops with it.
TEST_F(IncomingCallTest, ACallerWhoGivesUpStopsTheRinging)
{
    const std::string sound = folder_ + "/ringing.wav";
    ASSERT_EQ(std::system(("sox -n -r 8000 -c 1 -b 16 -e signed-integer '" + sound +
                           "' synth 0.3 sine 440 2>/dev/null").c_str()),
              0);
    appSettings->ringingSound = std::u16string(sound.begin(), sound.end());
    PublishStackSettings(StackSettingsFrom(*appSettings));

    SippPeer caller("uac_ring_then_cancelled.xml", {{"FROM_USER", "frank"}});
    ASSERT_TRUE(caller.Start(Target()));
    ASSERT_TRUE(WaitForPopup(1)) << caller.Log();
    ASSERT_TRUE(PumpUntil([&] { return sink_->Saw("sound0"); }, 3000));
    EXPECT_NE(stack_.ringPlayerId, -1);  // for 3 s, until the caller gives up
    EXPECT_EQ(caller.Wait(10000, &Pump), 0) << caller.Log();
    EXPECT_TRUE(PumpUntil([&] { return popups_.closed.size() == 1; }, 3000));
    EXPECT_EQ(handler_->RingingPopupCount(), 0u);
    EXPECT_EQ(stack_.ringPlayerId, -1);
}

// Display names in Latin-1, not UTF-8: the callers are told apart by their
// addresses all the same.
TEST_F(IncomingCallTest, CallersWhoseNamesAreNotUtf8AreTwoCallers)
{
    SippPeer alice("uac_ring_then_declined.xml",
                   {{"FROM_NAME", "\"M\xfcller\" "}, {"FROM_USER", "alice"}, {"EXTRA_HEADER", ""}});
    ASSERT_TRUE(alice.Start(Target()));
    ASSERT_TRUE(WaitForPopup(1)) << alice.Log();

    SippPeer bob("uac_ring_then_declined.xml",
                 {{"FROM_NAME", "\"J\xf6rg\" "}, {"FROM_USER", "bob"}, {"EXTRA_HEADER", ""}});
    ASSERT_TRUE(bob.Start(Target()));
    ASSERT_TRUE(WaitForPopup(2)) << bob.Log();

    // The same address again is still the same caller.
    SippPeer aliceAgain("uac_refused.xml",
                        {{"FROM_NAME", "\"M\xfcller\" "}, {"FROM_USER", "alice"}, {"STATUS", "486"}});
    ASSERT_TRUE(aliceAgain.Start(Target()));
    EXPECT_EQ(aliceAgain.Wait(10000, &Pump), 0) << aliceAgain.Log();
    EXPECT_EQ(popups_.opened.size(), 2u);

    for (const RecordingPopups::Opened &popup : popups_.opened)
        handler_->DeclineRingingCall(popup.callId);
    EXPECT_EQ(alice.Wait(10000, &Pump), 0) << alice.Log();
    EXPECT_EQ(bob.Wait(10000, &Pump), 0) << bob.Log();
}

TEST_F(IncomingCallTest, AStoppingStackLeavesNoWindowWithItsCall)
{
    SippPeer caller("uac_ring_then_declined.xml", {{"FROM_NAME", ""}, {"FROM_USER", "erin"}, {"EXTRA_HEADER", ""}});
    ASSERT_TRUE(caller.Start(Target()));
    ASSERT_TRUE(WaitForPopup(1)) << caller.Log();
    const pjsua_call_id id = popups_.opened[0].callId;

    // What the main window does when the stack stops (the next one reuses
    // the call ids): the ringing window closes, the call window lets go.
    handler_->ForgetStackCalls();
    EXPECT_EQ(popups_.closed, std::vector<int> {1});
    EXPECT_EQ(handler_->RingingPopupCount(), 0u);
    EXPECT_EQ(callWindow_.forgetAllCalls, 1);
    EXPECT_FALSE(handler_->CloseRingingPopup(id));

    handler_->DeclineRingingCall(id);
    EXPECT_EQ(caller.Wait(10000, &Pump), 0) << caller.Log();
    // The call's end closes no window twice.
    PumpFor(300);
    EXPECT_EQ(popups_.closed.size(), 1u);
}

TEST_F(IncomingCallTest, DenyAllRefusesWithoutRinging)
{
    appSettings->denyIncoming = u"all";
    PublishStackSettings(StackSettingsFrom(*appSettings));
    SippPeer caller("uac_refused.xml", {{"FROM_NAME", ""}, {"FROM_USER", "mallory"}, {"STATUS", "603"}});
    ASSERT_TRUE(caller.Start(Target()));
    EXPECT_EQ(caller.Wait(10000, &Pump), 0) << caller.Log();
    EXPECT_TRUE(sink_->Saw("hangup"));
    EXPECT_TRUE(popups_.opened.empty());
}

TEST_F(IncomingCallTest, ACallerAskingForIsAnsweredByItself)
{
    appSettings->autoAnswer = 2;
    PublishStackSettings(StackSettingsFrom(*appSettings));
    for (const char *header : {"X-AUTOANSWER: TRUE", "Call-Info: <sip:127.0.0.1>;Answer-After=0"}) {
        SCOPED_TRACE(header);
        sink_->names.clear();
        SippPeer caller("uac_auto_answered.xml", {{"FROM_USER", "erin"}, {"HEADER", header}});
        ASSERT_TRUE(caller.Start(Target()));
        EXPECT_EQ(caller.Wait(10000, &Pump), 0) << caller.Log();
        EXPECT_TRUE(sink_->Saw("answer0"));
        EXPECT_TRUE(sink_->Saw("sound5"));  // the short ring, "ringin2.wav"
        EXPECT_FALSE(sink_->Saw("incoming"));
        ASSERT_TRUE(PumpUntil([] { return pjsua_call_get_count() == 0; }, 5000));
        ASSERT_FALSE(history_.entries.empty());
        EXPECT_EQ(history_.entries.back().type, 1);  // answered
        history_.entries.clear();
    }
    EXPECT_TRUE(popups_.opened.empty());
}

// "forceCodec": the answer takes the first codec in our order rather than
// in the caller's.
TEST_F(IncomingCallTest, AForcedCodecOrderAnswersWithOurFirstCodec)
{
    pjsua_codec_info codecs[64];
    unsigned count = PJ_ARRAY_SIZE(codecs);
    ASSERT_EQ(pjsua_enum_codecs(codecs, &count), PJ_SUCCESS);
    pj_str_t pcma = pj_str(const_cast<char *>("PCMA/8000/1"));
    pj_str_t pcmu = pj_str(const_cast<char *>("PCMU/8000/1"));
    ASSERT_EQ(pjsua_codec_set_priority(&pcma, 200), PJ_SUCCESS);
    ASSERT_EQ(pjsua_codec_set_priority(&pcmu, 190), PJ_SUCCESS);
    appSettings->autoAnswer = 2;
    for (const bool force : {false, true}) {
        SCOPED_TRACE(force ? "our order" : "the caller's order");
        appSettings->forceCodec = force ? 1 : 0;
        PublishStackSettings(StackSettingsFrom(*appSettings));
        SippPeer caller("uac_auto_answered_two_codecs.xml", {{"FROM_USER", "erin"}, {"HEADER", "X-AUTOANSWER: TRUE"}});
        ASSERT_TRUE(caller.Start(Target()));
        std::string codec;
        PumpUntil([&] {
            pjsua_call_id id = PJSUA_INVALID_ID;
            unsigned calls = 1;
            pjsua_stream_info stream;
            if (pjsua_enum_calls(&id, &calls) != PJ_SUCCESS || calls != 1 ||
                pjsua_call_get_stream_info(id, 0, &stream) != PJ_SUCCESS)
                return false;
            codec.assign(stream.info.aud.fmt.encoding_name.ptr,
                         static_cast<std::size_t>(stream.info.aud.fmt.encoding_name.slen));
            return true;
        }, 5000);
        EXPECT_EQ(codec, force ? "PCMA" : "PCMU");
        EXPECT_EQ(caller.Wait(10000, &Pump), 0) << caller.Log();
        ASSERT_TRUE(PumpUntil([] { return pjsua_call_get_count() == 0; }, 5000));
    }
    for (unsigned i = 0; i < count; ++i)
        pjsua_codec_set_priority(&codecs[i].codec_id, codecs[i].priority);
}

// A caller whose address and headers are longer than the stack's address
// buffers (but whose INVITE still fits a packet) rings and is declined as
// any other: what does not fit is cut or left out, nothing overflows.
TEST_F(IncomingCallTest, ACallerWithLongAddressesRingsAndIsDeclined)
{
    const std::string user(600, 'u');
    SippPeer caller("uac_ring_then_declined.xml",
                    {{"FROM_USER", user},
                     {"EXTRA_HEADER", "Diversion: <sip:" + std::string(1500, 'd') + "@pbx.example.org>;reason=busy"}});
    ASSERT_TRUE(caller.Start(Target()));
    ASSERT_TRUE(WaitForPopup(1)) << caller.Log();
    const int id = popups_.opened[0].callId;
    ASSERT_TRUE(PumpUntil([&] { return Info(id).state == PJSIP_INV_STATE_EARLY; }, 3000));
    handler_->DeclineRingingCall(id);
    EXPECT_TRUE(handler_->CloseRingingPopup(id));
    EXPECT_EQ(caller.Wait(10000, &Pump), 0) << caller.Log();
}

// Two callers whose addresses are too long for the stack's buffers are told
// apart as well as it can: neither is taken for the other and turned away as
// busy.
TEST_F(IncomingCallTest, TwoCallersWithLongAddressesAreTwoCallers)
{
    SippPeer first("uac_ring_then_declined.xml", {{"FROM_USER", std::string(600, 'u')}, {"EXTRA_HEADER", ""}});
    ASSERT_TRUE(first.Start(Target()));
    ASSERT_TRUE(WaitForPopup(1)) << first.Log();
    SippPeer second("uac_ring_then_declined.xml", {{"FROM_USER", std::string(600, 'v')}, {"EXTRA_HEADER", ""}});
    ASSERT_TRUE(second.Start(Target()));
    ASSERT_TRUE(WaitForPopup(2)) << second.Log();
    for (const auto &popup : popups_.opened)
        handler_->DeclineRingingCall(popup.callId);
    EXPECT_EQ(first.Wait(10000, &Pump), 0) << first.Log();
    EXPECT_EQ(second.Wait(10000, &Pump), 0) << second.Log();
}
