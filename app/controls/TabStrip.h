#pragma once
// A row of tabs drawn as flat buttons, without pages of its own: the owner
// shows and hides its pages when the selection changes. Each tab carries a
// caption and a value of the owner's (item data).

#include <cstdint>
#include <vector>

#include <wx/panel.h>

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
    wxString GetItemText(int index) const;
    std::intptr_t GetItemData(int index) const;
    // The selected tab, -1 when none.
    int GetCurSel() const { return selected_; }
    // Selects a tab without notifying the owner. Returns the previous
    // selection, or -1 (and changes nothing) when the index names no tab.
    int SetCurSel(int index);
    void SetMinTabWidth(int width);

private:
    void OnTabClicked(int index);
    void ShowSelection();
    void ApplyMinWidth(wxToggleButton *button);

    struct Tab {
        wxToggleButton *button;
        std::intptr_t data;
    };
    std::vector<Tab> tabs_;
    wxBoxSizer *row_;
    int selected_ = -1;
    int minTabWidth_ = 1;
};
