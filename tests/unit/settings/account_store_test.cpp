/*
 * Checks how account records travel between AppSettings and the numbered sections of the ini file.
 * The tests write either the file or a record, go through ReadAccount, WriteAccount or the load
 * itself, and then compare both the record and the raw keys. They also cover a file that keeps the
 * account's keys in the Settings section: loading it creates Account1 and takes those keys out of
 * Settings.
 */
#include "SettingsFixture.h"
#include "app/text/HasIniSection.h"

namespace {

using Accounts = SettingsFixture;

// Tells an enciphered password from clear text by its characters. Empty text gives false, so a
// password that was not stored at all fails the check too.
bool IsLowerHex(const std::u16string &text)
{
    for (char16_t c : text)
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
            return false;
    return !text.empty();
}

} // namespace

TEST_F(Accounts, MissingSectionReadsTheDefaults)
{
    WriteIni("[Account1]\ndomain=a.example\n");
    auto s = Load();
    AccountRecord r;
    // Stale values go in first to show that reading resets the record, even when the section is
    // missing and the result is false.
    r.label = u"stale";
    r.publicAddr = u"stale";
    EXPECT_FALSE(s->ReadAccount(2, r));
    EXPECT_EQ(r.label, u"");
    EXPECT_EQ(r.server, kDefaultServerHost);
    EXPECT_EQ(r.domain, kDefaultServerHost);
    EXPECT_EQ(r.proxy, kDefaultProxyHost);
    EXPECT_EQ(r.transport, u"udp");
    EXPECT_EQ(r.rememberDetails, 1);
    EXPECT_EQ(r.publish + r.ICE + r.allowRewrite, 0);
    EXPECT_TRUE(r.publicAddr.empty());
}

TEST_F(Accounts, ReadRules)
{
    WriteIni("[Account1]\nlabel=Work\ndomain=\n"
             "[Account2]\ndomain=b.example\nusername=bob\npublicAddr=1.2.3.4\npublish=true\nICE=1\n"
             "[Account3]\ndomain=c.example\n");
    auto s = Load();
    AccountRecord r;
    // False does not mean that the record was left unread: the label is filled in, but an account
    // without a domain does not count as usable.
    EXPECT_FALSE(s->ReadAccount(1, r)); // exists, but the domain is empty
    EXPECT_EQ(r.label, u"Work");

    ASSERT_TRUE(s->ReadAccount(2, r));
    EXPECT_EQ(r.username, u"bob");
    // rememberDetails is worked out from the two credentials while reading: a user name alone
    // gives 0, while both or neither give 1.
    EXPECT_EQ(r.rememberDetails, 0); // a user name without a password
    // publicAddr stands in the file but is not taken over into the record.
    EXPECT_TRUE(r.publicAddr.empty());
    // The text "true" does not switch the flag on, whereas "1" does for ICE below.
    EXPECT_EQ(r.publish, 0);
    EXPECT_EQ(r.ICE, 1);

    ASSERT_TRUE(s->ReadAccount(3, r));
    EXPECT_EQ(r.rememberDetails, 1); // neither user name nor password
}

TEST_F(Accounts, WriteOrderAndRoundTrip)
{
    auto s = Load();
    AccountRecord r;
    r.label = u"Home";
    r.server = u"sip.example.org";
    r.proxy = u"proxy.example.org";
    r.username = u"alice";
    r.domain = u"example.org";
    r.authID = u"alice-auth";
    // A letter outside ASCII and a space show that the password comes back as the same characters
    // after being enciphered and read.
    r.password = u"p\u00e4ss word";
    r.rememberDetails = 1;
    r.displayName = u"Alice A.";
    r.SRTP = u"optional";
    r.transport = u"tls";
    r.publicAddr = u"203.0.113.5";
    r.publish = 1;
    r.STUN = u"stun.example.org";
    r.ICE = 1;
    r.allowRewrite = 1;
    s->WriteAccount(3, r);

    // publicAddr and rememberDetails are set in the record but do not appear here, because neither
    // is written as a key. The order is that of the file, with domain ahead of username, unlike
    // the assignments above.
    const std::vector<std::u16string> order = {
        u"label", u"server", u"proxy", u"domain", u"username", u"password", u"authID",
        u"displayName", u"transport", u"STUN", u"SRTP", u"publish", u"ICE", u"allowRewrite",
    };
    EXPECT_EQ(Keys(u"Account3"), order);
    EXPECT_TRUE(IsLowerHex(*Value(u"Account3", u"password")));

    AccountRecord back;
    ASSERT_TRUE(s->ReadAccount(3, back));
    r.publicAddr.clear();
    EXPECT_EQ(back.label, r.label);
    EXPECT_EQ(back.server, r.server);
    EXPECT_EQ(back.proxy, r.proxy);
    EXPECT_EQ(back.username, r.username);
    EXPECT_EQ(back.domain, r.domain);
    EXPECT_EQ(back.authID, r.authID);
    EXPECT_EQ(back.password, r.password);
    EXPECT_EQ(back.rememberDetails, 1);
    EXPECT_EQ(back.displayName, r.displayName);
    EXPECT_EQ(back.SRTP, r.SRTP);
    EXPECT_EQ(back.transport, r.transport);
    EXPECT_TRUE(back.publicAddr.empty());
    // Three flags of 1 each add up to 3, so one lost flag would already show.
    EXPECT_EQ(back.publish + back.ICE + back.allowRewrite, 3);
    EXPECT_EQ(back.STUN, r.STUN);
}

TEST_F(Accounts, WithoutRememberDetailsNoCredentialsAreStored)
{
    auto s = Load();
    AccountRecord r;
    r.domain = u"example.org";
    r.username = u"alice";
    r.password = u"secret";
    r.rememberDetails = 0;
    r.displayName = u"Alice";
    s->WriteAccount(1, r);
    // The credential keys are written with empty values rather than left out; a missing key would
    // give no value and fail this comparison.
    EXPECT_EQ(Value(u"Account1", u"username"), u"");
    EXPECT_EQ(Value(u"Account1", u"password"), u"");
    EXPECT_EQ(Value(u"Account1", u"displayName"), u"Alice");
    AccountRecord back;
    ASSERT_TRUE(s->ReadAccount(1, back));
    EXPECT_TRUE(back.username.empty());
    EXPECT_TRUE(back.password.empty());
    // The 0 that was written does not come back. With neither credential stored, the reading rule
    // gives 1.
    EXPECT_EQ(back.rememberDetails, 1);
}

TEST_F(Accounts, OlderLayoutMovesToAccountOne)
{
    // Without an accountId, the account's keys in Settings are taken as account 1. mainX is a
    // setting and not part of an account, so it has to stay where it is.
    WriteIni("[Settings]\nmainX=3\nserver=reg.old.example\ndomain=old.example\nusername=bob\n"
             "password=clear pw\nid=7\npublicAddr=1.2.3.4\ntransport=tcp\n");
    const auto s = Load();
    EXPECT_EQ(s->accountId, 1);
    EXPECT_EQ(s->currentAccount.domain, u"old.example");
    EXPECT_EQ(s->currentAccount.password, u"clear pw");
    // The moved keys are gone, along with id and publicAddr, and accountId is added at the end.
    EXPECT_EQ(Keys(u"Settings"), (std::vector<std::u16string>{u"mainX", u"accountId"}));
    EXPECT_EQ(Value(u"Settings", u"accountId"), u"1");
    EXPECT_EQ(Value(u"Account1", u"server"), u"reg.old.example");
    EXPECT_EQ(Value(u"Account1", u"transport"), u"tcp");
    // The clear password from Settings is enciphered on its way into Account1, while the loaded
    // record above holds the readable text.
    EXPECT_TRUE(IsLowerHex(*Value(u"Account1", u"password")));

    // A second load now finds accountId=1 and reads the enciphered password, so it must arrive at
    // the same result as the first.
    const auto again = Load();
    EXPECT_EQ(again->accountId, 1);
    EXPECT_EQ(again->currentAccount.password, u"clear pw");
}

TEST_F(Accounts, OlderLayoutWithOnlyWindowPositionsStillMakesAnAccount)
{
    // A Settings section without accountId is enough to create the account, even with no account
    // keys in it; the domain then takes the default host.
    WriteIni("[Settings]\nmainX=3\nmainY=4\n");
    const auto s = Load();
    EXPECT_EQ(s->accountId, 1);
    EXPECT_EQ(Value(u"Account1", u"domain"), std::u16string(kDefaultServerHost));
    EXPECT_EQ(Value(u"Account1", u"username"), u"");
    EXPECT_EQ(Value(u"Settings", u"accountId"), u"1");
}

TEST_F(Accounts, OlderLayoutNeverReplacesAnExistingAccountOne)
{
    WriteIni("[Settings]\nmainX=3\ndomain=stale.example\n[Account1]\ndomain=a.example\nusername=ann\n");
    const auto s = Load();
    EXPECT_EQ(s->accountId, 1);
    EXPECT_EQ(s->currentAccount.domain, u"a.example");
    EXPECT_EQ(Value(u"Account1", u"domain"), u"a.example");
    EXPECT_EQ(Value(u"Account1", u"username"), u"ann");
    // The stale domain is dropped from Settings although it was not used, so it cannot turn up
    // again on a later load.
    EXPECT_EQ(Keys(u"Settings"), (std::vector<std::u16string>{u"mainX", u"accountId"}));
}

TEST_F(Accounts, RemoveDeletesOnlyThatSection)
{
    WriteIni("[Account1]\ndomain=a\n[Account2]\ndomain=b\n[Settings]\naccountId=2\n");
    auto s = Load();
    s->RemoveAccountSection(1);
    // Comparing the bytes shows that the other sections keep their text and order, and that
    // accountId is not adjusted by this call.
    EXPECT_EQ(ReadBytes(Ini()), "[Account2]\ndomain=b\n[Settings]\naccountId=2\n");
    AccountRecord r;
    EXPECT_FALSE(s->ReadAccount(1, r));
}

TEST_F(Accounts, SectionTestNeedsAKey)
{
    // A header without keys counts as no section. The lower-case name further down shows that
    // letter case is ignored.
    WriteIni("[Account1]\n\n[Account2]\ndomain=b\n");
    const std::u16string ini = root.Path16("bin/parlevox.ini");
    EXPECT_FALSE(HasIniSection(u"Account1", ini));
    EXPECT_TRUE(HasIniSection(u"account2", ini));
    EXPECT_FALSE(HasIniSection(u"Account3", ini));
}
