#pragma once
// The CallContext of every call that has one, by call id. Stack threads and
// the GUI thread both reach a call's context here, never through a raw
// pointer kept in the stack: a context is shared, so a thread that holds one
// keeps it alive after the call's disconnection has detached it, and every
// read or write of its fields happens under the one call data lock.
//
// The call data lock is a leaf: while it is held nothing calls into the
// stack's call, account or bridge functions (they take the stack's own
// locks) and nothing posts to the main window. Only the tone generator's own
// play and busy test and the timer heap's schedule and cancel, which take no
// lock of ours, run under it.

#include <memory>
#include <mutex>
#include <string>

#include "app/text/CallContext.h"

using CallContextRef = std::shared_ptr<CallContext>;

// The call data lock.
std::unique_lock<std::mutex> LockCallData();

// A new context for the call id (-1 for one prepared before its call
// exists), freed with FreeCallContext when its last holder lets it go.
CallContextRef NewCallContext(int callId);

// The call's context, or null.
CallContextRef FindCallContext(int callId);
// The call's context; one is created and attached when it has none.
CallContextRef EnsureCallContext(int callId);
// Attaches a context to a call (replacing any other).
void AttachCallContext(int callId, CallContextRef context);
// Takes the call's context off it and returns it (null when it had none).
CallContextRef DetachCallContext(int callId);
// Drops every attached context (the stack is going away).
void DetachAllCallContexts();

// Contexts alive now, attached or held by someone.
long LiveCallContexts();

// Field access under the call data lock; a call without a context reads as
// the defaults (false, 0, empty) and ignores writes.
bool IsConferenceMember(int callId);
void SetConferenceMember(int callId, bool member);
int SecureMediaOf(int callId);
void SetSecureMedia(int callId, int secure);
std::u16string DivertedViaOf(int callId);
void SetDivertedVia(int callId, const std::u16string &via);

// The same, with the lock already held by the caller.
CallContext *FindCallContextLocked(int callId);
