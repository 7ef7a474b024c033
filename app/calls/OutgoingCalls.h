#pragma once
// Placing outgoing calls: the stack side of calling a peer from the call
// window, and calling a typed number as the dial pad does. GUI thread.

#include <pjsua-lib/pjsua.h>

#include <string>

#include "app/calls/CallContexts.h"
#include "app/settings/AppSettings.h"
#include "app/stack/SipStack.h"

// Calls an address (a SIP address or a number, completed by the choice of
// the account that suits it) without or with a video stream. One call at a
// time: once the new call exists, every other call that is not a ringing
// incoming call is hung up; when it cannot be placed they all stay. On
// success returns the new call id, and the context, when given, is attached
// to the call. Otherwise returns -1 with the reason in status; without a
// usable account that is PJSIP_EAUTHACCDISABLED when account 1 is stored in
// the settings, else PJSIP_EAUTHACCNOTFOUND.
int StartOutgoingCall(SipStackState &stack, AppSettings &settings, const std::u16string &address, bool video,
                      pj_status_t &status, const CallContextRef &context = nullptr);

// What came of a request to call a typed number.
enum class NumberCallOutcome {
    NoNumber,         // nothing but white space
    InvalidNumber,    // no valid SIP address can be made of it (status says why)
    OtherCallActive,  // another call runs: nothing was placed
    Placed,           // callId is the new call
    Failed,           // the stack refused the call (status says why)
};
struct NumberCallResult {
    NumberCallOutcome outcome = NumberCallOutcome::NoNumber;
    int callId = -1;
    pj_status_t status = PJ_SUCCESS;
    std::u16string uri;  // the address that was called
};

// Calls a typed number: trimmed, turned into a SIP address (phone numbers
// lose their separators) and checked; while another call runs nothing is
// placed. The caller shows the outcome.
NumberCallResult CallNumber(SipStackState &stack, AppSettings &settings, const std::u16string &number);
