#pragma once
// What the window library does not offer on this toolkit: showing a password
// field's text in clear, the space above each paragraph of a multi-line text
// field, hearing when a window appears on the screen and leaves it, where a
// window's frame is, raising a window without taking the keyboard focus, and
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

// The top-left corner of the top-level window's frame on the screen, as the
// X server and the window manager have it now (the window's own corner when
// nothing frames it); false when the toolkit cannot tell.
bool FramePosition(wxWindow *topLevel, int &x, int &y);

// The space the theme puts around a notebook tab's caption, in pixels, each
// side; all 0 when the theme cannot be asked.
struct TabPadding {
    int left = 0, right = 0, top = 0, bottom = 0;
};
TabPadding ThemeTabPadding();
