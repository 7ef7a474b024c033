// The stack account built from the active account record.
#include <gtest/gtest.h>

#include <string>

#include "app/settings/AppSettings.h"
#include "app/stack/AccountConfig.h"
#include "app/stack/AccountGlobals.h"
#include "app/settings/StackSettings.h"
#include "tests/support/TempSettings.h"

namespace {

// Copies exactly slen characters, because a pj_str_t carries its own length and need not end in a
// zero byte. A null ptr, as an unset field may have, gives an empty string instead of undefined
// behaviour in the string constructor.
std::string Text(const pj_str_t &s)
{
    return s.ptr ? std::string(s.ptr, static_cast<std::size_t>(s.slen)) : std::string();
}

class AccountConfigTest : public ::testing::Test {
protected:
    // Fills the global account record first and publishes the settings built from it afterwards.
    // Tests that edit account() later don't publish again: the edit reaches BuildAccountConfig
    // through its argument.
    void SetUp() override
    {
        appSettings->accountId = 1;
        account().username = u"alice";
        account().domain = u"example.org";
        account().server = u"registrar.example.org:5070";
        account().password = u"s3cret";
        account().transport = u"udp";
        // The first id is the UDP transport and the third the TCP one, and -1 marks a transport
        // that does not exist, as the table of TransportChoiceFollowsWhatExists shows.
        transports_ = {3, -1, 4, 5};
        PublishStackSettings(StackSettingsFrom(*settings_));
    }
    void TearDown() override
    {
        // BuildAccountConfig writes this global as a side effect, so a TLS test would otherwise
        // leave 2 behind for whatever runs next.
        accountTransportKind = 0;
        PublishStackSettings(StackSettings());
    }
    // Returns a reference, so an assignment in a test changes the global record itself and not a
    // copy.
    AccountRecord &account() { return appSettings->currentAccount; }

    TempSettings settings_;
    TransportIds transports_;
};

} // namespace

TEST_F(AccountConfigTest, UdpAccountWithRegistrarAndCredentials)
{
    AccountConfig out;
    BuildAccountConfig(account(), transports_, out);
    const pjsua_acc_config &cfg = out.config;
    EXPECT_EQ(Text(cfg.id), "<sip:alice@example.org>");
    EXPECT_EQ(Text(cfg.reg_uri), "sip:registrar.example.org:5070");
    EXPECT_TRUE(cfg.register_on_acc_add);
    EXPECT_EQ(cfg.proxy_cnt, 0u);
    // A UDP account is bound to its transport by id and its URIs carry no transport parameter. TCP
    // and TLS accounts do the reverse: no fixed id, but a parameter in the URI.
    EXPECT_EQ(cfg.transport_id, 3);
    EXPECT_EQ(accountTransportKind, 0);
    ASSERT_EQ(cfg.cred_count, 1u);
    // In PJSIP a realm of "*" answers a challenge from any realm, so the record needs no realm of
    // its own.
    EXPECT_EQ(Text(cfg.cred_info[0].realm), "*");
    EXPECT_EQ(Text(cfg.cred_info[0].scheme), "Digest");
    // Without an authID the user name signs in; the TLS test sets one and expects it here instead.
    EXPECT_EQ(Text(cfg.cred_info[0].username), "alice");
    EXPECT_EQ(cfg.cred_info[0].data_type, PJSIP_CRED_DATA_PLAIN_PASSWD);
    EXPECT_EQ(Text(cfg.cred_info[0].data), "s3cret");
    EXPECT_EQ(cfg.use_srtp, PJMEDIA_SRTP_DISABLED);
    EXPECT_FALSE(cfg.publish_enabled);
    // With the custom setting pjsua reads this account's own ice_cfg and not the global one, so
    // the flag checked next is the one that counts.
    EXPECT_EQ(cfg.ice_cfg_use, PJSUA_ICE_CONFIG_USE_CUSTOM);
    EXPECT_FALSE(cfg.ice_cfg.enable_ice);
    EXPECT_EQ(cfg.allow_contact_rewrite, 0u);
    EXPECT_FALSE(cfg.allow_via_rewrite);
    EXPECT_FALSE(cfg.allow_sdp_nat_rewrite);
    EXPECT_EQ(cfg.rtp_cfg.public_addr.slen, 0);
}

TEST_F(AccountConfigTest, TlsAccountWithDisplayNameAndProxy)
{
    account().transport = u"tls";
    account().displayName = u"Alice Ünal";
    account().proxy = u"proxy.example.org";
    account().authID = u"alice-auth";
    AccountConfig out;
    BuildAccountConfig(account(), transports_, out);
    const pjsua_acc_config &cfg = out.config;
    EXPECT_EQ(accountTransportKind, 2);
    // The name is expected in UTF-8: U+00DC becomes the bytes C3 9C. The hex escape ends at the
    // "n", which is no hex digit.
    EXPECT_EQ(Text(cfg.id), "\"Alice \xC3\x9Cnal\" <sip:alice@example.org;transport=tls>");
    EXPECT_EQ(Text(cfg.reg_uri), "sip:registrar.example.org:5070;transport=tls");
    ASSERT_EQ(cfg.proxy_cnt, 1u);
    EXPECT_EQ(Text(cfg.proxy[0]), "sip:proxy.example.org;transport=tls");
    EXPECT_EQ(Text(cfg.cred_info[0].username), "alice-auth");
    EXPECT_EQ(cfg.transport_id, PJSUA_INVALID_ID); // the stack picks by the URI's parameter
}

TEST_F(AccountConfigTest, TransportChoiceFollowsWhatExists)
{
    struct Case {
        std::u16string transport;
        TransportIds ids;
        int kind;
        int transportId;
        const char *regUri;
    };
    // In the second row TCP is wanted but its id is -1: the kind falls back to 0 and the parameter
    // goes, yet the existing UDP id 3 is not taken. An unknown name such as "TLS" ends the same
    // way.
    const Case cases[] = {
        {u"tcp", {3, -1, 4, 5}, 1, PJSUA_INVALID_ID, "sip:r;transport=tcp"},
        {u"tcp", {3, -1, -1, 5}, 0, PJSUA_INVALID_ID, "sip:r"}, // no TCP: no parameter
        {u"udp", {-1, -1, 4, 5}, 0, PJSUA_INVALID_ID, "sip:r"}, // no UDP: the stack picks
        {u"TLS", {3, -1, 4, 5}, 0, PJSUA_INVALID_ID, "sip:r"},  // exact, case-sensitive
    };
    // The kind left by one row is still set when the next begins. The first row leaves 1 and the
    // second expects 0, so the builder has to write the 0 itself.
    for (const Case &c : cases) {
        account().transport = c.transport;
        account().server = u"r";
        AccountConfig out;
        BuildAccountConfig(account(), c.ids, out);
        EXPECT_EQ(accountTransportKind, c.kind);
        EXPECT_EQ(out.config.transport_id, c.transportId);
        EXPECT_EQ(Text(out.config.reg_uri), c.regUri);
    }
}

TEST_F(AccountConfigTest, NoServerAddsWithoutRegistration)
{
    // An empty server still yields an account, only one that does not register when added.
    account().server.clear();
    AccountConfig out;
    BuildAccountConfig(account(), transports_, out);
    EXPECT_FALSE(out.config.register_on_acc_add);
    EXPECT_EQ(out.config.reg_uri.slen, 0);
}

TEST_F(AccountConfigTest, SecurityPublishIceAndRewriteChoices)
{
    struct Case {
        std::u16string srtp;
        pjmedia_srtp_use expected;
    };
    // The names are matched exactly, so "Optional" with a capital turns SRTP off just as an empty
    // text does.
    for (const Case &c : {Case{u"optional", PJMEDIA_SRTP_OPTIONAL},
                          Case{u"mandatory", PJMEDIA_SRTP_MANDATORY},
                          Case{u"Optional", PJMEDIA_SRTP_DISABLED}, Case{u"", PJMEDIA_SRTP_DISABLED}}) {
        account().SRTP = c.srtp;
        AccountConfig out;
        BuildAccountConfig(account(), transports_, out);
        EXPECT_EQ(out.config.use_srtp, c.expected);
    }

    account().publish = 1;
    account().ICE = 1;
    account().allowRewrite = 1;
    account().publicAddr = u"203.0.113.7";
    AccountConfig out;
    BuildAccountConfig(account(), transports_, out);
    EXPECT_TRUE(out.config.publish_enabled);
    EXPECT_TRUE(out.config.ice_cfg.enable_ice);
    // The record's 1 becomes 2 here, since this pjsua field selects a rewrite method and is no
    // plain flag.
    EXPECT_EQ(out.config.allow_contact_rewrite, 2u);
    EXPECT_TRUE(out.config.allow_via_rewrite);
    EXPECT_TRUE(out.config.allow_sdp_nat_rewrite);
    EXPECT_EQ(Text(out.config.rtp_cfg.public_addr), "203.0.113.7");
}

TEST_F(AccountConfigTest, LocalAccountHasOnlyItsHostAndALowerPriority)
{
    AccountConfig out;
    BuildLocalAccountConfig("192.0.2.5", out);
    EXPECT_EQ(Text(out.config.id), "<sip:192.0.2.5>");
    // Below pjsua's default of 0: pjsua matches accounts of higher priority first, so this one
    // comes after an account left at the default.
    EXPECT_EQ(out.config.priority, -1);
    EXPECT_EQ(out.config.reg_uri.slen, 0);
    EXPECT_EQ(out.config.cred_count, 0u);
    EXPECT_EQ(out.config.proxy_cnt, 0u);
}

// Each step adds a name that ranks higher and leaves the lower ones set, so the last title is
// chosen with all three present.
TEST_F(AccountConfigTest, WindowTitlePrefersLabelThenDisplayNameThenUserName)
{
    EXPECT_EQ(RegisteredWindowTitle(account()), u"Parlevox - alice");
    account().displayName = u"Alice";
    EXPECT_EQ(RegisteredWindowTitle(account()), u"Parlevox - Alice");
    account().label = u"Work";
    EXPECT_EQ(RegisteredWindowTitle(account()), u"Parlevox - Work");
}
