// The main menu of the main window and the tray icon, its commands, the tray
// icon's clicks and its notifications.
#include "app/mainDlg.h"

#include <memory>

#include <wx/menu.h>
#include <wx/notifmsg.h>
#include <wx/utils.h>

#include "app/TrayIcon.h"
#include "app/WxText.h"
#include "app/settings/AccountList.h"
#include "app/settings/AppSettings.h"
#include "app/text/DisplayText.h"
#include "app/text/LanguagePack.h"
#include "app/windows/AccountDlg.h"
#include "app/windows/Localize.h"

#ifndef PARLEVOX_WEBSITE
#define PARLEVOX_WEBSITE ""
#endif

namespace {

int ItemId(int command)
{
    return command - kMenuItemIdOffset;
}

std::u16string TranslatedText(const std::u16string &english)
{
    return LookUpTranslation(english);
}

void AppendAccountItems(wxMenu *menu, std::size_t position, const std::vector<AccountMenuItem> &items)
{
    for (const AccountMenuItem &item : items) {
        switch (item.kind) {
        case AccountMenuItem::Separator:
            menu->InsertSeparator(position++);
            break;
        case AccountMenuItem::Submenu: {
            auto *submenu = new wxMenu;
            AppendAccountItems(submenu, 0, item.children);
            menu->Insert(position++, wxID_ANY, WxFromText(MenuLabelText(item.text)), submenu);
            break;
        }
        case AccountMenuItem::Command: {
            // Account names are the user's text: shown as text, the edit
            // item's shortcut after its tab.
            const std::u16string label = item.command == kCmdEditAccountFirst && item.text.find(u'\t') != std::u16string::npos
                                             ? item.text
                                             : MenuLabelText(item.text);
            wxMenuItem *added =
                item.command >= kCmdAccountFirst && item.command < kCmdEditAccountFirst
                    ? menu->InsertCheckItem(position++, ItemId(item.command), WxFromText(label))
                    : menu->Insert(position++, ItemId(item.command), WxFromText(label));
            if (item.checked)
                added->Check(true);
            break;
        }
        }
    }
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

// Whether the two lists hold the same items but for their check marks.
bool SameItemsUnchecked(const std::vector<AccountMenuItem> &a, const std::vector<AccountMenuItem> &b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].kind != b[i].kind || a[i].command != b[i].command || a[i].text != b[i].text ||
            !SameItemsUnchecked(a[i].children, b[i].children))
            return false;
    return true;
}

void CheckAccountItems(wxMenu *menu, const std::vector<AccountMenuItem> &items)
{
    for (const AccountMenuItem &item : items) {
        if (item.kind == AccountMenuItem::Submenu)
            CheckAccountItems(menu, item.children);
        else if (item.kind == AccountMenuItem::Command && item.command >= kCmdAccountFirst &&
                 item.command < kCmdEditAccountFirst)
            menu->Check(ItemId(item.command), item.checked);
    }
}

} // namespace

std::unique_ptr<wxMenu> CmainDlg::BuildMainMenu(bool &editSubmenu)
{
    auto menu = std::make_unique<wxMenu>();
    for (const MenuItemTemplate &item : FindMenuTemplate(MENU_MAIN)) {
        if (item.command == 0)
            menu->AppendSeparator();
        else if (item.command == CMD_ALWAYS_ON_TOP)
            menu->AppendCheckItem(ItemId(item.command), WxFromText(item.text));
        else
            menu->Append(ItemId(item.command), WxFromText(item.text));
    }
    LocalizeMenu(menu.get());

    const std::vector<AccountMenuItem> items = CurrentAccountItems();
    editSubmenu = !items.empty() && items.back().kind == AccountMenuItem::Submenu;
    AppendAccountItems(menu.get(), 0, items);

    menu->Check(ItemId(CMD_ALWAYS_ON_TOP), appSettings->alwaysOnTop != 0);
    menu->Enable(ItemId(CMD_VISIT_WEBSITE), HasWebsite());
    return menu;
}

void CmainDlg::ShowMainMenu()
{
    const wxPoint cursor = ScreenToClient(wxGetMousePosition());
    // The menu is kept and made again only when the accounts' items change:
    // the toolkit's accessibility bridge keeps objects of a popup menu that
    // is destroyed, which a screen reader then trips over.
    const std::vector<AccountMenuItem> items = CurrentAccountItems();
    if (!mainMenu_ || !SameItemsUnchecked(items, mainMenuAccounts_)) {
        mainMenu_ = BuildMainMenu(mainMenuEditSubmenu_);
        mainMenuAccounts_ = items;
    }
    CheckAccountItems(mainMenu_.get(), items);
    mainMenu_->Check(ItemId(CMD_ALWAYS_ON_TOP), appSettings->alwaysOnTop != 0);
    const bool editSubmenu = mainMenuEditSubmenu_;
    Raise();
    const int chosen = GetPopupMenuSelectionFromUser(*mainMenu_, cursor);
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
    if (appSettings->alwaysOnTop)
        SetWindowStyleFlag(GetWindowStyleFlag() | wxSTAY_ON_TOP);
    else
        SetWindowStyleFlag(GetWindowStyleFlag() & ~wxSTAY_ON_TOP);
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
    if (trayIcon != nullptr && TrayIcon::IsAvailable())
        Hide();
    else
        Iconize(true);
}

void CmainDlg::ShowTrayBalloon(const std::u16string &title, const std::u16string &text, BalloonIcon icon)
{
    if (trayIcon == nullptr)
        return;
    // The body may be read as markup by the notification server: the peer's
    // text is escaped after the cut, so an entity is never cut in two.
    wxNotificationMessage message(WxFromText(CutToCodePoints(title, 63)),
                                  WxFromText(NotificationMarkupText(CutToCodePoints(text, 255))), nullptr,
                                  icon == BalloonIcon::Warning ? wxICON_WARNING : wxICON_INFORMATION);
    message.Show();
}
