#pragma once
// The automatic hang-up of a call after "autoHangUpTime" seconds. The timer
// is the context's hangupTimer on the stack's timer heap; while it is
// scheduled it holds its own reference to the context, so a context never
// goes while the heap may still fire its timer.

#include <pjsua-lib/pjsua.h>

#include "app/calls/CallContexts.h"

// Schedules the hang-up of the confirmed call in seconds (nothing when it is
// already scheduled or seconds is not above 0).
void ScheduleAutoHangup(const CallContextRef &context, pjsua_call_id callId, int seconds);

// Cancels it when it is scheduled; a timer that is firing at this moment
// finds the call id gone and does nothing.
void CancelAutoHangup(const CallContextRef &context);

// The timer's callback (the stack's timer thread): hangs the call up with the
// "Warning" header 399 localhost "Call duration exceeded".
void OnAutoHangupTimer(pj_timer_heap_t *heap, pj_timer_entry *entry);
