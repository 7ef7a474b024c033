#pragma once
// DTMF digits: in-band tones from a tone generator on the conference bridge
// (one per call, and one local generator for key feedback without a call),
// and RFC 2833 events on a call.
//
// A call's generator is created on the GUI thread and destroyed by the
// stack's media and call-state handlers on their threads: the generator
// pointer is only read or changed under the call data lock, and a generator
// is taken off its owner before it is torn down, so nobody plays on one that
// is going. The local generator is released 5 s after the last key when it
// is idle, by a timer of the stack's timer heap (not a window timer).

#include <pjsua-lib/pjsua.h>

#include <string>
#include <vector>

// One in-band tone generator attached to the conference bridge.
struct DtmfTonePort {
    pj_pool_t *pool = nullptr;     // holds this record
    pjmedia_port *port = nullptr;  // the tone generator
    int slot = -1;                 // its bridge slot
};

// The tones of a digit string: at most 16 digits, 260 ms on and 200 ms off
// on a call, 120 ms and 50 ms for the local key feedback.
std::vector<pjmedia_tone_digit> ToneDigitsFor(const std::string &digits, bool onCall);

// A new generator for the call (connected to it), or for -1 the local one
// (not kept: the caller keeps it). Also connected to the sound device when
// "localDTMF" is on. Null when the call's media is not active or the stack
// refuses. A call's generator is stored in its context.
DtmfTonePort *CreateToneGenerator(pjsua_call_id callId);

// Plays digits in-band on the call (or locally for -1), creating the
// generator when needed. False when no generator could be had.
bool PlayDtmfTones(pjsua_call_id callId, const std::string &digits);

// Tears down the call's generator (or the local one for -1), when there is one.
void DestroyToneGenerator(pjsua_call_id callId);

// Releases the local generator unless it is still playing (then it is tried
// again 5 s later).
void ReleaseIdleLocalTones();

// Releases the local generator and its timer now, playing or not (before the
// stack stops).
void ReleaseLocalTonesNow();

// Whether the local generator exists.
bool LocalTonePortExists();

// Sends digits to a call whose media is active: as RFC 2833 events, or
// in-band when the stack cannot send those. The dial pad then also plays
// them locally unless they went in-band (the user hears those already).
enum class DtmfSendResult { NotSent, SentAsEvents, SentInBand };
DtmfSendResult SendCallDtmf(pjsua_call_id callId, const std::string &digits);
