#pragma once
// What the window library does not offer on this toolkit: showing a password
// field's text in clear, the space above each paragraph of a multi-line text
// field, hearing when a window appears on the screen and leaves it, where a
// window's frame is, raising a window without taking the keyboard focus, a
// taskbar entry and a place in the window manager's window switching, the
// theme's padding of a tab, and what differs between an X11 display and a
// Wayland compositor.
//
// On Wayland a client is not told where its windows are, cannot place them
// or keep them above others, cannot bring back a window it minimised, and
// sees the pointer only over its own windows: the calls below that need an
// X server do nothing there.

#include <functional>

class wxMenu;
class wxWindow;
class wxString;
class wxTextCtrl;

// Whether the program's windows are on an X server (also Xwayland's), as
// opposed to a Wayland compositor.
bool OnX11Display();
// Whether the display has a seat with a pointer: without one the toolkit
// cannot say where the pointer is (and fails when asked).
bool SeatHasPointer();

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

// On an X11 display: the top-level window (created as a dialog) is an
// application's own window to the window manager, also while it stays above
// the window it belongs to: it gets a taskbar entry of its own and a place in
// the window switching (Alt+Tab), and the user may minimise it. Called before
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
// nothing frames it); false when the toolkit cannot tell, and on Wayland.
bool FramePosition(wxWindow *topLevel, int &x, int &y);
// Whether the window manager's frame around the top-level window shows the
// window now, as the X server has them. A frame that ends above the window is
// one the window manager is drawing on its way to or from minimised (openbox
// shrinks it to its title bar and slides it to and from the icon): no place
// of the window's own. True when nothing frames the window or the toolkit
// cannot tell, and on Wayland.
bool FrameHoldsWindow(wxWindow *topLevel);

// On Wayland: the top-level window is shown as a window of its own, not as
// one belonging to its parent, which the compositor would hide with a
// minimised parent.
void ShowApartFromParent(wxWindow *topLevel);
// On Wayland: pops the menu up at a point in the window's client area (-1, -1:
// at the pointer) and returns once it has closed, as the window library does,
// having sent the command of the item chosen as the window library sends it.
// The compositor shows a popup only for an input event as its cause, which
// a menu opened just after the press that asked for it lacks: the menu shown
// is one of the program's own, made with the toolkit from the menu's items as
// they are now, and given an event of the seat's keyboard as its cause. Without a seat the menu is
// not shown. shown tells whether it was; false on an X11 display, where the
// window library's own popup serves.
bool PopupMenuOnWayland(wxWindow *window, wxMenu *menu, int x, int y, bool &shown);
// A menu item's label (without its shortcut) in the toolkit's form: the
// letter after '&' underlined, "&&" a '&', and a '_' shown as itself.
wxString ToolkitMenuLabel(const wxString &label);

// The space the theme puts around a notebook tab's caption, in pixels, each
// side.
struct TabPadding {
    int left = 0, right = 0, top = 0, bottom = 0;
};
TabPadding ThemeTabPadding();

// The keyboard, which a window of the program has (or had until it closed
// just now), goes to the top-level window, which comes to the front. Under
// an X window manager the program hands it over itself, with the server's
// time, so that the window manager gives it to no other window as the one
// that had it goes, or as it went.
void HandKeyboardTo(wxWindow *topLevel);
