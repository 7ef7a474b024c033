#pragma once
// How other threads reach the main window: a handler is queued to the GUI
// thread and runs there. Post returns at once; Send waits until the handler
// has run. Both return false, and the handler never runs (whatever it owns is
// freed with it), when the main window is gone or going.
//
// Never Send from a thread that holds a lock of the SIP stack (its own or a
// call's): the GUI thread may be waiting for that lock, and both would hang.

#include <functional>

class wxEvtHandler;

bool PostToMainWindow(std::function<void()> handler);
bool SendToMainWindow(std::function<void()> handler);

// The main window, from its construction until its destruction begins.
void AttachMainWindow(wxEvtHandler *window);
void DetachMainWindow();
