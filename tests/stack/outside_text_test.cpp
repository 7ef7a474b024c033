// Texts from outside (a dialled address, a transfer target, account fields
// and other settings) of any length reach the real stack without bringing it
// down: an address too long for the stack is refused as an invalid one before
// anything parses it, and the rest is refused or carried by the stack itself.
#include <gtest/gtest.h>

#include <pjsua-lib/pjsua.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "app/calls/EventSounds.h"
#include "app/calls/OutgoingCalls.h"
#include "app/calls/StackCallbacks.h"
#include "app/settings/AppSettings.h"
#include "app/settings/StackSettings.h"
#include "app/stack/AccountGlobals.h"
#include "app/stack/AddressHelpers.h"
#include "app/stack/SipStack.h"
#include "app/text/PjText.h"
#include "tests/stack/stack_fixture.h"
#include "tests/support/TempSettings.h"

namespace {

// The lengths tried: a pasted number, a long link, the longest single
// argument the kernel passes a program (MAX_ARG_STRLEN less its zero), and
// the largest text a second start may hand over.
constexpr std::size_t kLengths[] = {1000, 100000, 131071, 1u << 20};

class OutsideTextTest : public StackFixture {};

std::string Address(std::size_t length)
{
    const std::string host = "@127.0.0.1";
    return "sip:" + std::string(length - 4 - host.size(), 'a') + host;
}

std::u16string Wide(const std::string &text)
{
    return std::u16string(text.begin(), text.end());
}

} // namespace

TEST_F(OutsideTextTest, AddressCheckRefusesWhatTheStackCannotCarryAtAnyLength)
{
    EXPECT_EQ(VerifySipUri("sip:alice@127.0.0.1"), PJ_EINVALIDOP);  // no stack yet
    ASSERT_TRUE(Start());
    const struct {
        std::string text;
        pj_status_t status;
    } cases[] = {
        {"sip:alice@127.0.0.1", PJ_SUCCESS},
        {"<sips:alice@example.org;transport=tls>", PJ_SUCCESS},
        {"\"Alice\" <sip:alice@127.0.0.1>", PJ_SUCCESS},
        {Address(kMaxSipUriBytes), PJ_SUCCESS},
        {Address(kMaxSipUriBytes + 1), PJSIP_EINVALIDURI},
        {"", PJSIP_EINVALIDURI},
        {"tel:+4930123", PJSIP_EINVALIDURI},
        {"sip:alice@", PJSIP_EINVALIDURI},
        {"<sip:alice@127.0.0.1", PJSIP_EINVALIDURI},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(VerifySipUri(c.text.c_str()), c.status) << c.text;
        EXPECT_EQ(VerifySipUri(Wide(c.text)), c.status) << c.text;
    }
    for (std::size_t length : kLengths) {
        EXPECT_EQ(VerifySipUri(Address(length).c_str()), PJSIP_EINVALIDURI) << length;
        EXPECT_EQ(VerifySipUri(Wide(Address(length))), PJSIP_EINVALIDURI) << length;
    }
    // Two bytes a character: over the bound in bytes, not in characters.
    EXPECT_EQ(VerifySipUri(u"sip:" + std::u16string(200, u'\u00fc') + u"@127.0.0.1"), PJSIP_EINVALIDURI);
    EXPECT_EQ(VerifySipUri(std::u16string(u"sip:\xd800@127.0.0.1")), PJSIP_EINVALIDURI);  // not UTF-16
    // The answer the user sees is that of any invalid address.
    EXPECT_EQ(DescribePjStatus(VerifySipUri(Address(100000).c_str())), u"Invalid number");
}

TEST_F(OutsideTextTest, LongDialTextsAreRefusedAsInvalidNumbers)
{
    ASSERT_TRUE(Start());
    ASSERT_EQ(RegisterAccount(state_, *settings_).outcome, RegisterResult::Outcome::Added);
    for (std::size_t length : kLengths) {
        const std::u16string text = Wide(Address(length));
        const NumberCallResult number = CallNumber(state_, *settings_, text);
        EXPECT_EQ(number.outcome, NumberCallOutcome::InvalidNumber) << length;
        EXPECT_EQ(number.status, PJSIP_EINVALIDURI) << length;
        pj_status_t status = PJ_SUCCESS;
        EXPECT_EQ(StartOutgoingCall(state_, *settings_, text, false, status), -1) << length;
        EXPECT_EQ(status, PJSIP_EINVALIDURI) << length;
    }
    EXPECT_EQ(pjsua_call_get_count(), 0u);
}

// Sound files are named in the settings file: a name longer than the stack
// takes plays nothing, even where it leads to a sound that plays by a short
// name ("/./" repeated).
TEST_F(OutsideTextTest, LongSoundFileNamesPlayNothing)
{
    const std::string folder = settings_.folder().File("");
    const std::string sound = "ring.wav";
    ASSERT_EQ(std::system(("sox -n -r 8000 -c 1 -b 16 -e signed-integer '" + folder + sound +
                           "' synth 0.3 sine 440 2>/dev/null").c_str()),
              0);
    auto path = [&](std::size_t length) {
        const std::size_t steps = (length - folder.size() - sound.size()) / 2;
        const std::string odd = (length - folder.size() - sound.size()) % 2 ? "/" : "";
        std::string text = folder + odd;
        for (std::size_t i = 0; i < steps; ++i)
            text += "./";
        return Wide(text + sound);
    };
    ASSERT_TRUE(Start());
    const std::u16string shortPath = path(folder.size() + sound.size() + 2);
    PlaySoundFile(state_, shortPath, true, false);
    EXPECT_NE(state_.ringPlayerId, -1);
    for (std::size_t length : kLengths) {
        const std::u16string longPath = path(length);
        ASSERT_EQ(longPath.size(), length);
        PlaySoundFile(state_, longPath, true, false);
        EXPECT_EQ(state_.ringPlayerId, -1) << length;
    }
}

// Every account field and stack setting from the settings file at lengths no
// address has: the stack starts, and the account is added, or refused with a
// status, never a crash. Only the proxy is refused at these lengths: the stack
// prints it as a route into a buffer of PJSIP_MAX_URL_SIZE (256) bytes.
TEST_F(OutsideTextTest, LongAccountFieldsAndSettingsAreAddedOrRefused)
{
    struct Field {
        const char *name;
        std::u16string *value;
        pj_status_t refusal;  // PJ_SUCCESS: added
    };
    AccountRecord &account = appSettings->currentAccount;
    const Field fields[] = {
        {"username", &account.username, PJ_SUCCESS},
        {"displayName", &account.displayName, PJ_SUCCESS},
        {"domain", &account.domain, PJ_SUCCESS},
        {"server", &account.server, PJ_SUCCESS},
        {"proxy", &account.proxy, PJSIP_EURITOOLONG},
        {"authID", &account.authID, PJ_SUCCESS},
        {"password", &account.password, PJ_SUCCESS},
        {"publicAddr", &account.publicAddr, PJ_SUCCESS},
        {"STUN", &account.STUN, PJ_SUCCESS},
        {"userAgent", &appSettings->userAgent, PJ_SUCCESS},
        {"audioCodecs", &appSettings->audioCodecs, PJ_SUCCESS},
    };
    for (const Field &field : fields) {
        for (std::size_t length : {std::size_t{1000}, std::size_t{100000}}) {
            SCOPED_TRACE(std::string(field.name) + " of " + std::to_string(length));
            const std::u16string saved = *field.value;
            *field.value = std::u16string(length, u'a');
            ASSERT_TRUE(Start());
            const RegisterResult result = RegisterAccount(state_, *settings_);
            // The registration with a server of that name fails on its own.
            pjsua_acc_info info {};
            if (result.outcome == RegisterResult::Outcome::Added && result.hasServer) {
                const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                while (pjsua_acc_get_info(registeredAccountId, &info) == PJ_SUCCESS && info.status < 200 &&
                       std::chrono::steady_clock::now() < end)
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                EXPECT_GE(info.status, 300);
            }
            EXPECT_EQ(result.outcome, field.refusal == PJ_SUCCESS ? RegisterResult::Outcome::Added
                                                                  : RegisterResult::Outcome::AddFailed);
            EXPECT_EQ(result.status, field.refusal);
            StopSipStack(state_);
            *field.value = saved;
        }
    }
}
