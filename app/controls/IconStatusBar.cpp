/*
 * Draws an icon ahead of the text in pane 0 by narrowing the rectangle passed to the base class's
 * text drawing, and mirrors that pane's text and the icon's meaning into the accessible name and
 * description.
 */
#include "app/controls/IconStatusBar.h"

#include <wx/dc.h>

#include "app/controls/AccessibleObject.h"

namespace {

constexpr int kIconGap = 3;

} // namespace

IconStatusBar::IconStatusBar(wxWindow *parent, long style) : wxStatusBar(parent, wxID_ANY, style)
{
    accessible::SetRole(this, accessible::Role::StatusBar);
    accessible::SetName(this, wxString());
}

void IconStatusBar::SetPaneIcon(const wxBitmap &icon, const wxString &description)
{
    icon_ = icon;
    accessible::SetDescription(this, icon.IsOk() ? description : wxString());
    Refresh();
}

void IconStatusBar::DoUpdateStatusText(int pane)
{
    wxStatusBar::DoUpdateStatusText(pane);
    if (pane == 0)
        accessible::SetName(this, GetStatusText(0));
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
    // The gap counts on both sides: a 16-pixel icon uses 22 pixels, so a pane 200 wide leaves 178
    // for text, and one 20 wide leaves 0, not -2.
    const int used = icon_.GetWidth() + 2 * kIconGap;
    rest.x += used;
    rest.width = rect.width > used ? rect.width - used : 0;
    wxStatusBar::DrawFieldText(dc, rest, pane, textHeight);
}
