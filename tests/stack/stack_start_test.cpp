// The program's stack start and stop on this machine: null sound device,
// transports on free ports, codec priorities as the stack reports them, the
// local account, and a second start.
#include <gtest/gtest.h>

#include <pjsua-lib/pjsua.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "app/calls/StackCallbacks.h"
#include "app/settings/AppSettings.h"
#include "app/settings/StackSettings.h"
#include "app/stack/SipStack.h"
#include "app/stack/SoundLevels.h"
#include "app/stack/StackLog.h"
#include "app/stack/AccountGlobals.h"
#include "tests/stack/stack_fixture.h"
#include "tests/support/TempSettings.h"

namespace {

// Keyed by codec id, so two codecs reported under one id would collapse into one entry. A failed
// query is only recorded with EXPECT, because the fatal ASSERT form cannot be used in a function
// that returns a value.
std::map<std::string, int> StackPriorities()
{
    pjsua_codec_info codecs[64];
    // Goes in as the room in the array and comes back as the number of entries filled, which
    // bounds the loop below.
    unsigned count = PJ_ARRAY_SIZE(codecs);
    EXPECT_EQ(pjsua_enum_codecs(codecs, &count), PJ_SUCCESS);
    std::map<std::string, int> priorities;
    // The stack's strings carry a length and need not end in a zero byte, so the length is passed
    // along.
    for (unsigned i = 0; i < count; ++i)
        priorities[std::string(codecs[i].codec_id.ptr, codecs[i].codec_id.slen)] = codecs[i].priority;
    return priorities;
}

class StackStartTest : public StackFixture {};

} // namespace

TEST_F(StackStartTest, StartsOnFreePortsWithNoSoundDeviceOpenAndStops)
{
    ASSERT_TRUE(Start());
    EXPECT_TRUE(sipStackRunning);
    // Nothing is opened before a call or a sound needs it.
    EXPECT_FALSE(SoundDeviceOpen());
    EXPECT_FALSE(state_.nullSoundDevice);
    EXPECT_EQ(state_.udpTransportId, 0); // UDP is the stack's first transport
    EXPECT_NE(state_.tcpTransportId, -1);
    EXPECT_NE(state_.tlsTransportId, -1);
    EXPECT_EQ(state_.localUdpTransportId, state_.udpTransportId);
    for (int id : {state_.udpTransportId, state_.tcpTransportId, state_.tlsTransportId}) {
        pjsua_transport_info info;
        ASSERT_EQ(pjsua_transport_get_info(id, &info), PJ_SUCCESS);
        EXPECT_NE(info.local_name.port, 0);
    }
    EXPECT_EQ(state_.captureDeviceId, -1);
    EXPECT_EQ(state_.playbackDeviceId, -2);
    EXPECT_EQ(localAccountId, -1); // an account is active
    // Start() adds no account for the active settings; that is left to RegisterAccount(), which
    // this test does not call.
    EXPECT_EQ(pjsua_acc_get_count(), 0u);

    StopSipStack(state_);
    EXPECT_FALSE(sipStackRunning);
    StopSipStack(state_); // stopping a stopped stack does nothing
}

// The program's own handler of a sound device opening (which moves the sound
// server's client threads to real time) runs beside the stack's watch of it.
TEST_F(StackStartTest, TheSoundDeviceHandlerHearsTheNullDeviceOpen)
{
    // Static, because the handler below is a plain function pointer and its lambda can capture
    // nothing. It outlives the test, so it is set back to zero before each run.
    static std::atomic<int> opened{0};
    opened = 0;
    // The steps of Start() are done by hand here, since the handler must be replaced after the
    // callbacks are installed and before the stack takes them.
    PublishStackSettings(StackSettingsFrom(*settings_));
    pjsua_callback callbacks;
    InstallStackCallbacks(callbacks);
    ASSERT_NE(callbacks.on_snd_dev_operation, nullptr);
    callbacks.on_snd_dev_operation = [](int operation) -> pj_status_t {
        // The stack passes 1 when the device is about to open and 0 when it is about to close;
        // only openings count.
        if (operation == 1)
            ++opened;
        return PJ_SUCCESS;
    };
    ASSERT_TRUE(StartSipStack(state_, *settings_, callbacks));
    // The start leaves the device closed, so this call is what opens it. The fixture's empty ALSA
    // configuration leaves only the null device to open.
    SelectSoundDevices(state_, state_.playbackDeviceId);
    EXPECT_TRUE(state_.nullSoundDevice);
    EXPECT_TRUE(SoundDeviceOpen());
    EXPECT_EQ(opened.load(), 1);
}

TEST_F(StackStartTest, EmptyCodecSettingGivesTheDefaultOrder)
{
    // The start writes the default order back into the setting, so the text is compared after
    // Start() as well as the priorities it leads to.
    appSettings->audioCodecs.clear();
    ASSERT_TRUE(Start());
    EXPECT_EQ(appSettings->audioCodecs, u"PCMA/8000/1 PCMU/8000/1 GSM/8000/1");
    for (const auto &[id, priority] : StackPriorities()) {
        // Priorities count down from 128 by place in the setting: 128, 127, 126. A codec that is
        // not listed gets 0, which disables it in the stack.
        const int expected = id == "PCMA/8000/1" ? 128 : id == "PCMU/8000/1" ? 127
                             : id == "GSM/8000/1" ? 126 : 0;
        EXPECT_EQ(priority, expected) << id;
    }
}

TEST_F(StackStartTest, UnknownCodecKeepsItsPlaceAndCatalogueMatchesTheStack)
{
    // The unknown id in the middle uses up 127 although no codec receives it, so PCMU in third
    // place gets 126 and not 127.
    appSettings->audioCodecs = u"G722/16000/1 NOPE/8000/1 PCMU/8000/1";
    ASSERT_TRUE(Start());
    std::map<std::string, int> priorities = StackPriorities();
    EXPECT_EQ(priorities["G722/16000/1"], 128);
    EXPECT_EQ(priorities["PCMU/8000/1"], 126);
    // Looking up an absent id would add it with 0 and pass here, but the extra entry would then
    // upset the size comparison below.
    EXPECT_EQ(priorities["PCMA/8000/1"], 0);

    // Every catalogue id is a stack codec and every stack codec is listed once.
    ASSERT_EQ(state_.codecCatalog.size() % 2, 0u);
    // The catalogue is a flat list of pairs, an id followed by its display name, so it holds two
    // strings for each codec and the loop steps by two.
    EXPECT_EQ(state_.codecCatalog.size() / 2, priorities.size());
    for (std::size_t i = 0; i < state_.codecCatalog.size(); i += 2) {
        const std::u16string &id = state_.codecCatalog[i];
        EXPECT_EQ(priorities.count(std::string(id.begin(), id.end())), 1u);
    }
    EXPECT_EQ(state_.codecCatalog[0], u"PCMA/8000/1");
    EXPECT_EQ(state_.codecCatalog[1], u"G.711 A-law");

    // A second start lists the same codecs again, with no duplicates.
    const std::vector<std::u16string> first = state_.codecCatalog;
    // The same state object goes through both starts, so entries left from the first would show up
    // as a longer list. The copy above is taken before the stop for that comparison.
    StopSipStack(state_);
    ASSERT_TRUE(Start());
    EXPECT_EQ(state_.codecCatalog, first);
}

TEST_F(StackStartTest, WithoutAccountTheLocalAccountSitsOnTheFirstTransport)
{
    // Account id 0 means that no account is active; the start then adds a local account of its
    // own, unlike the starts with account 1.
    appSettings->accountId = 0;
    ASSERT_TRUE(Start());
    EXPECT_NE(state_.localUdpTransportId, -1);
    EXPECT_NE(state_.udpTransportId, -1);
    ASSERT_TRUE(pjsua_acc_is_valid(localAccountId));
    pjsua_transport_info transport;
    ASSERT_EQ(pjsua_transport_get_info(0, &transport), PJ_SUCCESS);
    pjsua_acc_info account;
    ASSERT_EQ(pjsua_acc_get_info(localAccountId, &account), PJ_SUCCESS);
    // The URI holds just the host of the first transport, with no user and no port.
    EXPECT_EQ(std::string(account.acc_uri.ptr, account.acc_uri.slen),
              "<sip:" + std::string(transport.local_name.host.ptr, transport.local_name.host.slen) + ">");
    EXPECT_FALSE(account.has_registration);
    // The local account does not count as an active one, so there is still nothing to register.
    EXPECT_EQ(RegisterAccount(state_, *settings_).outcome, RegisterResult::Outcome::NoActiveAccount);
}

// The fixture clears the server, so the account is added for calls while no REGISTER is set up for
// it.
TEST_F(StackStartTest, AccountWithoutServerIsAddedWithoutRegistration)
{
    ASSERT_TRUE(Start());
    const RegisterResult result = RegisterAccount(state_, *settings_);
    ASSERT_EQ(result.outcome, RegisterResult::Outcome::Added);
    EXPECT_FALSE(result.hasServer);
    EXPECT_EQ(result.windowTitle, u"Parlevox - alice");
    ASSERT_TRUE(pjsua_acc_is_valid(registeredAccountId));
    pjsua_acc_info info;
    ASSERT_EQ(pjsua_acc_get_info(registeredAccountId, &info), PJ_SUCCESS);
    EXPECT_FALSE(info.has_registration);
    // The added account becomes the default, the one the stack falls back on when no account fits.
    EXPECT_EQ(pjsua_acc_get_default(), registeredAccountId);

    UnregisterAccount();
    // The id goes back to -1 on removal, which is how the second call below finds nothing to
    // remove.
    EXPECT_EQ(registeredAccountId, -1);
    EXPECT_EQ(pjsua_acc_get_count(), 0u);
    UnregisterAccount(); // nothing added: nothing happens
}

TEST_F(StackStartTest, AccountWithoutUserNameAsksForTheAccount)
{
    // The missing user name is noticed before anything is added, hence the account count of 0
    // below.
    appSettings->currentAccount.username.clear();
    ASSERT_TRUE(Start());
    EXPECT_EQ(RegisterAccount(state_, *settings_).outcome, RegisterResult::Outcome::NeedsAccount);
    EXPECT_EQ(pjsua_acc_get_count(), 0u);
}

TEST_F(StackStartTest, SavedLevelsReachTheSoundDeviceAndItsBridgePort)
{
    ASSERT_TRUE(Start());
    auto storedVolume = [] {
        // Starts outside the range of 0 to 100, so a query that wrote nothing cannot pass for a
        // real level.
        unsigned volume = 999;
        EXPECT_EQ(pjsua_snd_get_setting(PJMEDIA_AUD_DEV_CAP_OUTPUT_VOLUME_SETTING, &volume), PJ_SUCCESS);
        return volume;
    };
    auto microphoneLevel = [] {
        // Port 0 of the conference bridge is the sound device; its receive adjustment is the
        // factor applied to the microphone's signal, where 1.0 leaves it unchanged.
        pjsua_conf_port_info port;
        EXPECT_EQ(pjsua_conf_get_port_info(0, &port), PJ_SUCCESS);
        return port.rx_level_adj;
    };

    // The device volume is kept for the device that opens next; above 100 it
    // stays at 100 and the calls are amplified instead.
    ApplySpeakerLevel(150, false);
    EXPECT_EQ(storedVolume(), 100u);
    ApplySpeakerLevel(40, false);
    EXPECT_EQ(storedVolume(), 40u);
    // With true as the second argument the level is muted: the same 40 now gives 0.
    ApplySpeakerLevel(40, true);
    EXPECT_EQ(storedVolume(), 0u);

    ApplyMicrophoneLevel(150, false);
    // Up to 100 the factor is the level divided by 100, as 60 gives 0.6 below. Above 100 it rises
    // faster: 150 gives about 3.39, not 1.5.
    EXPECT_NEAR(microphoneLevel(), 3.39f, 0.01f);
    ApplyMicrophoneLevel(60, false);
    EXPECT_NEAR(microphoneLevel(), 0.6f, 0.01f);
    ApplyMicrophoneLevel(60, true);
    EXPECT_FLOAT_EQ(microphoneLevel(), 0.0f);
}

TEST_F(StackStartTest, BusySourcePortFallsBackToAFreeOneAndSaysSo)
{
    // Another program holds the port first.
    const int holder = ::socket(AF_INET, SOCK_DGRAM, 0);
    // The port stays zero, so the system picks a free one at bind and getsockname() tells which.
    // No fixed port number can then clash with the machine's own use.
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(holder, reinterpret_cast<sockaddr *>(&address), &length), 0);
    const int busy = ntohs(address.sin_port);
    settings_->sourcePort = busy;

    testing::internal::CaptureStderr();
    // The holder's socket stays open until the start is over, otherwise the port would be free
    // again. The capture ends and the socket closes before the first assertion, which may leave
    // the test early.
    const bool started = Start();
    const std::string log = testing::internal::GetCapturedStderr();
    ::close(holder);
    ASSERT_TRUE(started);
    pjsua_transport_info info;
    ASSERT_EQ(pjsua_transport_get_info(state_.udpTransportId, &info), PJ_SUCCESS);
    EXPECT_NE(info.local_name.port, busy);
    const std::string said = "The SIP port " + std::to_string(busy) + " (\"sourcePort\") is in use by another program";
    // The notice must name both ports: the busy one from the setting and the one the transport
    // really got, as the stack reports it.
    EXPECT_NE(log.find(said), std::string::npos) << log;
    EXPECT_NE(log.find("using the free port " + std::to_string(info.local_name.port) + " instead"), std::string::npos);
}

TEST_F(StackStartTest, AStackFailureIsLoggedOnceByTheStackOrElseByTheProgram)
{
    ASSERT_TRUE(Start());
    const std::string what = "The thing could not be done";
    struct Case {
        const char *name;
        pj_status_t status;
        bool stackLogsIt;
        int programLines;  // lines of the program's naming the failure
    };
    // Both failures have the same status, so only the stack's own log line decides whether the
    // program adds one.
    const Case cases[] = {
        {"a success", PJ_SUCCESS, false, 0},
        {"a failure the stack says nothing of", PJ_ENOTFOUND, false, 1},
        {"a failure the stack logged itself", PJ_ENOTFOUND, true, 0},
    };
    for (const Case &c : cases) {
        testing::internal::CaptureStderr();
        const pj_status_t returned = CallLoggingFailure(what.c_str(), [&c] {
            // Plays the part of the stack reporting its own error. The text does not contain the
            // program's phrase, so the count below sees only the program's lines.
            if (c.stackLogsIt)
                PJ_LOG(1, ("pjsua_core.c", "Error doing the thing [status=%d]", c.status));
            return c.status;
        });
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(returned, c.status) << c.name;
        int lines = 0;
        // Each search resumes one character past the last hit, so a phrase logged twice counts as
        // two.
        for (std::size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1))
            ++lines;
        EXPECT_EQ(lines, c.programLines) << c.name << ": " << log;
        if (c.programLines > 0) {
            char text[PJ_ERR_MSG_SIZE];
            const pj_str_t said = pj_strerror(c.status, text, sizeof text);
            // The program's line reads as the phrase, a colon, the stack's text for the status and
            // the number in brackets.
            EXPECT_NE(log.find(what + ": " + std::string(said.ptr, static_cast<std::size_t>(said.slen)) +
                               " [status=" + std::to_string(c.status) + "]"),
                      std::string::npos)
                << log;
        }
    }
}
