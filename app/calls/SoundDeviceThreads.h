#pragma once
// The threads behind the sound device. The stack's sound threads run in real
// time where the system allows it, and they hand each frame to the sound
// system's client library, which passes it on from a thread of its own. That
// thread starts in the normal class: on a busy machine it could wait for the
// processor for 0.4 s while the sound threads waited on it, and the sound
// server's stream ran dry. Once a device is open, its client threads are
// moved into the sound threads' class.

#include <pjsua-lib/pjsua.h>

// The name the sound server's client library gives the thread that carries
// a device's sound to the server.
constexpr const char *kSoundClientThreadName = "threaded-ml";
// After a device is asked to open, its threads are looked for this often and
// this many times (the device opens just after it is asked to).
constexpr unsigned kSoundThreadsCheckMs = 200;
constexpr unsigned kSoundThreadsChecks = 5;

// The stack's handler for a sound device about to open (1) or closed (0).
pj_status_t OnSipSoundDeviceOperation(int operation);
