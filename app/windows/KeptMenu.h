#pragma once
// A popup menu made once and kept as long as the window that shows it, for
// the reason a closed window is kept (KeptWindows.h). Before each showing
// its items are made what they are to be now, in place: an item that stays
// keeps its place in the toolkit and only changes its text, check mark or
// greying; a submenu taken out keeps its menu for when it comes back.

#include <vector>

#include <wx/menu.h>

// Menu items carry the command id less this offset: the window library keeps
// item ids below 32768, and the command ids lie above.
inline constexpr int kMenuItemIdOffset = 30000;

// An item of a menu as it is to be shown.
struct MenuEntry {
    enum Kind { Command, Check, Separator, Submenu };
    Kind kind = Command;
    int id = 0;  // the item's id (a command less kMenuItemIdOffset); a submenu has one too
    wxString label;
    bool enabled = true;
    bool checked = false;             // a check item's mark
    std::vector<MenuEntry> children;  // a submenu's items
};

// The commands and separators of a menu template, untranslated.
std::vector<MenuEntry> MenuEntriesFromTemplate(int templateId);

class KeptMenu {
public:
    KeptMenu() = default;
    KeptMenu(const KeptMenu &) = delete;
    KeptMenu &operator=(const KeptMenu &) = delete;
    ~KeptMenu();

    // The menu, its items now these, for the popup that follows.
    wxMenu &Update(const std::vector<MenuEntry> &entries);

private:
    void UpdateItems(wxMenu &menu, const std::vector<MenuEntry> &entries);
    void TakeOut(wxMenu &menu, wxMenuItem *item);
    void PutIn(wxMenu &menu, std::size_t position, const MenuEntry &entry);

    wxMenu menu_;
    std::vector<wxMenuItem *> takenOut_;  // submenus out of the menu, with their menus
};
