/*
 * Builds the account part of the main menu, turns an edit command back into an account number, and
 * removes an account's section from the settings file. Accounts count from 1 without gaps, and a
 * command id is the first id of its range plus the number less one. Removal closes the gap and
 * returns the shifted active number; storing that under accountId is left to the caller.
 */
#include "app/settings/AccountList.h"

#include <algorithm>

#include "platform/IniFile.h"
#include "platform/NumberText.h"

namespace {

std::u16string SectionName(int number)
{
    return u"Account" + platform::TextFromDecimal(number);
}

} // namespace

std::u16string AccountMenuText(const AccountRecord &account, int number, const Translate &translate)
{
    if (!account.label.empty())
        return account.label;
    if (!account.username.empty())
        return account.username;
    return translate(u"Account") + u" " + platform::TextFromDecimal(number);
}

std::vector<AccountMenuItem> BuildAccountMenu(const std::vector<std::u16string> &accountTexts, int accountId,
                                              const Translate &translate)
{
    std::vector<AccountMenuItem> items;
    // With 99 accounts the last account id is 40098, short of the edit range that starts at 40100.
    const int count = static_cast<int>(std::min<std::size_t>(accountTexts.size(), kMenuAccountLimit));
    const std::u16string editText = translate(u"Edit Account") + u"\tCtrl+M";
    if (count == 0) {
        items.push_back({AccountMenuItem::Command, kCmdAddAccount, translate(u"Add Account..."), false, {}});
        return items;
    }
    AccountMenuItem submenu {AccountMenuItem::Submenu, 0, translate(u"Edit Account"), false, {}};
    bool activeListed = false;
    for (int n = 1; n <= count; ++n) {
        const std::u16string &text = accountTexts[static_cast<std::size_t>(n - 1)];
        const bool active = n == accountId;
        activeListed = activeListed || active;
        items.push_back({AccountMenuItem::Command, kCmdAccountFirst + n - 1, text, active, {}});
        submenu.children.push_back({AccountMenuItem::Command, kCmdEditAccountFirst + n - 1, text, false, {}});
    }
    const AccountMenuItem editItem {AccountMenuItem::Command, kCmdEditAccountFirst, editText, false, {}};
    if (count == 1) {
        items[0].text = translate(u"Make Active");
        items.push_back(editItem);
        return items;
    }
    items.push_back({AccountMenuItem::Separator, 0, {}, false, {}});
    // With no active account, or one beyond the limit, the plain item would have no listed account
    // to open, so the submenu offers each of them.
    if (activeListed)
        items.push_back(editItem);
    else
        items.push_back(std::move(submenu));
    return items;
}

int AccountToEdit(int command, int accountId, bool fromSubmenu)
{
    // Id 40100 is shared by the plain item and the submenu's first entry. With account 3 active
    // the item opens 3, the submenu entry 1.
    if (command == kCmdEditAccountFirst && accountId > 0 && !fromSubmenu)
        return accountId;
    return command - (kCmdEditAccountFirst - 1);
}

AccountRemoval RemoveAccountRenumbering(const std::u16string &iniFilePath, int number, int accountId)
{
    AccountRemoval result;
    result.accountId = accountId;
    result.removedActive = accountId == number;
    platform::IniFile ini;
    ini.Load(iniFilePath);
    int moveTo = number;
    // Removing 2 of 4 copies 3 to 2 and 4 to 3, then deletes section 4 below; an active account 4
    // becomes 3, and 3 remain.
    for (int moveFrom = number + 1; ini.HasSection(SectionName(moveFrom)); ++moveFrom, ++moveTo) {
        const std::u16string from = SectionName(moveFrom);
        const std::u16string to = SectionName(moveTo);
        // Emptied first, or keys that the moved account lacks would survive from the previous one.
        ini.DeleteSection(to);
        for (const std::u16string &key : ini.KeyNames(from))
            ini.Set(to, key, ini.Get(from, key).value_or(std::u16string()));
        if (result.accountId == moveFrom)
            result.accountId = moveTo;
    }
    ini.DeleteSection(SectionName(moveTo));
    ini.Save(iniFilePath);
    result.remaining = moveTo - 1;
    if (result.removedActive)
        result.accountId = result.remaining > 0 ? 1 : 0;
    return result;
}
