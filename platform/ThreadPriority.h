#pragma once
// Scheduling of the program's own threads. The sound device's threads run
// in real time where the system allows it; a thread they wait on must run in
// that class too, or a busy machine keeps it from the processor while they
// wait, and the sound stops.

namespace platform {

// Gives every thread of this process named `name` (its name as the system
// lists it) that runs in the normal class the real-time class and priority
// of the highest real-time thread of the process. Returns how many threads
// it moved: none when the process has no real-time thread, when no such
// thread is left in the normal class, or where the system refuses.
int RaiseThreadsToRealTime(const char *name);

} // namespace platform
