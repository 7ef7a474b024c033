/*
 * Fills the callback table for a start of the stack and keeps the last registration outcome under
 * a mutex. A response reaches OnSipRegState, which stores it and then passes the code to
 * HandleSipRegState; readers get a copy. InstallStackCallbacks clears the outcome and the ring
 * limit before it sets a handler.
 */
#include "app/calls/StackCallbacks.h"

#include <mutex>

#include "app/calls/RingLimit.h"
#include "app/calls/SoundDeviceThreads.h"
#include "app/calls/SoundStartBacklog.h"
#include "app/calls/StackEvents.h"
#include "app/stack/StackLog.h"

namespace {

std::mutex outcomeMutex;
RegistrationOutcome lastOutcome;

} // namespace

void OnSipRegState(pjsua_acc_id accountId, pjsua_reg_info *info)
{
    if (!info || !info->cbparam)
        return;
    const pjsip_regc_cbparam &response = *info->cbparam;
    const int code = response.code;
    // Only a 2xx response grants a time: 200 / 100 is 2 and keeps its expiration, while 403 or an
    // error of the stack counts as 0.
    const int expires = response.code / 100 == 2 ? static_cast<int>(response.expiration) : 0;
    {
        std::lock_guard<std::mutex> lock(outcomeMutex);
        lastOutcome.accountId = accountId;
        lastOutcome.code = code;
        lastOutcome.expires = expires;
        // Counts repeated answers too, so a reader can tell a new response from an old one with
        // the same code.
        ++lastOutcome.responses;
    }
    LogLine(4, "Registration of account %d: %d %.*s, expires %d", accountId, code,
            static_cast<int>(response.reason.slen), response.reason.ptr, expires);
    HandleSipRegState(accountId, code);
}

void InstallStackCallbacks(pjsua_callback &callbacks)
{
    ResetRegistrationOutcome();
    ResetRingLimit();
    // Clears each field first, so a handler not set below stays null.
    callbacks = pjsua_callback{};
    callbacks.on_call_state = &OnSipCallState;
    callbacks.on_incoming_call = &OnSipIncomingCall;
    callbacks.on_call_tsx_state = &OnSipCallTsxState;
    callbacks.on_call_media_state = &OnSipCallMediaState;
    callbacks.on_call_transfer_request2 = &OnSipTransferRequest;
    callbacks.on_call_transfer_status = &OnSipTransferStatus;
    callbacks.on_call_replace_request2 = &OnSipReplaceRequest;
    callbacks.on_call_replaced = &OnSipCallReplaced;
    callbacks.on_reg_state2 = &OnSipRegState;
    callbacks.on_nat_detect = &OnSipNatDetect;
    callbacks.on_stream_created2 = &OnSipStreamCreated;
    callbacks.on_stream_destroyed = &OnSipStreamDestroyed;
    callbacks.on_snd_dev_operation = &OnSipSoundDeviceOperation;
}

RegistrationOutcome LastRegistrationOutcome()
{
    std::lock_guard<std::mutex> lock(outcomeMutex);
    return lastOutcome;
}

void ResetRegistrationOutcome()
{
    std::lock_guard<std::mutex> lock(outcomeMutex);
    lastOutcome = RegistrationOutcome{};
}
