#pragma once
// What the window library does not offer on this toolkit: showing a password
// field's text in clear, the space above each paragraph of a multi-line text
// field, hearing when a window appears on the screen and leaves it, where a
// window's frame is, raising a window without taking the keyboard focus, a
// taskbar entry and a place in the window manager's window switching, and
// the theme's padding of a tab.

#include <functional>

class wxWindow;
class wxString;
class wxTextCtrl;

// Shows (or masks again) the text of a password field.
void SetPasswordVisible(wxWindow *passwordField, bool visible);
void SetParagraphSpacing(wxTextCtrl *text, int pixelsAbove);

// Calls changed(true) each time the top-level window appears on the screen
// (once a window manager has placed it) and changed(false) each time it
// leaves it (hidden or minimised), for as long as the window lives.
void WatchMapping(wxWindow *topLevel, std::function<void(bool mapped)> changed);
// Puts the top-level window above the others; the keyboard focus stays
// where it is.
void RaiseWithoutFocus(wxWindow *topLevel);
// Keeps the top-level window above every other window, or no longer. The
// window manager forgets it for a window that leaves the screen, and so does
// the toolkit, which takes the window manager's word for it: it is asked again
// each time the window is back.
void KeepAbove(wxWindow *topLevel, bool above);
// Tells the window manager again which window each top-level window whose
// parent is this one belongs to. It forgets that for a parent that leaves the
// screen, and it keeps such windows above their parent only while it knows.
void ReattachChildWindows(wxWindow *topLevel);

// Gives the top-level window a taskbar entry of its own and a place in the
// window manager's window switching (Alt+Tab), as an application's main
// window has, while it stays above the window it belongs to. Called before
// the window is first shown.
void ShowInTaskbar(wxWindow *topLevel);
// Keeps the top-level window, a dialog that belongs to another window, in the
// window manager's window switching without a taskbar entry of its own. Some
// window managers (xfwm4) mark every such dialog as one the taskbar skips as
// they take it on, and then leave it out of their window switching and out of
// the windows that get the focus when another one closes: that mark is taken
// off again. Called each time the window has been shown.
void KeepInWindowSwitching(wxWindow *topLevel);

// The top-left corner of the top-level window's frame on the screen, as the
// X server and the window manager have it now (the window's own corner when
// nothing frames it); false when the toolkit cannot tell.
bool FramePosition(wxWindow *topLevel, int &x, int &y);
// Whether the window manager's frame around the top-level window shows the
// window now, as the X server has them. A frame that ends above the window is
// one the window manager is drawing on its way to or from minimised (openbox
// shrinks it to its title bar and slides it to and from the icon): no place
// of the window's own. True when nothing frames the window or the toolkit
// cannot tell.
bool FrameHoldsWindow(wxWindow *topLevel);

// The space the theme puts around a notebook tab's caption, in pixels, each
// side; all 0 when the theme cannot be asked.
struct TabPadding {
    int left = 0, right = 0, top = 0, bottom = 0;
};
TabPadding ThemeTabPadding();
