/*
 * Draws themed tab and close-button parts through wxWidgets. LazyOpenThemeData turns a class list
 * into a small heap object holding a kind and a window, and the later calls choose from that kind
 * between a native push button and a cross made of two lines. The window pointer is stored, not
 * owned, so the window has to outlive the handle. LazyCloseThemeData deletes the handle, which
 * must not be used afterwards.
 */
#include "app/windows/VisualStyles.h"

#include <cwctype>
#include <string>

#include <wx/dc.h>
#include <wx/renderer.h>
#include <wx/settings.h>
#include <wx/window.h>

struct ThemeData {
    enum class Kind { Tab, Window } kind;
    wxWindow *window;
};

namespace {

// Ignores case and white space in name, so " Tab " matches "TAB". wanted is compared as it stands
// and therefore has to be upper case without spaces.
bool SameClass(const std::wstring &name, const wchar_t *wanted)
{
    std::wstring a;
    for (wchar_t c : name)
        if (!std::iswspace(static_cast<wint_t>(c)))
            a += static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
    return a == wanted;
}

} // namespace

ThemeHandle LazyOpenThemeData(wxWindow *window, const wchar_t *classList)
{
    if (window == nullptr || classList == nullptr || !LazyIsThemeActive())
        return nullptr;
    std::wstring list(classList);
    std::size_t start = 0;
    // "Button;Tab" gives Button from 0, then Tab from 7, which matches. After the last name start
    // becomes size + 1 and ends the loop; an empty list takes one pass with an empty name.
    while (start <= list.size()) {
        std::size_t end = list.find(L';', start);
        if (end == std::wstring::npos)
            end = list.size();
        const std::wstring name = list.substr(start, end - start);
        if (SameClass(name, L"TAB"))
            return new ThemeData {ThemeData::Kind::Tab, window};
        if (SameClass(name, L"WINDOW"))
            return new ThemeData {ThemeData::Kind::Window, window};
        start = end + 1;
    }
    return nullptr;
}

ThemeResult LazyCloseThemeData(ThemeHandle theme)
{
    if (theme == nullptr)
        return kThemeCallFailed;
    delete theme;
    return kThemeOk;
}

ThemeResult LazyDrawThemeBackground(ThemeHandle theme, wxDC &dc, int partId, int stateId, const wxRect &rect)
{
    if (theme == nullptr)
        return kThemeCallFailed;
    wxRendererNative &renderer = wxRendererNative::Get();
    if (theme->kind == ThemeData::Kind::Tab) {
        if (partId < TABP_TABITEM || partId > TABP_TOPTABITEMBOTHEDGE)
            return kThemeCallFailed;
        int flags = 0;
        if (stateId == TIS_SELECTED)
            flags |= wxCONTROL_PRESSED;
        else if (stateId == TIS_HOT)
            flags |= wxCONTROL_CURRENT;
        renderer.DrawPushButton(theme->window, dc, rect, flags);
        return kThemeOk;
    }
    if (partId != WP_SMALLCLOSEBUTTON)
        return kThemeCallFailed;
    // A cross in the button text colour, greyed when the button is disabled.
    const wxColour colour = wxSystemSettings::GetColour(stateId == CBS_DISABLED ? wxSYS_COLOUR_GRAYTEXT
                                                                                : wxSYS_COLOUR_BTNTEXT);
    // A quarter comes off each side, so a 16 by 16 rectangle leaves an 8 by 8 cross.
    const wxRect r = rect.Deflate(rect.GetWidth() / 4, rect.GetHeight() / 4);
    dc.SetPen(wxPen(colour, 2));
    // DrawLine leaves out its end point, hence the extra pixel at the end of both strokes.
    dc.DrawLine(r.GetLeft(), r.GetTop(), r.GetRight() + 1, r.GetBottom() + 1);
    dc.DrawLine(r.GetRight(), r.GetTop(), r.GetLeft() - 1, r.GetBottom() + 1);
    return kThemeOk;
}

bool LazyIsThemeBackgroundPartiallyTransparent(ThemeHandle theme, int partId, int)
{
    // Native buttons have rounded corners; the close cross is drawn on top.
    return theme != nullptr &&
           (theme->kind == ThemeData::Kind::Window ||
            (partId >= TABP_TABITEM && partId <= TABP_TOPTABITEMBOTHEDGE));
}

bool LazyIsThemeActive()
{
    return true;
}

bool LazyIsAppThemed()
{
    return true;
}

ThemeResult LazyDrawThemeParentBackground(wxWindow *window, wxDC &dc, const wxRect *rect)
{
    if (window == nullptr)
        return kThemeCallFailed;
    // A window without a parent is filled with its own background colour.
    wxWindow *parent = window->GetParent() != nullptr ? window->GetParent() : window;
    const wxRect area = rect != nullptr ? *rect : wxRect(window->GetClientSize());
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(parent->GetBackgroundColour()));
    dc.DrawRectangle(area);
    return kThemeOk;
}
