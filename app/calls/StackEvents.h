#pragma once
// What the program does with each event the SIP stack reports, on the
// stack's threads. The OnSip... functions are the stack's callbacks
// themselves; HandleSipRegState is what the registration callback hands on
// after its own bookkeeping. They take their
// decisions from the published settings snapshot, keep each call's context,
// and hand everything else to the GUI thread as posted messages; none of
// them waits for the GUI thread.

#include <pjsua-lib/pjsua.h>

#include <optional>
#include <string>

void HandleSipRegState(pjsua_acc_id accountId, int code);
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
void OnSipNatDetect(const pj_stun_nat_detect_result *result);

// Whether the stack placed this call itself because a peer asked for a
// transfer (REFER), rather than the user. Such a call does not put the other
// calls on hold: the transferring call's notifications of the outcome must get
// through, and its peer ends it once the transfer has succeeded.
bool IsCallPlacedForTransfer(pjsua_call_id callId);

// The value of the first header of that name in a message (UTF-8), if any.
std::optional<std::u16string> HeaderValue(const pjsip_msg *message, const char *name);
