/*
 * Brings a long-lived menu into line with a list of entries by changing its items in place. Update
 * walks the entries in order, reusing an item that Shows accepts, dropping those before it through
 * TakeOut and making missing ones through PutIn. Submenus are brought up to date the same way,
 * level by level. Those taken out at any depth wait in the one takenOut_ list and are found again
 * by id alone, so an id has to mean the same submenu throughout.
 */
#include "app/windows/KeptMenu.h"

#include <algorithm>

#include "app/WxText.h"
#include "resources/Resources.h"

namespace {

// Whether the item can show the entry: of its kind, with its id.
bool Shows(const wxMenuItem *item, const MenuEntry &entry)
{
    switch (entry.kind) {
    case MenuEntry::Separator:
        return item->IsSeparator();
    case MenuEntry::Submenu:
        return item->IsSubMenu() && item->GetId() == entry.id;
    case MenuEntry::Check:
        return item->IsCheck() && item->GetId() == entry.id;
    case MenuEntry::Command:
        // A submenu's item is of the normal kind too, so the kind alone would not tell it from a
        // command.
        return item->GetKind() == wxITEM_NORMAL && !item->IsSubMenu() && item->GetId() == entry.id;
    }
    return false;
}

} // namespace

std::vector<MenuEntry> MenuEntriesFromTemplate(int templateId)
{
    std::vector<MenuEntry> entries;
    for (const MenuItemTemplate &item : FindMenuTemplate(templateId)) {
        MenuEntry entry;
        if (item.command == 0) {
            entry.kind = MenuEntry::Separator;
        } else {
            entry.id = item.command - kMenuItemIdOffset;
            entry.label = WxFromText(item.text);
        }
        entries.push_back(entry);
    }
    return entries;
}

KeptMenu::~KeptMenu()
{
    // Remove gave these items up, so no menu frees them; deleting an item deletes its submenu with
    // it.
    for (wxMenuItem *item : takenOut_)
        delete item;
}

wxMenu &KeptMenu::Update(const std::vector<MenuEntry> &entries)
{
    UpdateItems(menu_, entries);
    return menu_;
}

void KeptMenu::UpdateItems(wxMenu &menu, const std::vector<MenuEntry> &entries)
{
    // After pass i, positions 0 to i show entries 0 to i. With items A, B, C and entries A, C,
    // pass 1 finds C at 2 and takes out B, and C moves down to 1.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const MenuEntry &entry = entries[i];
        // The next item that can show the entry does, and those before it
        // go; without one, an item is made for it.
        std::size_t found = i;
        while (found < menu.GetMenuItemCount() && !Shows(menu.FindItemByPosition(found), entry))
            ++found;
        if (found < menu.GetMenuItemCount()) {
            for (; found > i; --found)
                TakeOut(menu, menu.FindItemByPosition(i));
        } else {
            PutIn(menu, i, entry);
        }
        if (entry.kind == MenuEntry::Separator)
            continue;
        wxMenuItem *item = menu.FindItemByPosition(i);
        if (item->GetItemLabel() != entry.label)
            item->SetItemLabel(entry.label);
        if (item->IsEnabled() != entry.enabled)
            item->Enable(entry.enabled);
        if (entry.kind == MenuEntry::Check && item->IsChecked() != entry.checked)
            item->Check(entry.checked);
        // A submenu just made is still empty and one put back has its old items; both get their
        // present items here.
        if (entry.kind == MenuEntry::Submenu)
            UpdateItems(*item->GetSubMenu(), entry.children);
    }
    while (menu.GetMenuItemCount() > entries.size())
        TakeOut(menu, menu.FindItemByPosition(entries.size()));
}

void KeptMenu::TakeOut(wxMenu &menu, wxMenuItem *item)
{
    if (item->IsSubMenu())
        takenOut_.push_back(menu.Remove(item));
    else
        menu.Destroy(item);
}

void KeptMenu::PutIn(wxMenu &menu, std::size_t position, const MenuEntry &entry)
{
    switch (entry.kind) {
    case MenuEntry::Separator:
        menu.InsertSeparator(position);
        break;
    case MenuEntry::Command:
        menu.Insert(position, entry.id, entry.label);
        break;
    case MenuEntry::Check:
        menu.InsertCheckItem(position, entry.id, entry.label);
        break;
    case MenuEntry::Submenu: {
        const auto kept = std::find_if(takenOut_.begin(), takenOut_.end(),
                                       [&entry](const wxMenuItem *item) { return item->GetId() == entry.id; });
        if (kept != takenOut_.end()) {
            menu.Insert(position, *kept);
            // The menu owns the item again: left in the list, it would be deleted a second time by
            // the destructor.
            takenOut_.erase(kept);
        } else {
            menu.Insert(position, entry.id, entry.label, new wxMenu);
        }
        break;
    }
    }
}
