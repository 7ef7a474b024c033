#pragma once
// The decisions the stack's event handlers take on the spot, free of the
// stack: who is refused, when a call is answered by itself, and the status
// texts shown for a call.

#include <pjsua-lib/pjsua.h>

#include <optional>
#include <string>

#include "app/settings/StackSettings.h"
#include "app/stack/AddressHelpers.h"

// Both have the same user and host. An address with neither a user nor a host
// names nobody: it is never the same as another.
bool SamePeer(const AddressParts &a, const AddressParts &b);

// Whether "denyIncoming" refuses a call sent to the local address from the
// caller: "user", "domain", "rdomain", "address", "all"; anything else
// refuses nothing. Comparisons are exact.
bool IsIncomingCallDenied(const StackSettings &settings, const AddressParts &local,
                          const AddressParts &caller);

// The automatic answer mode of an incoming call: the "autoAnswer" setting,
// where 2 means "when the caller asks": an "X-AUTOANSWER" value of "true" or
// "1", or a "Call-Info" value holding "answer-after=" or "auto answer" (all
// compared lower-cased) make it 1. Absent headers are nullopt.
int AutoAnswerMode(int setting, const std::optional<std::u16string> &xAutoAnswer,
                   const std::optional<std::u16string> &callInfo);

// The status text of a call state (translated). For a disconnection,
// lastStatus and its text give "Call Ended", "Declined", the host lookup
// failure or the stack's own text.
std::u16string CallStateText(pjsip_inv_state state, int lastStatus, const std::u16string &lastStatusText);

// "Call Transfer: <status>", with " [Final]" for the final notification.
std::u16string TransferStatusText(const std::u16string &status, bool final);

// How a transfer target is shown: the host when it has no user; the user
// alone when it is at the active account's domain; else user@host.
std::u16string TransferTargetText(const AddressParts &target, const StackSettings &settings);

// The caller's diversion as shown: the user of the "Diversion" address, or
// its host when it has no user.
std::u16string DivertedViaText(const AddressParts &diversion);

// The translation of an English text followed by "...".
std::u16string Ellipsis(const char16_t *english);
