#pragma once
// The account's STUN server as the stack uses it. The stack asks the server
// for the public address as it starts; the transports and the calls wait for
// that answer. A server that does not answer (down, dropped by a firewall,
// a wrong address) would hold each of them for the stack's own STUN timeout
// (about 8 s, at every start and every call). So the wait is cut at
// kStunAnswerWaitMs; after that the stack goes on without the server, asks it
// again in the background now and then, and takes it back once it answers.
// This covers the server's first answer and those checks; a server that goes
// quiet while the stack uses it still holds the stack's own lookups.

#include <pjsua-lib/pjsua.h>

#include <string>

#include "app/stack/SipStack.h"

// Before pjsua_init: the server (UTF-8) and the notice for the end of the
// start's wait; the stack's completion callback goes into the configuration.
void PrepareStunWatch(pjsua_config &config, const std::string &server, StunSettledNotice notice);

// After pjsua_init, which sent the first request: the wait's end is set.
void ArmStunAnswerWait();

// The stack's request for the public address is still unanswered.
bool StunAnswerAwaited();

// Waits (on a thread that does not handle the stack's events) until the
// answer is in or the wait has been cut.
void WaitForStunAnswer();

// The transports open now: when the server has not answered, the stack is
// told to go without it first (says so once in the log), so that neither the
// transports nor the calls wait for it again.
void OpenTransportsAfterStun();

// The stack stops: nothing of the watch runs any more.
void EndStunWatch();

// A server that does not answer is asked again in the background: the first
// time kFirstStunRecheckMs after it was left out, then after twice as long
// each time it stays silent, up to kLongestStunRecheckMs.
inline constexpr unsigned kFirstStunRecheckMs = 30 * 1000;
inline constexpr unsigned kLongestStunRecheckMs = 10 * 60 * 1000;

// The wait before the next check, after that many checks in a row went
// unanswered.
unsigned StunRecheckWaitMs(unsigned unansweredChecks);
