// The main menu of the main window and the tray icon, its commands, the tray
// icon's clicks and its notifications.
#include "app/mainDlg.h"

#include <string>
#include <vector>

#include <wx/menu.h>
#include <wx/notifmsg.h>
#include <wx/utils.h>

#include "app/PointerPosition.h"
#include "app/TrayIcon.h"
#include "app/WxText.h"
#include "app/settings/AccountList.h"
#include "app/settings/AppSettings.h"
#include "app/text/DisplayText.h"
#include "app/text/LanguagePack.h"
#include "app/windows/AccountDlg.h"
#include "app/windows/Localize.h"
#include "app/windows/ToolkitCalls.h"

#ifndef PARLEVOX_WEBSITE
#define PARLEVOX_WEBSITE ""
#endif

namespace {

int ItemId(int command)
{
    return command - kMenuItemIdOffset;
}

// The "Edit Account" submenu runs no command: its item's id lies below
// those of the commands.
constexpr int kEditSubmenuItemId = 1;

std::u16string TranslatedText(const std::u16string &english)
{
    return LookUpTranslation(english);
}

// The account items as menu items. Account names are the user's text: shown
// as text, the edit item's shortcut after its tab.
std::vector<MenuEntry> AccountEntries(const std::vector<AccountMenuItem> &items)
{
    std::vector<MenuEntry> entries;
    for (const AccountMenuItem &item : items) {
        MenuEntry entry;
        switch (item.kind) {
        case AccountMenuItem::Separator:
            entry.kind = MenuEntry::Separator;
            break;
        case AccountMenuItem::Submenu:
            entry.kind = MenuEntry::Submenu;
            entry.id = kEditSubmenuItemId;
            entry.label = WxFromText(MenuLabelText(item.text));
            entry.children = AccountEntries(item.children);
            break;
        case AccountMenuItem::Command:
            entry.kind = item.command >= kCmdAccountFirst && item.command < kCmdEditAccountFirst ? MenuEntry::Check
                                                                                                : MenuEntry::Command;
            entry.id = ItemId(item.command);
            entry.label = WxFromText(item.command == kCmdEditAccountFirst && item.text.find(u'\t') != std::u16string::npos
                                         ? item.text
                                         : MenuLabelText(item.text));
            entry.checked = item.checked;
            break;
        }
        entries.push_back(entry);
    }
    return entries;
}

// The accounts' items of the main menu.
std::vector<AccountMenuItem> CurrentAccountItems()
{
    // The stored accounts, up to the first that cannot be read.
    std::vector<std::u16string> texts;
    AccountRecord account;
    for (int n = 1; n <= kMenuAccountLimit && appSettings->ReadAccount(n, account); ++n)
        texts.push_back(AccountMenuText(account, n, TranslatedText));
    return BuildAccountMenu(texts, appSettings->accountId, TranslatedText);
}

} // namespace

wxMenu &CmainDlg::MainMenu(bool &editSubmenu)
{
    std::vector<MenuEntry> entries = MenuEntriesFromTemplate(MENU_MAIN);
    LocalizeMenu(entries);
    for (MenuEntry &entry : entries) {
        if (entry.id == ItemId(CMD_ALWAYS_ON_TOP)) {
            // A Wayland compositor keeps no client's window above the
            // others: greyed there, the setting kept for an X11 desktop.
            entry.kind = MenuEntry::Check;
            entry.checked = appSettings->alwaysOnTop != 0;
            entry.enabled = OnX11Display();
        } else if (entry.id == ItemId(CMD_VISIT_WEBSITE)) {
            entry.enabled = HasWebsite();
        }
    }
    const std::vector<AccountMenuItem> items = CurrentAccountItems();
    editSubmenu = !items.empty() && items.back().kind == AccountMenuItem::Submenu;
    const std::vector<MenuEntry> accounts = AccountEntries(items);
    entries.insert(entries.begin(), accounts.begin(), accounts.end());
    return mainMenu_.Update(entries);
}

void CmainDlg::ShowMainMenu(std::optional<wxPoint> screenPoint)
{
    // At the pointer, or the window's corner where it cannot be asked about.
    if (!screenPoint)
        screenPoint = PointerPosition();
    const wxPoint cursor = ScreenToClient(screenPoint.value_or(ClientToScreen(wxPoint(0, 0))));
    bool editSubmenu = false;
    wxMenu &menu = MainMenu(editSubmenu);
    Raise();
    const int chosen = GetPopupMenuSelectionFromUser(menu, cursor);
    if (chosen != wxID_NONE)
        RunMenuCommand(chosen + kMenuItemIdOffset, editSubmenu);
}

void CmainDlg::RunMenuCommand(int command, bool fromSubmenu)
{
    // The edit item and account 1 of the edit submenu share an id; only one
    // of them is in a menu.
    if (fromSubmenu && command == CMD_EDIT_ACCOUNT_FIRST) {
        CmdEditAccount(command, true);
        return;
    }
    wxQueueEvent(GetEventHandler(), new wxCommandEvent(wxEVT_MENU, command));
}

void CmainDlg::CmdToggleAlwaysOnTop()
{
    appSettings->alwaysOnTop = 1 - appSettings->alwaysOnTop;
    RestartTimer(TIMER_SAVE_SETTINGS, 5000);
    ApplyAlwaysOnTop();
}

void CmainDlg::CmdActivateAccount(int command)
{
    UnregisterAccount();
    const int chosen = command - (CMD_ACCOUNT_FIRST - 1);
    if (chosen == appSettings->accountId) {
        appSettings->accountId = 0;
    } else {
        appSettings->accountId = chosen;
        appSettings->ReadAccount(chosen, appSettings->currentAccount);
    }
    appSettings->WriteSettings();
    RegisterAccount();
}

void CmainDlg::CmdEditAccount(int command, bool fromSubmenu)
{
    if (appSettings->startHidden)
        return;
    auto *dialog = AccountDlg::Open(this);
    dialog->FillFromAccount(AccountToEdit(command, appSettings->accountId, fromSubmenu));
}

void CmainDlg::CmdAddAccount()
{
    if (appSettings->startHidden)
        return;
    auto *dialog = AccountDlg::Open(this);
    dialog->FillFromAccount(0);
}

void CmainDlg::OpenAccountDialog(bool caretAtEnd)
{
    if (appSettings->startHidden)
        return;
    // A refusal reported again while its dialog is still open brings that
    // dialog forward instead of a second one for the same account.
    AccountDlg *dialog = AccountDlg::FindOpen(appSettings->accountId);
    if (dialog != nullptr) {
        dialog->Raise();
    } else {
        dialog = AccountDlg::Open(this);
        dialog->FillFromAccount(appSettings->accountId);
    }
    if (caretAtEnd)
        dialog->FocusPasswordEnd();
}

bool CmainDlg::HasWebsite()
{
    return !std::string(PARLEVOX_WEBSITE).empty();
}

void CmainDlg::CmdVisitWebsite()
{
    if (HasWebsite())
        wxLaunchDefaultBrowser(wxString::FromUTF8(PARLEVOX_WEBSITE));
}

void CmainDlg::HandleTrayIconEvent(int iconId)
{
    if (IsShown() && !IsIconized()) {
        if (iconId == 0)
            Raise();
        else
            Hide();
        return;
    }
    BringToFront();
}

void CmainDlg::HideMainWindow()
{
    // On Wayland there is no tray, and a minimised window is one the program
    // cannot bring back: it is hidden, and a second start shows it again.
    if ((trayIcon != nullptr && TrayIcon::IsAvailable()) || !OnX11Display())
        Hide();
    else
        Iconize(true);
}

void CmainDlg::ShowTrayBalloon(const std::u16string &title, const std::u16string &text, BalloonIcon icon)
{
    // The desktop's notifications, also where no tray icon can exist; none
    // after a "/hidden" start.
    if (appSettings->startHidden || destroying_)
        return;
    // The body may be read as markup by the notification server: the peer's
    // text is escaped after the cut, so an entity is never cut in two.
    wxNotificationMessage message(WxFromText(CutToCodePoints(title, 63)),
                                  WxFromText(NotificationMarkupText(CutToCodePoints(text, 255))), nullptr,
                                  icon == BalloonIcon::Warning ? wxICON_WARNING : wxICON_INFORMATION);
    message.Show();
}
