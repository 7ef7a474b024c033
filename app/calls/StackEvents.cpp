/*
 * Handles the stack's call, media, transfer and NAT events and turns them into messages for the
 * main window. Handlers such as OnSipCallState read the call's info, act on the stack where that
 * is needed, and last move the info into a message. An incoming call passes a row of tests, the
 * first match deciding its fate, before its window is asked for. OnSipTransferRequest leaves a
 * per-thread flag and a tag on the transferring call, from which NoteTransferCall later knows the
 * call placed for the transfer. A disconnection releases what was kept for the call.
 */
#include "app/calls/StackEvents.h"

#include <pjmedia/transport_srtp.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <vector>

#include "app/calls/AutoHangup.h"
#include "app/calls/CallContexts.h"
#include "app/calls/CallInfoCopy.h"
#include "app/calls/CallMessages.h"
#include "app/calls/CallOperations.h"
#include "app/calls/CallRules.h"
#include "app/calls/DtmfTones.h"
#include "app/calls/LastDeclinedCaller.h"
#include "app/calls/RingLimit.h"
#include "app/settings/StackSettings.h"
#include "app/stack/StackLog.h"
#include "app/stack/AccountGlobals.h"
#include "app/stack/AddressHelpers.h"
#include "app/text/LanguagePack.h"
#include "app/text/PjText.h"

namespace {

// 1 when every audio or video stream of the call runs over active SRTP.
int SecureMediaFlag(const pjsua_call_info &info)
{
    // Both counts cover only streams that carry audio or video at the moment; one without
    // direction, such as a refused video line, does not make the call insecure.
    unsigned streams = 0;
    unsigned secure = 0;
    for (unsigned i = 0; i < info.media_cnt; ++i) {
        const auto &media = info.media[i];
        if (media.dir == PJMEDIA_DIR_NONE ||
            (media.type != PJMEDIA_TYPE_AUDIO && media.type != PJMEDIA_TYPE_VIDEO))
            continue;
        ++streams;
        pjmedia_transport_info transport;
        // The stream is already counted, so one whose transport cannot be read makes the result 0.
        if (pjsua_call_get_med_transport_info(info.id, i, &transport) != PJ_SUCCESS)
            continue;
        for (unsigned j = 0; j < transport.specific_info_cnt; ++j) {
            const pjmedia_transport_specific_info &specific = transport.spc_info[j];
            if (specific.type != PJMEDIA_TRANSPORT_TYPE_SRTP)
                continue;
            const auto *srtp = reinterpret_cast<const pjmedia_srtp_info *>(specific.buffer);
            if (srtp->active)
                ++secure;
        }
    }
    // With audio over SRTP and video without it, streams is 2 and secure 1, which gives 0. A call
    // with no stream at all gives 0 as well.
    return secure != 0 && secure == streams ? 1 : 0;
}

// The disconnection's cleanup: tone generator, conference, timer, context.
void ReleaseCall(const pjsua_call_info &info)
{
    DestroyToneGenerator(info.id);
    LeaveConferenceAudio(info, false);
    // The context is detached first, so a later lookup by this id does not find it; the reference
    // held here keeps it usable for the cancelling.
    if (CallContextRef context = DetachCallContext(info.id))
        CancelAutoHangup(context);
}

// The incoming call's answer takes the codecs in our order of preference
// rather than the caller's. The INVITE carries the call's dialog.
void PreferLocalCodecOrder(pjsip_rx_data *invite)
{
    pjsip_dialog *dialog = invite != nullptr ? pjsip_rdata_get_dlg(invite) : nullptr;
    if (dialog == nullptr)
        return;
    // Other threads of the stack may work on the same dialog, so its session and negotiator are
    // touched only under its lock.
    pjsip_dlg_inc_lock(dialog);
    // The negotiator may be missing, as for an INVITE without an offer; the order is then left as
    // it is.
    if (pjsip_inv_session *session = pjsip_dlg_get_inv_session(dialog); session != nullptr && session->neg != nullptr)
        pjmedia_sdp_neg_set_prefer_remote_codec_order(session->neg, PJ_FALSE);
    pjsip_dlg_dec_lock(dialog);
}

// The calls the stack placed for a transfer asked by a peer. The stack makes
// such a call right after the transfer request callback, on the same thread
// and before it returns, so the first call that thread reports as calling
// soon after is that call.
std::mutex transferCallsMutex;
// Guarded by transferCallsMutex. The two variables after it need no lock, as each thread has its
// own.
std::set<pjsua_call_id> transferCalls;
thread_local std::chrono::steady_clock::time_point transferRequestedAt;
thread_local bool transferRequested = false;
// The stack gives the call it places for a transfer the transferring call's
// user data: a transferring call carries its own tag, so that a call with
// another call's tag was placed for that call's transfer.
char transferTags[PJSUA_MAX_CALLS];

// Only the address of the array's element serves as the tag; its content is never read. The range
// check keeps that address inside the array.
void TagTransferringCall(pjsua_call_id callId)
{
    if (callId >= 0 && callId < PJSUA_MAX_CALLS)
        pjsua_call_set_user_data(callId, &transferTags[callId]);
}

// If call 3 is transferring and the stack places call 5 for it, call 5 carries the address of
// element 3, which gives true. Call 3 itself finds its own element and gives false, as does a call
// with no tag.
bool CarriesAnotherCallsTransferTag(pjsua_call_id callId)
{
    const void *tag = pjsua_call_get_user_data(callId);
    for (pjsua_call_id other = 0; other < PJSUA_MAX_CALLS; ++other)
        if (tag == &transferTags[other])
            return other != callId;
    return false;
}

// Adds a call placed for a transfer to the set, and takes each call out at its disconnection,
// since the stack uses ids again and the next call with this id would inherit the mark.
void NoteTransferCall(const pjsua_call_info &info)
{
    bool placed = false;
    if (info.state == PJSIP_INV_STATE_CALLING && info.role == PJSIP_ROLE_UAC && transferRequested) {
        // The flag is used up even when the request turns out too old, so it marks one call at
        // most.
        transferRequested = false;
        // The age limit keeps a request whose call never came from marking a call the user places
        // later on this thread.
        placed = std::chrono::steady_clock::now() - transferRequestedAt < std::chrono::seconds(1);
    }
    // Else the tag tells, whichever thread reports the call and when.
    if (!placed && info.role == PJSIP_ROLE_UAC && info.state != PJSIP_INV_STATE_DISCONNECTED)
        placed = CarriesAnotherCallsTransferTag(info.id);
    std::lock_guard<std::mutex> lock(transferCallsMutex);
    if (info.state == PJSIP_INV_STATE_DISCONNECTED)
        transferCalls.erase(info.id);
    else if (placed)
        transferCalls.insert(info.id);
}

} // namespace

bool IsCallPlacedForTransfer(pjsua_call_id callId)
{
    std::lock_guard<std::mutex> lock(transferCallsMutex);
    return transferCalls.count(callId) != 0;
}

// No value means that the message or the header is missing; an empty text means that the header is
// there but gave no value.
std::optional<std::u16string> HeaderValue(const pjsip_msg *message, const char *name)
{
    if (message == nullptr)
        return std::nullopt;
    pj_str_t headerName = pj_str(const_cast<char *>(name));
    const auto *header = static_cast<const pjsip_hdr *>(pjsip_msg_find_hdr_by_name(message, &headerName, nullptr));
    if (header == nullptr)
        return std::nullopt;
    if (header->type == PJSIP_H_OTHER)
        return TextFromPjStr(reinterpret_cast<const pjsip_generic_string_hdr *>(header)->hvalue, true);
    // A header the stack parses itself: take the value of its printed form.
    std::vector<char> text(4096);
    // The result is negative when the header does not fit into the buffer; it then counts as
    // present but empty.
    const int length = pjsip_hdr_print_on(const_cast<pjsip_hdr *>(header), text.data(), text.size());
    if (length <= 0)
        return std::u16string();
    // Skips the name, the colon and the blanks after it. For "Call-Info: <x>" the colon is at 9,
    // so start goes to 10 and, past the space, to 11.
    std::size_t start = 0;
    while (start < static_cast<std::size_t>(length) && text[start] != ':')
        ++start;
    ++start;
    while (start < static_cast<std::size_t>(length) && (text[start] == ' ' || text[start] == '\t'))
        ++start;
    pj_str_t value;
    value.ptr = text.data() + start;
    // Without a colon start ends beyond length; the test then gives an empty value where the
    // subtraction would give a negative length.
    value.slen = start < static_cast<std::size_t>(length) ? static_cast<pj_ssize_t>(length - start) : 0;
    return TextFromPjStr(value, true);
}

void HandleSipRegState(pjsua_acc_id, int code)
{
    if (MainWindowPresent())
        PostMainWindowMessage(RegistrationStateMessage{code});
}

void OnSipCallState(pjsua_call_id callId, pjsip_event *)
{
    CallInfoCopy info = ReadCallInfo(callId);
    if (!info)
        return;
    // Comes before the window test, so that a call leaves the ring limit also while no main window
    // is there.
    NoteRingLimitCallState(*info);
    const bool windowPresent = MainWindowPresent();
    // A disconnection goes on without a window, because the call's tones, conference place, timer
    // and context must still be released.
    if (!windowPresent && info->state != PJSIP_INV_STATE_DISCONNECTED)
        return;

    // A context made for another call does not belong to this one.
    if (CallContextRef context = FindCallContext(callId)) {
        // Ids are used again, so a context can be left over from an earlier call; -1 marks one not
        // yet bound to a call, which is kept.
        if (context->callId != -1 && context->callId != callId)
            DetachCallContext(callId);
    }

    // Done before the message is posted, so the transfer mark is up to date when the window
    // handles the new state.
    NoteTransferCall(*info);

    std::u16string text;
    switch (info->state) {
    case PJSIP_INV_STATE_CONFIRMED: {
        CallContextRef context = EnsureCallContext(callId);
        ScheduleAutoHangup(context, callId, CurrentStackSettings()->autoHangUpTime);
        text = CallStateText(info->state, info->last_status, std::u16string());
        // Set before the state message is posted, so it is in place when the window learns that
        // the call is confirmed.
        SetSecureMedia(callId, SecureMediaFlag(*info));
        break;
    }
    case PJSIP_INV_STATE_DISCONNECTED:
        // Uses info before it is moved into the message at the end.
        ReleaseCall(*info);
        text = CallStateText(info->state, info->last_status, TextFromPjStr(info->last_status_text, false));
        break;
    default:
        text = CallStateText(info->state, info->last_status, TextFromPjStr(info->last_status_text, false));
        break;
    }

    if (windowPresent)
        PostMainWindowMessage(CallStateMessage{std::move(info), std::move(text)});
}

// The order of the tests matters: busy comes first and works without a window, then the declined
// call, the deny rule, automatic answer and the hidden start. Only a call that passes them all
// gets a window.
void OnSipIncomingCall(pjsua_acc_id, pjsua_call_id callId, pjsip_rx_data *invite)
{
    CallInfoCopy info = ReadCallInfo(callId);
    if (!info)
        return;
    // Whatever happens to it below, it rings no longer than the limit.
    StartRingLimit(*info);
    const AddressParts caller = SplitPjSipAddress(info->remote_info);
    // One snapshot serves the whole handler, so all tests see the same settings even if they are
    // replaced meanwhile.
    const std::shared_ptr<const StackSettings> settings = CurrentStackSettings();

    if (settings->forceCodec)
        PreferLocalCodecOrder(invite);

    // Busy: the caller already has a call with us.
    int callCount = 0;
    for (pjsua_call_id id : StackCallIds()) {
        if (id == callId) {
            // The new call is in the list too and counts itself, so callCount is 1 when it is the
            // only call.
            ++callCount;
            continue;
        }
        CallInfoCopy other = ReadCallInfo(id);
        if (!other || other->state == PJSIP_INV_STATE_DISCONNECTED)
            continue;  // gone, or going: no call any more
        ++callCount;
        if (SamePeer(SplitPjSipAddress(other->remote_info), caller)) {
            // 486 is Busy Here. The hangup is made directly on the stack, not through the window,
            // which may be absent.
            pjsua_call_hangup(callId, 486, nullptr, nullptr);
            return;
        }
    }

    // Nothing here answers such a call; the ring limit started above ends it.
    if (!MainWindowPresent())
        return;

    CallContextRef context = EnsureCallContext(callId);
    const pjsip_msg *message = invite ? invite->msg_info.msg : nullptr;
    if (std::optional<std::u16string> diversion = HeaderValue(message, "Diversion")) {
        AddressParts parts;
        SplitSipAddress(*diversion, parts);
        // Kept with the call and read back by DivertedViaOf below for the incoming-call message.
        SetDivertedVia(callId, DivertedViaText(parts));
    }

    // The test goes by the SIP Call-ID, not by the caller's address.
    if (IsLastDeclinedCaller(TextFromPjStr(info->call_id, false))) {
        pjsua_call_answer(callId, 487, nullptr, nullptr);
        return;
    }

    if (!settings->denyIncoming.empty()) {
        const AddressParts local = SplitPjSipAddress(info->local_info);
        if (IsIncomingCallDenied(*settings, local, caller)) {
            PostMainWindowMessage(HangupCallMessage{callId});
            return;
        }
    }

    // Posted before anything else of this call, so it has run before the
    // call is answered or rings.
    if (!settings->cmdIncomingCall.empty())
        PostMainWindowMessage(RunCommandMessage{settings->cmdIncomingCall, caller.user});

    const int mode = AutoAnswerMode(settings->autoAnswer, HeaderValue(message, "X-AUTOANSWER"),
                                    HeaderValue(message, "Call-Info"));
    // Answers by itself only when there is no other call: with one already up callCount is 2, and
    // the call goes on to the tests below.
    if (mode == 1 && callCount <= 1) {
        PostMainWindowMessage(AnswerCallMessage{callId, static_cast<int>(info->rem_vid_cnt)});
        if (!settings->startHidden)
            PostMainWindowMessage(PlaySoundMessage{5, std::u16string()});
        return;
    }

    // A program started hidden opens no window for a call, so one that was not answered
    // automatically is hung up.
    if (settings->startHidden) {
        PostMainWindowMessage(HangupCallMessage{callId});
        return;
    }
    // The GUI thread opens the incoming-call window, then answers 180 and
    // starts the ring sound itself.
    std::u16string divertedVia = DivertedViaOf(callId);
    // The diversion text was fetched beforehand, and info must not be used after this line, as the
    // message takes it over.
    PostMainWindowMessage(IncomingCallMessage{std::move(info), std::move(divertedVia)});
}

// Does two things: answers an INFO request that has no body, and reports a REFER that failed.
void OnSipCallTsxState(pjsua_call_id callId, pjsip_transaction *transaction, pjsip_event *event)
{
    if (transaction == nullptr || event == nullptr)
        return;
    static const pjsip_method infoMethod = {PJSIP_OTHER_METHOD, {const_cast<char *>("INFO"), 4}};
    if (pjsip_method_cmp(&transaction->method, &infoMethod) == 0) {
        // Only a request just received and not yet answered qualifies: the transaction is the
        // server's side, still in Trying, and the event holds the received message. Only then is
        // src.rdata the valid member to read.
        if (transaction->role == PJSIP_ROLE_UAS && transaction->state == PJSIP_TSX_STATE_TRYING &&
            event->body.tsx_state.type == PJSIP_EVENT_RX_MSG) {
            pjsip_rx_data *request = event->body.tsx_state.src.rdata;
            // Only an INFO without a body is answered here; one with a body gets no response from
            // this handler.
            if (request != nullptr && request->msg_info.msg != nullptr && request->msg_info.msg->body == nullptr) {
                pjsip_tx_data *response = nullptr;
                if (pjsip_endpt_create_response(pjsua_get_pjsip_endpt(), request, 200, nullptr, &response) ==
                    PJ_SUCCESS)
                    pjsip_tsx_send_msg(transaction, response);
            }
        }
        return;
    }
    // A refused REFER brings no progress notifications, so its response is reported as the
    // transfer's status. For example 603 / 100 is 6 and is reported, while 202 gives 2 and is not.
    if (transaction->state == PJSIP_TSX_STATE_COMPLETED &&
        pjsip_method_cmp(&transaction->method, pjsip_get_refer_method()) == 0 &&
        transaction->status_code / 100 != 2) {
        // There is no notification to stop here, so the answer is not looked at.
        pj_bool_t more = PJ_TRUE;
        OnSipTransferStatus(callId, transaction->status_code, &transaction->status_text, PJ_FALSE, &more);
    }
}

void OnSipCallMediaState(pjsua_call_id callId)
{
    CallInfoCopy info = ReadCallInfo(callId);
    if (!info)
        return;
    const pjsua_conf_port_id slot = info->conf_slot;
    // On remote hold the audio stays connected as in an active call; any other status, such as a
    // local hold, takes it apart.
    if (info->media_status == PJSUA_CALL_MEDIA_ACTIVE || info->media_status == PJSUA_CALL_MEDIA_REMOTE_HOLD) {
        JoinConferenceAudio(*info);
        if (slot != PJSUA_INVALID_ID) {
            // Slot 0 is the sound device. A connection runs one way only, so hearing and being
            // heard need one each.
            pjsua_conf_connect(slot, 0);
            pjsua_conf_connect(0, slot);
        }
    } else {
        LeaveConferenceAudio(*info, true);
        if (slot != PJSUA_INVALID_ID) {
            pjsua_conf_disconnect(slot, 0);
            pjsua_conf_disconnect(0, slot);
        }
        DestroyToneGenerator(callId);
    }
    PostMainWindowMessage(MediaStateMessage{std::move(info)});
}

// Called by the stack, and also by OnSipCallTsxState for a refused REFER and by
// OnSipTransferRequest, with code 0, to show the target.
void OnSipTransferStatus(pjsua_call_id callId, int code, const pj_str_t *statusText,
                             pj_bool_t final, pj_bool_t *continueNotifying)
{
    CallInfoCopy info = ReadCallInfo(callId);
    if (!info)
        return;
    std::u16string text = TransferStatusText(statusText ? TextFromPjStr(*statusText, true) : std::u16string(),
                                             final != PJ_FALSE);
    // A 2xx means that the transfer has succeeded, so no further notifications are wanted; 100 or
    // 180 leaves them running.
    if (code / 100 == 2 && continueNotifying != nullptr)
        *continueNotifying = PJ_FALSE;
    // Changes only the info sent with the message, which so carries the transfer's status in place
    // of the call's own.
    info->last_status = static_cast<pjsip_status_code>(code);
    PostMainWindowMessage(TransferStatusMessage{std::move(info), std::move(text)});
}

// First shows the target as a transfer status, then accepts or declines. A null code asks for the
// display alone, as OnSipCallReplaced does.
void OnSipTransferRequest(pjsua_call_id callId, const pj_str_t *target, pjsip_status_code *code,
                              pjsua_call_setting *)
{
    AddressParts parts;
    if (target != nullptr)
        parts = SplitPjSipAddress(*target);
    const std::u16string shown = TransferTargetText(parts, *CurrentStackSettings());
    char *shownUtf8 = Utf8FromText(shown);
    // Points into shownUtf8 without copying it, so the text is freed only after the status handler
    // has returned.
    pj_str_t shownText = pj_str(shownUtf8 ? shownUtf8 : const_cast<char *>(""));
    pj_bool_t more = PJ_TRUE;
    OnSipTransferStatus(callId, 0, &shownText, PJ_FALSE, &more);
    std::free(shownUtf8);

    if (code == nullptr)
        return;
    // A transfer to someone who already has a call with us is declined.
    for (pjsua_call_id id : StackCallIds()) {
        // The transferring call is not left out of the list, so its own peer counts as well.
        CallInfoCopy other = ReadCallInfo(id);
        if (other && SamePeer(SplitPjSipAddress(other->remote_info), parts)) {
            *code = PJSIP_SC_DECLINE;
            return;
        }
    }
    // Holds for a code still unset (0), a provisional one or a 2xx such as 202. After a refusal no
    // call follows, and a flag left set could mark a later one.
    if (*code / 100 == 2 || *code < 200) {
        transferRequested = true;
        transferRequestedAt = std::chrono::steady_clock::now();
        // Tags the call before the stack places the new one, which takes over its user data.
        TagTransferringCall(callId);
    }
}

// Offers no video in the replacing call when the other side of the replaced call has none, or when
// its info cannot be read.
void OnSipReplaceRequest(pjsua_call_id callId, pjsip_rx_data *, int *, pj_str_t *,
                             pjsua_call_setting *setting)
{
    if (setting == nullptr)
        return;
    CallInfoCopy info = ReadCallInfo(callId);
    if (!info || info->rem_vid_cnt == 0)
        setting->vid_cnt = 0;
}

// Shows the new call's peer as the transfer target; the null code keeps the old call from being
// tagged or the request declined.
void OnSipCallReplaced(pjsua_call_id oldCallId, pjsua_call_id newCallId)
{
    CallInfoCopy info = ReadCallInfo(newCallId);
    if (info)
        OnSipTransferRequest(oldCallId, &info->remote_info, nullptr, nullptr);
}

void OnSipNatDetect(const pj_stun_nat_detect_result *result)
{
    if (result == nullptr)
        return;
    if (result->status != PJ_SUCCESS) {
        pjsua_perror(kLogSender, "NAT detection failed", result->status);
        return;
    }
    // STUN cannot give a usable address behind a symmetric NAT, since the mapping differs for each
    // destination; it is switched off for the registered account.
    if (result->nat_type == PJ_STUN_NAT_TYPE_SYMMETRIC && MainWindowPresent()) {
        std::u16string text;
        if (pj_pool_t *pool = pjsua_pool_create("acc_cfg-pjsua", 1000, 1000)) {
            pjsua_acc_config config;
            // Read once, so that the check, the reading and the change all concern the same
            // account.
            const int account = registeredAccountId.load();
            if (pjsua_acc_is_valid(account) && pjsua_acc_get_config(account, pool, &config) == PJ_SUCCESS) {
                // The whole configuration is read first and only these two fields are changed,
                // because the modify call takes a complete configuration.
                config.sip_stun_use = PJSUA_STUN_USE_DISABLED;
                config.media_stun_use = PJSUA_STUN_USE_DISABLED;
                if (pjsua_acc_modify(account, &config) == PJ_SUCCESS)
                    text = LookUpTranslation(u"STUN was automatically disabled.");
            }
            // The configuration's strings live in this pool, so it is released only after the
            // account has been modified.
            pj_pool_release(pool);
        }
        // The warning appears even if the account could not be changed; its text is then empty.
        PostMainWindowMessage(TrayBalloonMessage{LookUpTranslation(u"Symmetric NAT detected!"), text,
                                                 BalloonIcon::Warning});
    }
    LogLine(3, "NAT detected as %s", result->nat_type_name ? result->nat_type_name : "");
}
