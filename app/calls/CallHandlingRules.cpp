/*
 * Holds the decisions behind the call handlers as functions that keep no state: each result
 * depends on the arguments and, for translated texts, on the language pack. The handlers pass in
 * SIP roles, states and status codes and get back history types, yes or no answers, captions,
 * levels or finished texts. They can therefore be called in any order.
 */
#include "app/calls/CallHandlingRules.h"

#include "app/text/Duration.h"
#include "app/text/LanguagePack.h"

const char16_t *StatusIconDescription(int icon)
{
    switch (icon) {
    case kIconConnectedCall:
        return u"call";
    case kIconAway:
        return u"away";
    case kIconNeutral:
        return u"not connected";
    case kIconWrongPassword:
        return u"error";
    case kIconOnline:
        return u"online";
    case kIconOnlineTls:
        return u"online, secure";
    case kIconSecureCall:
        return u"call, secure";
    }
    return u"";
}

int HistoryTypeFor(pjsip_role_e role, pjsip_inv_state state)
{
    // A ringing incoming call counts as missed until it is confirmed, so one that is never
    // answered needs no further step to be listed as missed.
    if (role == PJSIP_ROLE_UAS) {
        if (state == PJSIP_INV_STATE_CONFIRMED)
            return 1;
        if (state == PJSIP_INV_STATE_INCOMING || state == PJSIP_INV_STATE_EARLY)
            return 2;
        return -1;
    }
    return state == PJSIP_INV_STATE_CALLING ? 0 : -1;
}

// An outgoing call takes the front tab until it ends. An incoming one does so only once it is
// being answered, so ringing does not pull the user away from another tab.
bool ActivatesTab(pjsip_role_e role, pjsip_inv_state state)
{
    if (role == PJSIP_ROLE_UAC)
        return state != PJSIP_INV_STATE_DISCONNECTED;
    return state == PJSIP_INV_STATE_CONNECTING || state == PJSIP_INV_STATE_CONFIRMED;
}

bool WantsDisconnectBalloon(pjsip_role_e role, int lastStatus)
{
    if (lastStatus == 200 || lastStatus == 487)
        return false;
    // 603 on an outgoing call means the other side declined, which the user should be told.
    return !(lastStatus == 603 && role == PJSIP_ROLE_UAS);
}

bool RunsEndCommand(int lastStatus)
{
    return lastStatus != 486;
}

bool HearsRingback(const pjsua_call_info &info)
{
    return info.last_status == 180 && info.media_cnt == 0;
}

IncomingCallCaption CaptionForIncomingCall(const AddressParts &caller, const std::u16string &divertedVia)
{
    IncomingCallCaption caption;
    caption.name = caller.displayName;
    if (caption.name.empty())
        caption.name = caller.user;
    if (caption.name.empty())
        caption.name = caller.host;
    if (!divertedVia.empty())
        caption.name = divertedVia + u" -> " + caption.name;
    // Display name "Ann" with user "100" gives Ann and detail 100, enabled. Without a display name
    // both are 100 and the detail is disabled. Diverted via "200", the name becomes "200 -> 100"
    // and the detail is enabled again.
    caption.detail = caller.user.empty() ? caller.host : caller.user;
    caption.detailEnabled = caption.name != caption.detail;
    return caption;
}

float ReceiveLevelForSlider(int position)
{
    // The slider counts from the top: position 0 gives v = 200 and 4.0, position 50 gives 150 and
    // 2.5, and position 100 or more gives 1.0.
    const int v = 200 - position;
    if (v > 100)
        return static_cast<float>(3 * v - 200) / 100.0f;
    return 1.0f;
}

std::u16string MediaStateLogText(int newStatus, int previousStatus)
{
    const char16_t *text = nullptr;
    switch (newStatus) {
    case PJSUA_CALL_MEDIA_REMOTE_HOLD:
        text = u"Call on Remote Hold";
        break;
    case PJSUA_CALL_MEDIA_LOCAL_HOLD:
        text = u"Call on Local Hold";
        break;
    case PJSUA_CALL_MEDIA_NONE:
        text = u"Call on Hold";
        break;
    case PJSUA_CALL_MEDIA_ACTIVE:
        // Hold lines are returned at each report, but an activation only after a different status
        // other than 4: going from local hold to active is logged, active to active is not.
        if (previousStatus != newStatus && previousStatus != 4)
            text = u"Call is Active";
        break;
    default:
        break;
    }
    return text ? LookUpTranslation(text) : std::u16string();
}

std::u16string PeerGoneText()
{
    return LookUpTranslation(u"Hung up: contact lost for 30 s");
}

std::u16string CallClockText(int seconds)
{
    return std::u16string(LookUpTranslation(u"Connected")) + u" " + FormatDuration(seconds, true);
}

std::u16string StatusWithSoundNote(const std::u16string &text, bool noSoundDevice)
{
    if (!noSoundDevice)
        return text;
    const std::u16string note = LookUpTranslation(u"No sound device could be opened");
    return text.empty() ? note : text + u" - " + note;
}

std::u16string CommandArgument(const std::u16string &peerUser)
{
    std::u16string argument;
    for (char16_t c : peerUser)
        if (c != u'"')
            argument += c;
    return argument;
}
