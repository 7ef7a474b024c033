#pragma once
// A row of tabs drawn as flat buttons, without pages of its own: the owner
// shows and hides its pages when the selection changes. Each tab carries a
// caption and a value of the owner's (item data).

#include <cstdint>
#include <vector>

#include <wx/panel.h>
#include <wx/string.h>

class wxToggleButton;
class wxBoxSizer;

// Sent to the owner when the user picks another tab: first "changing" (the
// old tab is still selected), then "changed" (the new tab is selected).
wxDECLARE_EVENT(EVT_TAB_SELCHANGING, wxCommandEvent);
wxDECLARE_EVENT(EVT_TAB_SELCHANGE, wxCommandEvent);

class TabStrip : public wxPanel {
public:
    TabStrip(wxWindow *parent, wxWindowID id, const wxPoint &position, const wxSize &size);

    // Appends or inserts a tab; returns its index.
    int InsertItem(int index, const wxString &caption, std::intptr_t itemData);
    int GetItemCount() const { return static_cast<int>(tabs_.size()); }
    // Removes a tab; the selection stays on the same index, or on the new
    // last tab, without notifying the owner.
    bool DeleteItem(int index);
    wxString GetItemText(int index) const;
    void SetItemText(int index, const wxString &caption);
    std::intptr_t GetItemData(int index) const;
    // The selected tab, -1 when none.
    int GetCurSel() const { return selected_; }
    // Selects a tab without notifying the owner. Returns the previous
    // selection, or -1 (and changes nothing) when the index names no tab.
    int SetCurSel(int index);
    void SetMinTabWidth(int width);
    // Space beside each caption, in pixels, as the platform's tabs have it.
    void SetTabPadding(int left, int right);

protected:
    // The widest a tab's button may be (0: no bound). A caption that does
    // not fit ends in an ellipsis; its tip and its accessible name keep it
    // whole.
    void SetMaxTabWidth(int width);
    // A window shown right after a tab's button (a subclass's extra part of
    // each tab), made when the tab is inserted; null for none.
    virtual wxWindow *CreateTabAccessory(wxToggleButton * /*tab*/) { return nullptr; }
    wxToggleButton *TabButton(int index) const;
    wxWindow *TabAccessory(int index) const;
    // The index of the tab whose button or accessory this is, or -1.
    int IndexOfWindow(const wxWindow *window) const;

private:
    void OnTabClicked(int index);
    void ShowSelection();
    void ApplyMinWidth(wxToggleButton *button);

    struct Tab {
        wxToggleButton *button;
        wxWindow *accessory;
        wxBoxSizer *box;
        std::intptr_t data;
        wxString caption;
    };
    void FitCaption(Tab &tab);
    std::vector<Tab> tabs_;
    wxBoxSizer *row_;
    int selected_ = -1;
    int minTabWidth_ = 1;
    int tabPadding_ = 0;  // left and right together
    int maxTabWidth_ = 0;
};
