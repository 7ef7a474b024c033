#include "app/controls/IconStatusBar.h"

#include <wx/dc.h>

namespace {

constexpr int kIconGap = 3;

} // namespace

IconStatusBar::IconStatusBar(wxWindow *parent, long style) : wxStatusBar(parent, wxID_ANY, style) {}

void IconStatusBar::SetPaneIcon(const wxBitmap &icon)
{
    icon_ = icon;
    Refresh();
}

void IconStatusBar::DrawFieldText(wxDC &dc, const wxRect &rect, int pane, int textHeight)
{
    if (pane != 0 || !icon_.IsOk()) {
        wxStatusBar::DrawFieldText(dc, rect, pane, textHeight);
        return;
    }
    const int x = rect.x + kIconGap;
    const int y = rect.y + (rect.height - icon_.GetHeight()) / 2;
    dc.DrawBitmap(icon_, x, y, true);
    wxRect rest = rect;
    const int used = icon_.GetWidth() + 2 * kIconGap;
    rest.x += used;
    rest.width = rect.width > used ? rect.width - used : 0;
    wxStatusBar::DrawFieldText(dc, rest, pane, textHeight);
}
