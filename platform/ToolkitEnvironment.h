#pragma once
// The window toolkit's OpenGL support, kept off for this program alone.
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

} // namespace platform
