// Call operations on outgoing calls against a sipp callee: hanging up before
// any provisional response, hold and resume, DTMF, the automatic hang-up.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "app/calls/CallContexts.h"
#include "app/calls/CallInfoCopy.h"
#include "app/calls/CallMessages.h"
#include "app/calls/CallOperations.h"
#include "app/calls/DtmfTones.h"
#include "app/calls/OutgoingCalls.h"
#include "app/settings/StackSettings.h"
#include "sipp_peer.h"
#include "stack_harness.h"

namespace {

std::string State(pjsip_inv_state state)
{
    return "state" + std::to_string(state);
}

// The callee's media port: what the phone sends there.
class RtpSink {
public:
    RtpSink() { fd_ = OpenLoopbackUdp(port_); }
    ~RtpSink() { close(fd_); }
    int Port() const { return port_; }

    void Read()
    {
        unsigned char packet[2048];
        for (;;) {
            const ssize_t n = recv(fd_, packet, sizeof packet, 0);
            if (n < 12)
                return;
            std::size_t header = 12 + 4 * (packet[0] & 0x0f);
            if ((packet[0] & 0x10) && static_cast<std::size_t>(n) >= header + 4)
                header += 4 + 4 * ((packet[header + 2] << 8) | packet[header + 3]);
            if (static_cast<std::size_t>(n) <= header)
                continue;
            const int type = packet[1] & 0x7f;
            const std::uint32_t stamp = (packet[4] << 24) | (packet[5] << 16) | (packet[6] << 8) | packet[7];
            if (type == 101) {
                if (events_.empty() || stamps_.back() != stamp) {
                    events_.push_back(packet[header]);
                    stamps_.push_back(stamp);
                }
            } else if (type == 0) {
                for (std::size_t i = header; i < static_cast<std::size_t>(n); ++i)
                    audio_.push_back(MuLaw(packet[i]));
            }
        }
    }

    const std::vector<int> &Events() const { return events_; }

    // 25 ms blocks of the received audio whose strongest row and column
    // frequencies are those of the digit, clearly above the others.
    int BlocksWithDigit(int row, int column) const
    {
        static const double rows[] = {697, 770, 852, 941};
        static const double columns[] = {1209, 1336, 1477, 1633};
        int blocks = 0;
        for (std::size_t start = 0; start + 200 <= audio_.size(); start += 200) {
            double r[4], c[4];
            for (int k = 0; k < 4; ++k) {
                r[k] = Power(start, rows[k]);
                c[k] = Power(start, columns[k]);
            }
            bool match = r[row] > 1e6 && c[column] > 1e6;
            for (int k = 0; k < 4; ++k) {
                if (k != row && r[k] * 10 > r[row])
                    match = false;
                if (k != column && c[k] * 10 > c[column])
                    match = false;
            }
            blocks += match ? 1 : 0;
        }
        return blocks;
    }

private:
    static int MuLaw(unsigned char byte)
    {
        byte = static_cast<unsigned char>(~byte);
        const int sign = byte & 0x80;
        const int exponent = (byte >> 4) & 0x07;
        const int mantissa = byte & 0x0f;
        int sample = ((mantissa << 3) + 0x84) << exponent;
        sample -= 0x84;
        return sign ? -sample : sample;
    }
    double Power(std::size_t start, double frequency) const
    {
        const double w = 2 * M_PI * frequency / 8000;
        const double coefficient = 2 * std::cos(w);
        double s1 = 0, s2 = 0;
        for (std::size_t i = start; i < start + 200; ++i) {
            const double s = audio_[i] + coefficient * s1 - s2;
            s2 = s1;
            s1 = s;
        }
        return s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    }

    int fd_ = -1;
    int port_ = 0;
    std::vector<int> events_;
    std::vector<std::uint32_t> stamps_;
    std::vector<int> audio_;
};

class OutgoingCallTest : public CallStackTest {
protected:
    bool WaitForActiveMedia(pjsua_call_id id)
    {
        return PumpUntil([&] {
            const pjsua_call_info i = Info(id);
            return i.state == PJSIP_INV_STATE_CONFIRMED && i.media_status == PJSUA_CALL_MEDIA_ACTIVE;
        }, 5000);
    }
};

} // namespace

TEST_F(OutgoingCallTest, HangingUpBeforeAnyProvisionalResponseStillCancelsTheCall)
{
    SippPeer callee("uas_cancel_before_provisional.xml", {});
    ASSERT_TRUE(callee.Start());
    const pjsua_call_id id = Call(callee.Port());
    ASSERT_NE(id, -1);
    PumpFor(400);  // the INVITE is out; the callee has answered nothing
    EXPECT_EQ(Info(id).state, PJSIP_INV_STATE_CALLING);

    HangUpCall(id);
    // The program sees the call end at once...
    ASSERT_TRUE(PumpUntil([&] { return sink_->Saw(State(PJSIP_INV_STATE_DISCONNECTED)); }, 1000));
    EXPECT_EQ(sink_->states.back().last_status, PJSIP_SC_REQUEST_TERMINATED);
    // ...and the callee, which starts ringing later, gets the CANCEL.
    EXPECT_EQ(callee.Wait(15000, &Pump), 0) << callee.Log();
    EXPECT_TRUE(PumpUntil([] { return pjsua_call_get_count() == 0; }, 5000));
}

TEST_F(OutgoingCallTest, HoldAndResumeAreReinvites)
{
    RtpSink media;
    SippPeer callee("uas_answer_hold_resume.xml", {{"RTP_PORT", std::to_string(media.Port())}});
    ASSERT_TRUE(callee.Start());
    const pjsua_call_id id = Call(callee.Port());
    ASSERT_NE(id, -1);
    ASSERT_TRUE(WaitForActiveMedia(id)) << callee.Log();

    HoldConference(*ReadCallInfo(id));
    ASSERT_TRUE(PumpUntil([&] { return Info(id).media_status == PJSUA_CALL_MEDIA_LOCAL_HOLD; }, 5000))
        << callee.Log();
    ResumeCallHoldOthers(ReadCallInfo(id).get());
    ASSERT_TRUE(PumpUntil([&] { return Info(id).media_status == PJSUA_CALL_MEDIA_ACTIVE; }, 5000))
        << callee.Log();
    // The media handler saw both changes.
    EXPECT_TRUE(sink_->Saw("media" + std::to_string(PJSUA_CALL_MEDIA_LOCAL_HOLD)));

    HangUpCall(id);
    EXPECT_EQ(callee.Wait(10000, &Pump), 0) << callee.Log();
    ASSERT_EQ(history_.entries.size(), 1u);
    EXPECT_EQ(history_.entries[0].type, 0);
    EXPECT_EQ(history_.entries[0].info, u"");  // ended normally
    EXPECT_NE(std::find(callWindow_.logLines.begin(), callWindow_.logLines.end(), u"Call is Active"),
              callWindow_.logLines.end());  // the resume is logged
}

TEST_F(OutgoingCallTest, DigitsReachThePeerAsEventsAndInBand)
{
    RtpSink media;
    SippPeer callee("uas_answer_until_bye.xml",
                    {{"RTP_PORT", std::to_string(media.Port())}, {"BYE_CHECK", ""}, {"BYE_REFERENCE", ""}});
    ASSERT_TRUE(callee.Start());
    const pjsua_call_id id = Call(callee.Port());
    ASSERT_NE(id, -1);
    ASSERT_TRUE(WaitForActiveMedia(id)) << callee.Log();
    auto pump = [&] {
        Pump();
        media.Read();
    };

    EXPECT_EQ(SendCallDtmf(id, "1#9"), DtmfSendResult::SentAsEvents);
    const std::vector<int> digits = {1, 11, 9};
    EXPECT_TRUE(PumpUntil([&] { pump(); return media.Events() == digits; }, 5000));

    // In-band: "5" is 770 Hz and 1336 Hz in the call's audio. (While an
    // event is sent the stream sends no audio: let the last one end first.)
    PumpUntil([&] { pump(); return false; }, 600);
    EXPECT_TRUE(PlayDtmfTones(id, "5"));
    EXPECT_TRUE(PumpUntil([&] { pump(); return media.BlocksWithDigit(1, 1) >= 6; }, 5000));
    EXPECT_EQ(media.BlocksWithDigit(0, 0), 0);  // no "1" was played in-band

    HangUpCall(id);
    EXPECT_EQ(callee.Wait(10000, pump), 0) << callee.Log();
}

TEST_F(OutgoingCallTest, AutomaticHangupEndsTheCallWithTheWarningHeader)
{
    appSettings->autoHangUpTime = 1;
    PublishStackSettings(StackSettingsFrom(*appSettings));
    RtpSink media;
    SippPeer callee("uas_answer_until_bye.xml",
                    {{"RTP_PORT", std::to_string(media.Port())},
                     {"BYE_CHECK", "<action><ereg regexp=\"^ *399 localhost &quot;Call duration exceeded&quot;$\" "
                                   "search_in=\"hdr\" header=\"Warning:\" check_it=\"true\" "
                                   "assign_to=\"warning\"/></action>"},
                     {"BYE_REFERENCE", "<Reference variables=\"warning\"/>"}});
    ASSERT_TRUE(callee.Start());
    const pjsua_call_id id = Call(callee.Port());
    ASSERT_NE(id, -1);
    ASSERT_TRUE(PumpUntil([&] { return sink_->Saw(State(PJSIP_INV_STATE_CONFIRMED)); }, 5000)) << callee.Log();
    ASSERT_TRUE(PumpUntil([&] { return sink_->Saw(State(PJSIP_INV_STATE_DISCONNECTED)); }, 5000));
    // How long the call was up as the stack counts it (whole milliseconds
    // from the moment it was confirmed to the hang-up): never below the
    // limit, although the timer starts a little later and counts on another
    // clock. The test thread sees both states later than they happen, by
    // however long it waited for the processor.
    const pjsua_call_info &ended = sink_->states.back();
    ASSERT_EQ(ended.state, PJSIP_INV_STATE_DISCONNECTED);
    const long elapsed = ended.connect_duration.sec * 1000L + ended.connect_duration.msec;
    EXPECT_GE(elapsed, 1000);
    EXPECT_LT(elapsed, 3000);
    EXPECT_EQ(callee.Wait(10000, &Pump), 0) << callee.Log();
    // The timer's own reference goes when its callback returns.
    EXPECT_TRUE(PumpUntil([] { return LiveCallContexts() == 0; }, 3000));
}

TEST_F(OutgoingCallTest, ACallEndedBeforeTheLimitCancelsTheAutomaticHangup)
{
    appSettings->autoHangUpTime = 2;
    PublishStackSettings(StackSettingsFrom(*appSettings));
    RtpSink media;
    SippPeer callee("uas_answer_until_bye.xml",
                    {{"RTP_PORT", std::to_string(media.Port())}, {"BYE_CHECK", ""}, {"BYE_REFERENCE", ""}});
    ASSERT_TRUE(callee.Start());
    const pjsua_call_id id = Call(callee.Port());
    ASSERT_NE(id, -1);
    ASSERT_TRUE(PumpUntil([&] { return sink_->Saw(State(PJSIP_INV_STATE_CONFIRMED)); }, 5000)) << callee.Log();
    EXPECT_EQ(LiveCallContexts(), 1);
    HangUpCall(id);
    // The timer let go of the context when it was cancelled.
    EXPECT_EQ(LiveCallContexts(), 0);
    EXPECT_EQ(callee.Wait(10000, &Pump), 0) << callee.Log();
    PumpFor(2500);  // past the limit: nothing fires
    EXPECT_EQ(pjsua_call_get_count(), 0u);
}

TEST_F(OutgoingCallTest, AnInfoWithoutBodyInsideTheCallIsAnswered200)
{
    RtpSink media;
    SippPeer callee("uas_answer_send_info.xml", {{"RTP_PORT", std::to_string(media.Port())}});
    ASSERT_TRUE(callee.Start());
    const pjsua_call_id id = Call(callee.Port());
    ASSERT_NE(id, -1);
    ASSERT_TRUE(PumpUntil([&] { return sink_->Saw(State(PJSIP_INV_STATE_CONFIRMED)); }, 5000)) << callee.Log();
    PumpFor(1000);  // the callee's INFO and our answer
    HangUpCall(id);
    EXPECT_EQ(callee.Wait(10000, &Pump), 0) << callee.Log();
}

// One call at a time, but a call the stack cannot place ends nothing: the
// running call stays up. Only a call that exists ends it.
TEST_F(OutgoingCallTest, ACallThatCannotBePlacedLeavesTheRunningCallUp)
{
    RtpSink media;
    SippPeer running("uas_answer_until_bye.xml",
                     {{"RTP_PORT", std::to_string(media.Port())}, {"BYE_CHECK", ""}, {"BYE_REFERENCE", ""}});
    ASSERT_TRUE(running.Start());
    const pjsua_call_id first = Call(running.Port());
    ASSERT_NE(first, -1);
    ASSERT_TRUE(WaitForActiveMedia(first)) << running.Log();

    const std::u16string tooLong = u"sip:" + std::u16string(1000, u'a') + u"@127.0.0.1";
    const struct {
        std::u16string address;
        pj_status_t status;  // expected; PJ_SUCCESS: any failure
    } refused[] = {
        {u"sip:100@127.0.0.1;transport=sctp", PJ_SUCCESS},  // no such transport: refused in the stack
        {tooLong, PJSIP_EINVALIDURI},                       // refused before the stack
    };
    for (const auto &c : refused) {
        pj_status_t status = PJ_SUCCESS;
        EXPECT_EQ(StartOutgoingCall(stack_, *settings_, c.address, false, status), -1);
        EXPECT_NE(status, PJ_SUCCESS);
        if (c.status != PJ_SUCCESS) {
            EXPECT_EQ(status, c.status);
        }
        PumpFor(200);
        EXPECT_EQ(Info(first).state, PJSIP_INV_STATE_CONFIRMED);
        EXPECT_EQ(pjsua_call_get_count(), 1u);
    }

    RtpSink otherMedia;
    SippPeer other("uas_answer_until_bye.xml",
                   {{"RTP_PORT", std::to_string(otherMedia.Port())}, {"BYE_CHECK", ""}, {"BYE_REFERENCE", ""}});
    ASSERT_TRUE(other.Start());
    pj_status_t status = PJ_EUNKNOWN;
    const std::string port = std::to_string(other.Port());
    const std::u16string address = u"sip:service@127.0.0.1:" + std::u16string(port.begin(), port.end());
    const int placed = StartOutgoingCall(stack_, *settings_, address, false, status);
    ASSERT_NE(placed, -1);
    EXPECT_EQ(status, PJ_SUCCESS);
    EXPECT_NE(placed, first);
    EXPECT_EQ(running.Wait(10000, &Pump), 0) << running.Log();  // it got its BYE
    EXPECT_FALSE(pjsua_call_is_active(first));
    EXPECT_TRUE(pjsua_call_is_active(placed));
    HangUpCall(placed);
    EXPECT_EQ(other.Wait(10000, &Pump), 0) << other.Log();
}

TEST_F(OutgoingCallTest, ACallThatAStopOfTheStackEndsEndsInTheWindowsToo)
{
    RtpSink media;
    SippPeer callee("uas_answer_until_bye.xml",
                    {{"RTP_PORT", std::to_string(media.Port())}, {"BYE_CHECK", ""}, {"BYE_REFERENCE", ""}});
    ASSERT_TRUE(callee.Start());
    const pjsua_call_id id = Call(callee.Port());
    ASSERT_NE(id, -1);
    ASSERT_TRUE(WaitForActiveMedia(id)) << callee.Log();
    ASSERT_TRUE(PumpUntil([&] { return Info(id).connect_duration.sec >= 1; }, 5000));

    // A stop hangs every call up and reports the ends on the stack's
    // threads while the main window's queue waits for the stop to finish.
    pjsua_call_hangup_all();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (pjsua_call_get_count() != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(pjsua_call_get_count(), 0u);
    std::vector<CallStateMessage> ended = DropQueuedStackMessages();
    ASSERT_EQ(ended.size(), 1u);
    handler_->ForgetStackCalls(std::move(ended));

    // The call ended in the windows as any call does, before they forgot the stack.
    ASSERT_EQ(history_.entries.size(), 1u);
    EXPECT_GE(history_.entries[0].seconds, 1);
    ASSERT_FALSE(callWindow_.logLines.empty());
    EXPECT_EQ(callWindow_.logLines.back(), u"Call Ended");
    for (const auto &[number, tab] : callWindow_.tabs)
        EXPECT_EQ(tab->callId, -1);
    EXPECT_EQ(callWindow_.forgetAllCalls, 1);
    // Nothing of that stack's queue is handled afterwards.
    PumpFor(300);
    EXPECT_FALSE(sink_->Saw(State(PJSIP_INV_STATE_DISCONNECTED)));
    EXPECT_EQ(callee.Wait(10000, &Pump), 0) << callee.Log();
}
