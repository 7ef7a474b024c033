#pragma once
// Where the mouse pointer is on the screen.

#include <wx/gdicmn.h>

// Asked of the X server in one round trip (the toolkit's own query makes
// two), so that the idle check's tick wakes the program as little as it
// can; the toolkit's answer on a display that is not X11.
wxPoint PointerPosition();
