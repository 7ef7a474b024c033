/*
 * Adds close glyphs, tab pictures and scroll arrows to a TabStrip. Each tab button gets its glyph
 * in CreateTabAccessory, and mouse, keyboard and screen reader actions end in SendTabEvent, which
 * posts a close or double-click event to the owner; the strip does not remove the tab itself.
 * UpdateOverflow decides which run of tabs is visible, starting at firstShown_, and has to run
 * again after a change of tabs, selection or size. ShowGlyphs likewise has to follow a change of
 * selection or of the glyph pictures.
 */
#include "app/controls/ClosableTabCtrl.h"

#include <algorithm>

#include <wx/bmpbuttn.h>
#include <wx/button.h>
#include <wx/dcgraph.h>
#include <wx/dcmemory.h>
#include <wx/tglbtn.h>

#include "app/PointerPosition.h"
#include "app/controls/AccessibleObject.h"
#include "app/windows/Localize.h"
#include "app/windows/ResourceImages.h"
#include "app/windows/VisualStyles.h"
#include "resources/resource.h"

wxDEFINE_EVENT(EVT_TAB_CLOSE, wxCommandEvent);
wxDEFINE_EVENT(EVT_TAB_DOUBLE_CLICK, wxCommandEvent);

CClosableTabCtrl::CClosableTabCtrl(wxWindow *parent, wxWindowID id, const wxPoint &position, const wxSize &size)
    : TabStrip(parent, id, position, size)
{
    ReloadGlyphImages();
    // A fully transparent picture that keeps the space of a 16 by 16 image on a tab without one.
    wxImage blank(16, 16);
    blank.InitAlpha();
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            blank.SetAlpha(x, y, 0);
    noImage_ = wxBitmap(blank);
    // Mouse events do not travel up to the parent window, so the same handler is also bound to
    // each tab and glyph.
    Bind(wxEVT_MIDDLE_UP, &CClosableTabCtrl::OnMiddleUp, this);
    Bind(wxEVT_SYS_COLOUR_CHANGED, [this](wxSysColourChangedEvent &event) {
        ReloadGlyphImages();
        event.Skip();
    });
    Bind(EVT_TAB_SELCHANGE, [this](wxCommandEvent &event) {
        // Covers a selection made on the strip; SelectTab takes the same two steps for one made by
        // code.
        ShowGlyphs();
        UpdateOverflow(true);
        event.Skip();
    });
    scrollBack_ = new wxButton(this, wxID_ANY, wxS("\u25C0"), wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT);
    scrollOn_ = new wxButton(this, wxID_ANY, wxS("\u25B6"), wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT);
    accessible::SetName(scrollBack_, LocalText(u"Previous tabs"));
    accessible::SetName(scrollOn_, LocalText(u"Next tabs"));
    scrollBack_->Hide();
    scrollOn_->Hide();
    scrollBack_->Bind(wxEVT_BUTTON, [this](wxCommandEvent &) {
        // The index may leave the valid range here; UpdateOverflow brings it back. It is called
        // with false because revealing the selected tab could undo the step at once.
        --firstShown_;
        UpdateOverflow(false);
    });
    scrollOn_->Bind(wxEVT_BUTTON, [this](wxCommandEvent &) {
        ++firstShown_;
        UpdateOverflow(false);
    });
    Bind(wxEVT_SIZE, [this](wxSizeEvent &event) {
        event.Skip();
        // Deferred until the size event is done, so that the strip is measured and its children
        // are moved after its own handling.
        CallAfter([this]() { UpdateOverflow(true); });
    });
}

void CClosableTabCtrl::ReloadGlyphImages()
{
    // The resource pictures come first as the fallback, and their size also sets that of the
    // themed ones.
    glyphNormal_ = BitmapFromResource(ICON_CLOSE_GLYPH, 16);
    glyphGrey_ = BitmapFromResource(ICON_CLOSE_GLYPH_GREY, 16);
    // With the desktop's theme, the glyphs are its small close button:
    // normal on the selected and the hot tab, disabled on the others.
    if (LazyIsThemeActive() && LazyIsAppThemed()) {
        if (ThemeHandle theme = LazyOpenThemeData(this, L"WINDOW")) {
            const wxBitmap normal = ThemedGlyph(theme, CBS_NORMAL, glyphNormal_.GetSize());
            const wxBitmap grey = ThemedGlyph(theme, CBS_DISABLED, glyphNormal_.GetSize());
            // Both are replaced or neither, so that the normal and the grey glyph come from the
            // same set.
            if (normal.IsOk() && grey.IsOk()) {
                glyphNormal_ = normal;
                glyphGrey_ = grey;
            }
            LazyCloseThemeData(theme);
        }
    }
    // Buttons hold their own copy of the picture, so existing tabs need the new ones handed to
    // them.
    ShowGlyphs();
}

wxBitmap CClosableTabCtrl::ThemedGlyph(ThemeHandle theme, int state, const wxSize &size)
{
    // Drawn on a clear picture, so that the glyph button's own background
    // (that of the strip) shows around the cross.
    wxImage clear(size);
    clear.InitAlpha();
    // One alpha byte for each pixel, all zero: what the theme does not paint stays transparent.
    std::fill(clear.GetAlpha(), clear.GetAlpha() + size.GetWidth() * size.GetHeight(), 0);
    wxBitmap bitmap(clear);
    {
        // The inner block ends both drawing contexts before the bitmap is returned: the last
        // drawing is flushed and the bitmap is no longer selected.
        wxMemoryDC memory(bitmap);
        wxGCDC dc(memory);
        // The invalid bitmap tells ReloadGlyphImages to stay with the resource pictures.
        if (LazyDrawThemeBackground(theme, dc, WP_SMALLCLOSEBUTTON, state, wxRect(size)) != kThemeOk)
            return wxBitmap();
    }
    return bitmap;
}

void CClosableTabCtrl::SetImageList(const std::vector<wxBitmap> &images)
{
    // Tabs keep the pictures they already show, and SetItemImage skips a tab whose number is
    // unchanged, so the list should be set before the tabs get their numbers.
    images_ = images;
}

void CClosableTabCtrl::SetItemImage(int index, int image)
{
    wxToggleButton *button = TabButton(index);
    if (button == nullptr)
        return;
    auto it = itemImages_.find(button);
    if (it != itemImages_.end() && it->second == image)
        return;
    // Keyed by the button, not by the index, so the entry stays right when other tabs go. The
    // number is kept even if there is no such image: with three images, 3 is remembered but the
    // blank picture is shown.
    itemImages_[button] = image;
    const bool valid = image >= 0 && static_cast<std::size_t>(image) < images_.size() &&
                       images_[static_cast<std::size_t>(image)].IsOk();
    button->SetBitmap(valid ? images_[static_cast<std::size_t>(image)] : noImage_);
}

int CClosableTabCtrl::GetItemImage(int index) const
{
    auto it = itemImages_.find(TabButton(index));
    return it != itemImages_.end() ? it->second : -1;
}

void CClosableTabCtrl::SetItemCaption(int index, const wxString &caption)
{
    SetItemText(index, caption);
    // The glyph's spoken name contains the caption, so it has to change along with it.
    if (wxWindow *glyph = TabAccessory(index))
        accessible::SetName(glyph, GlyphName(caption));
}

wxString CClosableTabCtrl::GlyphName(const wxString &caption)
{
    // A caption padded with blanks, " Bob ", gives "Close Bob" where the word is not translated.
    return LocalText(u"Close") + wxS(" ") + caption.Strip(wxString::both);
}

bool CClosableTabCtrl::DeleteTab(int index)
{
    // Must come before DeleteItem: afterwards the index no longer leads to this button, and a
    // leftover entry could be taken for that of a new button at the same address.
    itemImages_.erase(TabButton(index));
    const bool removed = DeleteItem(index);
    ShowGlyphs();
    UpdateOverflow(true);
    return removed;
}

void CClosableTabCtrl::SelectTab(int index)
{
    SetCurSel(index);
    ShowGlyphs();
    UpdateOverflow(true);
}

int CClosableTabCtrl::TabWidth(int index) const
{
    // The minimum size is used because it also holds for hidden tabs. The added 2 here and 1 for
    // the glyph are the gaps that UpdateOverflow allows for. The index must be valid, as the
    // button is not tested for null.
    int width = TabButton(index)->GetMinSize().GetWidth() + 2;
    if (wxWindow *glyph = TabAccessory(index))
        width += glyph->GetBestSize().GetWidth() + 1;
    return width;
}

void CClosableTabCtrl::UpdateOverflow(bool revealSelected)
{
    // Works in order: cap the tab width, see whether the tabs fit, choose the first and last
    // visible tab, then place the arrows and show or hide everything. revealSelected asks for the
    // selected tab to be brought into view.
    const int count = GetItemCount();
    const int width = GetClientSize().GetWidth();
    // A tab, with its glyph, is never wider than the strip (beside the
    // scroll arrows when there are several tabs).
    if (width > 0 && count > 0) {
        const int arrows = count > 1 ? 2 * scrollBack_->GetBestSize().GetWidth() + 2 : 0;
        const wxWindow *glyph = TabAccessory(0);
        const int glyphWidth = glyph != nullptr ? glyph->GetBestSize().GetWidth() + 1 : 0;
        // Comes before the widths are added up. With a strip of 300, arrows of 30 and a glyph of
        // 20, the cap is 300 - 62 - 21 - 2 = 215; such a tab takes 215 + 2 + 21 = 238, exactly the
        // room left beside the arrows.
        SetMaxTabWidth(std::max(1, width - arrows - glyphWidth - 2));
    }
    int total = 0;
    for (int i = 0; i < count; ++i)
        total += TabWidth(i);
    // A single tab gets no arrows, however narrow the strip is.
    const bool overflow = total > width && count > 1;
    int last = count - 1;
    if (!overflow) {
        firstShown_ = 0;
    } else {
        const wxSize arrow = scrollBack_->GetBestSize();
        const int room = std::max(0, width - 2 * arrow.GetWidth() - 2);
        // Brings back an index that an arrow click or a removed tab has left out of range.
        firstShown_ = std::max(0, std::min(firstShown_, count - 1));
        const int selected = GetCurSel();
        if (revealSelected && selected >= 0) {
            if (selected < firstShown_)
                firstShown_ = selected;
            auto span = [this](int from, int to) {
                int w = 0;
                for (int i = from; i <= to; ++i)
                    w += TabWidth(i);
                return w;
            };
            // Moves on until the run up to the selected tab fits. With room for 200, tabs of 80
            // and tab 3 selected, starting at 0 needs 320, at 1 needs 240 and at 2 needs 160, so 2
            // becomes the first.
            while (firstShown_ < selected && span(firstShown_, selected) > room)
                ++firstShown_;
        }
        int used = 0;
        last = firstShown_;
        for (int i = firstShown_; i < count; ++i) {
            used += TabWidth(i);
            // The first tab stays visible even if it is wider than the room, so the strip is not
            // left empty.
            if (used > room && i > firstShown_)
                break;
            last = i;
        }
        const int x = width - 2 * arrow.GetWidth();
        scrollBack_->SetSize(x, 0, arrow.GetWidth(), GetClientSize().GetHeight());
        scrollOn_->SetSize(x + arrow.GetWidth(), 0, arrow.GetWidth(), GetClientSize().GetHeight());
        scrollBack_->Enable(firstShown_ > 0);
        scrollOn_->Enable(last < count - 1);
    }
    scrollBack_->Show(overflow);
    scrollOn_->Show(overflow);
    for (int i = 0; i < count; ++i) {
        // Without overflow the range is 0 to count - 1, which brings back the tabs hidden earlier.
        // A glyph follows its tab.
        const bool shown = i >= firstShown_ && i <= last;
        TabButton(i)->Show(shown);
        if (wxWindow *glyph = TabAccessory(i))
            glyph->Show(shown);
    }
    Layout();
}

wxWindow *CClosableTabCtrl::CreateTabAccessory(wxToggleButton *tab)
{
    tab->SetBitmap(noImage_);
    tab->Bind(wxEVT_MIDDLE_UP, &CClosableTabCtrl::OnMiddleUp, this);
    tab->Bind(wxEVT_LEFT_DCLICK, &CClosableTabCtrl::OnDoubleClick, this);
    // A release elsewhere on the strip after a press on a glyph.
    tab->Bind(wxEVT_LEFT_UP, [this](wxMouseEvent &event) {
        if (pressedCloseTab_ != -1)
            OnGlyphUp(event);
        else
            event.Skip();
    });
    // Without close buttons the tab still has its picture and its double click, but no glyph
    // beside it.
    if (!closeButtons_)
        return nullptr;
    auto *glyph = new wxBitmapButton(this, wxID_ANY, glyphGrey_, wxDefaultPosition, wxDefaultSize,
                                     wxBORDER_NONE | wxBU_EXACTFIT);
    const wxString closeText = LocalText(u"Close");
    glyph->SetToolTip(closeText);
    accessible::SetName(glyph, GlyphName(tab->GetLabelText()));
    glyph->Bind(wxEVT_LEFT_DOWN, &CClosableTabCtrl::OnGlyphDown, this);
    // The second of two quick presses arrives as a double click instead of a press; without this
    // binding it would not arm the glyph.
    glyph->Bind(wxEVT_LEFT_DCLICK, &CClosableTabCtrl::OnGlyphDown, this);
    glyph->Bind(wxEVT_LEFT_UP, &CClosableTabCtrl::OnGlyphUp, this);
    // A press whose release never comes (the pointer taken away) is
    // forgotten when the pointer leaves and comes back without the button.
    glyph->Bind(wxEVT_ENTER_WINDOW, [this](wxMouseEvent &event) {
        if (!event.LeftIsDown())
            Disarm();
        event.Skip();
    });
    glyph->Bind(wxEVT_MIDDLE_UP, &CClosableTabCtrl::OnMiddleUp, this);
    // From the keyboard or a screen reader: the button's own action.
    glyph->Bind(wxEVT_BUTTON, [this, glyph](wxCommandEvent &) {
        // Looked up when the event comes, since the glyph's index shifts when tabs before it are
        // removed.
        const int index = IndexOfWindow(glyph);
        if (index >= 0)
            SendTabEvent(EVT_TAB_CLOSE, index);
    });
    // The glyph of the tab under the pointer is drawn as the selected one's.
    for (wxWindow *part : {static_cast<wxWindow *>(tab), static_cast<wxWindow *>(glyph)}) {
        // Tab and glyph are separate windows, so both need the handlers for the pair to react as
        // one tab.
        part->Bind(wxEVT_ENTER_WINDOW, [this, glyph](wxMouseEvent &event) {
            glyph->SetBitmap(glyphNormal_);
            event.Skip();
        });
        part->Bind(wxEVT_LEAVE_WINDOW, [this](wxMouseEvent &event) {
            ShowGlyphs();
            event.Skip();
        });
    }
    // The strip cannot find this glyph until the function has returned it, so drawing and
    // measuring wait until then.
    CallAfter([this]() {
        ShowGlyphs();
        UpdateOverflow(true);
    });
    return glyph;
}

void CClosableTabCtrl::OnGlyphDown(wxMouseEvent &event)
{
    auto *glyph = dynamic_cast<wxWindow *>(event.GetEventObject());
    const int index = IndexOfWindow(glyph);
    if (index < 0) {
        event.Skip();
        return;
    }
    // Consumed: the press neither selects the tab nor presses the button.
    // The release comes back here wherever it happens (the toolkit keeps the
    // pointer with the window that got the press).
    pressedCloseTab_ = index;
}

void CClosableTabCtrl::OnGlyphUp(wxMouseEvent &)
{
    if (pressedCloseTab_ == -1)
        return;
    const int index = pressedCloseTab_;
    // The release closes the pressed tab when it comes anywhere on the strip;
    // a release elsewhere cancels the press.
    const std::optional<wxPoint> pointer = PointerPosition();
    // Compared in screen coordinates, because the release may be reported by a glyph or by a tab.
    // An unknown pointer position counts as a release elsewhere.
    const bool onStrip = pointer && GetScreenRect().Contains(*pointer);
    // Disarmed before the event is sent, so one press leads to at most one close.
    Disarm();
    if (onStrip)
        SendTabEvent(EVT_TAB_CLOSE, index);
}

void CClosableTabCtrl::Disarm()
{
    pressedCloseTab_ = -1;
}

void CClosableTabCtrl::OnMiddleUp(wxMouseEvent &event)
{
    auto *source = dynamic_cast<wxWindow *>(event.GetEventObject());
    int index = IndexOfWindow(source);
    // A click on the strip itself belongs to no tab window, so the position decides. It is
    // relative to the window that got the event and is converted by way of the screen.
    if (index < 0 && source != nullptr)
        index = TabAtPoint(ScreenToClient(source->ClientToScreen(event.GetPosition())));
    if (!closeButtons_ || index < 0) {
        event.Skip();
        return;
    }
    SendTabEvent(EVT_TAB_CLOSE, index);
}

void CClosableTabCtrl::OnDoubleClick(wxMouseEvent &event)
{
    const int index = IndexOfWindow(dynamic_cast<wxWindow *>(event.GetEventObject()));
    if (index < 0) {
        event.Skip();
        return;
    }
    SendTabEvent(EVT_TAB_DOUBLE_CLICK, index);
}

int CClosableTabCtrl::TabAtPoint(const wxPoint &point) const
{
    for (int i = 0; i < GetItemCount(); ++i) {
        wxRect r = TabButton(i)->GetRect();
        if (wxWindow *glyph = TabAccessory(i))
            r.Union(glyph->GetRect());
        // The margin of 2 pixels takes in the gaps around a tab; where the margins of two
        // neighbours overlap, the lower index wins.
        if (r.Inflate(2).Contains(point))
            return i;
    }
    return -1;
}

void CClosableTabCtrl::SendTabEvent(wxEventType type, int index)
{
    // The owner may remove tabs while it handles the event: it comes after
    // the mouse event is done, for the same tab even when others went first.
    const std::intptr_t data = GetItemData(index);
    CallAfter([this, type, data]() {
        // The item data identifies the tab, so it has to differ between tabs. If tab 0 goes in the
        // meantime, a close meant for tab 2 is reported with index 1; if the tab itself is gone,
        // nothing is sent.
        for (int i = 0; i < GetItemCount(); ++i) {
            if (GetItemData(i) != data)
                continue;
            wxCommandEvent event(type, GetId());
            event.SetEventObject(this);
            event.SetInt(i);
            GetEventHandler()->ProcessEvent(event);
            // Leaves at once, as the owner may have changed the tabs while handling the event.
            return;
        }
    });
}

void CClosableTabCtrl::ShowGlyphs()
{
    // Also takes back the highlight of a tab the pointer has left. Tabs without a glyph fail the
    // cast and are passed over.
    for (int i = 0; i < GetItemCount(); ++i)
        if (auto *glyph = dynamic_cast<wxBitmapButton *>(TabAccessory(i)))
            glyph->SetBitmap(i == GetCurSel() ? glyphNormal_ : glyphGrey_);
}
