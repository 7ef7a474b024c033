/*
 * Carries out actions that span several calls: counting, hanging up, holding, resuming, and
 * linking or unlinking conference audio. Most functions enumerate the stack's calls, read a fresh
 * record for each where its state matters, and skip those that do not qualify. Conference
 * membership is a flag kept per call outside the stack's record, and it decides which calls are
 * treated as a group. Changes to tabs and the answering of a call are posted to the main window
 * rather than done here.
 */
#include "app/calls/CallOperations.h"

#include <vector>

#include "app/calls/CallContexts.h"
#include "app/calls/CallInfoCopy.h"
#include "app/calls/CallMessages.h"

namespace {

constexpr unsigned kMaxEnumerated = 32;

// The stack's calls; empty when they cannot be enumerated.
std::vector<pjsua_call_id> EnumerateCalls(bool &ok)
{
    // The count goes in as the room in the array and comes back as the number of ids written, so
    // at most 32 calls are seen.
    pjsua_call_id ids[kMaxEnumerated];
    unsigned count = kMaxEnumerated;
    // The flag tells a failed enumeration from one that found no calls; LeaveConferenceAudio needs
    // the difference.
    ok = StackCallsAvailable() && pjsua_enum_calls(ids, &count) == PJ_SUCCESS;
    if (!ok)
        return {};
    return std::vector<pjsua_call_id>(ids, ids + count);
}

std::vector<pjsua_call_id> EnumerateCalls()
{
    bool ok = false;
    return EnumerateCalls(ok);
}

// Tells whether a call has no audio running from this side. Holding skips such calls and resuming
// picks them, which avoids needless re-invites.
bool HeldOrWithoutMedia(const pjsua_call_info &info)
{
    return info.media_status == PJSUA_CALL_MEDIA_LOCAL_HOLD || info.media_status == PJSUA_CALL_MEDIA_NONE;
}

} // namespace

// An incoming call counts as ringing in the early state too, that is, after a provisional response
// has been sent.
bool IsRingingIncomingCall(const pjsua_call_info &info)
{
    return info.role == PJSIP_ROLE_UAS &&
           (info.state == PJSIP_INV_STATE_INCOMING || info.state == PJSIP_INV_STATE_EARLY);
}

int CountActiveCalls()
{
    int count = 0;
    for (pjsua_call_id id : EnumerateCalls()) {
        CallInfoCopy info = ReadCallInfo(id);
        if (info && !IsRingingIncomingCall(*info))
            ++count;
    }
    return count;
}

std::vector<pjsua_call_id> StackCallIds()
{
    return EnumerateCalls();
}

void HangUpCall(pjsua_call_id callId)
{
    // The stack reports the disconnection at once and, for an outgoing call
    // without any provisional response yet, sends the CANCEL as soon as the
    // first one arrives, so the callee stops ringing.
    pjsua_call_hangup(callId, 0, nullptr, nullptr);
}

void HangUpAllCalls(pjsua_call_id except)
{
    for (pjsua_call_id id : EnumerateCalls()) {
        if (id == except)
            continue;
        // Incoming calls that are still ringing are spared, as is the excepted id.
        CallInfoCopy info = ReadCallInfo(id);
        if (info && !IsRingingIncomingCall(*info))
            HangUpCall(id);
    }
}

void HangUpCallAndConference(pjsua_call_id callId)
{
    if (IsConferenceMember(callId)) {
        CallInfoCopy info = ReadCallInfo(callId);
        // The other members are ended only when this call is connected. A member in another state
        // goes alone, through the last line, which runs in either case.
        if (info && info->state == PJSIP_INV_STATE_CONFIRMED) {
            for (pjsua_call_id id : EnumerateCalls())
                if (id != callId && IsConferenceMember(id))
                    HangUpCall(id);
        }
    }
    HangUpCall(callId);
}

void JoinConferenceAudio(const pjsua_call_info &info)
{
    if (!IsConferenceMember(info.id))
        return;
    for (pjsua_call_id id : EnumerateCalls()) {
        // Calls without media have no port to link, so they are passed over and their tabs are not
        // refreshed.
        if (id == info.id || !pjsua_call_has_media(id) || !IsConferenceMember(id))
            continue;
        const pjsua_conf_port_id slot = pjsua_call_get_conf_port(id);
        if (info.conf_slot != PJSUA_INVALID_ID && slot != PJSUA_INVALID_ID) {
            // A conference connection carries audio one way, so two are needed for both sides to
            // hear each other.
            pjsua_conf_connect(info.conf_slot, slot);
            pjsua_conf_connect(slot, info.conf_slot);
        }
        PostMainWindowMessage(RefreshCallTabMessage{id});
    }
}

// Unlinks the call from each other member. When quiet, only the audio links are cut: flags and
// tabs stay as they are, so the call still belongs to the conference.
void LeaveConferenceAudio(const pjsua_call_info &info, bool quiet)
{
    if (!IsConferenceMember(info.id))
        return;
    bool ok = false;
    const std::vector<pjsua_call_id> calls = EnumerateCalls(ok);
    // Without a list of calls the other members are unknown, so only this call's own flag can be
    // cleared.
    if (!ok) {
        if (!quiet)
            SetConferenceMember(info.id, false);
        return;
    }
    int members = 0;
    pjsua_call_id lastMember = PJSUA_INVALID_ID;
    for (pjsua_call_id id : calls) {
        if (id == info.id || !IsConferenceMember(id))
            continue;
        ++members;
        lastMember = id;
        const pjsua_conf_port_id slot = pjsua_call_get_conf_port(id);
        if (info.conf_slot != PJSUA_INVALID_ID && slot != PJSUA_INVALID_ID) {
            pjsua_conf_disconnect(info.conf_slot, slot);
            pjsua_conf_disconnect(slot, info.conf_slot);
        }
        if (!quiet)
            PostMainWindowMessage(RefreshCallTabMessage{id});
    }
    // Counts the members other than this call. If one of two leaves, the count is 1 and both flags
    // are cleared; if one of three leaves, the count is 2 and the remaining pair stays a
    // conference.
    if (members == 1) {
        if (quiet)
            return;
        // The one left alone is no conference any more.
        SetConferenceMember(lastMember, false);
        PostMainWindowMessage(RefreshCallTabMessage{info.id});
        SetConferenceMember(info.id, false);
        return;
    }
    if (!quiet)
        SetConferenceMember(info.id, false);
}

void HoldConference(const pjsua_call_info &info)
{
    if (IsConferenceMember(info.id)) {
        for (pjsua_call_id id : EnumerateCalls()) {
            if (id == info.id || !IsConferenceMember(id))
                continue;
            CallInfoCopy other = ReadCallInfo(id);
            // Only connected calls with running audio are put on hold, so repeating the action
            // leaves held calls alone.
            if (other && other->state == PJSIP_INV_STATE_CONFIRMED && !HeldOrWithoutMedia(*other))
                pjsua_call_set_hold(id, nullptr);
        }
    }
    if (info.state == PJSIP_INV_STATE_CONFIRMED && !HeldOrWithoutMedia(info))
        pjsua_call_set_hold(info.id, nullptr);
}

// Holds the connected calls outside the conference of the given call and resumes its fellow
// members, then resumes the call itself last, after the others have been told to hold. With null,
// each connected call that has audio running is held.
void ResumeCallHoldOthers(const pjsua_call_info *info)
{
    const bool inConference = info != nullptr && IsConferenceMember(info->id);
    for (pjsua_call_id id : EnumerateCalls()) {
        if (info != nullptr && id == info->id)
            continue;
        CallInfoCopy other = ReadCallInfo(id);
        if (!other || other->state != PJSIP_INV_STATE_CONFIRMED)
            continue;
        if (inConference && IsConferenceMember(id)) {
            if (HeldOrWithoutMedia(*other))
                pjsua_call_reinvite(id, PJSUA_CALL_UNHOLD, nullptr);
        } else if (!HeldOrWithoutMedia(*other)) {
            pjsua_call_set_hold(id, nullptr);
        }
    }
    if (info != nullptr && info->state == PJSIP_INV_STATE_CONFIRMED && HeldOrWithoutMedia(*info))
        pjsua_call_reinvite(info->id, PJSUA_CALL_UNHOLD, nullptr);
}

void AnswerFirstRingingCall()
{
    for (pjsua_call_id id : EnumerateCalls()) {
        CallInfoCopy info = ReadCallInfo(id);
        if (info && IsRingingIncomingCall(*info)) {
            // The request is queued for the main window's handler, and the return ends the search,
            // so one call at most is answered even if several ring.
            PostMainWindowMessage(AnswerCallMessage{id, 0});
            return;
        }
    }
}
