/*
 * Keeps a vector of tabs and a horizontal sizer row in step, so that one index names the same tab
 * in both. A press on a toggle button is turned into that tab's current index, then into a
 * changing event, the new selection and a changed event, while selections made by the owner's
 * calls send nothing. A change of caption, padding or width bound is worked into the buttons'
 * minimum sizes first, and the row is laid out afterwards.
 */
#include "app/controls/TabStrip.h"

#include <algorithm>

#include <wx/dcclient.h>
#include <wx/sizer.h>
#include <wx/tglbtn.h>

#include "app/controls/AccessibleObject.h"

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
    // The accessory is made before the tab enters tabs_, so IndexOfWindow does not yet find the
    // button while CreateTabAccessory runs.
    wxWindow *accessory = CreateTabAccessory(button);
    auto *box = new wxBoxSizer(wxHORIZONTAL);
    box->Add(button, 0, wxEXPAND);
    if (accessory != nullptr)
        box->Add(accessory, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, 1);
    tabs_.insert(tabs_.begin() + index, Tab {button, accessory, box, itemData, caption});
    FitCaption(tabs_[static_cast<size_t>(index)]);
    row_->Insert(static_cast<size_t>(index), box, 0, wxEXPAND | wxRIGHT, 2);
    // The selection follows its tab: with tab 1 selected, an insertion at 0 or 1 makes it 2, and
    // one at 2 leaves it at 1.
    if (selected_ < 0)
        selected_ = 0;  // the first tab is selected when it comes
    else if (selected_ >= index)
        ++selected_;
    // The handler holds the button, not the index, because later insertions and deletions shift
    // indexes; the lookup happens at each press.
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
    // A copy, since the erase below ends the element's life while its windows and sizer are still
    // needed.
    Tab tab = tabs_[static_cast<size_t>(index)];
    tabs_.erase(tabs_.begin() + index);
    row_->Detach(static_cast<size_t>(index));
    // Detaching left the box undeleted, and clearing with false only releases its windows; they
    // are destroyed separately below.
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
    // The index is clamped to what is left: with the last of three tabs selected, any deletion
    // turns 2 into 1.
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
    Tab &tab = tabs_[static_cast<size_t>(index)];
    tab.caption = caption;
    FitCaption(tab);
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
        // A tab without an accessory stores null there, so a null argument must not be allowed to
        // match it.
        if (t.button == window || (window != nullptr && t.accessory == window))
            return i;
    }
    return -1;
}

wxString TabStrip::GetItemText(int index) const
{
    if (index < 0 || index >= GetItemCount())
        return {};
    return tabs_[static_cast<size_t>(index)].caption;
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

void TabStrip::SetTabPadding(int left, int right)
{
    tabPadding_ = std::max(0, left) + std::max(0, right);
    for (Tab &t : tabs_)
        FitCaption(t);
    Layout();
}

void TabStrip::SetMaxTabWidth(int width)
{
    width = std::max(0, width);
    if (width == maxTabWidth_)
        return;
    maxTabWidth_ = width;
    for (Tab &t : tabs_)
        FitCaption(t);
    Layout();
}

void TabStrip::FitCaption(Tab &tab)
{
    wxToggleButton *button = tab.button;
    button->SetLabelText(tab.caption);
    ApplyMinWidth(button);
    const int wanted = button->GetMinSize().GetWidth();
    wxString shown = tab.caption;
    // The whole caption has been measured by now. If its text is 120 wide, the button wants 150
    // and the bound is 100, the excess of 50 comes off the text alone, which leaves room for 70.
    if (maxTabWidth_ > 0 && wanted > maxTabWidth_) {
        wxClientDC dc(button);
        dc.SetFont(button->GetFont());
        const int room = std::max(0, dc.GetTextExtent(tab.caption).GetWidth() - (wanted - maxTabWidth_));
        shown = wxControl::Ellipsize(tab.caption, dc, wxELLIPSIZE_END, room, wxELLIPSIZE_FLAGS_EXPAND_TABS);
        button->SetLabelText(shown);
        ApplyMinWidth(button);
    }
    // An empty tip replaces an earlier one once the caption fits again.
    button->SetToolTip(shown != tab.caption ? tab.caption : wxString());
    // A screen reader reads the caption without the blanks that pad it.
    accessible::SetName(button, wxString(tab.caption).Strip(wxString::both));
}

void TabStrip::ApplyMinWidth(wxToggleButton *button)
{
    // A tab is never narrower than its caption (and image) and the padding
    // beside it need.
    button->SetMinSize(wxDefaultSize);
    // Drops the cached best size, so that the label just set is the one measured.
    button->InvalidateBestSize();
    const wxSize best = button->GetBestSize();
    // With a best width of 60 and padding of 12, a minimum of 1 gives 72 and a minimum of 90 gives
    // 90.
    button->SetMinSize(wxSize(std::max(minTabWidth_, best.GetWidth() + tabPadding_), -1));
}

void TabStrip::OnTabClicked(int index)
{
    // The toggle button has already flipped itself when this runs, so the selected tab would look
    // released unless its state were set again.
    if (index == selected_) {
        ShowSelection();  // a click on the selected tab changes nothing
        return;
    }
    wxCommandEvent changing(EVT_TAB_SELCHANGING, GetId());
    changing.SetEventObject(this);
    changing.SetInt(selected_);
    // The result is not looked at, so the owner can note the old tab here but cannot refuse the
    // change.
    GetEventHandler()->ProcessEvent(changing);
    // Set before the second event, so a handler that asks for the selection gets the new tab, and
    // one that calls SetCurSel has the last word.
    selected_ = index;
    ShowSelection();
    wxCommandEvent changed(EVT_TAB_SELCHANGE, GetId());
    changed.SetEventObject(this);
    changed.SetInt(index);
    GetEventHandler()->ProcessEvent(changed);
}

// Derives each button's pressed state from selected_, which keeps exactly one pressed. Setting a
// value sends no toggle event, so this does not lead back into OnTabClicked.
void TabStrip::ShowSelection()
{
    for (int i = 0; i < GetItemCount(); ++i)
        tabs_[static_cast<size_t>(i)].button->SetValue(i == selected_);
}
