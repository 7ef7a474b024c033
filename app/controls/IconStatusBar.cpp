#include "app/controls/IconStatusBar.h"

#include <wx/dc.h>
#include <wx/stattext.h>

namespace {

constexpr int kIconGap = 3;

} // namespace

IconStatusBar::IconStatusBar(wxWindow *parent, long style) : wxStatusBar(parent, wxID_ANY, style)
{
    label_ = new wxStaticText(this, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize,
                              wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_END);
    Bind(wxEVT_SIZE, [this](wxSizeEvent &event) {
        event.Skip();
        PlaceLabel();
    });
    PlaceLabel();
}

void IconStatusBar::SetPaneIcon(const wxBitmap &icon)
{
    icon_ = icon;
    PlaceLabel();
    Refresh();
}

void IconStatusBar::DoUpdateStatusText(int number)
{
    if (number != 0) {
        wxStatusBar::DoUpdateStatusText(number);
        return;
    }
    label_->SetLabelText(GetStatusText(0));
    PlaceLabel();
}

void IconStatusBar::PlaceLabel()
{
    if (label_ == nullptr || GetFieldsCount() < 1)
        return;
    wxRect rect;
    if (!GetFieldRect(0, rect))
        return;
    const int used = (icon_.IsOk() ? icon_.GetWidth() + kIconGap : 0) + kIconGap;
    const int height = label_->GetBestSize().GetHeight();
    label_->SetSize(rect.x + used, rect.y + (rect.height - height) / 2, rect.width > used ? rect.width - used : 0,
                    height);
}

void IconStatusBar::DrawFieldText(wxDC &dc, const wxRect &rect, int pane, int textHeight)
{
    if (pane != 0) {
        wxStatusBar::DrawFieldText(dc, rect, pane, textHeight);
        return;
    }
    // The label shows the text.
    if (icon_.IsOk())
        dc.DrawBitmap(icon_, rect.x + kIconGap, rect.y + (rect.height - icon_.GetHeight()) / 2, true);
}
