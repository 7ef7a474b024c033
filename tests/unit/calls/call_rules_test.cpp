// Refusal, automatic answer and the status texts of the stack's call events.
#include <gtest/gtest.h>

#include "app/calls/CallRules.h"

namespace {

// Only the user and host are filled in; the rest of the address keeps its defaults. An absent part
// is given as an empty string.
AddressParts Parts(const char16_t *user, const char16_t *host)
{
    AddressParts parts;
    parts.user = user;
    parts.host = host;
    return parts;
}

StackSettings Account(const char16_t *rule, int accountId = 1)
{
    StackSettings s;
    s.accountId = accountId;
    s.username = u"alice";
    s.domain = u"example.org";
    s.denyIncoming = rule;
    return s;
}

} // namespace

TEST(DenyIncoming, RulesCompareTheLocalAndCallerAddressesExactly)
{
    const AddressParts toAlice = Parts(u"alice", u"example.org");
    const AddressParts toBob = Parts(u"bob", u"example.org");
    const AddressParts toAliceElsewhere = Parts(u"alice", u"other.net");
    const AddressParts toAliceUpper = Parts(u"Alice", u"example.org");
    const AddressParts callerHome = Parts(u"carol", u"example.org");
    const AddressParts callerAway = Parts(u"carol", u"remote.net");
    struct Case {
        const char16_t *rule;
        int accountId;
        const AddressParts &local;
        const AddressParts &caller;
        bool denied;
    } cases[] = {
        {u"", 1, toBob, callerAway, false},
        {u"user", 1, toAlice, callerAway, false},
        {u"user", 1, toBob, callerHome, true},
        {u"user", 1, toAliceUpper, callerHome, true},  // exact comparison
        {u"domain", 1, toAliceElsewhere, callerHome, true},
        {u"domain", 1, toBob, callerAway, false},
        {u"domain", 0, toAliceElsewhere, callerHome, false},  // no account
        {u"rdomain", 1, toAlice, callerAway, true},
        {u"rdomain", 1, toAlice, callerHome, false},
        {u"rdomain", 0, toAlice, callerAway, false},
        {u"address", 1, toAlice, callerAway, false},
        {u"address", 1, toBob, callerHome, true},
        {u"address", 1, toAliceElsewhere, callerHome, true},
        {u"all", 0, toAlice, callerHome, true},
        {u"ALL", 1, toBob, callerAway, false},  // unknown rule
    };
    for (const Case &c : cases) {
        // The rule is narrowed unit by unit so that a failure prints it as text; this works
        // because the rule names are plain ASCII.
        EXPECT_EQ(IsIncomingCallDenied(Account(c.rule, c.accountId), c.local, c.caller), c.denied)
            << std::string(c.rule, c.rule + std::char_traits<char16_t>::length(c.rule)) << " account "
            << c.accountId;
    }
}

TEST(DenyIncoming, AddressRuleWithoutDomainChecksTheUserOnly)
{
    StackSettings s = Account(u"address");
    // With no domain to compare, the host "anywhere" cannot cause a refusal, so alice gets through
    // and bob is refused for the user part alone. The caller is the same in both calls and so has
    // no part in the difference.
    s.domain.clear();
    EXPECT_FALSE(IsIncomingCallDenied(s, Parts(u"alice", u"anywhere"), Parts(u"x", u"y")));
    EXPECT_TRUE(IsIncomingCallDenied(s, Parts(u"bob", u"anywhere"), Parts(u"x", u"y")));
}

TEST(AutoAnswer, CallerHeadersOnlyCountWhenTheSettingAsksForThem)
{
    using H = std::optional<std::u16string>;
    // Only setting 2 is changed by the headers: it becomes 1 when either header asks for an answer
    // and stays 2 otherwise. Settings 0 and 3 come back unchanged even with "true" present. In the
    // second header "answer-after" needs its equals sign, the number after it may be 5 as well as
    // 0, and a "false" in the first header does not overrule it. std::nullopt stands for a header
    // that is absent.
    struct Case {
        int setting;
        H xAutoAnswer;
        H callInfo;
        int mode;
    } cases[] = {
        {0, u"true", u"answer-after=0", 0},
        {1, std::nullopt, std::nullopt, 1},
        {2, std::nullopt, std::nullopt, 2},
        {2, u"TRUE", std::nullopt, 1},
        {2, u"1", std::nullopt, 1},
        {2, u"yes", std::nullopt, 2},
        {2, u" true", std::nullopt, 2},  // the whole value, as it stands
        {2, std::nullopt, u"<sip:x>;Answer-After=0", 1},
        {2, std::nullopt, u"<sip:x>;info=Auto Answer", 1},
        {2, std::nullopt, u"<sip:x>;answer-after", 2},
        {2, u"false", u"<sip:x>;answer-after=5", 1},
        {3, u"true", std::nullopt, 3},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AutoAnswerMode(c.setting, c.xAutoAnswer, c.callInfo), c.mode) << c.setting;
}

TEST(CallStateTexts, EachStateAndTheDisconnectionReasons)
{
    EXPECT_EQ(CallStateText(PJSIP_INV_STATE_CALLING, 0, u""), u"Calling...");
    EXPECT_EQ(CallStateText(PJSIP_INV_STATE_INCOMING, 0, u""), u"Incoming Call");
    EXPECT_EQ(CallStateText(PJSIP_INV_STATE_EARLY, 180, u"Ringing"), u"Ringing");
    // The reason "OK" is passed here and for the confirmed state, but both show their own fixed
    // text.
    EXPECT_EQ(CallStateText(PJSIP_INV_STATE_CONNECTING, 200, u"OK"), u"Connecting...");
    EXPECT_EQ(CallStateText(PJSIP_INV_STATE_CONFIRMED, 200, u"OK"), u"Connected");
    // Code 200 gives the fixed text whatever the reason says, while 603 below swaps only the stock
    // "Decline" and keeps a more specific reason.
    EXPECT_EQ(CallStateText(PJSIP_INV_STATE_DISCONNECTED, 200, u"Normal call clearing"), u"Call Ended");
    EXPECT_EQ(CallStateText(PJSIP_INV_STATE_DISCONNECTED, 603, u"Decline"), u"Declined");
    EXPECT_EQ(CallStateText(PJSIP_INV_STATE_DISCONNECTED, 603, u"Declined by user"), u"Declined by user");
    EXPECT_EQ(CallStateText(PJSIP_INV_STATE_DISCONNECTED, 502,
                            u"Unable to resolve hostname (PJ_ERESOLVE)"),
              u"Cannot get IP address of the called host.");
    // A failure without a text of its own shows the reason as received.
    EXPECT_EQ(CallStateText(PJSIP_INV_STATE_DISCONNECTED, 486, u"Busy Here"), u"Busy Here");
    // The null state gives an empty text even though a reason was passed.
    EXPECT_EQ(CallStateText(PJSIP_INV_STATE_NULL, 0, u"x"), u"");
}

TEST(TransferTexts, StatusLineAndShownTarget)
{
    EXPECT_EQ(TransferStatusText(u"Ringing", false), u"Call Transfer: Ringing");
    EXPECT_EQ(TransferStatusText(u"OK", true), u"Call Transfer: OK [Final]");

    const StackSettings s = Account(u"");
    // Without a user part the host is all there is to show.
    EXPECT_EQ(TransferTargetText(Parts(u"", u"10.0.0.7"), s), u"10.0.0.7");
    EXPECT_EQ(TransferTargetText(Parts(u"bob", u"example.org"), s), u"bob");
    EXPECT_EQ(TransferTargetText(Parts(u"bob", u"other.net"), s), u"bob@other.net");
    StackSettings noAccount = s;
    // The domain is still example.org here, but without an active account it does not count as the
    // user's own, so the host is no longer left out.
    noAccount.accountId = 0;
    EXPECT_EQ(TransferTargetText(Parts(u"bob", u"example.org"), noAccount), u"bob@example.org");
}

TEST(Peers, SamePeerAndDiversionText)
{
    EXPECT_TRUE(SamePeer(Parts(u"bob", u"h:5060"), Parts(u"bob", u"h:5060")));
    // The port is part of the host text, so a host with 5060 written out differs from the bare
    // host.
    EXPECT_FALSE(SamePeer(Parts(u"bob", u"h:5060"), Parts(u"bob", u"h")));
    // Both pairs would join to "bobh", so user and host have to be compared separately.
    EXPECT_FALSE(SamePeer(Parts(u"bo", u"bh"), Parts(u"bob", u"h")));  // not a bare concatenation
    // An address that named no user and host (none, or not readable) is nobody.
    EXPECT_FALSE(SamePeer(Parts(u"", u""), Parts(u"", u"")));
    // A host alone is enough to be somebody; only an address with both parts empty matches
    // nothing.
    EXPECT_TRUE(SamePeer(Parts(u"", u"h"), Parts(u"", u"h")));
    // The user part is preferred, and the host stands in when it is empty.
    EXPECT_EQ(DivertedViaText(Parts(u"1000", u"pbx")), u"1000");
    EXPECT_EQ(DivertedViaText(Parts(u"", u"pbx")), u"pbx");
}
