#include "app/calls/OutgoingCalls.h"

#include <cstdlib>

#include "app/calls/CallOperations.h"
#include "app/calls/DialRequests.h"
#include "app/text/TrimText.h"
#include "app/stack/AddressHelpers.h"
#include "app/text/PjText.h"

int StartOutgoingCall(SipStackState &stack, AppSettings &settings, const std::u16string &address, bool video,
                      pj_status_t &status, const CallContextRef &context)
{
    int accountId = -1;
    pj_str_t uri {nullptr, 0};
    if (!PickAccountForUri(address, accountId, uri)) {
        AccountRecord stored;
        status = settings.ReadAccount(1, stored) ? PJSIP_EAUTHACCDISABLED : PJSIP_EAUTHACCNOTFOUND;
        return -1;
    }
    // A destination the stack would refuse ends no running call.
    status = uri.ptr != nullptr ? VerifySipUri(uri.ptr) : PJSIP_EINVALIDURI;
    if (status != PJ_SUCCESS) {
        std::free(uri.ptr);
        return -1;
    }
    SelectSoundDevices(stack, stack.playbackDeviceId);

    pjsua_call_setting setting;
    pjsua_call_setting_default(&setting);
    setting.flag = 0;
    // A video stream needs a stack built with video.
    setting.vid_cnt = video && PJMEDIA_HAS_VIDEO ? 1 : 0;
    // Calls carry audio (and video) only: no real-time text stream in the offer.
    setting.txt_cnt = 0;
    pjsua_call_id callId = PJSUA_INVALID_ID;
    status = pjsua_call_make_call(accountId, &uri, &setting, nullptr, nullptr, &callId);
    std::free(uri.ptr);
    if (status != PJ_SUCCESS)
        return -1;
    // One call at a time: the others end only now that the new one exists,
    // so a call the stack refuses leaves the running ones up.
    HangUpAllCalls(callId);
    if (context) {
        // The call's events may have given it a context already: the new
        // one's membership goes into that one.
        bool member = false;
        {
            std::unique_lock<std::mutex> lock = LockCallData();
            member = context->conferenceMember;
        }
        if (FindCallContext(callId))
            SetConferenceMember(callId, member || IsConferenceMember(callId));
        else
            AttachCallContext(callId, context);
    }
    return callId;
}

NumberCallResult CallNumber(SipStackState &stack, AppSettings &settings, const std::u16string &number)
{
    NumberCallResult result;
    const std::u16string trimmed = TrimWhiteSpace(number);
    if (trimmed.empty())
        return result;
    result.uri = DialStringToUri(trimmed);
    result.status = VerifySipUri(result.uri);
    if (result.status != PJ_SUCCESS) {
        result.outcome = NumberCallOutcome::InvalidNumber;
        return result;
    }
    if (CountActiveCalls() > 0) {
        result.outcome = NumberCallOutcome::OtherCallActive;
        return result;
    }
    result.callId = StartOutgoingCall(stack, settings, result.uri, false, result.status);
    result.outcome = result.callId != -1 ? NumberCallOutcome::Placed : NumberCallOutcome::Failed;
    return result;
}
