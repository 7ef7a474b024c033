#pragma once
// The program's icon in the notification area: a left click shows or hides
// the main window, a right click opens the main menu. Without a tray host the
// icon is simply not shown.

#include <wx/taskbar.h>

class CmainDlg;

class TrayIcon : public wxTaskBarIcon {
public:
    TrayIcon(CmainDlg *mainDialog, const wxIcon &icon);

protected:
    // The main window's own main menu, brought up to date.
    wxMenu *GetPopupMenu() override;

private:
    CmainDlg *mainDialog_;
    bool editSubmenu_ = false;
};
