#pragma once
// The handlers the SIP stack calls on its own threads, and the last
// registration outcome they keep. Each hands the event to the program's
// handling of it (app/calls/StackEvents.h).

#include <pjsua-lib/pjsua.h>

#include <string>

void OnSipCallState(pjsua_call_id callId, pjsip_event *event);
void OnSipIncomingCall(pjsua_acc_id accountId, pjsua_call_id callId, pjsip_rx_data *invite);
void OnSipCallTsxState(pjsua_call_id callId, pjsip_transaction *transaction, pjsip_event *event);
void OnSipCallMediaState(pjsua_call_id callId);
void OnSipTransferRequest(pjsua_call_id callId, const pj_str_t *target, pjsip_status_code *code,
                          pjsua_call_setting *setting);
void OnSipTransferStatus(pjsua_call_id callId, int code, const pj_str_t *statusText,
                         pj_bool_t final, pj_bool_t *continueNotifying);
void OnSipReplaceRequest(pjsua_call_id callId, pjsip_rx_data *request, int *code,
                         pj_str_t *statusText, pjsua_call_setting *setting);
void OnSipCallReplaced(pjsua_call_id oldCallId, pjsua_call_id newCallId);
void OnSipRegState(pjsua_acc_id accountId, pjsua_reg_info *info);
void OnSipNatDetect(const pj_stun_nat_detect_result *result);

// The callback table of the stack: the ten handlers above, every other field null.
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
