// The main menu of the main window and its window commands.
#include "app/mainDlg.h"

#include <memory>

#include <wx/menu.h>

#include "app/WxText.h"
#include "app/settings/AppSettings.h"
#include "app/text/LanguagePack.h"
#include "app/windows/Localize.h"

namespace {

// Menu items carry the command id less this offset: the window library keeps
// item ids below 32768, and the command ids lie above.
constexpr int kMenuItemIdOffset = 30000;

int ItemId(int command)
{
    return command - kMenuItemIdOffset;
}

} // namespace

void CmainDlg::ShowMainMenu()
{
    const wxPoint cursor = ScreenToClient(wxGetMousePosition());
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
    menu->Check(ItemId(CMD_ALWAYS_ON_TOP), appSettings->alwaysOnTop != 0);
    // The web site comes with its address.
    menu->Enable(ItemId(CMD_VISIT_WEBSITE), false);
    Raise();
    const int chosen = GetPopupMenuSelectionFromUser(*menu, cursor);
    if (chosen != wxID_NONE)
        wxQueueEvent(GetEventHandler(), new wxCommandEvent(wxEVT_MENU, chosen + kMenuItemIdOffset));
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
