/*
 * Carries call events into the windows, tray, history, sounds and status bar. A typical handler
 * takes the pjsua_call_info of the event, works out the peer's address, finds or opens the call's
 * tab with it, and leaves the choice of texts, icons and history types to the functions of
 * CallHandlingRules. Status bar changes mostly pass through ShowRegistrationStatus, which also
 * starts a dial request kept in pendingDial_. Three members tie handlers together: ringingPopups_
 * decides when the ring sound stops, gonePeerCalls_ passes the reason of a forced hang-up on to
 * the later disconnect event, and callClockRunning_ keeps the clock timer from being started
 * twice.
 */
#include "app/calls/CallEventHandler.h"

#include <algorithm>
#include <cstring>

#include "app/calls/CallContexts.h"
#include "app/calls/CallHandlingRules.h"
#include "app/calls/CallInfoCopy.h"
#include "app/calls/CallMessages.h"
#include "app/calls/CallWindowModel.h"
#include "app/calls/CallOperations.h"
#include "app/calls/DialRequests.h"
#include "app/calls/DtmfTones.h"
#include "app/calls/EventSounds.h"
#include "app/calls/ExternalCommands.h"
#include "app/calls/LastDeclinedCaller.h"
#include "app/calls/RegistrationStatus.h"
#include "app/calls/RingLimit.h"
#include "app/calls/StackEvents.h"
#include "app/settings/StackSettings.h"
#include "app/stack/AccountGlobals.h"
#include "app/stack/AddressHelpers.h"
#include "app/stack/StackLog.h"
#include "app/text/LanguagePack.h"
#include "app/text/PjText.h"

namespace {

// Handed out by the accessors below in place of a null view pointer, so the handlers can use a
// view without testing it first.
MainWindowView noMainWindow;
TrayView noTray;
DialpadView noDialpad;
CallWindowView noCallWindow;
CallHistoryView noHistory;
IncomingCallWindows noPopups;

bool LocalDtmf()
{
    return CurrentStackSettings()->localDTMF != 0;
}

bool Silent()
{
    return CurrentStackSettings()->silent != 0;
}

// Returns a copy, made while the temporary settings pointer is still held, so the caller's text
// does not depend on how long that settings object lives.
std::u16string Setting(std::u16string StackSettings::*member)
{
    return CurrentStackSettings().get()->*member;
}

// The order of the tests matters: pjsua is asked only once the stack is available and the id is
// not negative.
bool AccountIsValid(int accountId)
{
    return StackCallsAvailable() && accountId >= 0 && pjsua_acc_is_valid(accountId) != PJ_FALSE;
}

// Gives two results: the whole address, which the handlers use to find the call's tab, through the
// parameter, and its parts as the return value.
AddressParts PeerOf(const pjsua_call_info &info, std::u16string &address)
{
    address = TextFromPjSipAddress(info.remote_info);
    AddressParts parts;
    SplitPeerAddress(address, parts);
    return parts;
}

} // namespace

CallEventHandler::CallEventHandler(SipStackState &stack, CallViews views) : stack_(stack), views_(views) {}

void CallEventHandler::SetViews(CallViews views)
{
    views_ = views;
}

MainWindowView &CallEventHandler::Main() { return views_.main ? *views_.main : noMainWindow; }
TrayView &CallEventHandler::Tray() { return views_.tray ? *views_.tray : noTray; }
DialpadView &CallEventHandler::Dialpad() { return views_.dialpad ? *views_.dialpad : noDialpad; }
CallWindowView &CallEventHandler::CallWindow() { return views_.callWindow ? *views_.callWindow : noCallWindow; }
CallHistoryView &CallEventHandler::History() { return views_.history ? *views_.history : noHistory; }
IncomingCallWindows &CallEventHandler::Popups() { return views_.popups ? *views_.popups : noPopups; }

void CallEventHandler::RunCommand(const std::u16string &command, const std::u16string &peerUser)
{
    RunCallCommand(command, peerUser);
}

void CallEventHandler::HandleCallStateChange(const pjsua_call_info &info, const std::u16string &text)
{
    std::u16string address;
    const AddressParts peer = PeerOf(info, address);
    const bool incoming = info.role == PJSIP_ROLE_UAS;
    const pjsip_inv_state state = info.state;
    const bool disconnected = state == PJSIP_INV_STATE_DISCONNECTED;
    const std::u16string sipCallId = TextFromPjStr(info.call_id, false);

    switch (state) {
    case PJSIP_INV_STATE_CALLING:
    case PJSIP_INV_STATE_CONNECTING:
        // A call the stack placed for a peer's transfer request holds
        // nobody: the transferring call stays as it is until its peer ends it.
        if (!IsCallPlacedForTransfer(info.id))
            ResumeCallHoldOthers(&info);
        break;
    case PJSIP_INV_STATE_CONFIRMED:
        // A second call that connects while the clock runs must not start the timer again. The
        // update comes before the timer start because it shows the time at once, and because it
        // may itself stop the timer and clear the flag; the timer started afterwards then simply
        // finds out at its next tick.
        if (!callClockRunning_) {
            UpdateCallClock();
            Main().StartCallClockTimer();
            callClockRunning_ = true;
        }
        RunCommand(Setting(&StackSettings::cmdCallStart), peer.user);
        break;
    case PJSIP_INV_STATE_DISCONNECTED:
        ReleaseIdleLocalTones();
        // The hang-up sound belongs to a normal ending only: a call that ends with 486, for
        // instance, is silent here.
        if (info.last_status == 200 && LocalDtmf())
            HandlePlaySound(kSoundHangup, std::u16string());
        // A call that rang out is a missed call, as one whose caller gave up.
        if (!TakeRingLimitEnd(info.call_id) && WantsDisconnectBalloon(info.role, info.last_status))
            Tray().ShowTrayBalloon(text, text, BalloonIcon::Info);
        if (RunsEndCommand(info.last_status))
            RunCommand(Setting(&StackSettings::cmdCallEnd), peer.user);
        break;
    default:
        break;
    }

    if (!incoming && LocalDtmf())
        UpdateRingback(info);

    if (CallWindow().Exists()) {
        CallTab *tab = CallWindow().OpenCallTab(address, std::u16string(), ActivatesTab(info.role, state), &info,
                                                true, disconnected);
        if (tab != nullptr) {
            // 4 is the previous status for which MediaStateLogText says nothing about an
            // activation, so the next activation seen through this tab is treated as a first one
            // and not as a resume.
            if (disconnected)
                tab->mediaStatus = 4;
            // An incoming call passes here more than once with the same Call-ID: as type 2
            // (missed) while it rings and as type 1 once it is confirmed. States that give -1
            // leave the history alone.
            const int type = HistoryTypeFor(info.role, state);
            if (type >= 0)
                History().RecordCall(tab->number, tab->name, type, sipCallId);
        }
        // The history entry is found by Call-ID, not by the pjsua call id, which is reused. Only
        // an ending other than 200 adds its text to the entry.
        if (disconnected) {
            History().UpdateEntryDuration(sipCallId, static_cast<int>(info.connect_duration.sec));
            if (info.last_status != 200)
                History().UpdateEntryInfo(sipCallId, text);
        }
        if (incoming && state == PJSIP_INV_STATE_CONFIRMED)
            RunCommand(Setting(&StackSettings::cmdCallAnswer), peer.user);

        if (disconnected) {
            const CallTab *current = CallWindow().CurrentTab();
            // The dialpad is reset only if the tab in front shows this call or no call. When a
            // call in another tab ends, the buttons keep serving the call the user is looking at.
            if (current == nullptr || current->callId == info.id || current->callId == -1) {
                Dialpad().ClearNumberSelection();
                Dialpad().RefreshCallButtons(0, 0);
            }
            ShowRegistrationStatus(u"-", kIconNeutral, false);
        } else {
            if (state != PJSIP_INV_STATE_CONFIRMED) {
                // The secure icon is kept only if the call uses the registered account and the
                // status bar shows that icon already. In other cases the plain online icon is
                // asked for.
                const bool tls = info.acc_id == registeredAccountId.load() && statusIconId_ == kIconOnlineTls;
                ShowRegistrationStatus(text, tls ? kIconOnlineTls : kIconOnline, false);
            }
            Main().ShowDialpadTab();
            CallWindow().ShowTabContents(&info);
        }

        if (tab != nullptr && !text.empty())
            CallWindow().AppendLogLine(*tab, text, LogLineKind::Status,
                                       state == PJSIP_INV_STATE_INCOMING || state == PJSIP_INV_STATE_EARLY);
        if (disconnected)
            CallWindow().DetachEndedCall(info);
        // The incoming-call window has done its work once the call is answered or over; outgoing
        // calls have none.
        if (incoming && (disconnected || state == PJSIP_INV_STATE_CONFIRMED))
            CloseRingingPopupOfEndedCall(info.id);
    }

    if (disconnected) {
        // Filled by EndCallOfGonePeer. The entry is removed so that the reason is posted once, and
        // this block stays behind the ShowRegistrationStatus call above, whose own text would
        // otherwise be posted later and replace the reason.
        auto gone = std::find(gonePeerCalls_.begin(), gonePeerCalls_.end(), sipCallId);
        if (gone != gonePeerCalls_.end()) {
            gonePeerCalls_.erase(gone);
            // The status bar says why the call ended until something else
            // is shown there (after the account's state, for its icon).
            PostMainWindowMessage(StatusTextMessage{PeerGoneText()});
        }
    }
}

// Keeps the list of outgoing calls that need the local ring-back and lets one timer serve them
// all. With two ringing calls, the first plays a tone and starts the timer, and the second is only
// added. When the first is answered it leaves the list and the tone goes on; when the second
// leaves too, the timer and the player stop. A call also leaves when early media arrives, as
// HearsRingback is then false.
void CallEventHandler::UpdateRingback(const pjsua_call_info &info)
{
    std::list<int> &calls = stack_.ringbackCalls;
    const bool listed = std::find(calls.begin(), calls.end(), info.id) != calls.end();
    if (HearsRingback(info)) {
        if (calls.empty()) {
            OnRingbackTick();
            Main().StartRingbackTimer();
            calls.push_back(info.id);
        } else if (!listed) {
            calls.push_back(info.id);
        }
        return;
    }
    if (!listed)
        return;
    calls.remove(info.id);
    if (calls.empty()) {
        Main().StopRingbackTimer();
        StopRingPlayer(stack_);
    }
}

// Closes the window from the program's side, after the call was answered or has ended. A call
// without an open window, such as one that came in silent mode, is ignored.
void CallEventHandler::CloseRingingPopupOfEndedCall(int callId)
{
    auto it = std::find_if(ringingPopups_.begin(), ringingPopups_.end(),
                           [callId](const RingingPopup &p) { return p.callId == callId; });
    if (it == ringingPopups_.end())
        return;
    // Tested before the entry is erased, so 1 means this is the last ringing window. With two
    // open, the other call still needs the sound.
    if (ringingPopups_.size() == 1)
        StopRingPlayer(stack_);
    // The handle is copied because erasing invalidates the iterator. The entry goes before the
    // window does, so a CloseRingingPopup call made while the window closes finds nothing and
    // returns false.
    const int handle = it->handle;
    ringingPopups_.erase(it);
    Popups().Close(handle);
}

// Counterpart of CloseRingingPopupOfEndedCall for a window that is already closing by hand: it
// drops the entry without asking Popups() to close anything, and leaves the call itself alone.
bool CallEventHandler::CloseRingingPopup(int callId)
{
    auto it = std::find_if(ringingPopups_.begin(), ringingPopups_.end(),
                           [callId](const RingingPopup &p) { return p.callId == callId; });
    if (it == ringingPopups_.end())
        return false;
    ShowRegistrationStatus(u"-", kIconNeutral, false);
    if (ringingPopups_.size() == 1)
        StopRingPlayer(stack_);
    ringingPopups_.erase(it);
    return true;
}

void CallEventHandler::DeclineRingingCall(int callId)
{
    // Read before the hang-up, since the Call-ID to remember may no longer be available
    // afterwards.
    CallInfoCopy info = ReadCallInfo(callId);
    if (!info)
        return;
    // With code 0 pjsua picks the status itself, which is 603 for an incoming call not yet
    // answered. The Call-ID is remembered only if the hang-up was accepted.
    if (pjsua_call_hangup(callId, 0, nullptr, nullptr) == PJ_SUCCESS)
        SetLastDeclinedCaller(TextFromPjStr(info->call_id, false));
}

void CallEventHandler::UpdateCallClock()
{
    // Runs first and on each tick, so calls are watched even when no tab shows a connected one. A
    // call's end does not stop the clock: the first tick that finds neither a connected call nor a
    // duration does.
    const bool connected = WatchCallMedia();
    int callId = -1;
    const int seconds = CallWindow().ConnectedCallDuration(callId);
    if (seconds == -1) {
        // A connected call that no tab shows is still watched.
        if (!connected) {
            Main().StopCallClockTimer();
            callClockRunning_ = false;
        }
        return;
    }
    ShowRegistrationStatus(CallClockText(seconds),
                           SecureMediaOf(callId) == 1 ? kIconSecureCall : kIconConnectedCall, false);
}

// A call hung up in this pass still counts as connected, so the clock runs for at least one more
// tick and stops once the call is no longer confirmed.
bool CallEventHandler::WatchCallMedia()
{
    const std::vector<pjsua_call_id> ids = StackCallIds();
    mediaWatch_.Keep(ids);
    // One time for the whole pass, so that all calls are measured against the same moment.
    const MediaWatch::Clock::time_point now = MediaWatch::Clock::now();
    bool connected = false;
    for (pjsua_call_id id : ids) {
        CallInfoCopy info = ReadCallInfo(id);
        if (!info || info->state != PJSIP_INV_STATE_CONFIRMED)
            continue;
        connected = true;
        // pj_str_t text need not end in a null, hence the explicit length. The Call-ID goes along
        // with the id because a later call can get the same id.
        const std::string sipCallId(info->call_id.ptr, static_cast<std::size_t>(info->call_id.slen));
        if (mediaWatch_.Observe(id, sipCallId, SampleCallMedia(*info), now))
            EndCallOfGonePeer(*info);
    }
    return connected;
}

void CallEventHandler::EndCallOfGonePeer(const pjsua_call_info &info)
{
    LogLine(3, "Call %d: nothing received from the other side for %d seconds, hanging up", info.id,
            static_cast<int>(kPeerSilenceLimit.count()));
    std::u16string address;
    PeerOf(info, address);
    if (CallTab *tab = CallWindow().OpenCallTab(address, std::u16string(), false, &info, true, true))
        CallWindow().AppendLogLine(*tab, PeerGoneText(), LogLineKind::Status, false);
    // Its end, reported at once, shows this in the status bar again.
    gonePeerCalls_.push_back(TextFromPjStr(info.call_id, false));
    // Has to come after the Call-ID is stored: HandleCallStateChange looks it up when the
    // disconnect arrives, and without it the status bar would not give the reason.
    HangUpCall(info.id);
}

void CallEventHandler::OnRingbackTick()
{
    PlaySoundFile(stack_, u"ringout.wav", true, true);
}

void CallEventHandler::HandleMediaStateChange(const pjsua_call_info &info)
{
    std::u16string address;
    PeerOf(info, address);
    CallWindow().UpdateCallControls(&info);
    CallTab *tab = CallWindow().OpenCallTab(address, std::u16string(), false, &info, true, true);
    if (tab != nullptr) {
        // Compares with the status of the previous event, so the tab's value may be overwritten
        // only after the text has been chosen.
        const std::u16string line = MediaStateLogText(info.media_status, tab->mediaStatus);
        if (!line.empty())
            CallWindow().AppendLogLine(*tab, line, LogLineKind::Status, true);
        tab->mediaStatus = info.media_status;
    }
    // Only in these two states is the received audio level set. It is applied at each such change,
    // as the call's conference slot may be a new one.
    if (info.media_status == PJSUA_CALL_MEDIA_ACTIVE || info.media_status == PJSUA_CALL_MEDIA_REMOTE_HOLD)
        pjsua_conf_adjust_rx_level(info.conf_slot, ReceiveLevelForSlider(Dialpad().SpeakerSliderPosition()));
}

void CallEventHandler::HandleTransferStatus(const pjsua_call_info &info, const std::u16string &text)
{
    std::u16string address;
    PeerOf(info, address);
    CallTab *tab = CallWindow().OpenCallTab(address, std::u16string(), false, &info, true, true);
    if (tab != nullptr)
        CallWindow().AppendLogLine(*tab, text, LogLineKind::Status, false);
    // Here last_status is the progress of the transfer, not of this call. 180 only adds a log
    // line, 200 or 202 adds the success line and ends our side, and 486 leaves the call up so the
    // user can go on talking.
    if (info.last_status / 100 == 2) {
        if (tab != nullptr)
            CallWindow().AppendLogLine(*tab, LookUpTranslation(u"Call transfered successfully, disconnecting call"),
                                       LogLineKind::Status, false);
        HangUpCall(info.id);
    }
}

void CallEventHandler::HandleIncomingCallPopup(const pjsua_call_info &info, const std::u16string &divertedVia)
{
    // Silent mode skips the window only; the call is still reported as ringing below. A handle of
    // 0 means no window opened, so nothing is stored that would have to be closed later.
    if (!Silent()) {
        std::u16string address;
        const AddressParts caller = PeerOf(info, address);
        const int handle = Popups().Open(info.id, CaptionForIncomingCall(caller, divertedVia), info.rem_vid_cnt != 0);
        if (handle != 0)
            ringingPopups_.push_back({info.id, handle});
    }
    ContinueRinging(info);
}

// Works from a fresh reading of the call, because info is a snapshot taken when the message was
// made. The Call-ID comparison catches a new call that was given the same id.
void CallEventHandler::ContinueRinging(const pjsua_call_info &info)
{
    // The call may have ended, or its id gone to another call, meanwhile.
    CallInfoCopy now = ReadCallInfo(info.id);
    if (!now || !IsRingingIncomingCall(*now) ||
        TextFromPjStr(now->call_id, false) != TextFromPjStr(info.call_id, false))
        return;
    pjsua_call_answer(info.id, 180, nullptr, nullptr);
    if (CountActiveCalls() > 0) {
        PostMainWindowMessage(PlaySoundMessage{kSoundRingIn2, std::u16string()});
    } else if (!Silent()) {
        // Setting returns a temporary; binding it to a const reference keeps it alive to the end
        // of this block.
        const std::u16string &ringing = Setting(&StackSettings::ringingSound);
        if (ringing.empty())
            PostMainWindowMessage(PlaySoundMessage{kSoundRingIn, std::u16string()});
        else
            PostMainWindowMessage(PlaySoundMessage{kSoundRingingSetting, ringing});
    }
}

void CallEventHandler::HandleRunCommand(const std::u16string &command, const std::u16string &argument)
{
    RunCommand(command, argument);
}

void CallEventHandler::HandleAccountPrompt(int caretAtEnd)
{
    Main().OpenAccountDialog(caretAtEnd != 0);
}

void CallEventHandler::HandleRegistrationChange(int)
{
    ShowRegistrationStatus(std::u16string(), kIconNeutral, true);
}

void CallEventHandler::HandleAnswerRequest(int callId, int mode)
{
    // A negative mode is a plain reply: -486 answers with 486 and touches neither other calls nor
    // the sound devices.
    if (mode < 0) {
        pjsua_call_answer(callId, static_cast<unsigned>(-mode), nullptr, nullptr);
        return;
    }
    // The request may be handled after the caller has given up. Checking first keeps a late click
    // from ending the other calls for nothing.
    CallInfoCopy info = ReadCallInfo(callId);
    if (!info || !IsRingingIncomingCall(*info))
        return;
    HangUpAllCalls();
    // The devices are chosen before the call is answered, so that they are set when its audio
    // starts.
    SelectSoundDevices(stack_, stack_.playbackDeviceId);
    pjsua_call_setting setting;
    pjsua_call_setting_default(&setting);
    // A video answer needs a stack built with video.
    setting.vid_cnt = mode > 0 && PJMEDIA_HAS_VIDEO ? 1 : 0;
    setting.txt_cnt = 0;
    // The Call-ID of an answered call goes into the same place as that of a declined one, so the
    // stored value is not limited to refused calls.
    if (pjsua_call_answer2(callId, &setting, 200, nullptr, nullptr) == PJ_SUCCESS)
        SetLastDeclinedCaller(TextFromPjStr(info->call_id, false));
    StopRingPlayer(stack_);
    if (!Silent())
        Main().BringToFront();
}

void CallEventHandler::HandleHangupRequest(int callId)
{
    HangUpCall(callId);
}

void CallEventHandler::HandleTabRefresh(int callId)
{
    if (!CallWindow().Exists())
        return;
    if (CallInfoCopy info = ReadCallInfo(callId))
        CallWindow().RefreshTabOfCall(*info);
}

void CallEventHandler::HandleStatusText(const std::u16string &text)
{
    Main().SetStatusText(text);
}

void CallEventHandler::HandlePlaySound(int kind, const std::u16string &file)
{
    PlaySoundKind(stack_, kind, file);
}

void CallEventHandler::HandleStopSound(int playerId)
{
    StopEndedSound(stack_, playerId);
}

void CallEventHandler::HandleTrayBalloon(const std::u16string &title, const std::u16string &text, BalloonIcon icon)
{
    Tray().ShowTrayBalloon(title, text, icon);
}

// Collects the account's facts, lets DescribeStatus decide what to show, then carries that out. If
// the account cannot be read, its facts keep their defaults. Without a change it returns early,
// and a waiting dial request stays waiting.
void CallEventHandler::ShowRegistrationStatus(const std::u16string &text, int icon, bool prompt)
{
    AccountStatusFacts facts;
    facts.callsExist = StackCallsAvailable() && pjsua_call_get_count() > 0;
    const int account = registeredAccountId.load();
    facts.accountValid = AccountIsValid(account);
    if (facts.accountValid) {
        pjsua_acc_info info;
        if (pjsua_acc_get_info(account, &info) == PJ_SUCCESS) {
            facts.statusText = TextFromPjStr(info.status_text, false);
            facts.statusCode = info.status;
            facts.hasRegistration = info.has_registration != PJ_FALSE;
        }
    }
    facts.away = away_ != 0;
    facts.transportKind = accountTransportKind.load();

    const StatusDisplay display = DescribeStatus(text, icon, facts);
    if (!display.change)
        return;
    // The request is copied and cleared before it is dialled: dialling can change the status and
    // lead back here, and a request still stored would be dialled a second time.
    if (display.online && !pendingDial_.empty()) {
        const std::u16string request = pendingDial_;
        pendingDial_.clear();
        RouteDialText(request);
    }
    if (display.wrongPassword) {
        Main().BringToFront();
        // Posted instead of opened directly, so the dialog does not hold up the rest of this
        // method.
        if (prompt)
            PostMainWindowMessage(AccountPromptMessage{1});
    }
    // A call's texts tell when it runs without sound; the account's do not.
    const bool callText = !text.empty() && text != u"-";
    PostMainWindowMessage(StatusTextMessage{StatusWithSoundNote(display.text, callText && stack_.nullSoundDevice)});
    if (display.icon != -1) {
        // The icon is set at once while the text travels as a message. The id is remembered for
        // the secure icon test in HandleCallStateChange.
        Main().SetStatusIcon(display.icon);
        statusIconId_ = display.icon;
    }
}

void CallEventHandler::SetAwayState(bool online, bool noRefresh)
{
    const int account = registeredAccountId.load();
    if (!AccountIsValid(account))
        return;
    pjrpid_element element;
    // Zeroed so that the fields not set below are empty when pjsua reads them.
    std::memset(&element, 0, sizeof element);
    element.type = PJRPID_ELEMENT_TYPE_PERSON;
    element.activity = online ? PJRPID_ACTIVITY_UNKNOWN : PJRPID_ACTIVITY_AWAY;
    // pj_str only points at the characters, which is fine for literals as they live as long as the
    // program; the cast is there because it takes a non-const pointer.
    element.note = pj_str(const_cast<char *>(online ? "Idle" : "Away"));
    // The account is published as online in both cases; being away is told by the activity and the
    // note alone.
    pjsua_acc_set_online_status2(account, PJ_TRUE, &element);
    away_ = online ? 0 : 1;
    if (!noRefresh)
        ShowRegistrationStatus(std::u16string(), kIconNeutral, false);
}

void CallEventHandler::HandleExternalDialRequest(const std::u16string &text, PjStatusReporter report)
{
    Main().ShowDialpadTab();
    const std::u16string request = CleanExternalDialText(text);
    const int registered = registeredAccountId.load();
    const bool registeredValid = AccountIsValid(registered);
    // Stays 0 if there is no valid registered account or its details cannot be read.
    int code = 0;
    if (registeredValid) {
        pjsua_acc_info info;
        // An account without a server never registers: it is online as it
        // is, as the status bar shows it, and dials at once.
        if (pjsua_acc_get_info(registered, &info) == PJ_SUCCESS)
            code = info.has_registration ? info.status : 200;
    }
    const int accountId = CurrentStackSettings()->accountId;
    // A request that cannot be dialled yet waits for ShowRegistrationStatus to see the account
    // online. It is then dialled without this reporter, which is not stored.
    if (CanDialNow(sipStackRunning.load(), registeredValid, AccountIsValid(localAccountId.load()), accountId, code))
        RouteDialText(request, report);
    else
        pendingDial_ = request;
}

void CallEventHandler::RouteDialText(const std::u16string &text, PjStatusReporter report)
{
    const DialText dial = SplitDialText(text);
    // A request without a number is dropped, even if it carries a message.
    if (dial.number.empty())
        return;
    if (dial.hasMessage)
        CallWindow().SendTextMessage(dial.number, dial.message);
    else
        Dialpad().CallTypedNumber(dial.number, report);
}

void CallEventHandler::ForgetStackCalls(std::vector<CallStateMessage> endedCalls)
{
    // Must come first: these handlers still need the tabs, the incoming-call windows and
    // gonePeerCalls_ that are cleared below. Messages without call info are skipped.
    for (const CallStateMessage &end : endedCalls)
        if (end.info)
            HandleCallStateChange(*end.info, end.text);
    std::vector<RingingPopup> popups;
    // Swapping empties the member before a window closes, so a CloseRingingPopup call made
    // meanwhile finds no entry and cannot disturb this loop.
    popups.swap(ringingPopups_);
    for (const RingingPopup &popup : popups)
        Popups().Close(popup.handle);
    CallWindow().ForgetAllCalls();
    // Entries left over from the old stack must not be matched with calls of the next one.
    mediaWatch_.Clear();
    gonePeerCalls_.clear();
    if (callClockRunning_) {
        Main().StopCallClockTimer();
        callClockRunning_ = false;
    }
}
