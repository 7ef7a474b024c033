#include "app/controls/TabStrip.h"

#include <algorithm>

#include <wx/sizer.h>
#include <wx/tglbtn.h>

wxDEFINE_EVENT(EVT_TAB_SELCHANGING, wxCommandEvent);
wxDEFINE_EVENT(EVT_TAB_SELCHANGE, wxCommandEvent);

TabStrip::TabStrip(wxWindow *parent, wxWindowID id, const wxPoint &position, const wxSize &size)
    : wxPanel(parent, id, position, size, wxTAB_TRAVERSAL | wxBORDER_NONE)
{
    row_ = new wxBoxSizer(wxHORIZONTAL);
    SetSizer(row_);
}

int TabStrip::InsertItem(int index, const wxString &caption, std::intptr_t itemData)
{
    if (index < 0 || index > GetItemCount())
        index = GetItemCount();
    // A caption is shown as it is: "&" names no mnemonic.
    auto *button = new wxToggleButton(this, wxID_ANY, wxControl::EscapeMnemonics(caption), wxDefaultPosition,
                                      wxDefaultSize, wxBU_EXACTFIT | wxBORDER_NONE);
    wxWindow *accessory = CreateTabAccessory(button);
    ApplyMinWidth(button);
    auto *box = new wxBoxSizer(wxHORIZONTAL);
    box->Add(button, 0, wxEXPAND);
    if (accessory != nullptr)
        box->Add(accessory, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, 1);
    tabs_.insert(tabs_.begin() + index, Tab {button, accessory, box, itemData});
    row_->Insert(static_cast<size_t>(index), box, 0, wxEXPAND | wxRIGHT, 2);
    if (selected_ < 0)
        selected_ = 0;  // the first tab is selected when it comes
    else if (selected_ >= index)
        ++selected_;
    button->Bind(wxEVT_TOGGLEBUTTON, [this, button](wxCommandEvent &) {
        const int i = IndexOfWindow(button);
        if (i >= 0)
            OnTabClicked(i);
    });
    ShowSelection();
    Layout();
    return index;
}

bool TabStrip::DeleteItem(int index)
{
    if (index < 0 || index >= GetItemCount())
        return false;
    Tab tab = tabs_[static_cast<size_t>(index)];
    tabs_.erase(tabs_.begin() + index);
    row_->Detach(static_cast<size_t>(index));
    tab.box->Clear(false);
    delete tab.box;
    // Not from inside the tab's own events: the strip's requests to close a
    // tab come after them.
    tab.button->Hide();
    tab.button->Destroy();
    if (tab.accessory != nullptr) {
        tab.accessory->Hide();
        tab.accessory->Destroy();
    }
    if (tabs_.empty())
        selected_ = -1;
    else
        selected_ = std::max(0, std::min(selected_, GetItemCount() - 1));
    ShowSelection();
    Layout();
    return true;
}

void TabStrip::SetItemText(int index, const wxString &caption)
{
    if (index < 0 || index >= GetItemCount())
        return;
    wxToggleButton *button = tabs_[static_cast<size_t>(index)].button;
    button->SetLabelText(caption);
    ApplyMinWidth(button);
    Layout();
}

wxToggleButton *TabStrip::TabButton(int index) const
{
    return index >= 0 && index < GetItemCount() ? tabs_[static_cast<size_t>(index)].button : nullptr;
}

wxWindow *TabStrip::TabAccessory(int index) const
{
    return index >= 0 && index < GetItemCount() ? tabs_[static_cast<size_t>(index)].accessory : nullptr;
}

int TabStrip::IndexOfWindow(const wxWindow *window) const
{
    for (int i = 0; i < GetItemCount(); ++i) {
        const Tab &t = tabs_[static_cast<size_t>(i)];
        if (t.button == window || (window != nullptr && t.accessory == window))
            return i;
    }
    return -1;
}

wxString TabStrip::GetItemText(int index) const
{
    if (index < 0 || index >= GetItemCount())
        return {};
    return tabs_[static_cast<size_t>(index)].button->GetLabelText();
}

std::intptr_t TabStrip::GetItemData(int index) const
{
    if (index < 0 || index >= GetItemCount())
        return 0;
    return tabs_[static_cast<size_t>(index)].data;
}

int TabStrip::SetCurSel(int index)
{
    if (index < 0 || index >= GetItemCount())
        return -1;  // no such tab: the selection stays
    const int previous = selected_;
    selected_ = index;
    ShowSelection();
    return previous;
}

void TabStrip::SetMinTabWidth(int width)
{
    minTabWidth_ = width;
    for (Tab &t : tabs_)
        ApplyMinWidth(t.button);
    Layout();
}

void TabStrip::ApplyMinWidth(wxToggleButton *button)
{
    // A tab is never narrower than its caption (and image) needs.
    button->SetMinSize(wxDefaultSize);
    button->InvalidateBestSize();
    const wxSize best = button->GetBestSize();
    button->SetMinSize(wxSize(std::max(minTabWidth_, best.GetWidth()), -1));
}

void TabStrip::OnTabClicked(int index)
{
    if (index == selected_) {
        ShowSelection();  // a click on the selected tab changes nothing
        return;
    }
    wxCommandEvent changing(EVT_TAB_SELCHANGING, GetId());
    changing.SetEventObject(this);
    changing.SetInt(selected_);
    GetEventHandler()->ProcessEvent(changing);
    selected_ = index;
    ShowSelection();
    wxCommandEvent changed(EVT_TAB_SELCHANGE, GetId());
    changed.SetEventObject(this);
    changed.SetInt(index);
    GetEventHandler()->ProcessEvent(changed);
}

void TabStrip::ShowSelection()
{
    for (int i = 0; i < GetItemCount(); ++i)
        tabs_[static_cast<size_t>(i)].button->SetValue(i == selected_);
}
