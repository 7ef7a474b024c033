#pragma once
// The one thread that runs the stack's events: it waits on the stack's I/O
// queue (SIP and media sockets alike) until a packet arrives or the next
// timer is due, instead of polling on a short timeout. A timer scheduled or a
// socket armed from another thread wakes it, so that it waits again with the
// new deadline and socket set: nothing is delayed, and nothing ticks while
// the stack has nothing to do. The wake-up reaches it whichever thread
// handles the stack's events meanwhile (the stack's blocking waits do so on
// the thread that waits).

#include <pjsua-lib/pjsua.h>

// The stack's thread settings for the worker below: no worker threads of the
// stack's own, and the media sockets on the SIP I/O queue.
void ConfigureStackThreads(pjsua_config &config, pjsua_media_config &media);

// Starts the worker once the stack is initialised; false when it could not.
bool StartStackWorker();

// Stops the worker and waits for it; the stack's own shutdown then handles
// its last events itself. Nothing when no worker runs.
void StopStackWorker();
