/*
 * Checks how SIP addresses are taken apart, how a dialled text becomes a URI, and which account is
 * picked to carry it. The tests are mostly tables of inputs and expected results. Those that
 * depend on the active account share a fixture, which publishes settings, sets the global account
 * ids and transport kind, and puts a fake in place of the account validity check. Changed settings
 * have to be published before the call under test, and the fixture resets the globals afterwards.
 * The last test covers the starting state and release of a call context.
 */
#include "app/stack/AccountGlobals.h"
#include "app/stack/AddressHelpers.h"
#include "app/text/CallContext.h"
#include "app/settings/AppSettings.h"
#include "app/settings/StackSettings.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// Kept outside the fixture because the validity check is a plain function pointer and cannot reach
// a fixture's members.
std::set<int> validAccounts;

pj_bool_t FakeAccountIsValid(int accountId)
{
    return validAccounts.count(accountId) ? PJ_TRUE : PJ_FALSE;
}

// Cuts each UTF-16 unit down to one char, which is right for ASCII only. It is used just for
// failure messages, so a mangled letter there cannot change a result.
std::string Narrow(const std::u16string &text)
{
    return std::string(text.begin(), text.end());
}

// Published settings of the active account 1 at example.com, with the
// registered account 3 and the local account 5.
class AddressTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        settings_.accountId = 1;
        settings_.domain = u"example.com";
        Publish();
        registeredAccountId = 3;
        localAccountId = 5;
        accountTransportKind = 0;
        validAccounts = {3, 5};
        SetAccountValidityCheck(&FakeAccountIsValid);
    }
    // The globals outlive the fixture and would leak into later tests. validAccounts is not
    // cleared, as SetUp fills it anew.
    void TearDown() override
    {
        SetAccountValidityCheck(nullptr);
        registeredAccountId = -1;
        localAccountId = -1;
        accountTransportKind = 0;
        PublishStackSettings(StackSettings());
    }
    // Has to follow each edit of settings_, since the functions under test take no settings
    // argument and go by what was published.
    void Publish() { PublishStackSettings(settings_); }

    StackSettings settings_;
};

}  // namespace

TEST(SplitSipAddress, Parts)
{
    struct Case {
        std::u16string address, user, host, displayName;
    };
    // A text without "@" is all host, so "101" gives no user. The name "Unknown" is dropped in
    // either case of letters, but only when it is the whole name. In angle brackets the host loses
    // its parameters, while the bare "sip:1@h;transport=udp?Subject=x" keeps ";transport=udp" and
    // loses only what follows the "?".
    const Case cases[] = {
        {u"\"John Doe\" <sip:101@example.com;transport=tcp>", u"101", u"example.com", u"John Doe"},
        {u"101", u"", u"101", u""},
        {u"sip:example.com", u"", u"example.com", u""},
        {u"Unknown <sip:1@h>", u"1", u"h", u""},
        {u"\"UNKNOWN\" <sip:1@h>", u"1", u"h", u""},
        {u"Unknown caller <sip:1@h>", u"1", u"h", u"Unknown caller"},
        {u"sip:1@h;transport=udp?Subject=x", u"1", u"h;transport=udp", u""},
        {u"<sip:1@h:5070>", u"1", u"h:5070", u""},
        {u"Ana <sip:ana@h>", u"ana", u"h", u"Ana"},
        {u"SIP:1@h", u"SIP:1", u"h", u""},  // the scheme is matched exactly
        {u"\"sip:x\" <sip:alice@h>", u"alice", u"h", u"sip:x"},  // a name that looks like an address
        {u"\"a<b\" sip:alice@h", u"alice", u"h", u"a<b"},
        {u"", u"", u"", u""},
    };
    for (const Case &c : cases) {
        AddressParts parts;
        // Old values are put in first, so an expected empty part shows that the function clears it
        // and does not merely leave it alone.
        parts.user = parts.host = parts.displayName = u"old";
        SplitSipAddress(c.address, parts);
        EXPECT_EQ(parts.user, c.user) << Narrow(c.address);
        EXPECT_EQ(parts.host, c.host) << Narrow(c.address);
        EXPECT_EQ(parts.displayName, c.displayName) << Narrow(c.address);
    }
    EXPECT_EQ(HostWithoutPort(u"h:5070"), u"h");
    EXPECT_EQ(HostWithoutPort(u"h"), u"h");
}

// Addresses as the stack gives them, in UTF-8 bytes: the display name is read
// apart from the URI.
TEST(SplitPjSipAddress, DisplayNameApartFromTheUri)
{
    struct Case {
        std::string bytes;
        std::u16string text, user, host, displayName;
    };
    // Name and URI are judged separately: a name with a bad byte is dropped and the URI survives,
    // but a bad byte inside the URI empties everything. Text ends at a zero byte, so the second
    // address after "Ana" is ignored.
    const Case cases[] = {
        {"\"M\xc3\xbcller\" <sip:alice@x>", u"\"M\u00fcller\" <sip:alice@x>", u"alice", u"x", u"M\u00fcller"},
        // Latin-1: a name that is not UTF-8.
        {"\"M\xfcller\" <sip:alice@x>", u"<sip:alice@x>", u"alice", u"x", u""},
        {"\xff sip:bob@x:5070;transport=tcp", u"sip:bob@x:5070;transport=tcp", u"bob", u"x:5070", u""},
        // A URI that is not UTF-8 names nobody.
        {"\"Bob\" <sip:b\xffob@x>", u"", u"", u"", u""},
        {"\xff", u"", u"", u"", u""},
        {"\"sip:\xff\" <sip:alice@x>", u"<sip:alice@x>", u"alice", u"x", u""},
        {"bob@x", u"bob@x", u"bob", u"x", u""},
        {std::string("Ana <sip:ana@h>") + '\0' + "sip:eve@e", u"Ana <sip:ana@h>", u"ana", u"h", u"Ana"},
        {"", u"", u"", u"", u""},
        // The stack's placeholders for addresses too long for its buffers.
        {"<-error: uri too long->", u"<-error: uri too long->", u"", u"", u""},
        {"<--uri too long-->", u"<--uri too long-->", u"", u"", u""},
    };
    for (const Case &c : cases) {
        // The length comes from the std::string, so the row with a zero byte inside is passed
        // whole and the function has to stop there by itself. The cast is needed because pj_str_t
        // holds a non-const pointer.
        const pj_str_t s = {const_cast<char *>(c.bytes.data()), static_cast<pj_ssize_t>(c.bytes.size())};
        EXPECT_EQ(TextFromPjSipAddress(s), c.text) << c.bytes;
        const AddressParts parts = SplitPjSipAddress(s);
        EXPECT_EQ(parts.user, c.user) << c.bytes;
        EXPECT_EQ(parts.host, c.host) << c.bytes;
        EXPECT_EQ(parts.displayName, c.displayName) << c.bytes;
    }
    const pj_str_t none = {nullptr, 0};
    EXPECT_EQ(TextFromPjSipAddress(none), u"");
}

TEST(IsIpv4Literal, CanonicalDottedFormOnly)
{
    const std::pair<std::u16string, bool> cases[] = {
        {u"192.168.0.1", true},      {u"127.0.0.1", true},  {u"10.0.0.255", true}, {u"0.0.0.0", false},
        {u"255.255.255.255", false}, {u"01.2.3.4", false},  {u"1.2.3", false},     {u"1.2.3.4 ", false},
        {u" 1.2.3.4", false},        {u"256.1.1.1", false}, {u"1.2.3.4.5", false}, {u"0x7f.0.0.1", false},
        {u"localhost", false},       {u"", false},
    };
    for (const auto &[text, literal] : cases) EXPECT_EQ(IsIpv4Literal(text), literal) << Narrow(text);
}

TEST_F(AddressTest, BuildSipUri)
{
    struct Case {
        int accountId;
        int transportKind;
        std::u16string number;
        bool omitTransport, localAccount;
        std::u16string uri;
    };
    // The local flag drops domain and transport only while an account is active: with kind 1,
    // account 1 gives "<sip:101>" but account 0 gives "<sip:101;transport=tcp>". Omitting the
    // transport wins in both cases. A number with its own host keeps it, and "SIP:" is accepted as
    // a scheme here, unlike in SplitSipAddress.
    const Case cases[] = {
        {1, 0, u"101", false, false, u"<sip:101@example.com>"},
        {1, 1, u"101", false, false, u"<sip:101@example.com;transport=tcp>"},
        {1, 2, u"101", false, false, u"<sip:101@example.com;transport=tls>"},
        {1, 1, u"101", true, false, u"<sip:101@example.com>"},
        {1, 1, u"101", false, true, u"<sip:101>"},
        {0, 1, u"101", false, true, u"<sip:101;transport=tcp>"},
        {0, 1, u"101", false, false, u"<sip:101;transport=tcp>"},
        {0, 1, u"101", true, true, u"<sip:101>"},
        {1, 0, u"bob@other.org", false, false, u"<sip:bob@other.org>"},
        {1, 0, u"SIP:bob@other.org", false, false, u"<SIP:bob@other.org>"},
        {1, 2, u"\"Bob\" <sip:bob@other.org>", false, false, u"\"Bob\" <sip:bob@other.org;transport=tls>"},
        {1, 0, u"<sip:bob@other.org>", false, false, u"<sip:bob@other.org>"},
    };
    for (const Case &c : cases) {
        settings_.accountId = c.accountId;
        Publish();
        accountTransportKind = c.transportKind;
        EXPECT_EQ(BuildSipUri(c.number, c.omitTransport, c.localAccount), c.uri)
            << Narrow(c.number) << " account " << c.accountId << " kind " << c.transportKind;
    }
}

TEST_F(AddressTest, PickAccountForUri)
{
    struct Case {
        std::set<int> valid;
        std::u16string domain;
        std::u16string destination;
        bool picked;
        int account;
        std::string uri;
    };
    const Case cases[] = {
        {{3, 5}, u"example.com", u"101", true, 3, "<sip:101@example.com;transport=tcp>"},
        {{3, 5}, u"example.com", u"sip:192.168.1.10:5070", true, 5, "<sip:192.168.1.10:5070>"},
        {{3, 5}, u"example.com", u"LocalHost", true, 5, "<sip:LocalHost>"},
        {{3, 5}, u"example.com", u"sip:1@localhost:5080", true, 5, "<sip:1@localhost:5080>"},
        {{3, 5}, u"example.com", u"sip:1@0.0.0.0", true, 3, "<sip:1@0.0.0.0;transport=tcp>"},
        {{3, 5}, u"10.0.0.1", u"sip:1@10.0.0.1", true, 3, "<sip:1@10.0.0.1;transport=tcp>"},
        {{5}, u"example.com", u"101", true, 5, "<sip:101>"},
        {{5}, u"example.com", u"sip:1@pbx.example.com", true, 5, "<sip:1@pbx.example.com>"},
        {{3}, u"example.com", u"127.0.0.1", true, 3, "<sip:127.0.0.1@example.com;transport=tcp>"},
        {{}, u"example.com", u"101", false, -7, "untouched"},
    };
    // With kind 1 the URIs built for account 3 end in ";transport=tcp" and those for account 5 do
    // not, so the text also shows which way was taken.
    accountTransportKind = 1;
    for (const Case &c : cases) {
        validAccounts = c.valid;
        settings_.domain = c.domain;
        Publish();
        // Start values that no account produces, so the row without a valid account can prove that
        // a failed pick leaves both outputs alone.
        int account = -7;
        pj_str_t uri = {const_cast<char *>("untouched"), 9};
        EXPECT_EQ(PickAccountForUri(c.destination, account, uri), c.picked) << Narrow(c.destination);
        EXPECT_EQ(account, c.account) << Narrow(c.destination);
        EXPECT_EQ(std::string(uri.ptr, uri.slen), c.uri) << Narrow(c.destination);
        // A picked URI is allocated with malloc and belongs to the caller. After a failed pick the
        // pointer still refers to the string literal, which must not be freed.
        if (c.picked) std::free(uri.ptr);
    }
}

TEST_F(AddressTest, DialStringToUri)
{
    struct Case {
        std::set<int> valid;
        std::u16string number;
        std::u16string uri;
    };
    const Case cases[] = {
        {{3, 5}, u"+1 (555) 123-4567", u"<sip:+15551234567@example.com>"},
        {{3, 5}, u"555.123.4567", u"<sip:5551234567@example.com>"},
        {{3, 5}, u"*72#", u"<sip:*72#@example.com>"},
        {{3, 5}, u"12+34", u"<sip:12+34@example.com>"},  // a "+" inside: no phone number
        {{3, 5}, u"+abc def", u"<sip:+abcdef@example.com>"},
        {{3, 5}, u"john doe", u"<sip:john doe@example.com>"},
        {{3, 5}, u"sip:bob@other.org", u"<sip:bob@other.org>"},
        {{3, 5}, u"192.168.1.10", u"<sip:192.168.1.10>"},  // local account: not cleaned
        {{3}, u"192.168.1.10", u"<sip:192168110@example.com>"},
        {{5}, u"555-1234", u"<sip:555-1234>"},
        {{}, u"555-1234", u"<sip:5551234@example.com>"},
    };
    accountTransportKind = 2;  // never added here
    for (const Case &c : cases) {
        validAccounts = c.valid;
        EXPECT_EQ(DialStringToUri(c.number), c.uri) << Narrow(c.number);
    }
}

TEST_F(AddressTest, ActiveAccountUsername)
{
    settings_.username = u"alice";
    Publish();
    EXPECT_EQ(ActiveAccountUsername(), u"alice");
}

TEST(CallContext, StartsWithoutTimerToneOrFlags)
{
    CallContext *context = new CallContext(4);
    EXPECT_EQ(context->callId, 4);
    EXPECT_EQ(context->toneGenerator, nullptr);
    EXPECT_EQ(context->hangupTimer.id, -1);
    EXPECT_EQ(context->hangupTimer.cb, nullptr);
    EXPECT_EQ(context->hangupTimer.user_data, nullptr);
    EXPECT_EQ(context->secureMedia, 0);
    EXPECT_TRUE(context->divertedVia.empty());
    EXPECT_FALSE(context->conferenceMember);
    context->divertedVia = u"200";
    // Takes over the context, so the test must not delete it as well. The string set just before
    // gives it contents to release.
    FreeCallContext(context);
    // Null is accepted, so callers need no check of their own.
    FreeCallContext(nullptr);
}
