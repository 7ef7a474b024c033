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
    auto *button = new wxToggleButton(this, wxID_ANY, caption, wxDefaultPosition, wxDefaultSize,
                                      wxBU_EXACTFIT | wxBORDER_NONE);
    ApplyMinWidth(button);
    tabs_.insert(tabs_.begin() + index, Tab {button, itemData});
    row_->Insert(static_cast<size_t>(index), button, 0, wxEXPAND | wxRIGHT, 2);
    if (selected_ < 0)
        selected_ = 0;  // the first tab is selected when it comes
    else if (selected_ >= index)
        ++selected_;
    button->Bind(wxEVT_TOGGLEBUTTON, [this, button](wxCommandEvent &) {
        for (int i = 0; i < GetItemCount(); ++i)
            if (tabs_[static_cast<size_t>(i)].button == button)
                OnTabClicked(i);
    });
    ShowSelection();
    Layout();
    return index;
}

wxString TabStrip::GetItemText(int index) const
{
    if (index < 0 || index >= GetItemCount())
        return {};
    return tabs_[static_cast<size_t>(index)].button->GetLabel();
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
    // A tab is never narrower than its caption needs.
    button->SetMinSize(wxDefaultSize);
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
