/*
 * Checks the account menu and the renumbering of accounts after a removal. The menu tests build
 * items from a list of names and the active number, then feed the command ids of the items back
 * into AccountToEdit to see which account they lead to. The renumbering tests write an ini file,
 * remove one account and read the sections again from disk. Account numbers start at 1 throughout,
 * and 0 means that no account is active.
 */
#include "SettingsFixture.h"
#include "app/settings/AccountList.h"

namespace {

// Takes the place of a translation function and hands the text back unchanged, so the expected
// menu texts can be written literally.
std::u16string English(const std::u16string &text)
{
    return text;
}

// Flattens a menu to its texts, with "-" for a separator, so that one comparison covers content
// and order. The children of a submenu are not visited.
std::vector<std::u16string> Texts(const std::vector<AccountMenuItem> &items)
{
    std::vector<std::u16string> texts;
    for (const AccountMenuItem &i : items)
        texts.push_back(i.kind == AccountMenuItem::Separator ? u"-" : i.text);
    return texts;
}

using Renumbering = SettingsFixture;

// Each value carries the number its account started with (L3, d3, u3), so after a renumbering the
// label still tells which account a section came from.
std::string FourAccounts()
{
    std::string text = "[Settings]\naccountId=1\n";
    for (int n = 1; n <= 4; ++n)
        text += "[Account" + std::to_string(n) + "]\nlabel=L" + std::to_string(n) + "\ndomain=d" +
                std::to_string(n) + "\nusername=u" + std::to_string(n) + "\n";
    return text;
}

} // namespace

TEST(AccountMenu, ItemsForNoneOneAndSeveralAccounts)
{
    // The name is chosen in steps: the label if there is one, else the user name, else "Account"
    // with the number. The record is filled in from the weakest to the strongest.
    AccountRecord r;
    EXPECT_EQ(AccountMenuText(r, 3, English), u"Account 3");
    r.username = u"bob";
    EXPECT_EQ(AccountMenuText(r, 3, English), u"bob");
    r.label = u"Work";
    EXPECT_EQ(AccountMenuText(r, 3, English), u"Work");

    auto none = BuildAccountMenu({}, 0, English);
    ASSERT_EQ(none.size(), 1u);
    EXPECT_EQ(none[0].command, kCmdAddAccount);

    auto one = BuildAccountMenu({u"Work"}, 1, English);
    EXPECT_EQ(Texts(one), (std::vector<std::u16string> {u"Make Active", u"Edit Account\tCtrl+M"}));
    EXPECT_TRUE(one[0].checked);
    // Ids count up from the first account: 40000 is account 1 and 40002 below is account 3. The
    // edit commands start at 40100 in the same way.
    EXPECT_EQ(one[0].command, 40000);
    EXPECT_EQ(one[1].command, 40100);

    // Three, the second active: three items, the second checked, the edit item.
    auto three = BuildAccountMenu({u"a", u"b", u"c"}, 2, English);
    EXPECT_EQ(Texts(three), (std::vector<std::u16string> {u"a", u"b", u"c", u"-", u"Edit Account\tCtrl+M"}));
    EXPECT_FALSE(three[0].checked);
    EXPECT_TRUE(three[1].checked);
    EXPECT_EQ(three[2].command, 40002);
    EXPECT_EQ(AccountToEdit(three[4].command, 2, false), 2);

    // None active: the submenu lists all three; the third edits account 3,
    // the first account 1 (not the active one).
    auto sub = BuildAccountMenu({u"a", u"b", u"c"}, 0, English);
    ASSERT_EQ(sub.back().kind, AccountMenuItem::Submenu);
    ASSERT_EQ(sub.back().children.size(), 3u);
    EXPECT_EQ(AccountToEdit(sub.back().children[2].command, 0, true), 3);
    // The active number passed in is 5, yet the answer is 1: with true as the last argument the
    // position of the command decides, not the active account.
    EXPECT_EQ(AccountToEdit(sub.back().children[0].command, 5, true), 1);
    // Ctrl+M edits the active account.
    EXPECT_EQ(AccountToEdit(kCmdEditAccountFirst, 5, false), 5);

    // The id ranges hold 99 accounts.
    std::vector<std::u16string> many(150, u"x");
    auto capped = BuildAccountMenu(many, 0, English);
    // 99 account items and two more, the last being the submenu. Its last child edits account 99,
    // so its id is 40100 + 98 = 40198.
    EXPECT_EQ(capped.size(), 99u + 2u);
    EXPECT_EQ(capped.back().children.back().command, 40198);
}

TEST_F(Renumbering, RemovingMovesSectionsDownWhole)
{
    struct Case {
        int remove, active;
        int expectedActive;
        bool removedActive;
        std::vector<std::string> labels;  // of accounts 1..3 afterwards
    };
    // Three rules are covered. An active account above the removed one moves down with its section
    // (removing 1 turns 3 into 2), one below it keeps its number, and removing the active account
    // itself makes account 1 active.
    const Case cases[] = {
        {1, 3, 2, false, {"L2", "L3", "L4"}},
        {2, 4, 3, false, {"L1", "L3", "L4"}},
        {4, 1, 1, false, {"L1", "L2", "L3"}},
        {2, 2, 1, true, {"L1", "L3", "L4"}},
        {1, 1, 1, true, {"L2", "L3", "L4"}},
        {4, 4, 1, true, {"L1", "L2", "L3"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.remove) + " active " + std::to_string(c.active));
        WriteIni(FourAccounts());
        const AccountRemoval r = RemoveAccountRenumbering(root.Path16("bin/parlevox.ini"), c.remove, c.active);
        EXPECT_EQ(r.accountId, c.expectedActive);
        EXPECT_EQ(r.removedActive, c.removedActive);
        EXPECT_EQ(r.remaining, 3);
        for (int n = 1; n <= 3; ++n) {
            // Builds the digit directly from n, which works for the single-digit numbers used
            // here.
            const std::u16string section = u"Account" + std::u16string(1, static_cast<char16_t>(u'0' + n));
            EXPECT_EQ(Value(section, u"label").value_or(u"?"),
                      platform::Utf16FromUtf8Lenient(c.labels[static_cast<std::size_t>(n - 1)]));
        }
        // With four accounts moved down to three, the last section has to go, or account 4 would
        // remain as a second copy of account 3.
        EXPECT_FALSE(Value(u"Account4", u"label").has_value());
        EXPECT_TRUE(Keys(u"Account4").empty());
    }
}

TEST_F(Renumbering, KeepsWhatTheRecordReaderWouldDrop)
{
    // Account 3's domain is empty and it has a user name without a password:
    // it still moves, and keeps its user name; account 4 after it moves too.
    WriteIni("[Account1]\ndomain=d1\n[Account2]\ndomain=d2\n[Account3]\ndomain=\nusername=carol\n"
             "[Account4]\ndomain=d4\nusername=dave\n");
    // Active number 0 is passed through: with no active account there is nothing to shift, so
    // accountId stays 0.
    const AccountRemoval r = RemoveAccountRenumbering(root.Path16("bin/parlevox.ini"), 2, 0);
    EXPECT_EQ(r.remaining, 3);
    EXPECT_EQ(r.accountId, 0);
    EXPECT_EQ(Value(u"Account2", u"username").value_or(u""), u"carol");
    // The fallback "?" tells a missing key from an empty one; the empty domain must have moved as
    // an existing key.
    EXPECT_EQ(Value(u"Account2", u"domain").value_or(u"?"), u"");
    EXPECT_EQ(Value(u"Account3", u"username").value_or(u""), u"dave");
    EXPECT_TRUE(Keys(u"Account4").empty());

    // The only account, active: nothing remains, no account is active.
    WriteIni("[Account1]\ndomain=d1\n");
    const AccountRemoval last = RemoveAccountRenumbering(root.Path16("bin/parlevox.ini"), 1, 1);
    EXPECT_TRUE(last.removedActive);
    EXPECT_EQ(last.accountId, 0);
    EXPECT_EQ(last.remaining, 0);
    EXPECT_TRUE(Keys(u"Account1").empty());
}
