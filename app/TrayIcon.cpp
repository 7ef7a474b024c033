#include "app/TrayIcon.h"

#include <wx/menu.h>

#include "app/WxText.h"
#include "app/mainDlg.h"
#include "app/stack/ProductInfo.h"

TrayIcon::TrayIcon(CmainDlg *mainDialog, const wxIcon &icon) : mainDialog_(mainDialog)
{
    wxString tip = WxFromText(kProductNameText) + " " + wxString::FromUTF8(kProductVersion);
    SetIcon(icon, tip.Left(127));
    // GTK reports a click on the icon as a press only (no release event).
    Bind(wxEVT_TASKBAR_LEFT_DOWN, [this](wxTaskBarIconEvent &) { mainDialog_->HandleTrayIconEvent(128); });
    Bind(wxEVT_MENU, [this](wxCommandEvent &event) {
        mainDialog_->RunMenuCommand(event.GetId() + kMenuItemIdOffset, editSubmenu_);
    });
}

wxMenu *TrayIcon::GetPopupMenu()
{
    return &mainDialog_->MainMenu(editSubmenu_);
}
