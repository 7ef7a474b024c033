/*
 * Screens each received request ahead of the user agent and refuses INVITEs that cannot be served.
 * OnRxRequest picks out new INVITEs, gathers the facts, and lets DecideAdmission turn them into a
 * refusal or none. A refused request is answered and consumed there; an admitted one is passed on
 * by returning PJ_FALSE. The rate counter is consulted last, because asking it also counts the
 * call. RegisterIncomingCallAdmission has to run before any of this takes effect.
 */
#include "app/calls/IncomingCallAdmission.h"

#include <pjsua-lib/pjsua.h>

#include <vector>

#include "app/calls/CallInfoCopy.h"
#include "app/calls/CallRules.h"
#include "app/stack/SipStack.h"
#include "app/stack/StackLog.h"
#include "app/stack/AddressHelpers.h"

namespace {

AdmissionRate admissionRate;

// Compares the From address with the remote address of each listed call. When the header cannot be
// read or printed, or the calls cannot be listed, the answer is false, so this check alone then
// refuses nothing.
bool CallerHasCall(const pjsip_rx_data *rdata)
{
    const pjsip_from_hdr *from = rdata->msg_info.from;
    if (from == nullptr || from->uri == nullptr)
        return false;
    char text[512];
    const int length = pjsip_uri_print(PJSIP_URI_IN_FROMTO_HDR, from->uri, text, sizeof text);
    if (length <= 0)
        return false;
    const pj_str_t printed = {text, length};
    const AddressParts caller = SplitPjSipAddress(printed);
    pjsua_call_id ids[PJSUA_MAX_CALLS > 32 ? PJSUA_MAX_CALLS : 32];
    // Goes in as the capacity of ids and comes back as the number of ids filled in.
    unsigned count = PJ_ARRAY_SIZE(ids);
    if (pjsua_enum_calls(ids, &count) != PJ_SUCCESS)
        return false;
    for (unsigned i = 0; i < count; ++i) {
        // The call may end between the listing and this read, so the copy is tested before use.
        // Disconnected calls that are still listed do not keep their peer from calling again.
        CallInfoCopy other = ReadCallInfo(ids[i]);
        if (other && other->state != PJSIP_INV_STATE_DISCONNECTED &&
            SamePeer(SplitPjSipAddress(other->remote_info), caller))
            return true;
    }
    return false;
}

pj_bool_t OnRxRequest(pjsip_rx_data *rdata)
{
    const pjsip_msg *msg = rdata->msg_info.msg;
    // Only a new INVITE outside any dialog or transaction; everything else,
    // retransmissions of an INVITE taken in included, goes on unchanged.
    if (msg == nullptr || msg->line.req.method.id != PJSIP_INVITE_METHOD ||
        (rdata->msg_info.to != nullptr && rdata->msg_info.to->tag.slen != 0) ||
        pjsip_rdata_get_dlg(rdata) != nullptr || pjsip_rdata_get_tsx(rdata) != nullptr)
        return PJ_FALSE;

    AdmissionFacts facts;
    facts.callsInUse = pjsua_call_get_count();
    facts.maxCalls = pjsua_call_get_max_count();
    // A call that replaces one of ours (a transfer) comes from a party with a
    // call already: the user agent handles it.
    static const pj_str_t replaces = {const_cast<char *>("Replaces"), 8};
    facts.callerHasCall = pjsip_msg_find_hdr_by_name(msg, &replaces, nullptr) == nullptr && CallerHasCall(rdata);
    AdmissionRefusal refusal = DecideAdmission(facts);
    // Asked only when the call would otherwise pass, so callers turned away as busy use up none of
    // the rate limit.
    if (refusal == AdmissionRefusal::None && !admissionRate.Admit(AdmissionRate::Clock::now())) {
        facts.rateExceeded = true;
        refusal = DecideAdmission(facts);
    }
    if (refusal == AdmissionRefusal::None)
        return PJ_FALSE;
    LogLine(4, "Incoming call refused on arrival with %d: %s", AdmissionStatusCode(refusal),
            refusal == AdmissionRefusal::Busy ? "busy" : "too many new calls");
    // No transaction is created, so a retransmission of a refused INVITE is judged afresh.
    pjsip_endpt_respond_stateless(pjsua_get_pjsip_endpt(), rdata, AdmissionStatusCode(refusal), nullptr, nullptr,
                                  nullptr);
    return PJ_TRUE;
}

// The endpoint links this very struct into its module list, so it needs static storage.
pjsip_module admissionModule = {
    nullptr, nullptr,                                  // list links
    {const_cast<char *>("mod-call-admission"), 18},    // name
    -1,                                                // id
    PJSIP_MOD_PRIORITY_APPLICATION - 1,                // just before the user agent
    nullptr, nullptr, nullptr, nullptr,                // load, start, stop, unload
    &OnRxRequest, nullptr,                             // received requests, responses
    nullptr, nullptr,                                  // sent requests, responses
    nullptr,                                           // transaction state
};

} // namespace

// Busy wins over Overloaded when both apply. Facts left at their defaults also give Busy, since 0
// >= 0 holds.
AdmissionRefusal DecideAdmission(const AdmissionFacts &facts)
{
    if (facts.callerHasCall || facts.callsInUse >= facts.maxCalls)
        return AdmissionRefusal::Busy;
    if (facts.rateExceeded)
        return AdmissionRefusal::Overloaded;
    return AdmissionRefusal::None;
}

int AdmissionStatusCode(AdmissionRefusal refusal)
{
    switch (refusal) {
    case AdmissionRefusal::Busy:
        return PJSIP_SC_BUSY_HERE;
    case AdmissionRefusal::Overloaded:
        return PJSIP_SC_SERVICE_UNAVAILABLE;
    case AdmissionRefusal::None:
        break;
    }
    return 0;
}

// Keeps the admission times oldest first, so expired ones are dropped from the front. With ten
// calls admitted from 0.0 s to 0.9 s, one at 0.95 s is refused, while one at 1.0 s passes because
// the first entry is then exactly a second old. Refused calls are not stored and do not prolong
// the wait.
bool AdmissionRate::Admit(Clock::time_point now)
{
    std::lock_guard<std::mutex> lock(mutex_);
    while (!admitted_.empty() && now - admitted_.front() >= std::chrono::seconds(1))
        admitted_.pop_front();
    if (admitted_.size() >= kPerSecond)
        return false;
    admitted_.push_back(now);
    return true;
}

bool RegisterIncomingCallAdmission()
{
    return RegisterStackModule(admissionModule);
}
