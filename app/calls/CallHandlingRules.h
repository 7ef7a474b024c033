#pragma once
// The GUI thread's decisions on call events, free of windows and the stack.

#include <pjsua-lib/pjsua.h>

#include <string>

#include "app/calls/CallViews.h"
#include "app/stack/AddressHelpers.h"

// Status bar icons (icon resource ids).
enum StatusIcon : int {
    kIconConnectedCall = 150,
    kIconAway = 152,
    kIconNeutral = 160,
    kIconWrongPassword = 173,
    kIconOnline = 174,
    kIconOnlineTls = 184,
    kIconSecureCall = 185,
};

// What a status icon shows, in words (English), as a screen reader reads it;
// empty for an id that is no status icon.
const char16_t *StatusIconDescription(int icon);

// The call history type recorded for a call state: 0 outgoing (calling),
// 1 incoming answered (confirmed), 2 incoming missed (incoming, early);
// -1 records nothing.
int HistoryTypeFor(pjsip_role_e role, pjsip_inv_state state);

// Whether the call's tab is selected when its state is reported.
bool ActivatesTab(pjsip_role_e role, pjsip_inv_state state);

// A disconnection shows a balloon unless it ended normally (200), was
// cancelled (487) or was declined here (an incoming call ended with 603).
bool WantsDisconnectBalloon(pjsip_role_e role, int lastStatus);

// The end command runs for every ending but a busy one (486).
bool RunsEndCommand(int lastStatus);

// An outgoing call hears the local ring-back while it rings without early
// media (180 and no media).
bool HearsRingback(const pjsua_call_info &info);

// The incoming-call window's caller texts.
IncomingCallCaption CaptionForIncomingCall(const AddressParts &caller, const std::u16string &divertedVia);

// The level applied to a call's received audio for a speaker slider
// position: 1.0 from the middle down, rising to 4.0 at the top.
float ReceiveLevelForSlider(int position);

// The log line of a media state change, or empty. The first activation of a
// call (previous 4) is not logged, a resume is.
std::u16string MediaStateLogText(int newStatus, int previousStatus);

// The line of a call hung up because its peer has gone (MediaWatch), in its
// tab's log and the status bar.
std::u16string PeerGoneText();

// "Connected 0:05".
std::u16string CallClockText(int seconds);

// A call's status text; while no sound device could be opened (the call runs
// on the stack's null device) it says so after the text.
std::u16string StatusWithSoundNote(const std::u16string &text, bool noSoundDevice);

// The one argument of an external command: the peer's user part without
// double quotes.
std::u16string CommandArgument(const std::u16string &peerUser);
