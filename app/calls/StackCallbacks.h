#pragma once
// The handlers the SIP stack calls on its own threads, and the last
// registration outcome. The call, transfer and NAT handlers are the program's
// call handling itself (app/calls/StackEvents.h); the registration handler
// keeps the outcome, then hands the event on. The table goes to
// StartSipStack.

#include <pjsua-lib/pjsua.h>

#include <string>

#include "app/calls/StackEvents.h"

void OnSipRegState(pjsua_acc_id accountId, pjsua_reg_info *info);

// The callback table for a start of the stack: the ten handlers above, the
// two of a call's audio stream (app/calls/SoundStartBacklog.h) and the one of
// the sound device (app/calls/SoundDeviceThreads.h), every other field null. No registration response is seen from then on until the
// stack reports one, and no ringing call of the last stack is timed
// (app/calls/RingLimit.h).
void InstallStackCallbacks(pjsua_callback &callbacks);

// What the last registration response of any account said.
struct RegistrationOutcome {
    int accountId = -1;  // -1: no response yet
    int code = 0;        // SIP status code of the response (or the stack's error)
    int expires = 0;     // granted expiry in seconds; 0 after unregistration
    int responses = 0;   // responses seen since the stack started
};
RegistrationOutcome LastRegistrationOutcome();
void ResetRegistrationOutcome();
