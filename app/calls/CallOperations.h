#pragma once
// Operations on the stack's calls that several parts of the program share:
// counting and hanging up calls, the small local conference on the bridge,
// holding and resuming, and answering the first ringing call.
//
// They run on the GUI thread, except JoinConferenceAudio and
// LeaveConferenceAudio, which the stack's media and call-state handlers also
// call on their threads. None of them waits for the GUI thread.

#include <pjsua-lib/pjsua.h>

#include <vector>

// A ringing incoming call: incoming, in the incoming or early state.
bool IsRingingIncomingCall(const pjsua_call_info &info);

// Calls that are not ringing incoming calls.
int CountActiveCalls();

// The stack's calls; none when they cannot be enumerated.
std::vector<pjsua_call_id> StackCallIds();

// Ends the call the way its state asks for: a CANCEL for an outgoing call
// (sent when its first provisional response arrives, if none has yet), a
// final response for an incoming one, a BYE for a connected one.
void HangUpCall(pjsua_call_id callId);

// Hangs up every call that is not a ringing incoming call, except the one
// given.
void HangUpAllCalls(pjsua_call_id except = PJSUA_INVALID_ID);

// Hangs up the call, and first the other conference members when it is a
// confirmed member.
void HangUpCallAndConference(pjsua_call_id callId);

// Connects a conference member's audio with every other member that has media.
void JoinConferenceAudio(const pjsua_call_info &info);

// Disconnects a member's audio from the others. With quiet the membership
// stays (the call is on hold or lost its media); otherwise the call leaves,
// and a conference that would be left with one member dissolves.
void LeaveConferenceAudio(const pjsua_call_info &info, bool quiet);

// Holds the call and the other members of its conference.
void HoldConference(const pjsua_call_info &info);

// Makes the call (and its conference) the only active audio: every other
// confirmed call is held, the call's conference mates and the call itself are
// resumed. Null: every confirmed call is held.
void ResumeCallHoldOthers(const pjsua_call_info *info);

// Posts an answer request for the first ringing incoming call.
void AnswerFirstRingingCall();
