/*
 * Fills the stack's callback table and records registration responses. The registration handler
 * stores each outcome under a mutex, logs it and then tells the observer, if one is set; readers
 * get a copy of the outcome.
 */
#include "app/stack/StackCallbacks.h"

#include <atomic>
#include <mutex>

#include "app/stack/StackLog.h"

namespace {

// Guards the fields as one set, so a reader never sees the code of one response with the expiry of
// another.
std::mutex outcomeMutex;
RegistrationOutcome lastOutcome;
std::atomic<RegistrationObserver> registrationObserver{nullptr};

} // namespace

void OnSipCallState(pjsua_call_id, pjsip_event *) {}

void OnSipIncomingCall(pjsua_acc_id, pjsua_call_id, pjsip_rx_data *) {}

void OnSipCallTsxState(pjsua_call_id, pjsip_transaction *, pjsip_event *) {}

void OnSipCallMediaState(pjsua_call_id) {}

void OnSipTransferRequest(pjsua_call_id, const pj_str_t *, pjsip_status_code *, pjsua_call_setting *) {}

void OnSipTransferStatus(pjsua_call_id, int, const pj_str_t *, pj_bool_t, pj_bool_t *) {}

void OnSipReplaceRequest(pjsua_call_id, pjsip_rx_data *, int *, pj_str_t *, pjsua_call_setting *) {}

void OnSipCallReplaced(pjsua_call_id, pjsua_call_id) {}

void OnSipRegState(pjsua_acc_id accountId, pjsua_reg_info *info)
{
    if (!info || !info->cbparam)
        return;
    const pjsip_regc_cbparam &response = *info->cbparam;
    const int code = response.code;
    // Integer division accepts 200 to 299; a 403 gives 4, so its expiry is stored as 0.
    const int expires = response.code / 100 == 2 ? static_cast<int>(response.expiration) : 0;
    {
        // The lock ends with this block, before the observer runs: an observer that calls
        // LastRegistrationOutcome would otherwise block on a mutex its own thread holds.
        std::lock_guard<std::mutex> lock(outcomeMutex);
        lastOutcome.accountId = accountId;
        lastOutcome.code = code;
        lastOutcome.expires = expires;
        ++lastOutcome.responses;
    }
    LogLine(4, "Registration of account %d: %d %.*s, expires %d", accountId, code,
            static_cast<int>(response.reason.slen), response.reason.ptr, expires);
    // Loaded once into a local, so clearing the observer between the test and the call cannot lead
    // to a null call. It runs on the thread that delivered the event.
    if (RegistrationObserver observer = registrationObserver.load())
        observer(accountId, code);
}

void OnSipNatDetect(const pj_stun_nat_detect_result *) {}

void InstallStackCallbacks(pjsua_callback &callbacks)
{
    // Only these fields are written, so the caller passes in a table whose other fields are
    // already set to their defaults.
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

void SetRegistrationObserver(RegistrationObserver observer)
{
    // A handler that has already loaded the previous observer may still call it after this
    // returns.
    registrationObserver.store(observer);
}
