/*
 * Reports once when the registrar has finally answered an unregistration. A caller arms the watch
 * before the REGISTER is sent; the stack module then notes the Call-ID and CSeq of an outgoing
 * REGISTER that expires at 0, and compares incoming responses with them. The first final match
 * disarms the watch and runs the caller's callback.
 */
#include "app/stack/UnregisterWatch.h"

#include <pjsua-lib/pjsua.h>

#include <mutex>
#include <utility>

#include "app/stack/SipStack.h"

namespace {

// Guards watch and watchDone, which change together from the stack's callbacks and from the
// callers' functions.
std::mutex watchMutex;
UnregisterWatchState watch;
std::function<void()> watchDone;

std::string TextOf(const pj_str_t &text)
{
    return text.slen > 0 ? std::string(text.ptr, static_cast<std::size_t>(text.slen)) : std::string();
}

bool IsRegister(const pjsip_method &method)
{
    return method.id == PJSIP_REGISTER_METHOD;
}

pj_status_t OnTxRequest(pjsip_tx_data *tdata)
{
    const pjsip_msg *msg = tdata->msg;
    if (msg == nullptr || !IsRegister(msg->line.req.method))
        return PJ_SUCCESS;
    const auto *expires =
        static_cast<const pjsip_expires_hdr *>(pjsip_msg_find_hdr(msg, PJSIP_H_EXPIRES, nullptr));
    const auto *callId = static_cast<const pjsip_cid_hdr *>(pjsip_msg_find_hdr(msg, PJSIP_H_CALL_ID, nullptr));
    const auto *cseq = static_cast<const pjsip_cseq_hdr *>(pjsip_msg_find_hdr(msg, PJSIP_H_CSEQ, nullptr));
    std::lock_guard<std::mutex> lock(watchMutex);
    // A missing Expires header becomes -1, so that it is not mistaken for the 0 of an
    // unregistration.
    NoteRequestLeaving(watch, expires != nullptr ? static_cast<int>(expires->ivalue) : -1,
                       callId != nullptr ? TextOf(callId->id) : std::string(),
                       cseq != nullptr ? static_cast<long>(cseq->cseq) : -1);
    return PJ_SUCCESS;
}

pj_bool_t OnRxResponse(pjsip_rx_data *rdata)
{
    const pjsip_cseq_hdr *cseq = rdata->msg_info.cseq;
    const pjsip_cid_hdr *callId = rdata->msg_info.cid;
    if (cseq == nullptr || callId == nullptr || !IsRegister(cseq->method))
        return PJ_FALSE;
    std::function<void()> done;
    {
        std::lock_guard<std::mutex> lock(watchMutex);
        if (!IsUnregistrationAnswer(watch, rdata->msg_info.msg->line.status.code, TextOf(callId->id),
                                    static_cast<long>(cseq->cseq)))
            return PJ_FALSE;
        // Disarmed under the lock before the callback runs, so a repeated answer no longer matches
        // and done runs once.
        watch = UnregisterWatchState {};
        done = std::move(watchDone);
        watchDone = nullptr;
    }
    // Called after the lock is released: done may arm or cancel a watch itself, which would
    // deadlock on this mutex otherwise.
    if (done)
        done();
    return PJ_FALSE;  // the registration client still gets it
}

pjsip_module watchModule = {
    nullptr, nullptr,                               // list links
    {const_cast<char *>("mod-unregister-watch"), 20},  // name
    -1,                                             // id
    PJSIP_MOD_PRIORITY_TSX_LAYER - 1,               // answers before their transaction
    nullptr, nullptr, nullptr, nullptr,             // load, start, stop, unload
    nullptr, &OnRxResponse,                         // received requests, responses
    &OnTxRequest, nullptr,                          // sent requests, responses
    nullptr,                                        // transaction state
};

} // namespace

// A later matching request overwrites the noted one. If CSeq 7 is answered with 401 and the retry
// leaves as CSeq 8, the watch stays armed and the 200 for 8 ends it.
void NoteRequestLeaving(UnregisterWatchState &state, int expires, const std::string &callId, long cseq)
{
    if (state.armed && expires == 0 && !callId.empty()) {
        state.callId = callId;
        state.cseq = cseq;
    }
}

// Refusals such as 403 count as answers too, while a provisional 100 does not.
bool IsUnregistrationAnswer(const UnregisterWatchState &state, int statusCode, const std::string &callId,
                            long cseq)
{
    // 401 and 407 ask for credentials, which the stack sends at once.
    return state.armed && !state.callId.empty() && callId == state.callId && cseq == state.cseq &&
           statusCode >= 200 &&
           statusCode != PJSIP_SC_UNAUTHORIZED && statusCode != PJSIP_SC_PROXY_AUTHENTICATION_REQUIRED;
}

bool RegisterUnregisterWatch()
{
    return RegisterStackModule(watchModule);
}

// Replaces a watch still pending, whose callback is then dropped uncalled. Without a matching
// response done never runs, so a caller that waits needs its own time limit.
void WatchNextUnregistration(std::function<void()> done)
{
    std::lock_guard<std::mutex> lock(watchMutex);
    watch = UnregisterWatchState {};
    watch.armed = true;
    watchDone = std::move(done);
}

// Does not stop a callback that OnRxResponse has already taken out; it may still run after this
// returns.
void CancelUnregistrationWatch()
{
    std::lock_guard<std::mutex> lock(watchMutex);
    watch = UnregisterWatchState {};
    watchDone = nullptr;
}
