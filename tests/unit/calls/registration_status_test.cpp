// The status bar's text and icon for the account, the away state and calls.
#include <gtest/gtest.h>

#include "app/calls/CallHandlingRules.h"
#include "app/calls/RegistrationStatus.h"

namespace {

// Leaves the away flag, the transport and the running calls at their defaults, so a case sets only
// what it varies.
AccountStatusFacts Registered(const char16_t *statusText, int code)
{
    AccountStatusFacts facts;
    facts.accountValid = true;
    facts.hasRegistration = true;
    facts.statusText = statusText;
    facts.statusCode = code;
    return facts;
}

} // namespace

// The caller's text and icon come back unchanged, and online stays false although the facts
// describe a registered account.
TEST(RegistrationStatus, AGivenTextIsShownAsItIs)
{
    const StatusDisplay d = DescribeStatus(u"Calling...", kIconOnline, Registered(u"OK", 200));
    EXPECT_TRUE(d.change);
    EXPECT_EQ(d.text, u"Calling...");
    EXPECT_EQ(d.icon, kIconOnline);
    EXPECT_FALSE(d.online);
}

TEST(RegistrationStatus, ARunningCallKeepsTheStatusUnlessAskedWithADash)
{
    AccountStatusFacts facts = Registered(u"OK", 200);
    facts.callsExist = true;
    // With a call running, an empty text asks for no change, so the call's own status is not
    // overwritten by the account's.
    EXPECT_FALSE(DescribeStatus(u"", kIconNeutral, facts).change);
    // The dash lifts that restriction and is not shown itself: the text is worked out from the
    // account as if no call existed.
    const StatusDisplay d = DescribeStatus(u"-", kIconNeutral, facts);
    EXPECT_TRUE(d.change);
    EXPECT_EQ(d.text, u"Online");
}

TEST(RegistrationStatus, AccountStates)
{
    struct Case {
        AccountStatusFacts facts;
        const char16_t *text;
        int icon;
        bool online;
        bool wrongPassword;
    };
    AccountStatusFacts none;
    AccountStatusFacts tls = Registered(u"OK", 200);
    tls.transportKind = 2;
    // Copied from the TLS case to show the precedence: away replaces the TLS icon and the text,
    // yet the account still counts as online.
    AccountStatusFacts away = tls;
    away.away = true;
    // A valid account without a registration; its status text is set only to prove that it is
    // ignored.
    AccountStatusFacts local;
    local.accountValid = true;
    local.statusText = u"whatever";
    AccountStatusFacts localTls = local;
    localTls.transportKind = 2;
    const Case cases[] = {
        {none, u"Parlevox", kIconNeutral, false, false},
        {Registered(u"OK", 200), u"Online", kIconOnline, true, false},
        {tls, u"Online", kIconOnlineTls, true, false},
        {away, u"Away", kIconAway, true, false},
        {local, u"Online", kIconOnline, true, false},      // no registration: online
        {localTls, u"Online", kIconOnline, true, false},   // TLS only counts with a registration
        {Registered(u"In Progress", 100), u"Connecting...", -1, false, false},
        {Registered(u"Default status message", 499), u"Response Code: 499", -1, false, false},
        {Registered(u"Unauthorized", 401), u"Incorrect Password", kIconWrongPassword, false, true},
        {Registered(u"Forbidden", 403), u"Incorrect Password", kIconWrongPassword, false, true},
        {Registered(u"Request Timeout", 408), u"Request Timeout", -1, false, false},
    };
    for (const Case &c : cases) {
        // The -1 is the icon handed in. The rows for a pending registration and for failures other
        // than 401 and 403 expect it back, while the other rows expect an icon chosen from the
        // facts.
        const StatusDisplay d = DescribeStatus(u"", -1, c.facts);
        EXPECT_TRUE(d.change);
        EXPECT_EQ(d.text, c.text);
        // Narrowing character by character is enough for the failure message, as the texts in the
        // table are plain ASCII.
        EXPECT_EQ(d.icon, c.icon) << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
        EXPECT_EQ(d.online, c.online);
        EXPECT_EQ(d.wrongPassword, c.wrongPassword);
    }
}
