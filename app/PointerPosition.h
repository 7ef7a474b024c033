#pragma once
// Where the mouse pointer is on the screen.

#include <optional>

#include <wx/gdicmn.h>

// On an X11 display asked of the X server in one round trip (the toolkit's
// own query makes two), so that the idle check's tick wakes the program as
// little as it can; elsewhere the toolkit's answer, which on Wayland knows
// the pointer only over the program's own windows. None where the display
// has no pointer to ask about (a compositor without a seat).
std::optional<wxPoint> PointerPosition();

// Whether PointerPosition follows the pointer all over the desktop: on an X
// server of the desktop's own, not on Wayland, nor on the X server of a
// Wayland session (Xwayland, which sees the pointer only over X11 windows).
bool PointerCoversDesktop();
