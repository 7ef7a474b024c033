#pragma once
// Themed drawing for controls that draw themselves (the closable tab strip):
// the native look of the desktop through the window library's renderer. A
// theme handle names one class of parts ("TAB" or "WINDOW"); calls with no
// handle fail with kThemeCallFailed, so a caller falls back to plain drawing.

#include <cstdint>

class wxDC;
class wxRect;
class wxWindow;

struct ThemeData;
using ThemeHandle = ThemeData *;
using ThemeResult = std::int32_t;

constexpr ThemeResult kThemeOk = 0;
constexpr ThemeResult kThemeCallFailed = static_cast<ThemeResult>(0x80004005u);

// Parts and states of the class "TAB".
enum : int {
    TABP_TABITEM = 1,
    TABP_TABITEMLEFTEDGE = 2,
    TABP_TABITEMRIGHTEDGE = 3,
    TABP_TABITEMBOTHEDGE = 4,
    TABP_TOPTABITEM = 5,
    TABP_TOPTABITEMLEFTEDGE = 6,
    TABP_TOPTABITEMRIGHTEDGE = 7,
    TABP_TOPTABITEMBOTHEDGE = 8,
    TIS_NORMAL = 1,
    TIS_HOT = 2,
    TIS_SELECTED = 3,
};
// Part and states of the class "WINDOW".
enum : int {
    WP_SMALLCLOSEBUTTON = 19,
    CBS_NORMAL = 1,
    CBS_DISABLED = 4,
};

// The handle for the first class of the ';'-separated list that can be drawn
// themed, or null.
ThemeHandle LazyOpenThemeData(wxWindow *window, const wchar_t *classList);
ThemeResult LazyCloseThemeData(ThemeHandle theme);
ThemeResult LazyDrawThemeBackground(ThemeHandle theme, wxDC &dc, int partId, int stateId, const wxRect &rect);
bool LazyIsThemeBackgroundPartiallyTransparent(ThemeHandle theme, int partId, int stateId);
// Themed drawing is on while the desktop draws native controls.
bool LazyIsThemeActive();
bool LazyIsAppThemed();
// Fills the rectangle with the background of the window's parent.
ThemeResult LazyDrawThemeParentBackground(wxWindow *window, wxDC &dc, const wxRect *rect);
