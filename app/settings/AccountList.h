#pragma once
// The stored accounts as the menus and the account dialog see them: the
// account part of the main menu, which account an edit command means, the
// number a new account takes and the removal of an account with the
// renumbering of the sections after it.

#include <functional>
#include <string>
#include <vector>

#include "app/settings/AccountRecord.h"

// Command ids of the account items.
inline constexpr int kCmdAddAccount = 32771;
inline constexpr int kCmdAccountFirst = 40000;      // + N - 1: account N
inline constexpr int kCmdEditAccountFirst = 40100;  // the active account; + N - 1 in the submenu
// The menu lists at most this many accounts (the id ranges hold 100 each).
inline constexpr int kMenuAccountLimit = 99;

// One item of the account part of the main menu.
struct AccountMenuItem {
    enum Kind { Command, Separator, Submenu } kind = Command;
    int command = 0;
    std::u16string text;
    bool checked = false;
    std::vector<AccountMenuItem> children;  // the submenu's items
};

// The menu texts of accounts 1, 2, ... (label, else user name, else
// "Account N"); the list ends at the first account that cannot be read.
// `translate` gives the language pack's text of an English one.
using Translate = std::function<std::u16string(const std::u16string &)>;
std::u16string AccountMenuText(const AccountRecord &account, int number, const Translate &translate);

// The items that go in front of the fixed items of the main menu: the
// accounts (the active one checked), then the edit item or the "Edit
// Account" submenu, or "Add Account..." when there is no account.
std::vector<AccountMenuItem> BuildAccountMenu(const std::vector<std::u16string> &accountTexts, int accountId,
                                              const Translate &translate);

// The account an edit command opens. 40100 from the item means the active
// account (also for Ctrl+M) when one is active; in the submenu it is account 1.
int AccountToEdit(int command, int accountId, bool fromSubmenu);

// What removing an account did.
struct AccountRemoval {
    int accountId = 0;         // the active account's number afterwards
    bool removedActive = false;  // the removed account was the active one
    int remaining = 0;         // accounts left in the renumbered run
};

// Removes section "Account<number>" and moves the sections after it down by
// one, each whole as it is stored, until the first number without a
// section; the active account follows its section.
AccountRemoval RemoveAccountRenumbering(const std::u16string &iniFilePath, int number, int accountId);
