#pragma once
// The window toolkit's start for this program alone: its OpenGL support kept
// off, its display chosen, and its reports of a missing seat left out.
//
// GTK's X11 backend loads the OpenGL driver when it opens the display (libGL,
// Mesa's software rasteriser and LLVM: some 50 MB of memory and a good part
// of the start), though no window of ours draws with OpenGL. GTK reads its
// GDK_GL variable once, while it initialises, so the variable is set for that
// moment only: every program started afterwards gets the environment the
// user gave.

namespace platform {

// Sets GDK_GL=disable unless the user set GDK_GL. Call first in main, before
// any thread or the toolkit starts.
void KeepToolkitOpenGlOff();

// Once the toolkit has initialised: removes the GDK_GL that
// KeepToolkitOpenGlOff set (one the user set stays). Call before the threads
// of our own start and before any program is started.
void RestoreUserEnvironment();

// The toolkit's backends to allow, in order of preference, for the display
// variables the program was started with (null when unset): "x11,wayland"
// when an X display is named and the user chose no backend (GDK_BACKEND), else
// null (the toolkit's own choice, or the user's).
const char *PreferredToolkitBackends(const char *display, const char *toolkitBackend);

// Where an X display is there, the program uses it: in a Wayland session
// that is its X server (Xwayland), on which the program places its windows,
// keeps them above others and sees the pointer as on any X11 desktop; with
// only Wayland there, or a backend the user chose, the toolkit's own choice
// stands. Nothing changes in the environment of what the program starts.
// Call in main before the toolkit opens its display.
void PreferX11Display();

// On a display without a seat (a compositor without input devices, as a
// headless one) the toolkit keeps asking for the seat's keyboard and pointer
// and where the pointer is, and reports a critical fault each time: its
// Wayland backend counts on a seat. Those reports tell nothing the program
// does not know, and are left out; every other report of the toolkit is
// printed as before. Call in main before the toolkit starts.
void QuietToolkitWithoutSeat();

// Whether a critical report of the toolkit's display library is one that it
// makes for a missing seat (or a seat without a pointer) on such a display.
bool IsReportOfMissingSeat(const char *message, bool hasSeat, bool hasPointer);

} // namespace platform
